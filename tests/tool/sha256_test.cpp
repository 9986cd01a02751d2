// SHA-256 against the examples of FIPS 180-4 and against digests that coreutils' sha256sum gives,
// for the lengths where padding takes one block or two.
#include "sha256.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform.h"
#include "tool_test_files.h"

namespace {

struct Sha256Case {
    const char* what;
    std::string message;
    size_t piece;  // fed in pieces of this many bytes, the last one shorter
    const char* digest;
};

const Sha256Case SHA256_CASES[] = {
    {"Abc", "abc", 3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"Empty", "", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    // 448 bits: the padding's length field no longer fits, and a second block follows.
    {"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 56,
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    // The longest message whose padding fits its own block, and one of a whole block.
    {"FiftyFiveBytes", std::string(55, 'a'), 55,
     "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {"OneWholeBlock", std::string(64, 'a'), 64,
     "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    // Pieces that end anywhere in a block.
    {"AMillionA", std::string(1000000, 'a'), 999,
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {"TwoBlocksByteByByte", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
};

class Sha256Test : public testing::TestWithParam<Sha256Case> {};

TEST_P(Sha256Test, GivesTheStandardDigest) {
    Sha256 hash;
    const std::string& message = GetParam().message;
    for (size_t at = 0; at < message.size(); at += GetParam().piece) {
        hash.Update(message.data() + at, std::min(GetParam().piece, message.size() - at));
    }
    EXPECT_EQ(hash.FinishHex(), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(Messages, Sha256Test, testing::ValuesIn(SHA256_CASES),
                         [](const testing::TestParamInfo<Sha256Case>& info) {
                             return std::string(info.param.what);
                         });

// A file larger than the buffer it is read through, from where it stands to the size given.
TEST(Sha256OfFileTest, ReadsTheFileThroughItsBufferAndNoMore) {
    NativeScratchFolder scratch;
    std::string bytes(3 * 0x100000 + 1, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    WriteFile(scratch / "f", bytes + "not hashed");
    std::unique_ptr<FILE, FileCloser> file(OpenFile(scratch / "f", "rb"));
    std::string hex;
    ASSERT_TRUE(Sha256OfFile(file.get(), bytes.size(), &hex));
    EXPECT_EQ(hex, "f3df09bed68e9213104c6dc400e13ba8bd971f2af7f9258ee7ddd70beae4fe34");
    // Fewer bytes left than asked for: no digest.
    EXPECT_FALSE(Sha256OfFile(file.get(), 11, &hex));
}

}  // namespace
