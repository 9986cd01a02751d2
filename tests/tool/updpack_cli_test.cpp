// The command line as a publisher uses it: the built updpack program run with arguments, its exit
// status and what it prints.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "build_updater.h"
#include "tool_test_files.h"
#include "updater_file.h"

namespace {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

std::string ShellQuoted(const std::string& argument) {
    std::string quoted = "'";
    for (char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct CliCase {
    std::vector<std::string> arguments;  // "@" stands for the scratch folder
    int status;
    const char* out;  // a part of stdout
    const char* err;  // a part of stderr; on success stderr must be empty
};

class UpdpackCliTest : public testing::TestWithParam<CliCase> {
  protected:
    NativeScratchFolder scratch;

    void SetUp() override {
        WriteFile(scratch / "image.exe", TestPeImage());
        WriteFile(scratch / "a.txt", "carried");
        const std::string good = UpdaterFileBytes(
            TestPeImage(), PackageBytes({{"a\\x.txt", "carried"}}, Checksums::CRC32C));
        WriteFile(scratch / "good.exe", good);
        std::string corrupt = good;
        corrupt.back() ^= 1;
        WriteFile(scratch / "corrupt.exe", corrupt);
        std::string signedBytes =
            UpdaterFileBytes(TestPeImage(), PackageBytes({{"a\\x.txt", "carried"}}));
        AppendCertificateTable(signedBytes, 64);
        WriteFile(scratch / "signed.exe", signedBytes);
        for (const char* release : {"1.00", "1.01"}) {
            std::filesystem::create_directories(scratch / (std::string(release) + "/data"));
            WriteFile(scratch / (std::string(release) + "/game.exe"), "same");
        }
        WriteFile(scratch / "1.00/data/x.pak", "old");
        WriteFile(scratch / "1.01/data/x.pak", "carried");
        WriteFile(scratch / "japanese.exe",
                  UpdaterFileBytes(TestPeImage(),
                                   PackageBytes({{"\x83\x5A\x81\x5B\x83\x75.dat", "carried"}},
                                                Checksums::CRC32C)));
        WriteFile(scratch / "list.exe",
                  UpdaterFileBytes(TestPeImage(), PackageBytes({{"uninst.lst", "game.exe\n"}})));
        WriteFile(scratch / "damaged.exe",
                  UpdaterFileBytes(TestPeImage(), PackageBytes({{"a\\..\\..\\x", "carried"}})));
    }

    Outcome Updpack(const std::vector<std::string>& arguments) {
        std::string command = UPDPACK_PROGRAM;
        for (std::string argument : arguments) {
            if (argument[0] == '@') argument = scratch.Path() + argument.substr(1);
            command += " " + ShellQuoted(argument);
        }
        command += " >" + ShellQuoted(scratch / "stdout") + " 2>" + ShellQuoted(scratch / "stderr");
        const int status = system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(scratch / "stdout"),
                ReadFile(scratch / "stderr")};
    }
};

TEST_P(UpdpackCliTest, ExitStatusAndMessages) {
    const Outcome run = Updpack(GetParam().arguments);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    // An empty expectation means that nothing at all is printed there.
    if (*GetParam().out == '\0') {
        EXPECT_EQ(run.out, "");
    } else {
        EXPECT_NE(run.out.find(GetParam().out), std::string::npos) << run.out;
    }
    if (*GetParam().err == '\0') {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_NE(run.err.find(GetParam().err), std::string::npos) << run.err;
    }
    if (run.status == 0) {
        EXPECT_EQ(run.err, "");  // quiet, also no progress bar off a terminal
    } else {
        EXPECT_EQ(run.out, "") << "errors go to stderr only";
    }
    if (run.status == 2) {
        EXPECT_NE(run.err.find("Try 'updpack "), std::string::npos);
    }
}

const std::vector<std::string> BUILD = {"build", "--image", "@/image.exe", "--output", "@/o.exe"};
std::vector<std::string> Build(std::vector<std::string> more) {
    more.insert(more.begin(), BUILD.begin(), BUILD.end());
    return more;
}

const CliCase CLI_CASES[] = {
    {{"--help"}, 0, "usage: updpack COMMAND", ""},
    {{"build", "--help"}, 0, "usage: updpack build --image IMAGE --output OUT --add NAME PATH", ""},
    {{"list", "--help"}, 0, "usage: updpack list [--json] FILE", ""},
    {{"verify", "-h"}, 0, "usage: updpack verify FILE", ""},
    {{"extract", "--help"}, 0, "usage: updpack extract FILE DIR", ""},
    {{}, 2, "", "updpack: no command given"},
    {{"pack"}, 2, "", "unknown command 'pack'"},
    {Build({"--add", "a\\x.txt", "@/a.txt"}), 0,
     "/o.exe: 1 file, 65591 bytes, 1 CRC-32C checksum written\n", ""},
    {Build({"--add", "a\\..\\x", "@/a.txt"}), 1, "",
     "/a.txt: the name \"a\\..\\x\" would be refused by the updater"},
    {Build({"--add", "a", "@/missing.txt"}), 1, "", "/missing.txt: cannot read: No such file"},
    {Build({"--add", "セーブ.dat", "@/a.txt"}), 0, "/o.exe: 1 file,", ""},
    {Build({"--add", "café.txt", "@/a.txt"}), 1, "",
     "/a.txt: the name \"café.txt\" has no Shift_JIS form (code page 932)"},
    {Build({"--add", "uninst.lst", "@/a.txt"}), 1, "",
     "/a.txt: the name \"uninst.lst\" would be refused by the updater: it is the game's "
     "uninstall list"},
    {{"list", "@/japanese.exe"}, 0, "\n  0  \"セーブ.dat\"                  0          7", ""},
    {{"list", "--json", "@/japanese.exe"},
     0,
     "{\"name\": \"セーブ.dat\", \"name_hex\": \"835a815b83752e646174\"",
     ""},
    {{"verify", "@/japanese.exe"}, 0, "japanese.exe: OK, not signed\n", ""},
    {{"verify", "@/list.exe"},
     1,
     "",
     "list.exe: entry 0 \"uninst.lst\": the updater refuses the name: it is the game's uninstall "
     "list"},
    {{"build", "--output", "@/o.exe", "--add", "a", "@/a.txt"}, 2, "", "--image IMAGE is missing"},
    {{"build", "--image", "@/image.exe", "--add", "a", "@/a.txt"},
     2,
     "",
     "--output OUT is missing"},
    {Build({}), 2, "", "no file to carry"},
    {Build({"--add", "a"}), 2, "", "--add needs NAME and PATH"},
    {Build({"--image", "@/image.exe", "--add", "a", "@/a.txt"}), 2, "", "--image given twice"},
    {Build({"--compress"}), 2, "", "unknown argument '--compress'"},
    {{"list", "@/good.exe"}, 0, "  0  \"a\\x.txt\"", ""},
    {{"list", "--json", "@/good.exe"}, 0, "\"entry_count\": 1", ""},
    {{"list"}, 2, "", "expected 1 file argument, got 0"},
    {{"list", "@/a.txt"}, 1, "", "a.txt: the file is 7 bytes, too short"},
    {{"list", "@/signed.exe"},
     0,
     "\nsigned: certificate table of 64 bytes from 65592 to 65656\n",
     ""},
    {{"list", "--json", "@/signed.exe"}, 0, "\"signed\": true", ""},
    {{"verify", "@/good.exe"}, 0, "good.exe: OK, not signed\n", ""},
    {{"verify", "@/signed.exe"}, 0, "signed.exe: OK, signed\n", ""},
    {{"verify", "@/damaged.exe"}, 1, "", "damaged.exe: 1 problem found, not signed\n"},
    {{"verify", "--strict", "@/good.exe"}, 2, "", "unknown option '--strict'"},
    {{"extract", "@/good.exe", "@/out"}, 0, "", ""},
    {{"extract", "@/signed.exe", "@/out"}, 0, "", ""},
    {{"extract", "@/good.exe"}, 2, "", "expected 2 file arguments, got 1"},
    {{"extract", "@/damaged.exe", "@/out"}, 1, "", "refused, the name has a \"..\" component"},
    {{"list", "@/good.exe"}, 0, "65591  efcb9810\n", ""},
    {{"verify", "@/corrupt.exe"},
     1,
     "",
     "entry 0 \"a\\x.txt\": its name or data does not match its checksum"},
    {{"extract", "@/corrupt.exe", "@/out"},
     1,
     "",
     "refused, its name or data does not match its checksum"},
    {{"diff", "--help"}, 0, "usage: updpack diff --image IMAGE --output OUT PREVIOUS NEW", ""},
    {{"diff", "--dry-run", "@/1.00", "@/1.01"},
     0,
     "/1.01: 1 file to carry, an updater of 65591 bytes\n"
     "  changed \"data\\x.pak\"                  7\n",
     ""},
    {{"diff", "--image", "@/image.exe", "--output", "@/o.exe", "@/1.00", "@/1.01"},
     0,
     "/o.exe: 1 file, 65591 bytes, 1 CRC-32C checksum written\n",
     ""},
    {{"diff", "@/1.00", "@/1.01"}, 2, "", "--image IMAGE is missing"},
    {{"diff", "--image", "@/image.exe", "@/1.00", "@/1.01"}, 2, "", "--output OUT is missing"},
    {{"diff", "--dry-run", "@/1.00"}, 2, "", "expected 2 file arguments, got 1"},
    {{"diff", "--dry-run", "--all", "@/1.00", "@/1.01"}, 2, "", "unknown option '--all'"},
    {{"diff", "--dry-run", "--image"}, 2, "", "--image needs a file"},
    {{"diff", "--image", "@/none.exe", "--output", "@/o.exe", "@/1.00", "@/1.01"},
     1,
     "",
     "none.exe: cannot read the image"},
    {{"diff", "--dry-run", "@/1.00", "@/none"}, 1, "", "/none: cannot read the folder"},
    {{"--version"}, 0, "updpack " UPDPACK_VERSION "\n", ""},
};

INSTANTIATE_TEST_SUITE_P(Commands, UpdpackCliTest, testing::ValuesIn(CLI_CASES));

TEST_F(UpdpackCliTest, DiffBuildsWhatBuildWouldFromTheChangedFiles) {
    ASSERT_EQ(Updpack({"diff", "--image", "@/image.exe", "--output", "@/o.exe", "@/1.00", "@/1.01"})
                  .status,
              0);
    EXPECT_EQ(ReadFile(scratch / "o.exe"),
              UpdaterFileBytes(TestPeImage(),
                               PackageBytes({{"data\\x.pak", "carried"}}, Checksums::CRC32C)));
}

TEST_F(UpdpackCliTest, DiffWarnsOfRemovedFilesAndBuildsAllTheSame) {
    WriteFile(scratch / "1.00/old.txt", "gone in 1.01");
    const Outcome run =
        Updpack({"diff", "--image", "@/image.exe", "--output", "@/o.exe", "@/1.00", "@/1.01"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "updpack: warning: " + scratch.Path() + "/1.00/old.txt: not in " +
                           scratch.Path() +
                           "/1.01; an update cannot remove files, so players keep it\n");
    EXPECT_EQ(ReadFile(scratch / "o.exe"),
              UpdaterFileBytes(TestPeImage(),
                               PackageBytes({{"data\\x.pak", "carried"}}, Checksums::CRC32C)));
}

TEST_F(UpdpackCliTest, DiffThatCannotBeCarriedWritesNothingAndTheDryRunSaysWhy) {
    for (int i = 0; i < 16; ++i) WriteFile(scratch / ("1.01/new" + std::to_string(i)), "n");
    const std::vector<std::string> diff = {"diff",    "--image", "@/image.exe", "--output",
                                           "@/o.exe", "@/1.00",  "@/1.01"};
    const Outcome run = Updpack(diff);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("17 files are new or changed; an updater carries at most 16: "
                           "\"data\\x.pak\", \"new0\", \"new1\", \"new10\""),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(scratch / "o.exe"));

    std::vector<std::string> dryRun = diff;
    dryRun.insert(dryRun.begin() + 1, "--dry-run");
    const Outcome plan = Updpack(dryRun);
    EXPECT_EQ(plan.status, 1);
    EXPECT_EQ(plan.err, run.err);
    EXPECT_NE(plan.out.find("17 files to carry"), std::string::npos) << plan.out;
    EXPECT_NE(plan.out.find("  new     \"new9\""), std::string::npos) << plan.out;
    EXPECT_FALSE(std::filesystem::exists(scratch / "o.exe"));
}

TEST_F(UpdpackCliTest, DiffOfIdenticalReleasesWritesNothing) {
    const Outcome run =
        Updpack({"diff", "--image", "@/image.exe", "--output", "@/o.exe", "@/1.00", "@/1.00"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("/1.00: no file is new or changed since "), std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(scratch / "o.exe"));
}

TEST_F(UpdpackCliTest, DiffLeavesTheUninstallListOutAndSaysSo) {
    WriteFile(scratch / "1.00/uninst.lst", "game.exe\n");
    WriteFile(scratch / "1.01/uninst.lst", "game.exe\ndata\\x.pak\n");
    const Outcome run = Updpack({"diff", "--dry-run", "@/1.00", "@/1.01"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(": 1 file to carry"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("uninst.lst"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "updpack: warning: " + scratch.Path() +
                           "/1.01/uninst.lst: the uninstall list, which each player's updater "
                           "extends with the names it writes; left out of the update\n");
}

TEST_F(UpdpackCliTest, DiffCarriesJapaneseNamesInShiftJis) {
    WriteFile(scratch / "1.01/data/ソフト.dat", "soft");
    const Outcome plan = Updpack({"diff", "--dry-run", "@/1.00", "@/1.01"});
    EXPECT_EQ(plan.status, 0) << plan.err;
    EXPECT_NE(plan.out.find("  new     \"data\\ソフト.dat\"             4\n"), std::string::npos)
        << plan.out;
    ASSERT_EQ(Updpack({"diff", "--image", "@/image.exe", "--output", "@/o.exe", "@/1.00", "@/1.01"})
                  .status,
              0);
    EXPECT_EQ(ReadFile(scratch / "o.exe"),
              UpdaterFileBytes(TestPeImage(),
                               PackageBytes({{"data\\x.pak", "carried"},
                                             {"data\\\x83\x5C\x83\x74\x83\x67.dat", "soft"}},
                                            Checksums::CRC32C)));
}

TEST_F(UpdpackCliTest, BuildThenExtractGivesBackTheFileUnderItsName) {
    ASSERT_EQ(Updpack(Build({"--add", "data\\ソフト.dat", "@/a.txt"})).status, 0);
    std::filesystem::create_directory(scratch / "out");
    ASSERT_EQ(Updpack({"extract", "@/o.exe", "@/out"}).status, 0);
    EXPECT_EQ(ListTree(scratch / "out"), (std::vector<std::string>{"data/", "data/ソフト.dat"}));
    EXPECT_EQ(ReadFile(scratch / "out/data/ソフト.dat"), "carried");
}

TEST_F(UpdpackCliTest, BuildThenExtractGivesBackTheFile) {
    ASSERT_EQ(Updpack(Build({"--add", "a\\x.txt", "@/a.txt"})).status, 0);
    EXPECT_EQ(ReadFile(scratch / "o.exe"), ReadFile(scratch / "good.exe"));
    ASSERT_EQ(Updpack({"extract", "@/o.exe", "@/out"}).status, 0);
    EXPECT_EQ(ListTree(scratch / "out"), (std::vector<std::string>{"a/", "a/x.txt"}));
    EXPECT_EQ(ReadFile(scratch / "out/a/x.txt"), "carried");
}

}  // namespace
