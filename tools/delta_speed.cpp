#include "delta_speed.h"

#include <stdio.h>

namespace {

const double MIB = 1048576.0;

// Measured with scripts/bench under Wine 8.0 on 2 processors (see the README's "Speed and
// memory"): a run's fixed steps; installing whole, a millisecond for each MiB; and applying a
// delta: writing and checking the new file, decoding (about 12 ms for each MiB of delta, where a
// recompiled program's tiny instructions cost most), and reading the installed file, a seek and a
// read for each of the decoder's reads and the copy of every byte read. On a 99 MiB binary's
// delta (14.7 MiB, 60000 reads, 442 MiB read) this gives 396 ms against 399 to 417 ms measured;
// on a 32 MiB archive with its 256-byte chunks reordered (0.9 MiB, 63000 reads, 408 MiB read),
// 196 ms against 171 to 181 ms.
const double FIXED_MS = 30;
const double WHOLE_MS_PER_MIB = 1.0;
const double WRITE_MS_PER_MIB = 0.5;
const double DECODE_MS_PER_DELTA_MIB = 12;
const double MS_PER_SOURCE_READ = 0.0013;
const double MS_PER_SOURCE_MIB_READ = 0.14;

}  // namespace

double EstimatedDeltaMilliseconds(const DeltaApplyWork& work) {
    return FIXED_MS + WRITE_MS_PER_MIB * (work.newSize / MIB) +
           DECODE_MS_PER_DELTA_MIB * (work.storedSize / MIB) +
           MS_PER_SOURCE_READ * work.sourceReads +
           MS_PER_SOURCE_MIB_READ * (work.sourceBytesRead / MIB);
}

double EstimatedWholeMilliseconds(uint64_t newSize) {
    return FIXED_MS + WHOLE_MS_PER_MIB * (newSize / MIB);
}

DeltaSpeed WeighDeltaSpeed(const DeltaApplyWork& work) {
    const double delta = EstimatedDeltaMilliseconds(work);
    const double whole = EstimatedWholeMilliseconds(work.newSize);
    DeltaSpeed speed;
    speed.slowdown = delta / whole;
    speed.addedSeconds = (delta - whole) / 1000;
    speed.savedBytes = work.storedSize < work.newSize ? work.newSize - work.storedSize : 0;
    speed.fastEnough = speed.slowdown <= DELTA_MAX_SLOWDOWN ||
                       speed.addedSeconds < speed.savedBytes / DELTA_REFERENCE_DOWNLOAD_SPEED;
    return speed;
}

std::string DescribeDeltaSpeed(const DeltaSpeed& speed) {
    if (speed.slowdown <= DELTA_MAX_SLOWDOWN) return std::string();
    char text[160];
    snprintf(text, sizeof text,
             "about %.1f times as slow to apply as the whole file, %.2f s more, to save %.1f MB",
             speed.slowdown, speed.addedSeconds, speed.savedBytes / 1e6);
    return text;
}
