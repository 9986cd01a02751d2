#include "approximate_delta.h"

#include <divsufsort.h>
#include <string.h>

#include <algorithm>
#include <chrono>

namespace {

typedef std::chrono::steady_clock Clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// How many bytes a and b have in common from their starts, at most limit; eight at a time, as the
// long exact matches of two releases make most of the differ's work.
size_t CommonLength(const uint8_t* a, const uint8_t* b, size_t limit) {
    size_t length = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    while (length + 8 <= limit) {
        uint64_t x = 0;
        uint64_t y = 0;
        memcpy(&x, a + length, 8);
        memcpy(&y, b + length, 8);
        if (x != y) return length + (__builtin_ctzll(x ^ y) >> 3);
        length += 8;
    }
#endif
    while (length < limit && a[length] == b[length]) ++length;
    return length;
}

// OLD with its suffix array: finds the longest exact match of a piece of NEW.
struct SuffixIndex {
    const uint8_t* old;
    int64_t oldSize;
    const int32_t* suffixes;

    int64_t Common(int32_t suffix, const uint8_t* text, int64_t textSize, int64_t known) const {
        const int64_t limit = oldSize - suffix < textSize ? oldSize - suffix : textSize;
        return known + static_cast<int64_t>(CommonLength(old + suffix + known, text + known,
                                                         static_cast<size_t>(limit - known)));
    }

    // The length of the longest prefix of text (textSize bytes) found in OLD, and where (*where).
    // A binary search that carries the prefix shared with both ends of its range: every suffix
    // between them shares at least the smaller with text, so those bytes are not compared again.
    int64_t Longest(const uint8_t* text, int64_t textSize, int64_t* where) const {
        *where = 0;
        if (oldSize == 0 || textSize == 0) return 0;
        int64_t low = 0;
        int64_t high = oldSize - 1;
        int64_t lowCommon = Common(suffixes[low], text, textSize, 0);
        int64_t highCommon = Common(suffixes[high], text, textSize, 0);
        while (high - low > 1 && lowCommon < textSize && highCommon < textSize) {
            const int64_t middle = low + (high - low) / 2;
            const int32_t suffix = suffixes[middle];
            const int64_t known = lowCommon < highCommon ? lowCommon : highCommon;
            const int64_t common = Common(suffix, text, textSize, known);
            if (common == textSize) {
                *where = suffix;
                return common;
            }
            // The suffix sorts before text when it ends first or has the smaller byte.
            if (suffix + common == oldSize || old[suffix + common] < text[common]) {
                low = middle;
                lowCommon = common;
            } else {
                high = middle;
                highCommon = common;
            }
        }
        if (lowCommon >= highCommon) {
            *where = suffixes[low];
            return lowCommon;
        }
        *where = suffixes[high];
        return highCommon;
    }
};

// The best length of an extension whose bytes agree as given by agrees(i), i from 0 up to limit:
// the one with the largest surplus of agreeing bytes over the share tuning asks for.
template <typename Agrees>
int64_t BestExtension(int64_t limit, uint32_t agreeShare, Agrees agrees) {
    int64_t score = 0;
    int64_t best = 0;
    int64_t bestLength = 0;
    for (int64_t i = 0; i < limit; ++i) {
        score +=
            agrees(i) ? 256 - static_cast<int64_t>(agreeShare) : -static_cast<int64_t>(agreeShare);
        if (score > best) {
            best = score;
            bestLength = i + 1;
        }
    }
    return bestLength;
}

void AppendRecord(ApproximateDeltaStreams* streams, uint32_t addLength, uint32_t copyLength,
                  int32_t seek) {
    AppendVarint(&streams->control, addLength);
    AppendVarint(&streams->control, copyLength);
    AppendVarint(&streams->control, ZigzagSeek(seek));
    ++streams->records;
}

}  // namespace

