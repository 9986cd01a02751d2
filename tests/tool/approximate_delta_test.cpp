// The approximate-match differ: its records, applied as the updater applies them, make NEW from
// OLD within every bound the updater checks, and pairs that differ little give small streams.
#include "approximate_delta.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

// What went wrong applying the streams, or "" when they made exactly expected.
std::string ApplyProblem(const Bytes& old, const ApproximateDeltaStreams& streams,
                         const Bytes& expected) {
    size_t control = 0;
    auto varint = [&](uint32_t* value) {
        *value = 0;
        for (int byte = 0; byte < 5; ++byte) {
            if (control == streams.control.size()) return false;
            const uint8_t next = streams.control[control++];
            if (byte == 4 && next > 0x0F) return false;
            *value |= static_cast<uint32_t>(next & 0x7F) << (7 * byte);
            if ((next & 0x80) == 0) return true;
        }
        return false;
    };
    Bytes out;
    uint64_t from = 0;
    size_t diff = 0;
    size_t extra = 0;
    uint64_t records = 0;
    while (control < streams.control.size()) {
        uint32_t addLength = 0;
        uint32_t copyLength = 0;
        uint32_t seek = 0;
        if (!varint(&addLength) || !varint(&copyLength) || !varint(&seek)) {
            return "a varint is cut short or too long at record " + std::to_string(records);
        }
        if (from + addLength > old.size()) return "an add passes OLD's end";
        if (addLength > streams.diff.size() - diff) return "the diff stream runs out";
        for (uint32_t i = 0; i < addLength; ++i) {
            out.push_back(static_cast<uint8_t>(old[from + i] + streams.diff[diff + i]));
        }
        from += addLength;
        diff += addLength;
        if (copyLength > streams.extra.size() - extra) return "the extra stream runs out";
        out.insert(out.end(), streams.extra.begin() + extra,
                   streams.extra.begin() + extra + copyLength);
        extra += copyLength;
        const int64_t moved = static_cast<int64_t>(from) + UnzigzagSeek(seek);
        if (moved < 0 || moved > static_cast<int64_t>(old.size())) return "a seek leaves OLD";
        from = static_cast<uint64_t>(moved);
        ++records;
    }
    if (diff != streams.diff.size() || extra != streams.extra.size()) {
        return "bytes left over in the diff or extra stream";
    }
    if (records != streams.records) return "the record count is wrong";
    if (out != expected) return "the result is not NEW";
    return "";
}

// Deterministic bytes of no pattern.
Bytes Noise(size_t size, uint32_t seed) {
    Bytes bytes(size);
    for (uint8_t& byte : bytes) {
        seed = seed * 1103515245 + 12345;
        byte = static_cast<uint8_t>(seed >> 24);
    }
    return bytes;
}

// Code as a compiler lays it out: instructions, many with a 32-bit absolute address. The new
// release's code is the same with a few instructions inserted, so that everything after each
// insertion moves and every address that points past it changes.
struct Code {
    Bytes old;
    Bytes fresh;
    size_t inserted = 0;
};

Code Relocated(size_t instructions) {
    const uint32_t base = 0x401000;
    Bytes opcodes = Noise(instructions * 2, 7);
    // Instruction i starts at 8*i in OLD; in NEW, at 8*i plus 4 bytes for each insertion before.
    auto shifted = [](size_t i) { return 8 * i + 4 * (i / 3000); };
    Code code;
    for (size_t i = 0; i < instructions; ++i) {
        const size_t target = (i * 7919) % instructions;
        for (int pass = 0; pass < 2; ++pass) {
            Bytes& out = pass == 0 ? code.old : code.fresh;
            if (pass == 1 && i % 3000 == 0 && i != 0) {
                out.insert(out.end(), {0x90, 0x90, 0x90, 0x90});
                code.inserted += 4;
            }
            const uint32_t address =
                base + static_cast<uint32_t>(pass == 0 ? 8 * target : shifted(target));
            out.push_back(opcodes[2 * i]);
            out.push_back(opcodes[2 * i + 1]);
            out.push_back(0xE8);
            out.push_back(0x05);
            for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(address >> (8 * b)));
        }
    }
    return code;
}

struct Pair {
    Bytes old;
    Bytes fresh;
};

struct Case {
    const char* what;
    std::function<Pair()> make;
};

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

Bytes Slice(const Bytes& bytes, size_t from, size_t to) {
    return Bytes(bytes.begin() + from, bytes.begin() + to);
}

