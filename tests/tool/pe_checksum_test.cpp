// The header checksum against values computed independently, by osslsigncode verify for the same
// bytes ("Calculated PE checksum").
#include "pe_checksum.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform.h"
#include "tool_test_files.h"
#include "updater_file.h"

namespace {

// A two-entry updater file, one entry 300 bytes long, plus one trailing byte after the package.
std::string Unsigned() {
    return UpdaterFileBytes(TestPeImage(),
                            PackageBytes({{"a.dat", "first"}, {"data\\b.pak", Bytes(300, 2)}})) +
           "x";
}

// A case pairs bytes, built only when the test runs, with the checksum expected for them.
struct KnownChecksum {
    const char* what;
    std::function<std::string()> bytes;
    uint32_t checksum;
};

class PeChecksumTest : public testing::TestWithParam<KnownChecksum> {};

TEST_P(PeChecksumTest, MatchesTheValueComputedElsewhere) {
    NativeScratchFolder scratch;
    const std::string bytes = GetParam().bytes();
    WriteFile(scratch / "setup.exe", bytes);
    std::unique_ptr<FILE, FileCloser> file(OpenFile(scratch / "setup.exe", "rb"));
    uint32_t checksum = 0;
    // The checksum covers the given number of bytes read from the open file, with the 4-byte field
    // at TEST_CHECKSUM_AT left out of the sum.
    ASSERT_TRUE(ComputePeChecksum(file.get(), bytes.size(), TEST_CHECKSUM_AT, &checksum));
    EXPECT_EQ(checksum, GetParam().checksum);
}

const KnownChecksum KNOWN_CHECKSUMS[] = {
    {"UpdaterFile", Unsigned, 0x1C204},
    {"TheFieldItselfDoesNotCount",
     [] {
         std::string bytes = Unsigned();
         // All ones in the checksum field still give 0x1C204, which shows the field's own content
         // is not summed.
         PutU32(bytes, TEST_CHECKSUM_AT, 0xFFFFFFFF);
         return bytes;
     },
     0x1C204},
    {"SeveralBuffersLong", [] { return Unsigned() + Bytes(3 * 0x100000 + 6, 9); }, 0x31586F},
};

INSTANTIATE_TEST_SUITE_P(Files, PeChecksumTest, testing::ValuesIn(KNOWN_CHECKSUMS),
                         [](const testing::TestParamInfo<KnownChecksum>& info) {
                             return std::string(info.param.what);
                         });

TEST(PeChecksumTest, FailsWhenTheFileIsShorterThanSaid) {
    NativeScratchFolder scratch;
    WriteFile(scratch / "setup.exe", Unsigned());
    std::unique_ptr<FILE, FileCloser> file(OpenFile(scratch / "setup.exe", "rb"));
    uint32_t checksum = 0;
    // Claiming one byte more than the file holds must fail rather than sum a short read.
    EXPECT_FALSE(ComputePeChecksum(file.get(), Unsigned().size() + 1, TEST_CHECKSUM_AT, &checksum));
}

}  // namespace
