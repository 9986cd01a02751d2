#include "crc32c.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace {

struct KnownValue {
    std::string data;
    uint32_t crc;
};

std::vector<KnownValue> KnownValues() {
    std::string ascending(32, '\0');
    for (int i = 0; i < 32; ++i) ascending[i] = static_cast<char>(i);
    // The check value of the polynomial and the iSCSI test vectors.
    return {{"", 0},
            {"123456789", 0xE3069283},
            {std::string(32, '\0'), 0x8A9136AA},
            {std::string(32, '\xFF'), 0x62A8AB43},
            {ascending, 0x46DD794E}};
}

TEST(Crc32cTest, GivesTheKnownValues) {
    for (const KnownValue& known : KnownValues()) {
        EXPECT_EQ(Crc32cByTable(0, known.data.data(), known.data.size()), known.crc);
        EXPECT_EQ(SelectCrc32c()(0, known.data.data(), known.data.size()), known.crc);
    }
}

std::vector<unsigned char> PseudoRandomBytes(size_t size) {
    std::vector<unsigned char> bytes(size);
    uint32_t x = 12345;
    for (unsigned char& b : bytes) {
        x = x * 1103515245 + 12345;
        b = static_cast<unsigned char>(x >> 16);
    }
    return bytes;
}

TEST(Crc32cTest, EveryImplementationAgreesWithTheTableOnEveryLengthAlignmentAndSplit) {
    struct Implementation {
        const char* name;
        Crc32cFunction crc32c;
    };
    std::vector<Implementation> implementations;
    const Crc32cFunction best = SelectCrc32c();
    if (best == Crc32cByWideFolding) {
        implementations.push_back({"wide folding", Crc32cByWideFolding});
    }
    if (best == Crc32cByWideFolding || best == Crc32cByFolding) {
        implementations.push_back({"folding", Crc32cByFolding});
    }
    if (best != Crc32cByTable) implementations.push_back({"instruction", Crc32cByInstruction});
    // Which ones this processor runs is part of the run's figures: fewer means less was tested.
    printf("crc32c implementations checked against the table:");
    for (const Implementation& implementation : implementations) {
        printf(" %s", implementation.name);
    }
    printf("%s\n", implementations.empty() ? " none, only the table runs here" : "");
    if (implementations.empty()) GTEST_SKIP() << "only the table runs on this processor";

    const std::vector<unsigned char> bytes = PseudoRandomBytes(7 * 0x100000 + 16);
    // Lengths around where the instruction's three streams and the foldings' 64-byte and 256-byte
    // steps begin and end, and large ones.
    const size_t lengths[] = {0, 1, 3, 4, 5, 11, 12, 13, 255, 256, 257, 319, 320, 321, 767, 768,
                              769, 1023, 1024, 1025, 1279, 1280, 1281, 4096, 4100, 4400, 65535,
                              65537, 69990,
                              // the instruction's thirds are at most 1 MiB: several rounds of them
                              3 * 0x100000 + 777, 7 * 0x100000 + 3};
    for (const Implementation& implementation : implementations) {
        for (size_t start = 0; start < 8; ++start) {
            for (size_t length : lengths) {
                if (length > 70000 && start != 3) continue;  // one odd start is enough there
                SCOPED_TRACE(std::string(implementation.name) + " from " + std::to_string(start) +
                             ", " + std::to_string(length) + " bytes");
                const unsigned char* data = bytes.data() + start;
                const uint32_t expected = Crc32cByTable(0, data, length);
                EXPECT_EQ(implementation.crc32c(0, data, length), expected);
                // Extending in two steps gives the checksum of the whole.
                const size_t part = length / 3;
                EXPECT_EQ(implementation.crc32c(implementation.crc32c(0, data, part), data + part,
                                                length - part),
                          expected);
            }
        }
    }
}

TEST(Crc32cTest, ChangesWithAnySingleBitOfTheData) {
    std::vector<unsigned char> bytes = PseudoRandomBytes(4096);
    const Crc32cFunction crc32c = SelectCrc32c();
    const uint32_t original = crc32c(0, bytes.data(), bytes.size());
    for (size_t bit = 0; bit < bytes.size() * 8; bit += 97) {
        bytes[bit / 8] ^= static_cast<unsigned char>(1 << bit % 8);
        EXPECT_NE(crc32c(0, bytes.data(), bytes.size()), original) << bit;
        bytes[bit / 8] ^= static_cast<unsigned char>(1 << bit % 8);
    }
}

}  // namespace
