#pragma once
// Copying a range of bytes between open files through one bounded buffer, so that memory stays the
// same whatever the size of the files.

#include <stdint.h>
#include <stdio.h>

#include <vector>

class ProgressBar;

const size_t COPY_BUFFER_SIZE = 0x100000;

enum CopyResult { COPY_OK, COPY_READ_FAILED, COPY_WRITE_FAILED };

// Copies size bytes from the current position of from to the current position of to (when to is
// null, only reads them). The buffer is grown to COPY_BUFFER_SIZE at most; progress may be null.
// Where crc is not null, the CRC-32C it holds is extended by the bytes copied.
CopyResult CopyBytes(FILE* from, FILE* to, uint64_t size, std::vector<char>* buffer,
                     ProgressBar* progress, uint32_t* crc = nullptr);

// Extends the CRC-32C in crc by the next size bytes of from; false when they cannot all be read.
bool ChecksumBytes(FILE* from, uint64_t size, uint32_t* crc);
