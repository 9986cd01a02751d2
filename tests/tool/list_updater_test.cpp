#include "list_updater.h"

#include <gtest/gtest.h>

namespace {

UpdaterDirectory TwoEntries() {
    UpdaterDirectory directory;
    directory.fileSize = 65700;
    memcpy(directory.header.magic, PACKAGE_MAGIC, sizeof PACKAGE_MAGIC);
    directory.header.entryCount = 2;
    directory.entries.resize(2);
    memcpy(directory.entries[0].name, "data\\x.pak", 11);
    directory.entries[0].offset = 0;
    directory.entries[0].size = 100;
    directory.entries[0].checksum = 0x1234ABCD;
    directory.entries[0].checksumKind = ENTRY_CHECKSUM_CRC32C;
    memcpy(directory.entries[1].name, "\x83\x65\"q", 5);
    directory.entries[1].offset = 100;
    directory.entries[1].size = 0;
    return directory;
}

TEST(ListUpdaterTest, TableShowsEachEntrysOffsetSizeAndFileRange) {
    EXPECT_EQ(
        FormatListing("setup.exe", TwoEntries()),
        "setup.exe: 65700 bytes, 2 files, package header at 65536, data from 65616\n"
        "  #  name                     offset       size      start        end  crc32c    kind\n"
        "  0  \"data\\x.pak\"                  0        100      65616      65716  1234abcd  "
        "whole\n"
        "  1  \"テ\"q\"                      100          0      65716      65716  none      "
        "whole\n"
        "not signed: no certificate table\n");
}

TEST(ListUpdaterTest, JsonShowsTheDecodedNamesAndTheirExactBytes) {
    EXPECT_EQ(
        FormatListingJson("dir\\setup.exe", TwoEntries()),
        "{\n"
        "  \"file\": \"dir\\\\setup.exe\",\n"
        "  \"file_size\": 65700,\n"
        "  \"package_offset\": 65536,\n"
        "  \"magic\": \"PackFile    \",\n"
        "  \"entry_count\": 2,\n"
        "  \"data_start\": 65616,\n"
        "  \"signed\": false,\n"
        "  \"certificate_table\": null,\n"
        "  \"entries\": [\n"
        "    {\"name\": \"data\\\\x.pak\", \"name_hex\": \"646174615c782e70616b\", "
        "\"offset\": 0, \"size\": 100, \"file_start\": 65616, \"file_end\": 65716, "
        "\"crc32c\": \"1234abcd\", \"kind\": \"whole\", \"applies_to\": null, \"makes\": null},\n"
        "    {\"name\": \"テ\\\"q\", \"name_hex\": \"83652271\", \"offset\": 100, "
        "\"size\": 0, \"file_start\": 65716, \"file_end\": 65716, \"crc32c\": null, "
        "\"kind\": \"whole\", \"applies_to\": null, \"makes\": null}\n"
        "  ]\n"
        "}\n");
}

TEST(ListUpdaterTest, BytesThatDoNotDecodeAreShownAsEscapes) {
    UpdaterDirectory directory = TwoEntries();
    memcpy(directory.entries[1].name, "\x83\x5C\x83\0", 5);  // ソ, then a lead byte alone
    EXPECT_NE(FormatListing("s", directory).find("  1  \"ソ\\x83\"" + std::string(20, ' ') + "100"),
              std::string::npos)
        << FormatListing("s", directory);
    EXPECT_NE(FormatListingJson("s", directory)
                  .find("{\"name\": \"ソ\\\\x83\", \"name_hex\": \"835c83\""),
              std::string::npos);
}

TEST(ListUpdaterTest, AnUnknownChecksumKindIsShownAsSuch) {
    UpdaterDirectory directory = TwoEntries();
    directory.entries[1].checksumKind = 0x58585858;  // "XXXX"
    EXPECT_NE(
        FormatListing("s", directory).find("65716  unknown   unknown, which the updater refuses\n"),
        std::string::npos);
    EXPECT_NE(FormatListingJson("s", directory)
                  .find("\"file_end\": 65716, \"crc32c\": null, \"kind\": \"unknown\""),
              std::string::npos);
}

// A delta entry shows both files from its header as read with the directory, and a header that
// could not be read as such, never as a whole file.
struct DeltaListing {
    const char* what;
    HeaderState state;
    const char* row;   // the end of the entry's row
    const char* json;  // the end of the entry's JSON object
};

class ListDeltaTest : public testing::TestWithParam<DeltaListing> {};

TEST_P(ListDeltaTest, ShowsTheKindAndBothFiles) {
    UpdaterDirectory directory = TwoEntries();
    directory.entries[0].checksumKind = ENTRY_KIND_DELTA;
    directory.deltas.resize(2);
    directory.deltas[0].state = GetParam().state;
    directory.deltas[0].header = {DELTA_MAGIC, DELTA_VERSION, 3145728,
                                  0x0BADF00D,  3153920,       0xDEADBEEF};
    const std::string text = FormatListing("s", directory);
    EXPECT_NE(text.find(std::string("65716  1234abcd  ") + GetParam().row + "\n  1  "),
              std::string::npos)
        << text;
    const std::string json = FormatListingJson("s", directory);
    EXPECT_NE(json.find(std::string("\"crc32c\": \"1234abcd\", ") + GetParam().json + "},\n"),
              std::string::npos)
        << json;
}

const DeltaListing DELTA_LISTINGS[] = {
    {"Known", HEADER_KNOWN, "delta from 3145728 bytes 0badf00d to 3153920 bytes deadbeef",
     "\"kind\": \"delta\", \"applies_to\": {\"size\": 3145728, \"crc32c\": \"0badf00d\"}, "
     "\"makes\": {\"size\": 3153920, \"crc32c\": \"deadbeef\"}"},
    {"Unknown", HEADER_UNKNOWN, "delta, its header missing or unknown",
     "\"kind\": \"delta\", \"applies_to\": null, \"makes\": null"},
};

INSTANTIATE_TEST_SUITE_P(Headers, ListDeltaTest, testing::ValuesIn(DELTA_LISTINGS),
                         [](const testing::TestParamInfo<DeltaListing>& info) {
                             return std::string(info.param.what);
                         });

TEST(ListUpdaterTest, JsonOfAnEmptyPackage) {
    UpdaterDirectory directory = TwoEntries();
    directory.entries.clear();
    EXPECT_NE(FormatListingJson("s", directory)
                  .find("\"data_start\": 65552,\n  \"signed\": false,\n  \"certificate_table\": "
                        "null,\n  \"entries\": []\n}"),
              std::string::npos);
}

TEST(ListUpdaterTest, SignedFileShowsWhereItsCertificateTableLies) {
    UpdaterDirectory directory = TwoEntries();
    directory.fileSize = 67224;
    directory.signing.certificateOffset = 65720;
    directory.signing.certificateSize = 1504;
    const std::string text = FormatListing("setup.exe", directory);
    EXPECT_NE(text.find("65716  none      whole\n"
                        "signed: certificate table of 1504 bytes from 65720 to 67224\n"),
              std::string::npos)
        << text;
    const std::string json = FormatListingJson("setup.exe", directory);
    EXPECT_NE(json.find("  \"signed\": true,\n"
                        "  \"certificate_table\": {\"file_start\": 65720, \"file_end\": 67224},\n"),
              std::string::npos)
        << json;
}

}  // namespace
