#include "pe_checksum.h"

#include <vector>

#include "platform.h"
#include "stream_copy.h"

bool ComputePeChecksum(FILE* file, uint64_t size, uint64_t checksumAt, uint32_t* checksum) {
    if (!SeekFile64(file, 0)) return false;
    std::vector<unsigned char> buffer(COPY_BUFFER_SIZE);
    // 64 bits hold the sum of every word of a file up to 2^48 bytes without folding.
    uint64_t sum = 0;
    for (uint64_t at = 0; at < size;) {
        const size_t length = static_cast<size_t>(
            size - at < buffer.size() ? size - at : static_cast<uint64_t>(buffer.size()));
        if (fread(buffer.data(), 1, length, file) != length) return false;
        for (size_t i = 0; i < length; ++i) {
            const uint64_t position = at + i;
            if (position >= checksumAt && position < checksumAt + 4) continue;
            // An even position is a word's low byte; a last odd byte is a word of its own.
            sum += (position & 1) ? uint64_t{buffer[i]} << 8 : buffer[i];
        }
        at += length;
    }
    while (sum >> 16 != 0) sum = (sum & 0xFFFF) + (sum >> 16);
    *checksum = static_cast<uint32_t>(sum + size);
    return true;
}
