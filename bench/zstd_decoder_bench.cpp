// How fast the Zstandard decoder gives a frame's bytes: the whole frame held in memory, decoded
// again and again, each span only summed, as the updater would write it. Prints the best of
// several rounds in ms and MiB/s of output; figures only. Built natively, and where libzstd is
// found, its own decoding of the same frame is timed too, for scale.
//   zstd_decoder_bench FRAME [ROUNDS]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <vector>

#include "zstd_decoder.h"

#ifdef BENCH_WITH_LIBZSTD
#include <zstd.h>
#endif

namespace {

struct Frame {
    const std::vector<uint8_t>* bytes;
    size_t at;
};

bool Read(void* context, void* buffer, uint32_t count) {
    Frame& frame = *static_cast<Frame*>(context);
    memcpy(buffer, frame.bytes->data() + frame.at, count);
    frame.at += count;
    return true;
}

void* Allocate(void*, uint32_t size) {
    return malloc(size);
}

void Release(void*, void* block) {
    free(block);
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The bytes' sum keeps the compiler from dropping the work.
bool Decode(const std::vector<uint8_t>& bytes, uint64_t* size, uint32_t* sum) {
    Frame frame = {&bytes, 0};
    const ZstdInput input = {&frame, static_cast<uint32_t>(bytes.size()), Read, Allocate, Release};
    ZstdDecoder* decoder;
    ZstdResult result = OpenZstdFrame(input, UINT32_MAX, &decoder);
    *size = 0;
    while (result == ZSTD_OK) {
        const uint8_t* span;
        uint32_t count;
        result = NextZstdBytes(decoder, &span, &count);
        if (result != ZSTD_OK) break;
        *size += count;
        *sum += span[0] + span[count - 1];
    }
    CloseZstdFrame(decoder);
    return result == ZSTD_END;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: zstd_decoder_bench FRAME [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 2 ? atoi(argv[2]) : 5;
    FILE* file = fopen(argv[1], "rb");
    if (file == nullptr) {
        fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[1 << 16];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, file)) > 0;) {
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    fclose(file);

    double best = 1e30;
    uint64_t size = 0;
    uint32_t sum = 0;
    for (int round = 0; round < rounds; ++round) {
        const double start = Now();
        if (!Decode(bytes, &size, &sum)) {
            fprintf(stderr, "the frame does not decode\n");
            return 1;
        }
        const double seconds = Now() - start;
        if (seconds < best) best = seconds;
    }
    printf("decoder  %zu bytes -> %llu bytes: %.0f ms, %.0f MiB/s (best of %d)\n", bytes.size(),
           static_cast<unsigned long long>(size), best * 1000, size / best / 1048576, rounds);

#ifdef BENCH_WITH_LIBZSTD
    std::vector<uint8_t> out(size);
    ZSTD_DCtx* context = ZSTD_createDCtx();
    best = 1e30;
    for (int round = 0; round < rounds; ++round) {
        const double start = Now();
        const size_t n =
            ZSTD_decompressDCtx(context, out.data(), out.size(), bytes.data(), bytes.size());
        const double seconds = Now() - start;
        if (n != size) {
            fprintf(stderr, "libzstd does not decode the frame\n");
            return 1;
        }
        if (seconds < best) best = seconds;
    }
    ZSTD_freeDCtx(context);
    printf("libzstd  %zu bytes -> %llu bytes: %.0f ms, %.0f MiB/s (best of %d)\n", bytes.size(),
           static_cast<unsigned long long>(size), best * 1000, size / best / 1048576, rounds);
#endif
    return sum == 0xFFFFFFFF ? 3 : 0;
}
