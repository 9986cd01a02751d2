/*
 * Tests how the tool reads the fixed test executable from tool_test_files. FindPeImageEnd should
 * give the offset where the image ends, judged from the raw data of its sections and from any
 * symbol table with its string table, or refuse with a sentence naming the problem.
 * FindPeSigningFields should find the header checksum's offset and value and the security
 * directory's file range, for both PE32 and PE32+ headers, ignoring a directory the header does
 * not fully hold. Each case changes a fresh copy of the image with PutU32 and PutU16 at offsets
 * from the PE/COFF layout.
 */
#include "pe_image.h"

#include <gtest/gtest.h>

#include <functional>

#include "tool_test_files.h"

namespace {

// Returns 0 on refusal, which IMAGE_CASES uses as its marker for a refused image.
uint64_t ImageEnd(const std::string& image, std::string* problem) {
    uint64_t end = 0;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(image.data());
    return FindPeImageEnd(bytes, image.size(), &end, problem) ? end : 0;
}

struct ImageCase {
    const char* what;
    // Applied to a fresh copy of the test image before the end is sought.
    std::function<void(std::string&)> change;
    uint64_t end;         // 0 when refused
    const char* problem;  // part of the refusal
};

class PeImageTest : public testing::TestWithParam<ImageCase> {};

TEST_P(PeImageTest, FindsTheEndOrNamesTheProblem) {
    std::string image = TestPeImage();
    GetParam().change(image);
    std::string problem;
    EXPECT_EQ(ImageEnd(image, &problem), GetParam().end);
    // Accepted cases give "" as the problem, which any string contains, so only the end is checked
    // for them.
    EXPECT_NE(problem.find(GetParam().problem), std::string::npos) << problem;
}

const ImageCase IMAGE_CASES[] = {
    {"Linked", [](std::string&) {}, TEST_IMAGE_END, ""},
    {"SectionsDecideTheEnd",
     [](std::string& image) {
         // Offset 16 of a section header is SizeOfRawData; an end of 0x500 with 0x300 bytes means
         // the section's raw data starts at 0x200, and the image is grown to 0x600 so the end is
         // not simply the length.
         PutU32(image, TEST_SECTIONS_AT + 16, 0x300);
         image.resize(0x600);
     },
     0x500, ""},
    {"EmptySectionsDoNotCount",
     [](std::string& image) {
         // A section with no raw data does not move the end, even with its PointerToRawData far
         // out at 0x9000.
         PutU32(image, TEST_SECTIONS_AT + 20, 0x9000);
         PutU32(image, TEST_SECTIONS_AT + 16, 0);
     },
     0x200, ""},
    {"SymbolTableWithItsStrings",
     [](std::string& image) {
         // Two 18-byte symbols at 0x400 take 36 bytes; the string table after them begins with its
         // own size, 10, so the end is 0x400 + 36 + 10 = 0x42E.
         image.resize(0x600);
         PutU32(image, TEST_PE_AT + 12, 0x400);  // PointerToSymbolTable
         PutU32(image, TEST_PE_AT + 16, 2);      // two symbols of 18 bytes
         PutU32(image, 0x400 + 36, 10);          // string table of 10 bytes
     },
     0x400 + 36 + 10, ""},
    // Signing appends the table to the whole updater file, after the package.
    {"CertificateTableIsNotPartOfTheImage",
     [](std::string& image) { AppendCertificateTable(image, 0x80); }, TEST_IMAGE_END, ""},
    {"NoMz", [](std::string& image) { image[0] = 'Z'; }, 0, "no \"MZ\""},
    {"TooShortForTheDosHeader", [](std::string& image) { image.resize(0x3C); }, 0, "no \"MZ\""},
    {"PeOffsetOutside", [](std::string& image) { PutU32(image, 0x3C, 0x3FE); }, 0,
     "offset 1022 lies outside"},
    {"PeOffsetHuge", [](std::string& image) { PutU32(image, 0x3C, 0xFFFFFFFE); }, 0,
     "lies outside"},
    {"NoPeSignature", [](std::string& image) { image[TEST_PE_AT + 1] = 'X'; }, 0,
     "no \"PE\" signature at offset 128"},
    {"SectionTableCutShort", [](std::string& image) { PutU16(image, TEST_PE_AT + 6, 20); }, 0,
     "cut short"},
};

INSTANTIATE_TEST_SUITE_P(Images, PeImageTest, testing::ValuesIn(IMAGE_CASES),
                         [](const testing::TestParamInfo<ImageCase>& info) {
                             return std::string(info.param.what);
                         });

struct SigningCase {
    const char* what;
    std::function<void(std::string&)> change;
    uint32_t checksum;
    uint32_t certificateOffset;
    uint32_t certificateSize;
};

class PeSigningFieldsTest : public testing::TestWithParam<SigningCase> {};

TEST_P(PeSigningFieldsTest, ReadsTheChecksumAndTheSecurityDirectory) {
    std::string image = TestPeImage();
    GetParam().change(image);
    // Filled by FindPeSigningFields; the checksum offset is expected to be TEST_CHECKSUM_AT in
    // every case, PE32+ included.
    PeSigningFields fields;
    std::string problem;
    ASSERT_TRUE(FindPeSigningFields(reinterpret_cast<const unsigned char*>(image.data()),
                                    image.size(), &fields, &problem))
        << problem;
    EXPECT_EQ(fields.checksumAt, TEST_CHECKSUM_AT);
    EXPECT_EQ(fields.checksum, GetParam().checksum);
    EXPECT_EQ(fields.certificateOffset, GetParam().certificateOffset);
    EXPECT_EQ(fields.certificateSize, GetParam().certificateSize);
}

const SigningCase SIGNING_CASES[] = {
    {"Unsigned", [](std::string&) {}, 0, 0, 0},
    {"Signed",
     [](std::string& image) {
         PutU32(image, TEST_CHECKSUM_AT, 0x3480E);
         PutU32(image, TEST_CERTIFICATE_DIRECTORY_AT, 0x28CB8);
         PutU32(image, TEST_CERTIFICATE_DIRECTORY_AT + 4, 1504);
     },
     0x3480E, 0x28CB8, 1504},
    {"Pe32PlusHasItsDirectoriesFurtherOn",
     [](std::string& image) {
         // 0x20B marks PE32+, whose NumberOfRvaAndSizes lies at 108 and whose directories start at
         // 112; the security directory is the fifth, 32 bytes in.
         PutU16(image, TEST_OPTIONAL_AT, 0x20B);
         PutU32(image, TEST_OPTIONAL_AT + 108, 16);
         PutU32(image, TEST_OPTIONAL_AT + 112 + 32, 0x20000);
         PutU32(image, TEST_OPTIONAL_AT + 112 + 36, 0x600);
     },
     0, 0x20000, 0x600},
    {"FourDirectoriesHaveNoSecurityDirectory",
     [](std::string& image) {
         // PE32's NumberOfRvaAndSizes at 92 is set to 4, so the fifth (security) directory does
         // not exist and the values written there must be ignored.
         PutU32(image, TEST_OPTIONAL_AT + 92, 4);
         PutU32(image, TEST_CERTIFICATE_DIRECTORY_AT, 0x20000);
         PutU32(image, TEST_CERTIFICATE_DIRECTORY_AT + 4, 0x600);
     },
     0, 0, 0},
    {"OptionalHeaderEndingBeforeTheSecurityDirectory",
     [](std::string& image) {
         // SizeOfOptionalHeader becomes 132 bytes: the 96-byte fixed part and four 8-byte
         // directories leave only the first 4 bytes of the security directory inside the header,
         // so it is ignored.
         PutU16(image, TEST_PE_AT + 20, 96 + 4 * 8 + 4);
         PutU32(image, TEST_CERTIFICATE_DIRECTORY_AT, 0x20000);
         PutU32(image, TEST_CERTIFICATE_DIRECTORY_AT + 4, 0x600);
     },
     0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Images, PeSigningFieldsTest, testing::ValuesIn(SIGNING_CASES),
                         [](const testing::TestParamInfo<SigningCase>& info) {
                             return std::string(info.param.what);
                         });

TEST(PeSigningFieldsTest, RefusesWhatIsNotAnExecutable) {
    std::string image = TestPeImage();
    // Without "MZ" the signing fields are refused just as FindPeImageEnd refuses the image.
    image[0] = 'Z';
    PeSigningFields fields;
    std::string problem;
    EXPECT_FALSE(FindPeSigningFields(reinterpret_cast<const unsigned char*>(image.data()),
                                     image.size(), &fields, &problem));
    EXPECT_NE(problem.find("no \"MZ\""), std::string::npos) << problem;
}

}  // namespace
