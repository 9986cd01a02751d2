// Building updater files: the exact layout, round trips through list, verify and extract, every
// refusal, and reproducible output.
#include "build_updater.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "extract_updater.h"
#include "platform.h"
#include "stream_copy.h"
#include "tool_test_files.h"
#include "updater_directory.h"
#include "updater_file.h"
#include "verify_updater.h"

namespace {

class BuildUpdaterTest : public testing::Test {
  protected:
    NativeScratchFolder scratch;
    std::string image = scratch / "setup_image.exe";
    std::string output = scratch / "out/setup.exe";

    void SetUp() override {
        WriteFile(image, TestPeImage());
        std::filesystem::create_directory(scratch / "out");
    }

    // Writes each file's data to an input of its own and returns the inputs.
    std::vector<PackageInput> Inputs(const std::vector<CarriedFile>& files) {
        std::vector<PackageInput> inputs;
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string path = scratch / ("input" + std::to_string(i));
            WriteFile(path, files[i].data);
            inputs.push_back({files[i].name, path});
        }
        return inputs;
    }

    bool Build(const std::vector<PackageInput>& inputs, std::string* error) {
        return BuildUpdater(image, inputs, output, nullptr, error);
    }
    void ExpectBuilt(const std::vector<CarriedFile>& files) {
        std::string error;
        ASSERT_TRUE(Build(Inputs(files), &error)) << error;
        EXPECT_EQ(error, "");
    }
    std::vector<std::string> OutputFolder() { return ListTree(scratch / "out"); }
};

const std::vector<CarriedFile> RELEASE = {
    {"old.dat", "new version"},
    {"data\\x.pak", Bytes(5000, 1)},
    {"empty.txt", ""},
    {"readme.txt", "hello\r\n"},
};

TEST_F(BuildUpdaterTest, LaysOutImagePaddingHeaderDirectoryAndData) {
    ExpectBuilt(RELEASE);
    // The support header writes the same layout independently, field by field.
    EXPECT_EQ(ReadFile(output),
              UpdaterFileBytes(TestPeImage(), PackageBytes(RELEASE, Checksums::CRC32C)));
    EXPECT_EQ(OutputFolder(), std::vector<std::string>{"setup.exe"});
}

TEST_F(BuildUpdaterTest, ListVerifyAndExtractGiveBackTheInputs) {
    std::vector<CarriedFile> files = RELEASE;
    files.push_back({"big\\bin.dat", Bytes(3 * COPY_BUFFER_SIZE + 17, 5)});  // several buffers
    ExpectBuilt(files);

    EXPECT_EQ(VerifyUpdater(output), std::vector<std::string>{});

    std::unique_ptr<FILE, FileCloser> file(OpenFile(output, "rb"));
    UpdaterDirectory directory;
    std::string error;
    ASSERT_TRUE(ReadUpdaterDirectory(file.get(), output, &directory, &error)) << error;
    ASSERT_EQ(directory.entries.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(std::string(directory.entries[i].name), files[i].name);
        EXPECT_EQ(directory.entries[i].size, files[i].data.size());
    }

    const std::string folder = scratch / "extracted";
    ASSERT_TRUE(ExtractUpdater(output, folder, nullptr, &error)) << error;
    EXPECT_EQ(ListTree(folder),
              (std::vector<std::string>{"big/", "big/bin.dat", "data/", "data/x.pak", "empty.txt",
                                        "old.dat", "readme.txt"}));
    for (const CarriedFile& carried : files) {
        std::string path = carried.name;
        std::replace(path.begin(), path.end(), '\\', '/');
        EXPECT_EQ(ReadFile(folder + "/" + path), carried.data) << carried.name;
    }
}

TEST_F(BuildUpdaterTest, StoresJapaneseNamesInShiftJisAndExtractsThemUnderTheirRealNames) {
    ExpectBuilt({{"セーブ.dat", "save"}, {"data\\ソフト.dat", "soft"}, {"ｾｰﾌﾞ\\表", "table"}});
    // What the updater reads: the names' Shift_JIS bytes, 5C inside ソ and 表 included.
    EXPECT_EQ(ReadFile(output),
              UpdaterFileBytes(TestPeImage(),
                               PackageBytes({{"\x83\x5A\x81\x5B\x83\x75.dat", "save"},
                                             {"data\\\x83\x5C\x83\x74\x83\x67.dat", "soft"},
                                             {"\xBE\xB0\xCC\xDE\\\x95\x5C", "table"}},
                                            Checksums::CRC32C)));
    EXPECT_EQ(VerifyUpdater(output), std::vector<std::string>{});
    const std::string folder = scratch / "extracted";
    std::string error;
    ASSERT_TRUE(ExtractUpdater(output, folder, nullptr, &error)) << error;
    EXPECT_EQ(ListTree(folder), (std::vector<std::string>{"data/", "data/ソフト.dat", "セーブ.dat",
                                                          "ｾｰﾌﾞ/", "ｾｰﾌﾞ/表"}));
    EXPECT_EQ(ReadFile(folder + "/data/ソフト.dat"), "soft");
}