const Case CASES[] = {
    {"BothEmpty",
     [] {
         return Pair{{}, {}};
     }},
    {"EmptyOld",
     [] {
         return Pair{{}, Noise(1000, 1)};
     }},
    {"EmptyNew",
     [] {
         return Pair{Noise(1000, 1), {}};
     }},
    {"OneByteEach",
     [] {
         return Pair{{7}, {7}};
     }},
    {"OneByteChanged",
     [] {
         return Pair{{7}, {8}};
     }},
    {"FewBytesBothWays",
     [] {
         return Pair{{1, 2, 3}, {3, 2, 1, 2, 3}};
     }},
    {"NewFewBytesOfALargeOld",
     [] {
         const Bytes old = Noise(5000, 2);
         return Pair{old, Slice(old, 4000, 4003)};
     }},
    {"Identical",
     [] {
         return Pair{Noise(100000, 3), Noise(100000, 3)};
     }},
    {"BytesChangedInPlace",
     [] {
         Pair pair{Noise(100000, 4), Noise(100000, 4)};
         for (size_t at = 50; at < pair.fresh.size(); at += 997) pair.fresh[at] ^= 0x21;
         return pair;
     }},
    {"RunsInsertedAndDeleted",
     [] {
         const Bytes old = Noise(100000, 5);
         return Pair{old, Join({Slice(old, 0, 20000), Noise(3000, 6), Slice(old, 20000, 60000),
                                Slice(old, 61000, 100000), Noise(10, 7)})};
     }},
    {"BlocksMovedAndRepeated",
     [] {
         const Bytes old = Noise(60000, 8);
         return Pair{old, Join({Slice(old, 40000, 60000), Slice(old, 0, 20000),
                                Slice(old, 10000, 30000), Slice(old, 10000, 30000)})};
     }},
    {"RelocatedCode",
     [] {
         Code code = Relocated(20000);
         return Pair{code.old, code.fresh};
     }},
    {"RunOfOneByteAgainstARunOfAnother",
     [] {
         return Pair{Bytes(5000, 'a'), Join({Bytes(3000, 'b'), Bytes(9000, 'a')})};
     }},
    {"UnrelatedNoise",
     [] {
         return Pair{Noise(30000, 9), Noise(40000, 10)};
     }},
    {"NewIsOldTwice",
     [] {
         const Bytes old = Noise(30000, 11);
         return Pair{old, Join({old, old})};
     }},
    {"OldIsNewTwice",
     [] {
         const Bytes fresh = Noise(30000, 12);
         return Pair{Join({fresh, fresh}), fresh};
     }},
    {"TextWithWordsChanged",
     [] {
         std::string text;
         for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i * 37 % 1000) + ";\n";
         std::string changed = text;
         for (size_t at = changed.find("line 5"); at != std::string::npos;
              at = changed.find("line 5", at + 1)) {
             changed.replace(at, 4, "row");
         }
         return Pair{Bytes(text.begin(), text.end()), Bytes(changed.begin(), changed.end())};
     }},
};

class ApproximateDeltaTest : public testing::TestWithParam<Case> {};

TEST_P(ApproximateDeltaTest, MakesNewFromOldWithinTheBounds) {
    const Pair pair = GetParam().make();
    ApproximateDeltaStreams streams;
    ASSERT_TRUE(MakeApproximateDelta(pair.old.data(), pair.old.size(), pair.fresh.data(),
                                     pair.fresh.size(), &streams));
    EXPECT_EQ(ApplyProblem(pair.old, streams, pair.fresh), "");
    // What NEW carries as it stands can never be more than NEW.
    EXPECT_LE(streams.diff.size() + streams.extra.size(), pair.fresh.size());
}

INSTANTIATE_TEST_SUITE_P(Pairs, ApproximateDeltaTest, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.what);
                         });

// Each tuning the measurement program tries still makes correct records.
TEST(ApproximateDeltaTuningTest, EveryTuningMakesNewFromOld) {
    const Code code = Relocated(5000);
    const Bytes fresh = Join({Noise(700, 13), code.fresh, Bytes(3000, 0), Slice(code.old, 0, 900)});
    const ApproximateDeltaTuning tunings[] = {
        {0, 128, 0, 0}, {8, 1, 0, 16}, {8, 255, 32, 256}, {64, 128, 0, 1}, {3, 200, 12, 64}};
    for (const ApproximateDeltaTuning& tuning : tunings) {
        ApproximateDeltaStreams streams;
        ASSERT_TRUE(MakeApproximateDelta(code.old.data(), code.old.size(), fresh.data(),
                                         fresh.size(), &streams, tuning));
        EXPECT_EQ(ApplyProblem(code.old, streams, fresh), "")
            << "margin " << tuning.margin << ", share " << tuning.agreeShare << ", min match "
            << tuning.minMatch << ", skip " << tuning.skipLength;
    }
}

size_t Zeros(const Bytes& bytes) {
    size_t zeros = 0;
    for (uint8_t byte : bytes) zeros += byte == 0;
    return zeros;
}

ApproximateDeltaStreams Diffed(const Bytes& old, const Bytes& fresh) {
    ApproximateDeltaStreams streams;
    EXPECT_TRUE(MakeApproximateDelta(old.data(), old.size(), fresh.data(), fresh.size(), &streams));
    EXPECT_EQ(ApplyProblem(old, streams, fresh), "");
    return streams;
}

