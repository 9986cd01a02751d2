#pragma once
// The CheckSum field of the PE headers. Windows does not check it for programs, but signing
// rewrites it to cover the whole signed file, so a file whose bytes no longer give it was changed
// after it was signed.

#include <stdint.h>
#include <stdio.h>

// Computes the checksum of the first size bytes of file as the field holds it: the bytes summed as
// 16-bit little-endian words with end-around carry, the four bytes of the field itself (at
// checksumAt) counted as zeros, and the file size added. False when the file cannot be read.
bool ComputePeChecksum(FILE* file, uint64_t size, uint64_t checksumAt, uint32_t* checksum);