TEST_F(BuildUpdaterTest, SameInputsGiveTheSameBytes) {
    ExpectBuilt(RELEASE);
    const std::string first = ReadFile(output);
    std::filesystem::remove(output);
    ExpectBuilt(RELEASE);
    EXPECT_EQ(ReadFile(output), first);
}

TEST_F(BuildUpdaterTest, ReplacesAnEarlierOutput) {
    WriteFile(output, "an older build that is longer than nothing");
    ExpectBuilt({{"a.dat", "a"}});
    EXPECT_EQ(ReadFile(output),
              UpdaterFileBytes(TestPeImage(), PackageBytes({{"a.dat", "a"}}, Checksums::CRC32C)));
    EXPECT_EQ(OutputFolder(), std::vector<std::string>{"setup.exe"});
}

TEST_F(BuildUpdaterTest, SixteenFilesAndAnImageOfExactly65536BytesFit) {
    std::string full = TestPeImage();
    full.resize(PACKAGE_OFFSET, '\0');
    WriteFile(image, full);
    std::vector<CarriedFile> files;
    for (int i = 0; i < 16; ++i) files.push_back({"f" + std::to_string(i), Bytes(i, i)});
    ExpectBuilt(files);
    EXPECT_EQ(ReadFile(output),
              UpdaterFileBytes(TestPeImage(), PackageBytes(files, Checksums::CRC32C)));
}

// With the previous release, each file states what that release holds under its name, found as
// Windows finds it: the file, or no file.
TEST_F(BuildUpdaterTest, EachFileStatesWhatThePreviousReleaseHoldsUnderItsName) {
    WriteFile(image, MarkedTestPeImage());
    const std::string previous = scratch / "1.00";
    std::filesystem::create_directories(previous + "/Data");
    WriteFile(previous + "/game.exe", "game 1.00");
    WriteFile(previous + "/Data/X.PAK", "pack 1.00");
    WriteFile(previous + "/readme", "a file, where the name has a folder");
    std::vector<CarriedFile> files = {{"game.exe", "game 1.01"},
                                      {"data\\x.pak", "pack 1.01"},
                                      {"data\\new.pak", "new"},
                                      {"readme\\en.txt", "english"}};
    std::vector<PackageInput> inputs = Inputs(files);
    std::vector<std::string> problems;
    ExpectPreviousRelease(previous, &inputs, &problems);
    EXPECT_EQ(problems, std::vector<std::string>{});
    for (CarriedFile& file : files) file.expecting = true;
    files[0].expectsFile = files[1].expectsFile = true;
    files[0].previous = "game 1.00";
    files[1].previous = "pack 1.00";
    BuildReport report;
    ASSERT_TRUE(BuildUpdater(image, inputs, output, nullptr, &report))
        << testing::PrintToString(report.problems);
    EXPECT_EQ(report.expecting, 4u);
    EXPECT_EQ(ReadFile(output), UpdaterFileBytes(MarkedTestPeImage(), PackageBytes(files)));
    EXPECT_EQ(VerifyUpdater(output, nullptr, previous), std::vector<std::string>{});
    // extract gives the files back without their headers, and needs no previous release.
    const std::string folder = scratch / "extracted";
    std::string error;
    ASSERT_TRUE(ExtractUpdater(output, folder, nullptr, &error)) << error;
    EXPECT_EQ(ReadFile(folder + "/data/x.pak"), "pack 1.01");
    EXPECT_EQ(ReadFile(folder + "/readme/en.txt"), "english");
}

TEST_F(BuildUpdaterTest, APreviousReleaseThatCannotSayWhatAFileReplacesIsNamed) {
    const std::string previous = scratch / "1.00";
    std::filesystem::create_directories(previous + "/game.exe");
    std::vector<PackageInput> inputs = Inputs({{"game.exe", "game"}, {"a", "a"}});
    std::vector<std::string> problems;
    ExpectPreviousRelease(previous, &inputs, &problems);
    EXPECT_EQ(problems, std::vector<std::string>{
                            previous + "/game.exe: a folder, where the previous release would "
                                       "get \"game.exe\"; the updater cannot put a file in its "
                                       "place"});
    problems.clear();
    ExpectPreviousRelease(scratch / "none", &inputs, &problems);
    EXPECT_EQ(problems, std::vector<std::string>{
                            scratch / "none" +
                            ": no such folder; --previous gives the folder of the release the "
                            "players have"});
}