TEST(ApproximateDeltaSizeTest, IdenticalFilesAreOneAddOfZeros) {
    const Bytes old = Noise(200000, 14);
    const ApproximateDeltaStreams streams = Diffed(old, old);
    EXPECT_EQ(streams.records, 1u);
    EXPECT_TRUE(streams.extra.empty());
    EXPECT_EQ(Zeros(streams.diff), old.size());
}

// Recompiled code: one alignment per moved stretch, whose changed addresses are differences in
// the add bytes, and the inserted instructions as the only extra bytes.
TEST(ApproximateDeltaSizeTest, RelocatedCodeIsLongAddsOfMostlyZeros) {
    const Code code = Relocated(60000);
    const ApproximateDeltaStreams streams = Diffed(code.old, code.fresh);
    EXPECT_GE(streams.diff.size(), code.fresh.size() - 2 * code.inserted);
    EXPECT_LE(streams.extra.size(), 2 * code.inserted);
    EXPECT_GE(Zeros(streams.diff), streams.diff.size() * 85 / 100);
    // An insertion every 3000 instructions: a few records for each, not one for each address.
    EXPECT_LE(streams.records, 4 * (code.inserted / 4) + 4);
}

TEST(ApproximateDeltaSizeTest, InsertedRunIsExtraAndTheRestAdds) {
    const Bytes old = Noise(100000, 15);
    const Bytes inserted = Noise(5000, 16);
    const ApproximateDeltaStreams streams =
        Diffed(old, Join({Slice(old, 0, 30000), inserted, Slice(old, 30000, 100000)}));
    EXPECT_EQ(streams.extra, inserted);
    EXPECT_EQ(Zeros(streams.diff), old.size());
    EXPECT_EQ(streams.records, 2u);
}

TEST(ApproximateDeltaSizeTest, ChangedBytesStayInTheAdd) {
    const Bytes old = Noise(100000, 17);
    Bytes fresh = old;
    for (size_t at = 100; at < fresh.size(); at += 1000) fresh[at] ^= 0x40;
    const ApproximateDeltaStreams streams = Diffed(old, fresh);
    EXPECT_EQ(streams.records, 1u);
    EXPECT_TRUE(streams.extra.empty());
    EXPECT_EQ(Zeros(streams.diff), fresh.size() - 100);
}

// A long exact match that the current alignment agrees with on all but a few bytes near its end
// is not taken, and is not searched again at every byte either: each of these pairs would take
// hours if it were, with a search as long as the rest of the match at each byte.
TEST(ApproximateDeltaSizeTest, NearlyAgreeingLongMatchesAreDiffedInLinearTime) {
    const size_t size = 2 << 20;
    Bytes copy = Noise(size, 18);
    const Bytes changedCopy =
        Join({Slice(copy, 0, size - 20), Noise(4, 19), Slice(copy, size - 16, size)});
    const Pair pairs[] = {
        // A run of one byte, broken near its end in the first of OLD's two runs.
        {Join({Bytes(size - 4, 'a'), Bytes(4, 'b'), Bytes(size, 'a')}), Bytes(size, 'a')},
        // Two copies of a large file in OLD, the first with a few bytes changed near its end.
        {Join({changedCopy, copy}), copy},
    };
    for (const Pair& pair : pairs) {
        const ApproximateDeltaStreams streams = Diffed(pair.old, pair.fresh);
        EXPECT_LE(streams.records, 2u);
        EXPECT_LE(streams.extra.size(), 4u);
    }
}

TEST(ApproximateDeltaSizeTest, RefusesFilesOfMoreThanTheLargestSize) {
    const uint8_t byte = 0;
    ApproximateDeltaStreams streams;
    streams.extra.push_back(1);
    EXPECT_FALSE(MakeApproximateDelta(&byte, APPROXIMATE_DELTA_MAX_SIZE + 1, &byte, 1, &streams));
    EXPECT_FALSE(MakeApproximateDelta(&byte, 1, &byte, APPROXIMATE_DELTA_MAX_SIZE + 1, &streams));
    EXPECT_TRUE(streams.extra.empty());
}

TEST(ControlVarintTest, SevenBitsAByteLowFirstAndSeeksZigzagged) {
    const struct {
        uint32_t value;
        Bytes bytes;
    } varints[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {300, {0xAC, 0x02}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
        {0x10000000, {0x80, 0x80, 0x80, 0x80, 0x01}},
        {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
    };
    for (const auto& varint : varints) {
        Bytes bytes;
        AppendVarint(&bytes, varint.value);
        EXPECT_EQ(bytes, varint.bytes) << varint.value;
    }
    const struct {
        int32_t seek;
        uint32_t zigzag;
    } seeks[] = {
        {0, 0}, {-1, 1}, {1, 2}, {-2, 3}, {0x7FFFFFFF, 0xFFFFFFFE}, {INT32_MIN, 0xFFFFFFFF}};
    for (const auto& seek : seeks) {
        EXPECT_EQ(ZigzagSeek(seek.seek), seek.zigzag) << seek.seek;
        EXPECT_EQ(UnzigzagSeek(seek.zigzag), seek.seek) << seek.seek;
    }
}

}  // namespace
