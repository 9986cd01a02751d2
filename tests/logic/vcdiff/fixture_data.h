#pragma once
// The source and target that the committed deltas in this folder were encoded from. They are made
// here, the same bytes on every platform, rather than committed: the tests need them whole, and the
// deltas alone are small. Text that is edited, moved and extended, random bytes with changes,
// records whose counters shift, a periodic pattern and long runs: material on which the encoder
// uses every kind of instruction and address.

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace vcdiff_fixture {

class Random {
  public:
    explicit Random(uint32_t seed) : state_(seed) {}
    uint32_t Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    uint32_t Below(uint32_t bound) { return Next() % bound; }

  private:
    uint32_t state_;
};

inline std::string Words(Random& random, size_t size) {
    static const char* const words[] = {
        "lantern", "waltz",  "the",   "of",     "night", "river",  "bridge", "song",
        "a",       "and",    "light", "slow",   "turns", "again",  "under",  "stars",
        "copper",  "kettle", "music", "dance",  "step",  "quiet",  "hall",   "window",
        "over",    "where",  "we",    "shadow", "gold",  "candle", "paper",  "wind"};
    std::string text;
    while (text.size() < size) {
        text += words[random.Below(32)];
        text += random.Below(12) == 0 ? '\n' : ' ';
    }
    text.resize(size);
    return text;
}

inline std::string RandomBytes(Random& random, size_t size) {
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random.Next());
    return bytes;
}

inline std::string Records(uint32_t firstCounter, size_t count) {
    std::string bytes;
    for (size_t i = 0; i < count; ++i) {
        char record[32] = {'R', 'E', 'C', ':'};
        const uint32_t counter = firstCounter + static_cast<uint32_t>(i);
        for (int b = 0; b < 4; ++b) record[4 + b] = static_cast<char>(counter >> (8 * b));
        for (int b = 8; b < 32; ++b) record[b] = static_cast<char>((i * 7 + b) % 5);
        bytes.append(record, sizeof record);
    }
    return bytes;
}

inline std::string Source() {
    Random random(1);
    // One statement each: the order in which a compiler evaluates the operands of + is its own.
    std::string source = Words(random, 48 * 1024);
    source += RandomBytes(random, 24 * 1024);
    return source + std::string(8 * 1024, '\0') + Records(0, 512);
}

inline std::string Target() {
    const std::string source = Source();
    Random random(2);
    std::string target;
    // The text with words replaced, lines inserted and spans left out.
    for (size_t at = 0; at < 48 * 1024;) {
        const size_t span = 200 + random.Below(3000);
        const size_t end = at + span < 48 * 1024 ? at + span : 48 * 1024;
        target.append(source, at, end - at);
        switch (random.Below(3)) {
            case 0:
                target += Words(random, 1 + random.Below(40));
                break;
            case 1:
                target += Words(random, 5 + random.Below(60)) + "\n";
                break;
            default:
                break;
        }
        at = end + (random.Below(4) == 0 ? random.Below(100) : 0);
    }
    // The random bytes, a block of them moved to the end, a few bytes changed.
    std::string binary = source.substr(48 * 1024, 24 * 1024);
    for (int i = 0; i < 40; ++i) binary[random.Below(24 * 1024)] ^= 0x5A;
    target += binary.substr(0, 10000) + binary.substr(14000) + binary.substr(10000, 4000);
    // A periodic pattern and runs.
    for (int i = 0; i < 700; ++i) target += "tick-tock ";
    target += std::string(3000, '\xFF') + std::string(5000, '\0');
    target += Records(1, 512);
    target += Words(random, 6000);
    return target;
}

// A small pair, for the tests that decode once per byte of the delta and for the fuzzer's seeds:
// the start of the source, and the start of the target, some of its pattern and its end.
const size_t SMALL_SOURCE_SIZE = 4000;

inline std::string SmallSource() {
    return Source().substr(0, SMALL_SOURCE_SIZE);
}

inline std::string SmallTarget() {
    const std::string target = Target();
    const size_t pattern = target.find("tick-tock ");
    return target.substr(0, 2000) + target.substr(pattern, 300) +
           target.substr(target.size() - 700);
}

}  // namespace vcdiff_fixture