class BuildRefusalTest;

using PrepareInputs =
    std::function<std::vector<PackageInput>(BuildRefusalTest&, NativeScratchFolder&)>;

struct Refusal {
    const char* what;
    PrepareInputs prepare;
    const char* message;  // part of the error
};

class BuildRefusalTest : public BuildUpdaterTest, public testing::WithParamInterface<Refusal> {
  public:
    using BuildUpdaterTest::Inputs;
    std::string& Image() { return image; }
};

TEST_P(BuildRefusalTest, NamesTheProblemAndLeavesNoOutput) {
    const std::vector<PackageInput> inputs = GetParam().prepare(*this, scratch);
    std::string error;
    EXPECT_FALSE(Build(inputs, &error));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    EXPECT_EQ(OutputFolder(), std::vector<std::string>{});
}

void SetImage(NativeScratchFolder& scratch, const std::string& bytes) {
    WriteFile(scratch / "setup_image.exe", bytes);
}

// Inputs of the given sizes, made without writing their bytes.
std::vector<PackageInput> SparseInputs(NativeScratchFolder& scratch, std::vector<uint64_t> sizes) {
    std::vector<PackageInput> inputs;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const std::string path = scratch / ("sparse" + std::to_string(i));
        WriteFile(path, "");
        std::filesystem::resize_file(path, sizes[i]);
        inputs.push_back({"s" + std::to_string(i), path});
    }
    return inputs;
}

// This image, and one sound carried file.
PrepareInputs WithImage(const std::string& bytes) {
    return [bytes](BuildRefusalTest& t, NativeScratchFolder& s) {
        SetImage(s, bytes);
        return t.Inputs({{"a", "a"}});
    };
}

// The sound image, and inputs with these names and bytes.
PrepareInputs Carrying(const std::vector<CarriedFile>& files) {
    return [files](BuildRefusalTest& t, NativeScratchFolder&) { return t.Inputs(files); };
}

const uint64_t LIMIT = MAX_UPDATER_FILE_SIZE + 1;  // 2 GiB

