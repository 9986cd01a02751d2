// How fast the updater checks a carried file: CRC-32C over the updater's 256 KiB copy buffer, again
// and again, as many bytes as given, by each implementation this processor runs. Prints the best
// of several rounds, in ms and MiB/s, and which one the updater uses; figures only.
//   crc32c_bench [MIB] [ROUNDS]
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include <vector>

#include "crc32c.h"

namespace {

double Now() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / frequency.QuadPart;
}

double BestMs(Crc32cFunction crc32c, const std::vector<char>& buffer, unsigned chunks, int rounds,
              uint32_t* result) {
    double best = 1e30;
    for (int round = 0; round < rounds; ++round) {
        const double start = Now();
        uint32_t crc = 0;
        for (unsigned i = 0; i < chunks; ++i) crc = crc32c(crc, buffer.data(), buffer.size());
        const double ms = (Now() - start) * 1000;
        if (ms < best) best = ms;
        *result = crc;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned mib = argc > 1 ? static_cast<unsigned>(atoi(argv[1])) : 1024;
    const int rounds = argc > 2 ? atoi(argv[2]) : 5;
    std::vector<char> buffer(256 << 10);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<char>(i * 2654435761u >> 13);
    const unsigned chunks = mib * 4;
    const Crc32cFunction best = SelectCrc32c();
    struct Implementation {
        const char* name;
        Crc32cFunction crc32c;
        bool runs;
        int rounds;
    };
    const Implementation implementations[] = {
        {"wide folding (AVX-512)", Crc32cByWideFolding, best == Crc32cByWideFolding, rounds},
        {"folding (PCLMULQDQ)", Crc32cByFolding,
         best == Crc32cByWideFolding || best == Crc32cByFolding, rounds},
        {"instruction (CRC32)", Crc32cByInstruction, best != Crc32cByTable, rounds},
        {"table", Crc32cByTable, true, rounds > 2 ? 2 : rounds},
    };
    uint32_t expected = 0;
    bool first = true;
    for (const Implementation& implementation : implementations) {
        if (!implementation.runs) {
            printf("crc32c by %-23s not on this processor\n", implementation.name);
            continue;
        }
        uint32_t result = 0;
        const double ms =
            BestMs(implementation.crc32c, buffer, chunks, implementation.rounds, &result);
        printf("crc32c by %-23s %u MiB in %.1f ms (%.0f MiB/s)%s\n", implementation.name, mib, ms,
               mib / ms * 1000, implementation.crc32c == best ? ", what the updater uses" : "");
        if (!first && result != expected) {
            printf("the implementations differ: %08x %08x\n", result, expected);
            return 1;
        }
        expected = result;
        first = false;
    }
    return 0;
}
