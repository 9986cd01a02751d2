// Updater files signed after they were built: verify accepts what signing writes and names every
// way a signed file departs from it; list and extract read such files as they read unsigned ones.
#include "signed_updater.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "extract_updater.h"
#include "pe_checksum.h"
#include "platform.h"
#include "tool_test_files.h"
#include "updater_file.h"
#include "verify_updater.h"

namespace {

// The second name already holds the backslash that entry names use; its data is 300 bytes.
const std::vector<CarriedFile> FILES = {{"a.dat", "first"}, {"data\\b.pak", Bytes(300, 2)}};
const size_t DATA_START = PackageDataStart(2);
// Entry 1 begins 5 bytes into the data, at 65621, as the CutShortInThePackage message shows.
const size_t PACKAGE_END = DATA_START + 5 + 300;  // 65921
// Rounding 65921 up to a multiple of 8 gives 7 zero bytes of padding, the most that signing adds.
const size_t TABLE_AT = 65928;                    // the next multiple of 8
// The table spans 65928 + 1504 = 67432, the end of a signed file.
const size_t TABLE_SIZE = 1504;

std::string Unsigned() {
    return UpdaterFileBytes(TestPeImage(), PackageBytes(FILES));
}

// The checksum is left as built; tests that need it call SetChecksum.
std::string Signed() {
    std::string bytes = Unsigned();
    AppendCertificateTable(bytes, TABLE_SIZE);
    return bytes;
}

class SignedUpdaterTest : public testing::Test {
  protected:
    NativeScratchFolder scratch;
    // scratch is declared first, so it is built before path is made from it.
    std::string path = scratch / "setup.exe";