const Refusal REFUSALS[] = {
    {"ImageLargerThanTheSpaceBeforeThePackage",
     WithImage(TestPeImage() + std::string(PACKAGE_OFFSET + 1 - TEST_IMAGE_END, '\0')),
     "setup_image.exe: the image is 65537 bytes, larger than the 65536 bytes"},
    {"ImageNotAnExecutable", WithImage("plain text, not a program"),
     "setup_image.exe: not a Windows executable"},
    {"ImageCutShort", WithImage(TestPeImage().substr(0, TEST_IMAGE_END - 1)),
     "the image is cut short: its headers place data up to offset 1024"},
    {"ImageWithDataAfterItsEnd", WithImage(TestPeImage() + std::string(10, '\0') + "x"),
     "byte 1034 after the executable's end (offset 1024) is not zero"},
    {"ImageAlreadySigned",
     [](BuildRefusalTest& t, NativeScratchFolder& s) {
         std::string image = TestPeImage();
         AppendCertificateTable(image, 0x80);
         SetImage(s, image);
         return t.Inputs({{"a", "a"}});
     },
     "setup_image.exe: the image is already signed (it carries a certificate table of 128 bytes); "
     "build from the unsigned image and sign the updater file after building it"},
    {"ImageMissing",
     [](BuildRefusalTest& t, NativeScratchFolder& s) {
         std::filesystem::remove(s / "setup_image.exe");
         return t.Inputs({{"a", "a"}});
     },
     "setup_image.exe: cannot read the image: No such file"},
    {"InputMissing",
     [](BuildRefusalTest&, NativeScratchFolder& s) {
         return std::vector<PackageInput>{{"a", s / "missing.dat"}};
     },
     "missing.dat: cannot read: No such file"},
    {"InputIsAFolder",
     [](BuildRefusalTest&, NativeScratchFolder& s) {
         std::filesystem::create_directory(s / "folder");
         return std::vector<PackageInput>{{"a", s / "folder"}};
     },
     "folder: is a folder"},
    {"SeventeenFiles",
     [](BuildRefusalTest& t, NativeScratchFolder&) {
         std::vector<CarriedFile> files;
         for (int i = 0; i < 17; ++i) files.push_back({"f" + std::to_string(i), "x"});
         return t.Inputs(files);
     },
     "out/setup.exe: too many files: 17; an updater carries at most 16"},
    {"EmptyName", Carrying({{"", "x"}}), "input0: the name is empty"},
    {"NameOf16Bytes", Carrying({{"sixteen.chars.xx", "x"}}),
     "\"sixteen.chars.xx\" is 16 bytes long; at most 15 bytes fit"},
    {"NameLeavingTheFolder", Carrying({{"..\\game.exe", "x"}}),
     "the name \"..\\game.exe\" would be refused by the updater: it has a \"..\" component"},
    {"AbsoluteName", Carrying({{"\\windows\\x", "x"}}),
     "starts with a backslash or slash, so it is absolute"},
    {"DriveLetter", Carrying({{"C:\\x.dat", "x"}}), "contains a colon"},
    {"NameTwiceInAnotherCase", Carrying({{"Data\\A.pak", "1"}, {"b", "2"}, {"data/a.PAK", "3"}}),
     "input2: the name \"data/a.PAK\" is already given to"},
    {"NameNotUtf8", Carrying({{"\x83\x5C.dat", "x"}}),
     "input0: the name \"\\x83\\.dat\" is not UTF-8 text"},
    {"NameWithoutShiftJisForm", Carrying({{"ok.txt", "1"}, {"한국.txt", "2"}}),
     "input1: the name \"한국.txt\" has no Shift_JIS form (code page 932), in which packages "
     "store names: \"한\", \"국\" has none"},
    {"NameOf16ShiftJisBytes", Carrying({{"セーブデータ.dat", "x"}}),
     "input0: the name \"セーブデータ.dat\" is 16 bytes long in Shift_JIS; at most 15 bytes fit"},
    {"FullWidthNameTwiceInAnotherCase", Carrying({{"Ｓａｖｅ.dat", "1"}, {"ｓＡＶＥ.DAT", "2"}}),
     "input1: the name \"ｓＡＶＥ.DAT\" is already given to "},
    {"GreekNameTwiceInAnotherCase", Carrying({{"Ωμεγα", "1"}, {"ωΜΕΓΑ", "2"}}),
     "the name \"ωΜΕΓΑ\" is already given to "},
    {"CyrillicFolderUsedAsAFile", Carrying({{"Данные\\x", "1"}, {"данные", "2"}}),
     "input1: the name \"данные\" clashes with \"Данные\\x\" of"},
    {"UninstallList", Carrying({{"a", "1"}, {"Uninst.lst", "list"}}),
     "input1: the name \"Uninst.lst\" would be refused by the updater: it is the game's "
     "uninstall list, the player's record of what was installed, which the updater extends with "
     "the names it writes and never replaces"},
    {"NameUsedAsAFileAndAsAFolder", Carrying({{"data\\a.pak", "1"}, {"DATA", "2"}}),
     "input1: the name \"DATA\" clashes with \"data\\a.pak\" of"},
    {"ResultOfExactly2GiB",
     [](BuildRefusalTest&, NativeScratchFolder& s) {
         return SparseInputs(s, {1, LIMIT - PackageDataStart(2) - 1});
     },
     "the updater would be 2147483648 bytes; it must stay below 2 GiB"},
    {"InputThatWouldWrapAround4GiB",
     [](BuildRefusalTest&, NativeScratchFolder& s) { return SparseInputs(s, {1ull << 32}); },
     "sparse0: the file is 4294967296 bytes"},
};

INSTANTIATE_TEST_SUITE_P(Refusals, BuildRefusalTest, testing::ValuesIn(REFUSALS),
                         [](const testing::TestParamInfo<Refusal>& info) {
                             return std::string(info.param.what);
                         });

TEST_F(BuildUpdaterTest, RefusalLeavesAnEarlierOutputAsItWas) {
    WriteFile(output, "the previous release");
    std::string error;
    EXPECT_FALSE(Build(Inputs({{"..\\x", "x"}}), &error));
    EXPECT_EQ(ReadFile(output), "the previous release");
    EXPECT_EQ(OutputFolder(), std::vector<std::string>{"setup.exe"});
}

TEST_F(BuildUpdaterTest, UnwritableOutputLeavesNoTemporaryFile) {
    std::filesystem::create_directory(output);  // a folder where the file should go
    std::string error;
    EXPECT_FALSE(Build(Inputs({{"a", "a"}}), &error));
    EXPECT_NE(error.find("setup.exe: cannot put the finished file in place"), std::string::npos)
        << error;
    EXPECT_EQ(OutputFolder(), std::vector<std::string>{"setup.exe/"});
}

}  // namespace
