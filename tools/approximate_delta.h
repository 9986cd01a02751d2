#pragma once
// The publisher's side of compressed deltas: three byte streams that turn the installed file OLD
// into the new file NEW, found by approximate matching, so that code recompiled with small
// displacements becomes long runs of mostly-zero differences that compress well.
//
// control: records of three LEB128 varints (7 bits a byte, low first, at most 5 bytes):
//   addLength, copyLength, seek (a signed 32-bit value, zigzag encoded: (n << 1) ^ (n >> 31)).
// diff: every record's addLength bytes; extra: every record's copyLength bytes.
// Applying, from a read position that starts at 0: for each record, add addLength bytes, each
// OLD[from + i] + diff[i] (mod 256), and move from past them; copy copyLength bytes of extra; then
// move from by seek. from + addLength never passes OLD's end and from stays within 0..|OLD|.

#include <stddef.h>
#include <stdint.h>

#include <vector>

// The largest OLD and NEW: the suffix array's positions are 32-bit, as are the package's sizes.
const uint64_t APPROXIMATE_DELTA_MAX_SIZE = 0x7FFFFFFF;

struct ApproximateDeltaStreams {
    std::vector<uint8_t> control;
    std::vector<uint8_t> diff;
    std::vector<uint8_t> extra;
    uint64_t records = 0;
};

// How the differ weighs alignments. The defaults are the smallest compressed deltas measured on
// real releases (a native binary, JavaScript, PNG sheets); the measurement program varies them.
struct ApproximateDeltaTuning {
    // A new match replaces the current alignment only when it is longer, by more than this many
    // bytes, than the bytes the current alignment already agrees on.
    uint32_t margin = 8;
    // Extensions reach as far as they agree on at least agreeShare / 256 of their bytes.
    uint32_t agreeShare = 128;
    // Shorter matches never start an alignment.
    uint32_t minMatch = 0;
    // A match this long that is not taken is skipped to this many bytes before its end, so that a
    // long run that the current alignment nearly matches is not searched again at every byte.
    uint32_t skipLength = 256;
};

// What the differ spent, for the measurement program.
struct ApproximateDeltaTimes {
    double suffixSortSeconds = 0;
    double scanSeconds = 0;
};

// Fills streams with the records that make NEW (newSize bytes) from OLD (oldSize bytes). False
// when either is larger than APPROXIMATE_DELTA_MAX_SIZE or the suffix array cannot be built; the
// streams are then empty. times may be null.
bool MakeApproximateDelta(const uint8_t* oldData, size_t oldSize, const uint8_t* newData,
                          size_t newSize, ApproximateDeltaStreams* streams,
                          const ApproximateDeltaTuning& tuning = ApproximateDeltaTuning(),
                          ApproximateDeltaTimes* times = nullptr);

// Appends value to out as a LEB128 varint.
void AppendVarint(std::vector<uint8_t>* out, uint32_t value);
// The zigzag form of a signed seek, and back.
uint32_t ZigzagSeek(int32_t seek);
int32_t UnzigzagSeek(uint32_t value);