    // Sets the checksum for the bytes as they are, as signing does last.
    void SetChecksum(std::string& bytes) {
        // The field is zeroed and the file written first because ComputePeChecksum reads a FILE,
        // not the string.
        PutU32(bytes, TEST_CHECKSUM_AT, 0);
        WriteFile(path, bytes);
        std::unique_ptr<FILE, FileCloser> file(OpenFile(path, "rb"));
        uint32_t checksum = 0;
        ASSERT_TRUE(ComputePeChecksum(file.get(), bytes.size(), TEST_CHECKSUM_AT, &checksum));
        // Only the string gets the checksum; the caller must write the file again.
        PutU32(bytes, TEST_CHECKSUM_AT, checksum);
    }
};

struct AfterSigning {
    const char* what;
    std::function<void(std::string&)> change;
    // When false, the change stands for one made after signing, so bytes covered by the checksum
    // no longer match it.
    bool checksumRewritten;             // as a signing tool would, after the change
    std::vector<std::string> problems;  // a part of each line reported, in order
};

class SignedVerifyTest : public SignedUpdaterTest,
                         public testing::WithParamInterface<AfterSigning> {};

TEST_P(SignedVerifyTest, NamesEveryProblemAndNothingElse) {
    std::string bytes = Signed();
    SetChecksum(bytes);
    // Order: sign, set the checksum, change the bytes, then optionally set the checksum again as a
    // signing tool would.
    GetParam().change(bytes);
    if (GetParam().checksumRewritten) SetChecksum(bytes);
    WriteFile(path, bytes);
    ExpectProblems(VerifyUpdater(path), path, GetParam().problems);
}

// A fragment of the checksum-mismatch line that several cases share.
const char CHANGED_AFTER_SIGNING[] = "is not the file's (0x";

// Worked numbers: cutting 8 bytes leaves 67432 - 8 = 67424; cutting at DATA_START + 100 leaves
// 65716; a zero checksum with changed data draws no problem.
const AfterSigning AFTER_SIGNING[] = {
    {"Nothing", [](std::string&) {}, false, {}},
    {"DataByte",
     [](std::string& bytes) { bytes[DATA_START + 7] ^= 1; },
     false,
     {CHANGED_AFTER_SIGNING}},
    {"PaddingByteOfTheImage",
     [](std::string& bytes) { bytes[PACKAGE_OFFSET - 1] = 1; },
     false,
     {"1 bytes of the padding between the image's end (1024) and 65536 are not zero",
      CHANGED_AFTER_SIGNING}},
    // What verify names besides the checksum when the change breaks the package itself.
    {"NameByte",
     [](std::string& bytes) { SetName(bytes, 1, "data\\b:pak"); },
     false,
     {"entry 1 \"data\\b:pak\": the updater refuses the name: it contains a colon",
      CHANGED_AFTER_SIGNING}},
    // A download that stopped: the checksum no longer matches, but the file was cut, not changed.
    {"CutShortInTheCertificateTable",
     [](std::string& bytes) { bytes.resize(bytes.size() - 8); },
     false,
     {"the certificate table (1504 bytes from 65928 to 67432) lies past the end of the file at "
      "67424; the signed file is cut short"}},
    {"CutShortInThePackage",
     [](std::string& bytes) { bytes.resize(DATA_START + 100); },
     false,
     {"entry 1 \"data\\b.pak\": its data (offset 5, size 300) runs from 65621 to 65921, past the "
      "end of the file at 65716",
      "the certificate table (1504 bytes from 65928 to 67432) lies past the end of the file at "
      "65716; the signed file is cut short"}},
    {"ChecksumLeftEmpty",
     [](std::string& bytes) {
         bytes[DATA_START + 7] ^= 1;
         PutU32(bytes, TEST_CHECKSUM_AT, 0);
     },
     false,
     {}},
    {"BytesAfterTheTable",
     [](std::string& bytes) { bytes += "appended"; },
     true,
     {"8 bytes follow the certificate table (offset 65928, size 1504); signing appends the table "
      "last, and nothing may follow it"}},
    {"TableBeginningInsideThePackage",
     [](std::string& bytes) {
         PutU32(bytes, TEST_CERTIFICATE_DIRECTORY_AT, PACKAGE_END - 1);
         // The size is stretched to reach the end of the file, 67432 - 65920 = 1512, so the only
         // fault is the overlap with the package.
         PutU32(bytes, TEST_CERTIFICATE_DIRECTORY_AT + 4, bytes.size() - (PACKAGE_END - 1));
     },
     true,
     {"the certificate table (offset 65920, size 1512) begins inside the package, whose data ends "
      "at 65921"}},
    {"MoreThanPaddingBeforeTheTable",
     [](std::string& bytes) {
         bytes = Unsigned() + std::string(8, '\0');
         // Eight zeros, then the 7 that rounding adds, put the table at 65936, 15 bytes after the
         // package.
         AppendCertificateTable(bytes, TABLE_SIZE);
     },
     true,
     {"15 bytes lie between the end of the package (65921) and the certificate table (65936); "
      "signing adds at most 7 bytes of zeros"}},
    {"PaddingBeforeTheTableNotZero",
     [](std::string& bytes) { bytes[PACKAGE_END + 2] = 1; },
     true,
     {"the padding between the end of the package (65921) and the certificate table (65928) is "
      "not zero at offset 65923"}},
    // What an older tool made of a signed image: a signature that covers no package.
    {"ImageSignedBeforeThePackageWasAppended",
     [](std::string& bytes) {
         std::string image = TestPeImage();
         AppendCertificateTable(image, 0x80);
         // The 128-byte table sits at the image's end, 1024, inside the padding that runs up to
         // 65536. Everything after it, up to the end of the package at 65921, follows the table:
         // 65921 - 1152 = 64769 bytes.
         bytes = UpdaterFileBytes(image, PackageBytes(FILES));
     },
     false,
     {"bytes of the padding between the image's end (1024) and 65536 are not zero, the first at "
      "offset 1024",
      "64769 bytes follow the certificate table (offset 1024, size 128)",
      "the certificate table (offset 1024, size 128) lies before the package at 65536: the image "
      "was signed before the package was appended"}},
};

INSTANTIATE_TEST_SUITE_P(Changes, SignedVerifyTest, testing::ValuesIn(AFTER_SIGNING),
                         [](const testing::TestParamInfo<AfterSigning>& info) {
                             return std::string(info.param.what);
                         });

TEST_F(SignedUpdaterTest, VerifyTellsWhereTheTableLies) {
    std::string bytes = Signed();
    SetChecksum(bytes);
    WriteFile(path, bytes);
    PeSigningFields signing;
    EXPECT_EQ(VerifyUpdater(path, &signing), std::vector<std::string>{});
    EXPECT_STREQ(SignatureState(signing), "signed");
    EXPECT_EQ(signing.certificateOffset, TABLE_AT);
    EXPECT_EQ(signing.certificateSize, TABLE_SIZE);

    WriteFile(path, Unsigned());
    // The same fields are filled again; the earlier table does not carry over into the unsigned
    // result. An unsigned file passes without SetChecksum.
    EXPECT_EQ(VerifyUpdater(path, &signing), std::vector<std::string>{});
    EXPECT_STREQ(SignatureState(signing), "not signed");
}

TEST_F(SignedUpdaterTest, ExtractGivesBackEveryFileUpToTheTable) {
    WriteFile(path, Signed());
    std::string error;
    // The checksum is never set here, and extraction still succeeds.
    ASSERT_TRUE(ExtractUpdater(path, scratch / "out", nullptr, &error)) << error;
    EXPECT_EQ(ListTree(scratch / "out"),
              (std::vector<std::string>{"a.dat", "data/", "data/b.pak"}));
    EXPECT_EQ(ReadFile(scratch / "out/data/b.pak"), FILES[1].data);
}

TEST(SignedUpdaterDescriptionTest, SaysWhereTheTableLiesOrThatThereIsNone) {
    PeSigningFields signing;
    // Default fields describe an unsigned file.
    EXPECT_EQ(DescribeCertificateTable(signing), "not signed: no certificate table");
    signing.certificateOffset = TABLE_AT;
    signing.certificateSize = TABLE_SIZE;
    EXPECT_EQ(DescribeCertificateTable(signing),
              "signed: certificate table of 1504 bytes from 65928 to 67432");
}

}  // namespace
