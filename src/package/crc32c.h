#pragma once
// CRC-32C (Castagnoli polynomial, reflected, initial and final value 0xFFFFFFFF), the checksum that
// a package entry may carry of its data. The processor's CRC32 instruction computes it at memory
// speed where it has one (SSE4.2); a table does it everywhere else.

#include <stddef.h>
#include <stdint.h>

// Extends crc, the checksum of the bytes before data, by size bytes; 0 is the checksum of nothing.
typedef uint32_t (*Crc32cFunction)(uint32_t crc, const void* data, size_t size);

// The fastest implementation this processor runs. Asked once per run: the check is a CPUID
// instruction, which a virtual machine may make slow.
Crc32cFunction SelectCrc32c();

// Both implementations, for tests and benchmarks that compare them.
uint32_t Crc32cByTable(uint32_t crc, const void* data, size_t size);
// Only where SelectCrc32c would choose it.
uint32_t Crc32cByInstruction(uint32_t crc, const void* data, size_t size);
