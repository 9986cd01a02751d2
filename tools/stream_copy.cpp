#include "stream_copy.h"

#include "crc32c.h"
#include "progress_bar.h"

CopyResult CopyBytes(FILE* from, FILE* to, uint64_t size, std::vector<char>* buffer,
                     ProgressBar* progress, uint32_t* crc) {
    if (buffer->size() < COPY_BUFFER_SIZE && buffer->size() < size) {
        buffer->resize(size < COPY_BUFFER_SIZE ? static_cast<size_t>(size) : COPY_BUFFER_SIZE);
    }
    const Crc32cFunction crc32c = crc ? SelectCrc32c() : nullptr;
    uint32_t sum = crc ? *crc : 0;
    while (size != 0) {
        const size_t count = size < buffer->size() ? static_cast<size_t>(size) : buffer->size();
        if (fread(buffer->data(), 1, count, from) != count) return COPY_READ_FAILED;
        if (crc) sum = crc32c(sum, buffer->data(), count);
        if (to && fwrite(buffer->data(), 1, count, to) != count) return COPY_WRITE_FAILED;
        size -= count;
        if (progress) progress->Advance(count);
    }
    if (crc) *crc = sum;
    return COPY_OK;
}

bool ChecksumBytes(FILE* from, uint64_t size, uint32_t* crc) {
    std::vector<char> buffer;
    return CopyBytes(from, nullptr, size, &buffer, nullptr, crc) == COPY_OK;
}
