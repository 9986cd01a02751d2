/*
 * Builds package directories by hand, with no updater file read, and checks the exact output of
 * FormatListing (a text table) and FormatListingJson. Every row's start and end come from the data
 * start plus the entry's offset and size; in the fixed directory the package header lies at 65536
 * and the data starts at 65616. A parameterised table drives the entry kind column: whole files
 * with or without checksum, whole files with an expectation header in each state, deltas, and an
 * unknown tag. Further tests cover names that do not decode, an empty package and a signed file's
 * certificate table.
 */
#include "list_updater.h"

#include <gtest/gtest.h>

namespace {

// Two entries: "data\\x.pak" of 100 bytes at offset 0 with CRC-32C 1234abcd, and an empty entry at
// offset 100 whose 5-byte name is Shift_JIS テ, a double quote, "q" and the NUL; the second entry's
// checksum kind is left as resize leaves it, which the listing shows as "none".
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

// Entry 0 spans 65616 to 65716 (65616 + 100); entry 1, empty at offset 100, starts and ends at
// 65716. The quote inside the name is shown as it is, and with no signing fields set the last line
// reports no certificate table.
TEST(ListUpdaterTest, TableShowsEachEntrysOffsetSizeAndFileRange) {
    EXPECT_EQ(
        FormatListing("setup.exe", TwoEntries()),
        "setup.exe: 65700 bytes, 2 files, package header at 65536, data from 65616\n"
        "  #  name                     offset       size      start        end  crc32c    kind\n"
        "  0  \"data\\x.pak\"                  0        100      65616      65716  1234abcd  "
        "whole, over whatever is there\n"
        "  1  \"テ\"q\"                      100          0      65716      65716  none      "
        "whole, over whatever is there\n"
        "not signed: no certificate table\n");
}

// The JSON escapes the backslash and quote in names, while name_hex keeps the stored bytes, so テ
// shows as its Shift_JIS pair 83 65.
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
        "\"crc32c\": \"1234abcd\", \"kind\": \"whole\", \"applies_to\": null, \"makes\": null, "
        "\"replaces\": null, \"header\": null},\n"
        "    {\"name\": \"テ\\\"q\", \"name_hex\": \"83652271\", \"offset\": 100, "
        "\"size\": 0, \"file_start\": 65716, \"file_end\": 65716, \"crc32c\": null, "
        "\"kind\": \"whole\", \"applies_to\": null, \"makes\": null, \"replaces\": null, "
        "\"header\": null}\n"
        "  ]\n"
        "}\n");
}

TEST(ListUpdaterTest, BytesThatDoNotDecodeAreShownAsEscapes) {
    UpdaterDirectory directory = TwoEntries();
    // The row is padded by display columns, not bytes: the quoted "ソ\\x83" takes 8 columns (ソ
    // counts two), so 20 spaces bring "100" to the same column as the header's "offset", just as
    // 22 spaces follow the 6-column "\"テ\"q\"".
    memcpy(directory.entries[1].name, "\x83\x5C\x83\0", 5);  // ソ, then a lead byte alone
    EXPECT_NE(FormatListing("s", directory).find("  1  \"ソ\\x83\"" + std::string(20, ' ') + "100"),
              std::string::npos)
        << FormatListing("s", directory);
    // In JSON the escape's backslash is itself escaped, while name_hex still lists the three raw
    // bytes 83 5C 83.
    EXPECT_NE(FormatListingJson("s", directory)
                  .find("{\"name\": \"ソ\\\\x83\", \"name_hex\": \"835c83\""),
              std::string::npos);
}

// Every kind of entry says what it installs and over what: the file over whatever is there, the
// file over what its expectation header states, or a delta with both files from its header, as
// read with the directory; a header that could not be read is shown as such, never as a whole
// file over whatever is there.
struct KindListing {
    // Suffix of the generated test name.
    const char* what;
    // Written into entry 0's checksumKind; it selects the kind column and whether a delta or
    // expectation record is set up.
    uint32_t tag;
    // State given to entry 0's delta or expectation record.
    HeaderState state;
    uint32_t previous;  // the expectation header's, when the tag is "C32E"
    const char* row;    // the end of the entry's row
    const char* json;   // the end of the entry's JSON object
};

