#pragma once
// How long the updater takes to apply a delta, against installing the same file whole, estimated
// from what applying it reads: diff weighs a delta's speed as well as its size.

#include <stdint.h>

#include <string>

// What the updater's decoder did to apply a delta, counted while the tool checks it.
struct DeltaApplyWork {
    uint64_t newSize = 0;     // the file it makes
    uint64_t storedSize = 0;  // the delta's stored bytes
    uint64_t sourceReads = 0;
    uint64_t sourceBytesRead = 0;
};

// Milliseconds from Yes to the outcome box for an updater of this one file under Wine, on the
// machine of the README's figures; what counts is the ratio of the two.
double EstimatedDeltaMilliseconds(const DeltaApplyWork& work);
double EstimatedWholeMilliseconds(uint64_t newSize);

// A delta may apply at most this many times as slowly as the whole file...
const double DELTA_MAX_SLOWDOWN = 1.5;
// ...unless the time it adds is less than downloading the bytes it saves would take at this many
// bytes a second (100 MB/s, a fast connection): a player waits less for it even so.
const double DELTA_REFERENCE_DOWNLOAD_SPEED = 100e6;

// How a delta compares with the whole file.
struct DeltaSpeed {
    double slowdown;      // estimated delta time / whole time
    double addedSeconds;  // estimated delta time - whole time
    uint64_t savedBytes;  // the whole file's size - the delta's
    bool fastEnough;      // carried as a delta: slowdown at most DELTA_MAX_SLOWDOWN, or the
                          // added time below the saved bytes' download time
};

DeltaSpeed WeighDeltaSpeed(const DeltaApplyWork& work);

// The plan's words for a delta that applies more slowly than DELTA_MAX_SLOWDOWN allows, e.g.
// "about 3.1 times as slow to apply as the whole file, 0.27 s more, to save 88.3 MB"; empty for
// one that does not.
std::string DescribeDeltaSpeed(const DeltaSpeed& speed);
