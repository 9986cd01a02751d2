#pragma once
// CRC-32C (Castagnoli polynomial, reflected, initial and final value 0xFFFFFFFF), the checksum that
// a package entry may carry of its data. Carry-less multiplication (PCLMULQDQ) and the CRC32
// instruction (SSE4.2) compute it at memory speed where the processor has them; a table does it
// everywhere else.

#include <stddef.h>
#include <stdint.h>

// Extends crc, the checksum of the bytes before data, by size bytes; 0 is the checksum of nothing.
typedef uint32_t (*Crc32cFunction)(uint32_t crc, const void* data, size_t size);

// The fastest implementation this processor runs. Asked once per run: the check is a CPUID
// instruction, which a virtual machine may make slow.
Crc32cFunction SelectCrc32c();

// The CRC-32C of the bytes that crcBefore covers followed by sizeAfter bytes whose own CRC-32C
// (started from 0) is crcAfter: what extending crcBefore by those bytes would give, computed
// without them. An expecting entry's header states its file's CRC, which must agree with the
// entry's without a second read.
uint32_t CombineCrc32c(uint32_t crcBefore, uint32_t crcAfter, uint32_t sizeAfter);

// The implementations, for tests and benchmarks that compare them. The last three run only where
// the processor has what they use (SelectCrc32c tells).
uint32_t Crc32cByTable(uint32_t crc, const void* data, size_t size);
uint32_t Crc32cByInstruction(uint32_t crc, const void* data, size_t size);  // SSE4.2
uint32_t Crc32cByFolding(uint32_t crc, const void* data, size_t size);      // and PCLMULQDQ
uint32_t Crc32cByWideFolding(uint32_t crc, const void* data, size_t size);  // AVX-512 VPCLMULQDQ