class ListKindTest : public testing::TestWithParam<KindListing> {};

TEST_P(ListKindTest, ShowsTheKindAndWhatItReplaces) {
    // Deltas and expectations are sized to one record per entry; only entry 0's record is filled,
    // so entry 1 stays a whole file.
    UpdaterDirectory directory = TwoEntries();
    directory.entries[0].checksumKind = GetParam().tag;
    directory.deltas.resize(2);
    directory.expectations.resize(2);
    if (GetParam().tag == ENTRY_KIND_DELTA) {
        directory.deltas[0].state = GetParam().state;
        // The delta applies to a file of 3145728 bytes with CRC-32C 0badf00d and makes one of
        // 3153920 bytes with deadbeef, which the Delta case's row shows in that order.
        directory.deltas[0].header = {DELTA_MAGIC, DELTA_VERSION, 3145728,
                                      0x0BADF00D,  3153920,       0xDEADBEEF};
    }
    if (GetParam().tag == ENTRY_KIND_EXPECTING) {
        directory.expectations[0].state = GetParam().state;
        // The expectation header names the replaced file (3145728 bytes, 0badf00d) and the file it
        // makes (68 bytes, deadbeef); its "previous" value decides between replacing a file and
        // going where no file is.
        directory.expectations[0].header = {
            EXPECTATION_MAGIC, EXPECTATION_VERSION, 3145728, 0x0BADF00D, 68,
            0xDEADBEEF,        GetParam().previous, 0};
    }
    const std::string text = FormatListing("s", directory);
    // Anchored between entry 0's end column and the start of row 1, so the expected text must be
    // the whole rest of entry 0's row.
    EXPECT_NE(text.find(std::string("65716  ") + GetParam().row + "\n  1  "), std::string::npos)
        << text;
    const std::string json = FormatListingJson("s", directory);
    // Anchored from "file_end" to the object's closing "},\n", so the expected text must be all
    // the remaining fields of entry 0's object.
    EXPECT_NE(
        json.find(std::string("\"file_end\": 65716, \"crc32c\": ") + GetParam().json + "},\n"),
        std::string::npos)
        << json;
}

