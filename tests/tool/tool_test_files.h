#pragma once
// Files on the build machine for the tool's tests: a scratch folder, whole-file reads and writes,
// and a small but complete PE image to build updaters from.

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_bytes.h"

// A fresh folder under the build machine's temporary folder, removed with everything in it at the
// end of the test; names are joined with '/'. (The Win32 tests have win32_files.h's ScratchFolder.)
class NativeScratchFolder {
  public:
    NativeScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "updpack-test-XXXXXX");
        path_ = mkdtemp(&pattern[0]);
    }
    ~NativeScratchFolder() { std::filesystem::remove_all(path_); }
    NativeScratchFolder(const NativeScratchFolder&) = delete;
    NativeScratchFolder& operator=(const NativeScratchFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Relative paths of everything below path, sorted; folders end with '/'.
inline std::vector<std::string> ListTree(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
        std::string name = std::filesystem::relative(entry.path(), path).string();
        if (entry.is_directory()) name += '/';
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A PE32 image laid out as a linker does: headers up to 0x200, one section of 0x200 raw bytes
// after them, ending at 0x400 with a non-zero byte so that the end is exact.
const size_t TEST_PE_AT = 0x80;
const size_t TEST_OPTIONAL_AT = TEST_PE_AT + 24;
const size_t TEST_SECTIONS_AT = TEST_OPTIONAL_AT + 224;
const size_t TEST_IMAGE_END = 0x400;

inline std::string TestPeImage() {
    std::string image(TEST_IMAGE_END, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    PutU32(image, 0x3C, TEST_PE_AT);
    memcpy(&image[TEST_PE_AT], "PE\0\0", 4);
    PutU16(image, TEST_PE_AT + 4, 0x14C);  // i386
    PutU16(image, TEST_PE_AT + 6, 1);      // one section
    PutU16(image, TEST_PE_AT + 20, 224);   // optional header size
    PutU16(image, TEST_OPTIONAL_AT, 0x10B);
    PutU32(image, TEST_OPTIONAL_AT + 60, 0x200);  // SizeOfHeaders
    PutU32(image, TEST_OPTIONAL_AT + 92, 16);     // data directories
    memcpy(&image[TEST_SECTIONS_AT], ".text", 5);
    PutU32(image, TEST_SECTIONS_AT + 16, 0x200);  // SizeOfRawData
    PutU32(image, TEST_SECTIONS_AT + 20, 0x200);  // PointerToRawData
    for (size_t at = 0x200; at < TEST_IMAGE_END; ++at) image[at] = static_cast<char>(0x90);
    return image;
}

// TestPeImage with the marker of the entries it installs, as the real image's resources hold it:
// by default this release's (package format 4: whole files, deltas, whole files that state what
// they replace and compressed entries), or an earlier release's (format 3, kinds 15: no
// compressed entries; format 2, kinds 7: no expecting entries either).
inline std::string MarkedTestPeImage(uint32_t formatVersion = 4, uint32_t kinds = 31) {
    std::string image = TestPeImage();
    memcpy(&image[0x300], "LWKinds", 8);
    PutU32(image, 0x308, formatVersion);
    PutU32(image, 0x30C, kinds);
    return image;
}

// The header fields of TestPeImage that signing rewrites.
const size_t TEST_CHECKSUM_AT = TEST_OPTIONAL_AT + 64;
const size_t TEST_CERTIFICATE_DIRECTORY_AT = TEST_OPTIONAL_AT + 96 + 4 * 8;

// What signing appends to a file that starts with TestPeImage: zeros up to a multiple of 8 bytes,
// then a certificate table of tableSize bytes, which the security directory is set to. The
// checksum is left as it is.
inline void AppendCertificateTable(std::string& bytes, size_t tableSize) {
    bytes.resize((bytes.size() + 7) / 8 * 8, '\0');
    PutU32(bytes, TEST_CERTIFICATE_DIRECTORY_AT, static_cast<uint32_t>(bytes.size()));
    PutU32(bytes, TEST_CERTIFICATE_DIRECTORY_AT + 4, static_cast<uint32_t>(tableSize));
    bytes += Bytes(tableSize, 77);
}

// Each problem names the file first and holds its part of the expected list, in order, and there
// are no others.
inline void ExpectProblems(const std::vector<std::string>& problems, const std::string& path,
                           const std::vector<std::string>& parts) {
    ASSERT_EQ(problems.size(), parts.size()) << testing::PrintToString(problems);
    for (size_t i = 0; i < problems.size(); ++i) {
        EXPECT_EQ(problems[i].find(path + ": "), 0u) << problems[i];
        EXPECT_NE(problems[i].find(parts[i]), std::string::npos) << problems[i];
    }
}