void AppendVarint(std::vector<uint8_t>* out, uint32_t value) {
    while (value >= 0x80) {
        out->push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out->push_back(static_cast<uint8_t>(value));
}

uint32_t ZigzagSeek(int32_t seek) {
    const uint32_t bits = static_cast<uint32_t>(seek);
    return seek < 0 ? ~(bits << 1) : bits << 1;
}

int32_t UnzigzagSeek(uint32_t value) {
    const uint32_t bits = (value & 1) != 0 ? ~(value >> 1) : value >> 1;
    return static_cast<int32_t>(bits);
}

bool MakeApproximateDelta(const uint8_t* oldData, size_t oldSize, const uint8_t* newData,
                          size_t newSize, ApproximateDeltaStreams* streams,
                          const ApproximateDeltaTuning& tuning, ApproximateDeltaTimes* times) {
    *streams = ApproximateDeltaStreams();
    if (oldSize > APPROXIMATE_DELTA_MAX_SIZE || newSize > APPROXIMATE_DELTA_MAX_SIZE) return false;
    const Clock::time_point sortStart = Clock::now();
    std::vector<int32_t> suffixes(oldSize);
    if (oldSize != 0 && divsufsort(oldData, suffixes.data(), static_cast<int32_t>(oldSize)) != 0) {
        return false;
    }
    if (times != nullptr) times->suffixSortSeconds = SecondsSince(sortStart);

    const Clock::time_point scanStart = Clock::now();
    const uint8_t* const old = oldData;
    const uint8_t* const fresh = newData;
    const int64_t oldEnd = static_cast<int64_t>(oldSize);
    const int64_t newEnd = static_cast<int64_t>(newSize);
    const SuffixIndex index = {old, oldEnd, suffixes.data()};
    // True when NEW's byte at at agrees with OLD under the alignment offset (OLD = NEW + offset).
    auto agreesAt = [&](int64_t at, int64_t offset) {
        const int64_t from = at + offset;
        return from >= 0 && from < oldEnd && old[from] == fresh[at];
    };

    // The current alignment: NEW from lastScan on goes with OLD from lastPos on.
    int64_t lastScan = 0;
    int64_t lastPos = 0;
    int64_t lastOffset = 0;
    int64_t scan = 0;
    int64_t length = 0;
    int64_t pos = 0;
    while (scan < newEnd) {
        scan += length;
        length = 0;
        // How many bytes of NEW from scan up to scored agree under the current alignment.
        int64_t agreeing = 0;
        int64_t scored = scan;
        while (scan < newEnd) {
            length = index.Longest(fresh + scan, newEnd - scan, &pos);
            for (; scored < scan + length; ++scored) agreeing += agreesAt(scored, lastOffset);
            // The match is the current alignment's own bytes: nothing to change over it.
            if (length == agreeing && length != 0) break;
            if (length > agreeing + tuning.margin && length >= tuning.minMatch) break;
            int64_t next = scan + 1;
            if (tuning.skipLength != 0 && length > tuning.skipLength) {
                next = scan + length - tuning.skipLength;
            }
            for (; scan < next; ++scan) agreeing -= agreesAt(scan, lastOffset);
        }
        if (length == agreeing && scan != newEnd) continue;

        // The current alignment reaches forward from lastScan as far as it agrees well enough...
        const int64_t forwardLimit = std::min(scan - lastScan, oldEnd - lastPos);
        int64_t forward = BestExtension(forwardLimit, tuning.agreeShare, [&](int64_t i) {
            return old[lastPos + i] == fresh[lastScan + i];
        });
        // ...and the new match back towards it.
        int64_t backward = 0;
        if (scan < newEnd) {
            const int64_t backwardLimit = std::min(scan - lastScan, pos);
            backward = BestExtension(backwardLimit, tuning.agreeShare, [&](int64_t i) {
                return old[pos - 1 - i] == fresh[scan - 1 - i];
            });
        }
        // Where they overlap, each keeps the part where it agrees better.
        const int64_t overlap = lastScan + forward - (scan - backward);
        if (overlap > 0) {
            const int64_t start = scan - backward;
            int64_t score = 0;
            int64_t best = 0;
            int64_t split = 0;
            for (int64_t i = 0; i < overlap; ++i) {
                score += agreesAt(start + i, lastPos - lastScan);
                score -= agreesAt(start + i, pos - scan);
                if (score > best) {
                    best = score;
                    split = i + 1;
                }
            }
            forward -= overlap - split;
            backward -= split;
        }

        const int64_t copyStart = lastScan + forward;
        const int64_t copyEnd = scan - backward;
        const size_t diffAt = streams->diff.size();
        streams->diff.resize(diffAt + static_cast<size_t>(forward));
        uint8_t* const diff = streams->diff.data() + diffAt;
        for (int64_t i = 0; i < forward; ++i) {
            diff[i] = static_cast<uint8_t>(fresh[lastScan + i] - old[lastPos + i]);
        }
        streams->extra.insert(streams->extra.end(), fresh + copyStart, fresh + copyEnd);
        const int64_t nextPos = scan < newEnd ? pos - backward : lastPos + forward;
        AppendRecord(streams, static_cast<uint32_t>(forward),
                     static_cast<uint32_t>(copyEnd - copyStart),
                     static_cast<int32_t>(nextPos - (lastPos + forward)));
        lastScan = copyEnd;
        lastPos = nextPos;
        lastOffset = pos - scan;
    }
    if (times != nullptr) times->scanSeconds = SecondsSince(scanStart);
    return true;
}