// A header that is damaged, short or unknown gives no "applies_to" and "makes" and leaves
// "replaces" with "file": null rather than describing a whole file over whatever is there. A tag
// that is none of the known kinds shows "unknown" in the checksum column and JSON null.
const KindListing KIND_LISTINGS[] = {
    {"WholeWithoutChecksum", 0, HEADER_NONE, 0, "none      whole, over whatever is there",
     "null, \"kind\": \"whole\", \"applies_to\": null, \"makes\": null, \"replaces\": null, "
     "\"header\": null"},
    {"WholeWithChecksum", ENTRY_CHECKSUM_CRC32C, HEADER_NONE, 0,
     "1234abcd  whole, over whatever is there",
     "\"1234abcd\", \"kind\": \"whole\", \"applies_to\": null, \"makes\": null, "
     "\"replaces\": null, \"header\": null"},
    {"WholeReplacingAFile", ENTRY_KIND_EXPECTING, HEADER_KNOWN, EXPECT_FILE,
     "1234abcd  whole, replacing 3145728 bytes 0badf00d",
     "\"1234abcd\", \"kind\": \"whole\", \"applies_to\": null, \"makes\": {\"size\": 68, "
     "\"crc32c\": \"deadbeef\"}, \"replaces\": {\"file\": true, \"size\": 3145728, "
     "\"crc32c\": \"0badf00d\"}, \"header\": \"sound\""},
    {"WholeWhereNoFileIs", ENTRY_KIND_EXPECTING, HEADER_KNOWN, EXPECT_NO_FILE,
     "1234abcd  whole, where no file is",
     "\"1234abcd\", \"kind\": \"whole\", \"applies_to\": null, \"makes\": {\"size\": 68, "
     "\"crc32c\": \"deadbeef\"}, \"replaces\": {\"file\": false}, \"header\": \"sound\""},
    {"WholeWithADamagedExpectation", ENTRY_KIND_EXPECTING, HEADER_DAMAGED, EXPECT_FILE,
     "1234abcd  whole, its expectation header damaged",
     "\"1234abcd\", \"kind\": \"whole\", \"applies_to\": null, \"makes\": null, "
     "\"replaces\": {\"file\": null}, \"header\": \"damaged\""},
    {"WholeWithAShortExpectation", ENTRY_KIND_EXPECTING, HEADER_SHORT, EXPECT_FILE,
     "1234abcd  whole, its expectation header missing or unknown",
     "\"1234abcd\", \"kind\": \"whole\", \"applies_to\": null, \"makes\": null, "
     "\"replaces\": {\"file\": null}, \"header\": \"short\""},
    {"WholeWithAnUnknownExpectation", ENTRY_KIND_EXPECTING, HEADER_UNKNOWN, EXPECT_FILE,
     "1234abcd  whole, its expectation header missing or unknown",
     "\"1234abcd\", \"kind\": \"whole\", \"applies_to\": null, \"makes\": null, "
     "\"replaces\": {\"file\": null}, \"header\": \"unknown\""},
    {"Delta", ENTRY_KIND_DELTA, HEADER_KNOWN, 0,
     "1234abcd  delta from 3145728 bytes 0badf00d to 3153920 bytes deadbeef",
     "\"1234abcd\", \"kind\": \"delta\", \"applies_to\": {\"size\": 3145728, \"crc32c\": "
     "\"0badf00d\"}, \"makes\": {\"size\": 3153920, \"crc32c\": \"deadbeef\"}, \"replaces\": "
     "{\"file\": true, \"size\": 3145728, \"crc32c\": \"0badf00d\"}, \"header\": \"sound\""},
    {"DeltaWithAnUnknownHeader", ENTRY_KIND_DELTA, HEADER_UNKNOWN, 0,
     "1234abcd  delta, its header missing or unknown",
     "\"1234abcd\", \"kind\": \"delta\", \"applies_to\": null, \"makes\": null, "
     "\"replaces\": {\"file\": null}, \"header\": \"unknown\""},
    {"UnknownKind", 0x58585858, HEADER_NONE, 0, "unknown   unknown, which the updater refuses",
     "null, \"kind\": \"unknown\", \"applies_to\": null, \"makes\": null, \"replaces\": "
     "{\"file\": null}, \"header\": null"},
};

// The "what" strings become the test names, so each kind is reported on its own.
INSTANTIATE_TEST_SUITE_P(Kinds, ListKindTest, testing::ValuesIn(KIND_LISTINGS),
                         [](const testing::TestParamInfo<KindListing>& info) {
                             return std::string(info.param.what);
                         });

// With no entries, the data starts at 65552 instead of 65616: the package header takes 16 bytes
// after 65536, and each entry takes 32 of the 64 bytes lost.
TEST(ListUpdaterTest, JsonOfAnEmptyPackage) {
    UpdaterDirectory directory = TwoEntries();
    directory.entries.clear();
    EXPECT_NE(FormatListingJson("s", directory)
                  .find("\"data_start\": 65552,\n  \"signed\": false,\n  \"certificate_table\": "
                        "null,\n  \"entries\": []\n}"),
              std::string::npos);
}

// The certificate table of 1504 bytes from 65720 ends at 67224, exactly the file size set here;
// the table follows the entries' rows in text and sits beside "signed" in JSON.
TEST(ListUpdaterTest, SignedFileShowsWhereItsCertificateTableLies) {
    UpdaterDirectory directory = TwoEntries();
    directory.fileSize = 67224;
    directory.signing.certificateOffset = 65720;
    directory.signing.certificateSize = 1504;
    const std::string text = FormatListing("setup.exe", directory);
    EXPECT_NE(text.find("65716  none      whole, over whatever is there\n"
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
