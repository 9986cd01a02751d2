#pragma once
// SHA-256 (FIPS 180-4), for the digest that a download page gives beside the updater file: the
// players' own tools compute it, so it must be the standard one, bit for bit.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

class Sha256 {
  public:
    Sha256();
    // Extends the message by size bytes; any number of calls, of any sizes.
    void Update(const void* data, size_t size);
    // The digest of the message so far, as 64 lowercase hexadecimal digits. The object is spent:
    // only a new one hashes another message.
    std::string FinishHex();

  private:
    void Compress(const uint8_t block[64]);

    uint32_t state_[8];
    uint8_t block_[64];
    size_t used_;         // bytes of block_ filled
    uint64_t bitLength_;  // of the message so far, modulo 2^64 as the standard counts it
};

// The digest of the next size bytes of file, read through a bounded buffer whatever their size;
// false when they cannot all be read.
bool Sha256OfFile(FILE* file, uint64_t size, std::string* hex);
