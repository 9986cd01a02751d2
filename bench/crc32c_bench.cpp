// How fast the updater checks a carried file: CRC-32C over the updater's 256 KiB copy buffer, again
// and again, as many bytes as given, by the processor's instruction and by the table. Prints the
// best of several rounds, in ms and MiB/s; figures only.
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
    uint32_t byInstruction = 0;
    uint32_t byTable = 0;
    const bool hasInstruction = SelectCrc32c() == Crc32cByInstruction;
    if (hasInstruction) {
        const double ms = BestMs(Crc32cByInstruction, buffer, chunks, rounds, &byInstruction);
        printf("crc32c by instruction: %u MiB in %.1f ms (%.0f MiB/s)\n", mib, ms, mib / ms * 1000);
    } else {
        printf("crc32c by instruction: not on this processor\n");
    }
    const double ms = BestMs(Crc32cByTable, buffer, chunks, rounds > 2 ? 2 : rounds, &byTable);
    printf("crc32c by table:       %u MiB in %.1f ms (%.0f MiB/s)\n", mib, ms, mib / ms * 1000);
    if (hasInstruction && byInstruction != byTable) {
        printf("the two differ: %08x %08x\n", byInstruction, byTable);
        return 1;
    }
    return 0;
}
