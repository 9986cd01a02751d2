// The command line as a publisher uses it: the built updpack program run with arguments, its exit
// status and what it prints.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include "build_updater.h"
#include "pe_checksum.h"
#include "platform.h"
#include "sha256.h"
#include "tool_test_files.h"
#include "updater_file.h"

namespace {

// Result of one run: status is the exit code, or -1 when the shell did not exit normally, and out
// and err hold everything written to stdout and stderr.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Wraps an argument in single quotes for the shell. A quote inside closes the quoting, adds an
// escaped quote and reopens it, so it's becomes 'it'\''s'; every other character, spaces and
// dollar signs included, passes through as it is.
std::string ShellQuoted(const std::string& argument) {
    std::string quoted = "'";
    for (char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The line that verify prints after its OK line, for the download page.
std::string Sha256Line(const std::string& path) {
    // The whole file is hashed, certificate table included, so the line matches only if verify
    // hashes exactly the bytes on disk.
    const std::string bytes = ReadFile(path);
    Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    return "sha256: " + hash.FinishHex() + "\n";
}

// Eight lowercase hex digits, zero-padded, as list prints CRC-32C values: 0x1a2b gives "00001a2b".
// The buffer holds the eight digits and the terminator.
std::string Hex8(uint32_t value) {
    char text[9];
    snprintf(text, sizeof text, "%08x", value);
    return text;
}

// One run of the program and its expected exit status; out and err are parts looked for in the
// streams, not whole texts.
struct CliCase {
    std::vector<std::string> arguments;  // "@" stands for the scratch folder
    int status;
    const char* out;  // a part of stdout
    const char* err;  // a part of stderr; on success stderr must be empty
};

// Updater files, images and two releases in a scratch folder, and the tool to run on them.
// One run of updpack verify: its options, and all it must say.
struct Verification {
    std::vector<std::string> options;
    // Compared whole in ExpectVerification, unlike CliCase's parts, so out and err must hold every
    // line, each with its final newline.
    int status;
    std::string out, err;
};

// Fixture shared by the command-line tests. SetUp fills a fresh scratch folder with images,
// updater files and two release folders, and Updpack runs the built program through the shell with
// its streams captured in files in that folder. A test may set environment before a run.
class UpdpackTool : public testing::Test {
  protected:
    // Declared first, so it is created before the other members, and it is removed, together with
    // every file the runs leave, after each test.
    NativeScratchFolder scratch;
    // For example "PATH=/nonexistent"; empty by default, which leaves only a leading space on the
    // command line.
    std::string environment;  // assignments put before the program on its command line

    void SetUp() override {
        // The bare updater image with this release's marker, used as --image by most runs.
        WriteFile(scratch / "image.exe", MarkedTestPeImage());
        // Seven bytes, the same text as the entries of the updaters below, so a build from a.txt
        // can match them byte for byte.
        WriteFile(scratch / "a.txt", "carried");
        // Reference updater: one entry "a\x.txt" holding "carried" with a CRC-32C. For one entry
        // the data starts at 65584, so the file ends at 65584 + 7 = 65591, the size build reports.
        const std::string good = UpdaterFileBytes(
            MarkedTestPeImage(), PackageBytes({{"a\\x.txt", "carried"}}, Checksums::CRC32C));
        WriteFile(scratch / "good.exe", good);
        std::string corrupt = good;
        // The last byte of the file is the last data byte of the only entry, so flipping its
        // lowest bit breaks that entry's checksum while the headers stay readable.
        corrupt.back() ^= 1;
        WriteFile(scratch / "corrupt.exe", corrupt);
        // Signing pads before the table: 65591 rounds up to 65592, and a 64-byte table makes
        // 65656, the offsets list reports for signed.exe.
        std::string signedBytes =
            UpdaterFileBytes(MarkedTestPeImage(), PackageBytes({{"a\\x.txt", "carried"}}));
        AppendCertificateTable(signedBytes, 64);
        // The checksum over the whole signed file, as signing writes it last.
        WriteFile(scratch / "signed.exe", signedBytes);
        // ComputePeChecksum reads the file on disk, so the unsigned checksum version must be
        // written first; the bytes are written again below with the checksum at TEST_CHECKSUM_AT.
        std::unique_ptr<FILE, FileCloser> signedFile(OpenFile(scratch / "signed.exe", "rb"));
        uint32_t checksum = 0;
        // A failed ASSERT in SetUp keeps the test's body from running.
        ASSERT_TRUE(
            ComputePeChecksum(signedFile.get(), signedBytes.size(), TEST_CHECKSUM_AT, &checksum));
        PutU32(signedBytes, TEST_CHECKSUM_AT, checksum);
        WriteFile(scratch / "signed.exe", signedBytes);
        // 65656 - 56 = 65600 bytes, which ends eight bytes into the table that runs from 65592 to
        // 65656, so list and verify find the table past the end.
        WriteFile(scratch / "cut.exe", signedBytes.substr(0, signedBytes.size() - 56));
        // 65590 bytes, one short of where the only entry's data ends at 65591.
        WriteFile(scratch / "short.exe", good.substr(0, good.size() - 1));
        // Each release as its installer leaves it: the game's top folder, with its uninstall list.
        for (const char* release : {"1.00", "1.01"}) {
            // Both releases hold the same game.exe and uninst.lst and differ only in data\x.pak,
            // so a diff from 1.00 to 1.01 carries one changed file and leaves two unchanged.
            std::filesystem::create_directories(scratch / (std::string(release) + "/data"));
            WriteFile(scratch / (std::string(release) + "/game.exe"), "same");
            WriteFile(scratch / (std::string(release) + "/uninst.lst"), "game.exe\n");
        }
        // The previous release's x.pak is "old", 3 bytes, which entries that state what they
        // replace name as the file they replace.
        WriteFile(scratch / "1.00/data/x.pak", "old");
        WriteFile(scratch / "1.01/data/x.pak", "carried");
        // An updater whose only entry name is given as raw non-ASCII bytes, which list and verify
        // must show and accept.
        WriteFile(scratch / "japanese.exe",
                  UpdaterFileBytes(MarkedTestPeImage(),
                                   PackageBytes({{"\x83\x5A\x81\x5B\x83\x75.dat", "carried"}},
                                                Checksums::CRC32C)));
        // Built directly, without the tool's checks, so that verify meets an entry under the name
        // that the tool refuses.
        WriteFile(
            scratch / "list.exe",
            UpdaterFileBytes(MarkedTestPeImage(), PackageBytes({{"uninst.lst", "game.exe\n"}})));
        // An entry name with ".." components, built directly so that verify and extract meet it;
        // build itself refuses the name.
        WriteFile(
            scratch / "damaged.exe",
            UpdaterFileBytes(MarkedTestPeImage(), PackageBytes({{"a\\..\\..\\x", "carried"}})));
    }

    // Run in the scratch folder, as a publisher runs it beside the files, with relative paths.
    Outcome UpdpackHere(const std::vector<std::string>& arguments) {
        // A marker that Updpack looks for only as the first argument: it makes the command start
        // with a cd into the scratch folder and is not passed to the program.
        std::vector<std::string> command = {"--in-scratch"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return Updpack(command);
    }

    // Runs updpack verify, with the verification's options, on file, and compares all it says.
    void ExpectVerification(const std::string& file, const Verification& verification) {
        // The options go between the command and the file in the order given, so a pair such as
        // "--previous 1.00" stays together.
        std::vector<std::string> verify = {"verify"};
        verify.insert(verify.end(), verification.options.begin(), verification.options.end());
        verify.push_back(file);
        const Outcome run = UpdpackHere(verify);
        // The arguments are printed on a mismatch because several verifications run one after
        // another in one test.
        EXPECT_EQ(run.status, verification.status) << testing::PrintToString(verify);
        EXPECT_EQ(run.out, verification.out);
        EXPECT_EQ(run.err, verification.err);
    }

    // Takes the arguments by value because it removes the marker and rewrites '@' arguments in its
    // own copy.
    Outcome Updpack(std::vector<std::string> arguments) {
        // UPDPACK_PROGRAM is joined to the " " literal at compile time, so it must expand to a
        // string literal; assignments in environment come first and so apply to the program alone.
        std::string command = environment + " " UPDPACK_PROGRAM;
        // The shell runs in the scratch folder, so relative paths in the arguments, and in the
        // messages that echo them, are relative to it.
        if (!arguments.empty() && arguments[0] == "--in-scratch") {
            command = "cd " + ShellQuoted(scratch.Path()) + " && " + command;
            arguments.erase(arguments.begin());
        }
        for (std::string argument : arguments) {
            // Only a leading '@' is replaced: "@/o.exe" becomes the scratch path followed by
            // "/o.exe".
            if (argument[0] == '@') argument = scratch.Path() + argument.substr(1);
            command += " " + ShellQuoted(argument);
        }
        // Each run overwrites the two capture files, so an Outcome reflects only its own run; they
        // stay in the scratch folder, which is why folder listings after a run include stdout and
        // stderr.
        command += " >" + ShellQuoted(scratch / "stdout") + " 2>" + ShellQuoted(scratch / "stderr");
        const int status = system(command.c_str());
        // A run ended by a signal gives -1, which no case expects, so it fails the status check.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(scratch / "stdout"),
                ReadFile(scratch / "stderr")};
    }
};

// Parameterized by CliCase for ExitStatusAndMessages; the TEST_F tests below use it as a plain
// fixture and read no parameter.
class UpdpackCliTest : public UpdpackTool, public testing::WithParamInterface<CliCase> {};

// Checks a case's expectations and the rules every run must keep: success prints nothing on
// stderr, failure prints nothing on stdout, and status 2 ends with the hint to try the help.
TEST_P(UpdpackCliTest, ExitStatusAndMessages) {
    const Outcome run = Updpack(GetParam().arguments);
    // stderr is printed on a status mismatch since it usually names the cause.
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
    // Applies on top of the case's own parts: with status 0, stderr must be empty whatever the
    // case's err says.
    if (run.status == 0) {
        EXPECT_EQ(run.err, "");  // quiet, also no progress bar off a terminal
    } else {
        EXPECT_EQ(run.out, "") << "errors go to stderr only";
    }
    // Status 2 marks a misuse of the command line, as the cases below show: a missing, doubled or
    // unknown argument.
    if (run.status == 2) {
        EXPECT_NE(run.err.find("Try 'updpack "), std::string::npos);
    }
}

// The common start of a build: image and output in the scratch folder, given as absolute paths
// through '@'.
const std::vector<std::string> BUILD = {"build", "--image", "@/image.exe", "--output", "@/o.exe"};
// Returns BUILD followed by more, so the extra --add options come after --output.
std::vector<std::string> Build(std::vector<std::string> more) {
    more.insert(more.begin(), BUILD.begin(), BUILD.end());
    return more;
}

// Status 0 is success, 1 a problem with the files or names, 2 a misuse of the command line. The
// sizes follow the layout: one whole entry of 7 bytes gives 65591, and a diff whose entry states
// the replaced file adds 32 bytes, giving 65623.
const CliCase CLI_CASES[] = {
    {{"--help"}, 0, "usage: updpack COMMAND", ""},
    {{"build", "--help"}, 0, "usage: updpack build --image IMAGE --output OUT --add NAME PATH", ""},
    {{"list", "--help"}, 0, "usage: updpack list [--json] FILE", ""},
    {{"verify", "-h"}, 0, "usage: updpack verify [--require-signed] [--previous DIR] FILE", ""},
    {{"extract", "--help"}, 0, "usage: updpack extract [--previous PREVIOUS] FILE DIR", ""},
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
    {Build({"--add-delta", "a", "@/a.txt"}), 2, "", "--add-delta needs NAME, OLD and NEW"},
    {Build({"--add", "a", "@/a.txt", "--previous"}), 2, "", "--previous needs a folder"},
    {Build({"--add-delta", "a", "@/missing.pak", "@/a.txt"}), 1, "",
     "/missing.pak: cannot read: No such file"},
    {{"verify", "@/good.exe", "--previous"}, 2, "", "--previous needs a folder"},
    {{"extract", "--previous", "@/1.00", "--previous", "@/1.01", "@/good.exe", "@/out"},
     2,
     "",
     "--previous given twice"},
    {Build({"--zip"}), 2, "", "unknown argument '--zip'"},
    {Build({"--smallest", "--add", "a", "@/a.txt"}), 2, "", "--smallest goes with --compress"},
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
    {{"list", "@/good.exe"}, 0, "65591  efcb9810  whole, over whatever is there\n", ""},
    {{"verify", "@/corrupt.exe"},
     1,
     "",
     "entry 0 \"a\\x.txt\": its name or data does not match its checksum"},
    {{"extract", "@/corrupt.exe", "@/out"},
     1,
     "",
     "refused, its name or data does not match its checksum"},
    {{"diff", "--help"},
     0,
     "usage: updpack diff [--whole | --any-release] [--uncompressed | --smallest]\n",
     ""},
    {{"diff", "--dry-run", "@/1.00", "@/1.01"},
     0,
     "/1.01: 1 file to carry, an updater of 65623 bytes\n"
     "  changed \"data\\x.pak\"                  7  whole, replacing the previous file\n",
     ""},
    {{"diff", "--dry-run", "--any-release", "@/1.00", "@/1.01"},
     0,
     "/1.01: 1 file to carry, an updater of 65591 bytes\n"
     "  changed \"data\\x.pak\"                  7  whole, over whatever is there\n",
     ""},
    {{"diff", "--image", "@/image.exe", "--output", "@/o.exe", "@/1.00", "@/1.01"},
     0,
     "/o.exe: 1 file, 65623 bytes, 1 CRC-32C checksum written\n",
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

// Runs each element of CLI_CASES as its own test, named by its index since no name generator is
// given.
INSTANTIATE_TEST_SUITE_P(Commands, UpdpackCliTest, testing::ValuesIn(CLI_CASES));

// A publisher's likely mistakes, each with the whole of what the tool prints and its status.
struct Mistake {
    // The instance's name, which gtest requires to hold only letters, digits and underscores.
    const char* what;
    std::vector<std::string> arguments;  // run in the scratch folder
    // Expected exit status; out and err are compared whole, with every "updpack: " prefix and
    // final newline.
    int status;
    std::string out;
    std::string err;
    // Files written into the scratch folder first, by their paths in it, and assignments put
    // before the program.
    std::vector<std::pair<std::string, std::string>> files = {};
    std::string environment = "";
};

// Fixture for MISTAKES; each case starts from SetUp's files.
class UpdpackMistakeTest : public UpdpackTool, public testing::WithParamInterface<Mistake> {};

// Compares the whole output, so each case fixes the order of the messages and every word of the
// advice.
TEST_P(UpdpackMistakeTest, NamesTheRealMistake) {
    // "other", five bytes, for cases that carry two files: with a.txt the updater is 65616 + 7 + 5
    // = 65628 bytes.
    WriteFile(scratch / "b.txt", "other");
    // Written before the run, so a case can add files to a release or replace SetUp's; the folders
    // of these paths must already exist.
    for (const auto& [name, bytes] : GetParam().files) WriteFile(scratch / name, bytes);
    // Kept on the fixture, so Updpack puts it before the program for this run.
    environment = GetParam().environment;
    // Run in the scratch folder, so paths in the messages appear as typed.
    const Outcome run = UpdpackHere(GetParam().arguments);
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_EQ(run.out, GetParam().out);
    EXPECT_EQ(run.err, GetParam().err);
}

// Like Build, but with paths relative to the scratch folder, for runs through UpdpackHere.
std::vector<std::string> BuildHere(std::vector<std::string> more) {
    more.insert(more.begin(), {"build", "--image", "image.exe", "--output", "o.exe"});
    return more;
}

// Shared by the verify and list messages on the bare image; 65536 is where the package begins.
const std::string IMAGE_ALONE =
    ": this is the updater image alone, with no package (which would follow it at 65536); give "
    "the updater file that 'updpack build' or 'updpack diff' wrote\n";
// Text around the release folder's name in the refusal of an output path inside a release;
// KEEP_OUTSIDE gives the reason and the advice.
const std::string IN_RELEASE = ": the updater would be written into the release in ";
const std::string KEEP_OUTSIDE =
    ", where an update from it would carry it as a file of the game; write it outside both "
    "release folders\n";

// The updater image signed in place of the updater file.
std::string SignedImage() {
    // The image is 1024 bytes, already a multiple of 8, so the 1467-byte table follows it with no
    // padding.
    std::string image = MarkedTestPeImage();
    AppendCertificateTable(image, 1467);
    return image;
}

// Another program of the game, larger than any updater image.
std::string OtherProgram() {
    // 70000 bytes, more than the 65536 that lie before the package, so the tool must refuse it as
    // an image on its size alone.
    std::string program = TestPeImage();
    program.resize(70000, '\0');
    return program;
}

// 16 new files in the next release, which with its changed data\x.pak make 17.
std::vector<std::pair<std::string, std::string>> SixteenNewFiles() {
    // Numbers 10 to 25 keep every name two digits long, so byte order and number order agree in
    // the expected message; with data\x.pak they make 17, one over the limit of 16.
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 10; i < 26; ++i) files.push_back({"1.01/n" + std::to_string(i), "n"});
    return files;
}

const Mistake MISTAKES[] = {
    {"AddArgumentsSwapped", BuildHere({"--add", "1.01/game.exe", "game.exe"}), 1, "",
     "updpack: game.exe: no such file; the name \"1.01/game.exe\" is a file here, so NAME and "
     "PATH look swapped: write --add game.exe 1.01/game.exe\n"},
    {"AddArgumentsSwappedBetweenTwoFilesThatExist",
     BuildHere({"--add", "a.txt", "b.txt", "--add", "b.txt", "a.txt"}), 0,
     "o.exe: 2 files, 65628 bytes, 2 CRC-32C checksums written\n",
     "updpack: warning: b.txt: carried under the name \"a.txt\", which is the path of another "
     "file here; if NAME and PATH are swapped, write --add b.txt a.txt\n"
     "updpack: warning: a.txt: carried under the name \"b.txt\", which is the path of another "
     "file here; if NAME and PATH are swapped, write --add a.txt b.txt\n"},
    {"AddOfAFileUnderItsOwnName", BuildHere({"--add", "game.exe", "1.01/game.exe"}), 0,
     "o.exe: 1 file, 65588 bytes, 1 CRC-32C checksum written\n", ""},
    {"UpdaterFileGivenAsTheImage",
     {"build", "--image", "good.exe", "--output", "o.exe", "--add", "a", "a.txt"},
     1,
     "",
     "updpack: good.exe: this is already an updater file (a package follows the image at 65536); "
     "give the updater image itself, setup.exe as the Windows build makes it\n"},
    {"VerifyOfTheImageAlone",
     {"verify", "image.exe"},
     1,
     "",
     "updpack: image.exe" + IMAGE_ALONE + "updpack: image.exe: 1 problem found, not signed\n"},
    {"ListOfTheImageAlone", {"list", "image.exe"}, 1, "", "updpack: image.exe" + IMAGE_ALONE},
    {"VerifyOfAFolder", {"verify", "1.01"}, 1, "", "updpack: 1.01: is a folder\n"},
    {"ListOfAFolder", {"list", "--json", "1.01"}, 1, "", "updpack: 1.01: is a folder\n"},
    {"ExtractOfAFolder", {"extract", "1.01", "out"}, 1, "", "updpack: 1.01: is a folder\n"},
    {"ExtractIntoAFile",
     {"extract", "good.exe", "a.txt"},
     1,
     "",
     "updpack: a.txt: is a file; extract writes into a folder, give one that does not exist or is "
     "a folder\n"},
    {"ListOfASignedFileCutShort",
     {"list", "cut.exe"},
     1,
     "",
     "updpack: cut.exe: the certificate table (64 bytes from 65592 to 65656) lies past the end of "
     "the file at 65600; the signed file is cut short\n"},
    {"ListOfAFileCutInsideItsData",
     {"list", "--json", "short.exe"},
     1,
     "",
     "updpack: short.exe: entry 0 \"a\\x.txt\": its data runs to 65591, past the end of the file "
     "at 65590; the file is cut short\n"},
    {"DiffOutputInsideTheNewRelease",
     {"diff", "--image", "image.exe", "--output", "1.01/o.exe", "1.00", "1.01"},
     1,
     "",
     "updpack: 1.01/o.exe" + IN_RELEASE + "1.01" + KEEP_OUTSIDE},
    {"DiffOutputInsideThePreviousReleaseByAnotherWay",
     {"diff", "--dry-run", "--output", "1.01/../1.00/data/o.exe", "1.00", "1.01"},
     1,
     "1.00 -> 1.01: 1 file to carry, an updater of 65623 bytes\n"
     "  changed \"data\\x.pak\"                  7  whole, replacing the previous file\n",
     "updpack: 1.01/../1.00/data/o.exe" + IN_RELEASE + "1.00" + KEEP_OUTSIDE},
    {"DiffOutputBesideAReleaseOfTheSamePrefix",
     {"diff", "--image", "image.exe", "--output", "1.01.exe", "1.00", "1.01"},
     0,
     "1.01.exe: 1 file, 65623 bytes, 1 CRC-32C checksum written\n",
     ""},
    {"VerifyOfTheImageSignedAlone",
     {"verify", "signed-image.exe"},
     1,
     "",
     "updpack: signed-image.exe: this is a signed updater image with no package (which would "
     "follow it at 65536); build the updater from the unsigned image, then sign the updater file "
     "that 'updpack build' or 'updpack diff' wrote, not the image\n"
     "updpack: signed-image.exe: 1 problem found, signed\n",
     {{"signed-image.exe", SignedImage()}}},
    // Its checksum no longer matches either, but that is the cut's doing.
    {"VerifyOfASignedFileCutShort",
     {"verify", "cut.exe"},
     1,
     "",
     "updpack: cut.exe: the certificate table (64 bytes from 65592 to 65656) lies past the end of "
     "the file at 65600; the signed file is cut short\n"
     "updpack: cut.exe: 1 problem found, signed\n"},
    {"VerifyRequiringASignatureOfAnUnsignedUpdater",
     {"verify", "--require-signed", "good.exe"},
     1,
     "",
     "updpack: good.exe: not signed, and --require-signed was given; sign the updater file (after "
     "building it, never the image) before shipping it\n"
     "updpack: good.exe: 1 problem found, not signed\n"},
    {"AnotherProgramGivenAsTheImage",
     {"build", "--image", "1.01/tool.exe", "--output", "o.exe", "--add", "a", "a.txt"},
     1,
     "",
     "updpack: 1.01/tool.exe: the image is 70000 bytes, larger than the 65536 bytes that lie "
     "before the package, so it is not the updater image: give setup.exe as the Windows build "
     "makes it\n",
     {{"1.01/tool.exe", OtherProgram()}}},
    // Each delta would be tried; the missing encoder is named once, and the plan does not claim
    // that the files go whole.
    {"DiffWithoutTheEncoder",
     {"diff", "--dry-run", "--uncompressed", "1.00", "1.01"},
     1,
     "1.00 -> 1.01: 3 files to carry, an updater of at most 85751 bytes\n"
     "  changed \"data\\a.pak\"              10000  not decided: its delta could not be made\n"
     "  changed \"data\\b.pak\"              10000  not decided: its delta could not be made\n"
     "  changed \"data\\x.pak\"                  7  whole, replacing the previous file\n",
     "updpack: cannot run xdelta3 (Debian's package xdelta3): No such file or directory; --whole "
     "carries every file whole\n",
     {{"1.00/data/a.pak", Bytes(10000, 1)},
      {"1.01/data/a.pak", Bytes(10000, 2)},
      {"1.00/data/b.pak", Bytes(10000, 3)},
      {"1.01/data/b.pak", Bytes(10000, 4)}},
     "PATH=/nonexistent"},
    {"DiffOfANameChangedInCaseOnly",
     {"diff", "--dry-run", "1.00", "1.01"},
     0,
     "1.00 -> 1.01: 2 files to carry, an updater of 65697 bytes\n"
     "  changed \"data\\x.pak\"                  7  whole, replacing the previous file\n"
     "  changed \"ReadMe.txt\"                 10  whole, replacing the previous file\n",
     "updpack: warning: 1.01/ReadMe.txt: \"ReadMe.txt\" is \"readme.txt\" in 1.00; the players' "
     "file keeps the name \"readme.txt\" (Windows replaces the content, not the case of the "
     "name), and the uninstall list gains the line \"ReadMe.txt\"\n",
     {{"1.00/readme.txt", "1.00 notes"}, {"1.01/ReadMe.txt", "1.01 notes"}}},
    {"DiffOfMoreFilesThanAnUpdaterCarries",
     {"diff", "--image", "image.exe", "--output", "o.exe", "1.00", "1.01"},
     1,
     "",
     "updpack: 1.01: 17 files are new or changed; an updater carries at most 16: \"data\\x.pak\", "
     "\"n10\", \"n11\", \"n12\", \"n13\", \"n14\", \"n15\", \"n16\", \"n17\", \"n18\", \"n19\", "
     "\"n20\", \"n21\", \"n22\", \"n23\", \"n24\", \"n25\"; the 2 unchanged files are left out "
     "already, so these 17 must become fewer: pack small files into an archive that the game "
     "reads, so that an update replaces a few archives, or ship two updaters that players run in "
     "order\n",
     SixteenNewFiles()},
    {"DiffJsonWithoutDryRun",
     {"diff", "--json", "--image", "image.exe", "--output", "o.exe", "1.00", "1.01"},
     2,
     "",
     "updpack: --json goes with --dry-run\nTry 'updpack diff --help'.\n"},
};

// Names each instance after its what field, so a failure reads as
// Mistakes/UpdpackMistakeTest.NamesTheRealMistake/AddArgumentsSwapped rather than by an index.
INSTANTIATE_TEST_SUITE_P(Mistakes, UpdpackMistakeTest, testing::ValuesIn(MISTAKES),
                         [](const testing::TestParamInfo<Mistake>& info) {
                             return std::string(info.param.what);
                         });

// Seven problems across --image and seven --add pairs are reported in one run before anything is
// written. The expected text fixes the order: name problems in --add order, then the image, which
// is a.txt and has no "MZ", then missing.txt, which cannot be read. "sixteen.chars.xx" is 16
// bytes, one over the limit, and "Save.dat" and "SAVE.DAT" differ only in case.
TEST_F(UpdpackCliTest, BuildListsEveryProblemOfEveryKindBeforeFailing) {
    WriteFile(scratch / "b.txt", "other");
    const Outcome run = UpdpackHere(
        {"build",         "--image",  "a.txt", "--output",         "o.exe",       "--add",
         "1.01/game.exe", "game.exe", "--add", "sixteen.chars.xx", "a.txt",       "--add",
         "café.txt",      "a.txt",    "--add", "Save.dat",         "good.exe",    "--add",
         "SAVE.DAT",      "b.txt",    "--add", "stage.pak",        "missing.txt", "--add",
         "..\\x",         "a.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "updpack: game.exe: no such file; the name \"1.01/game.exe\" is a file here, so NAME "
              "and PATH look swapped: write --add game.exe 1.01/game.exe\n"
              "updpack: a.txt: the name \"sixteen.chars.xx\" is 16 bytes long; at most 15 bytes "
              "fit\n"
              "updpack: a.txt: the name \"café.txt\" has no Shift_JIS form (code page 932), in "
              "which packages store names: \"é\" has none\n"
              "updpack: b.txt: the name \"SAVE.DAT\" is already given to good.exe as "
              "\"Save.dat\"; the updater would write one file twice\n"
              "updpack: a.txt: the name \"..\\x\" would be refused by the updater: it has a \"..\" "
              "component, which leads out of the folder\n"
              "updpack: a.txt: not a Windows executable: no \"MZ\" signature at its start\n"
              "updpack: missing.txt: cannot read: No such file or directory\n");
    // A failed build leaves no partial o.exe behind.
    EXPECT_FALSE(std::filesystem::exists(scratch / "o.exe"));
}

// One diff collects every refusal in 1.01 together with the output path check. Game.exe beside
// game.exe gets both a warning, as a name changed in case since 1.00, and a refusal, as two files
// Windows treats as one. "data\long-stage-name.pak" counts 24 bytes: the folder, the backslash and
// the 19-byte file name.
TEST_F(UpdpackCliTest, DiffListsEveryProblemOfEveryKindBeforeFailing) {
    WriteFile(scratch / "1.01/data/\x83\x5C.dat", "not UTF-8");
    WriteFile(scratch / "1.01/data/long-stage-name.pak", "too long");
    WriteFile(scratch / "1.01/data/café.txt", "no Shift_JIS form");
    std::filesystem::create_directory(scratch / "1.01/movies");
    WriteFile(scratch / "1.01/movies/op.mpg", "no such folder before");
    WriteFile(scratch / "1.01/Game.exe", "the same file as game.exe to Windows");
    const Outcome run =
        UpdpackHere({"diff", "--image", "image.exe", "--output", "1.01/o.exe", "1.00", "1.01"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(
        run.err,
        "updpack: warning: 1.01/Game.exe: \"Game.exe\" is \"game.exe\" in 1.00; the players' "
        "file keeps the name \"game.exe\" (Windows replaces the content, not the case of the "
        "name), and the uninstall list gains the line \"Game.exe\"\n"
        "updpack: 1.01/data: the name \"\\x83\\.dat\" is not UTF-8 text; rename the file\n"
        "updpack: 1.01/game.exe: the name \"game.exe\" and \"Game.exe\" of 1.01/Game.exe give "
        "one file on Windows, which compares names without regard to case\n"
        "updpack: 1.01/data/café.txt: the name \"data\\café.txt\" has no Shift_JIS form "
        "(code page 932), in which packages store names: \"é\" has none\n"
        "updpack: 1.01/data/long-stage-name.pak: the name \"data\\long-stage-name.pak\" is "
        "24 bytes long; at most 15 bytes fit\n"
        "updpack: 1.01/movies/op.mpg: the folder \"movies\" is not in 1.00; the updater "
        "creates no folders, so it could not write \"movies\\op.mpg\"\n"
        "updpack: 1.01/o.exe: the updater would be written into the release in 1.01, where "
        "an update from it would carry it as a file of the game; write it outside both "
        "release folders\n");
    // The output was to go into 1.01, which is refused, so nothing is written there.
    EXPECT_FALSE(std::filesystem::exists(scratch / "1.01/o.exe"));
}

// The digest that a download page gives beside the file, from verify and from list --json; a
// signed updater passes --require-signed.
TEST_F(UpdpackCliTest, VerifyAndListGiveTheSha256OfTheFile) {
    // Computed from the file on disk before the runs, so it also checks that verify and list leave
    // the file unchanged.
    const std::string line = Sha256Line(scratch / "signed.exe");
    const Outcome verify = UpdpackHere({"verify", "--require-signed", "signed.exe"});
    EXPECT_EQ(verify.status, 0) << verify.err;
    // With --require-signed met, verify prints only the OK line and then the SHA-256 line.
    EXPECT_EQ(verify.out, "signed.exe: OK, signed\n" + line);
    const Outcome list = UpdpackHere({"list", "--json", "signed.exe"});
    // substr(8, 64) skips "sha256: " and keeps the 64 hex digits, which list --json gives between
    // the file size, 65656, and the package offset.
    EXPECT_NE(list.out.find("  \"file_size\": 65656,\n  \"sha256\": \"" + line.substr(8, 64) +
                            "\",\n  \"package_offset\""),
              std::string::npos)
        << list.out;
}

// Runs with absolute paths through '@'; list then shows the stored name with a backslash.
TEST_F(UpdpackCliTest, NameTypedWithSlashesIsStoredAndListedWithBackslashes) {
    ASSERT_EQ(Updpack(Build({"--add", "a/x.txt", "@/a.txt"})).status, 0);
    // The very bytes that the name typed with a backslash gives.
    EXPECT_EQ(ReadFile(scratch / "o.exe"), ReadFile(scratch / "good.exe"));
    const Outcome list = Updpack({"list", "@/o.exe"});
    EXPECT_NE(list.out.find("  0  \"a\\x.txt\""), std::string::npos) << list.out;
}

// Adds an uninstall list change, a file only in 1.00 and a new file with a non-ASCII name, so that
// the statuses changed, new, unchanged, removed and left-out all appear. updater_size is 65616 +
// 39 + 36 = 65691: each carried file's stored size is its size plus 32, 7 + 32 and 4 + 32.
TEST_F(UpdpackCliTest, DiffDryRunGivesThePlanToScriptsAsJson) {
    WriteFile(scratch / "1.00/old.txt", "removed in 1.01");
    WriteFile(scratch / "1.00/uninst.lst", "game.exe\n");
    WriteFile(scratch / "1.01/uninst.lst", "game.exe\ndata\\x.pak\n");
    WriteFile(scratch / "1.01/data/セーブ.dat", "save");
    const Outcome run = UpdpackHere({"diff", "--dry-run", "--json", "1.00", "1.01"});
    EXPECT_EQ(run.status, 0) << run.err;
    // In the C++ source, "\\\\" is JSON's escape of one backslash in the names. The uninstall list
    // changed yet is "left-out", with no kind or stored size.
    EXPECT_EQ(run.out,
              "{\n"
              "  \"previous\": \"1.00\",\n"
              "  \"next\": \"1.01\",\n"
              "  \"file_count\": 2,\n"
              "  \"updater_size\": 65691,\n"
              "  \"files\": [\n"
              "    {\"name\": \"data\\\\x.pak\", \"status\": \"changed\", \"size\": 7, "
              "\"previous_size\": 3, \"kind\": \"whole\", \"delta_size\": null, "
              "\"stored_size\": 39, \"replaces\": {\"file\": true, \"size\": 3}, \"note\": null},\n"
              "    {\"name\": \"data\\\\セーブ.dat\", \"status\": \"new\", \"size\": 4, "
              "\"previous_size\": null, \"kind\": \"whole\", \"delta_size\": null, "
              "\"stored_size\": 36, \"replaces\": {\"file\": false}, \"note\": null},\n"
              "    {\"name\": \"game.exe\", \"status\": \"unchanged\", \"size\": 4, "
              "\"previous_size\": 4, \"kind\": null, \"delta_size\": null, \"stored_size\": null, "
              "\"replaces\": null, "
              "\"note\": null},\n"
              "    {\"name\": \"old.txt\", \"status\": \"removed\", \"size\": null, "
              "\"previous_size\": 15, \"kind\": null, \"delta_size\": null, \"stored_size\": null, "
              "\"replaces\": null, "
              "\"note\": null},\n"
              "    {\"name\": \"uninst.lst\", \"status\": \"left-out\", \"size\": 20, "
              "\"previous_size\": 9, \"kind\": null, \"delta_size\": null, \"stored_size\": null, "
              "\"replaces\": null, "
              "\"note\": null}\n"
              "  ],\n"
              "  \"warnings\": [\n"
              "    \"1.01/uninst.lst: the uninstall list, which each player's updater extends with "
              "the names it writes; left out of the update\",\n"
              "    \"1.00/old.txt: not in 1.01; an update cannot remove files, so players keep "
              "it\"\n"
              "  ],\n"
              "  \"refusals\": []\n"
              "}\n");
    // People read the same warnings on stderr.
    EXPECT_NE(run.err.find("updpack: warning: 1.00/old.txt: not in 1.01"), std::string::npos)
        << run.err;
}

// A refusal fails the run with status 1, yet the plan is still printed as JSON with the refusal in
// its list; its quotes and backslash are escaped once for JSON and again for C++.
TEST_F(UpdpackCliTest, DiffDryRunJsonListsTheRefusals) {
    WriteFile(scratch / "1.01/data/long-stage-name.pak", "too long");
    const Outcome run = UpdpackHere({"diff", "--dry-run", "--json", "1.00", "1.01"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("  \"refusals\": [\n"
                           "    \"1.01/data/long-stage-name.pak: the name "
                           "\\\"data\\\\long-stage-name.pak\\\" is 24 bytes long; at most 15 "
                           "bytes fit\"\n"
                           "  ]\n}\n"),
              std::string::npos)
        << run.out;
}

// The long name widens the name column, and every size still ends in one column. The updater is
// 65648 + 766 + 39 + 36 = 66489: the large file is stored compressed in 766 bytes, and the two
// small ones whole with 32 bytes each beside their 7 and 4.
TEST_F(UpdpackCliTest, DiffPlanKeepsItsSizesInOneColumnForLongNames) {
    WriteFile(scratch / "1.01/data/a-rather-long-name-for-a-stage.pak", Bytes(123456, 1));
    WriteFile(scratch / "1.01/data/ソフト.dat", "soft");
    const Outcome run = UpdpackHere({"diff", "--dry-run", "1.00", "1.01"});
    EXPECT_EQ(run.out,
              "1.00 -> 1.01: 3 files to carry, an updater of 66489 bytes\n"
              "  new     \"data\\a-rather-long-name-for-a-stage.pak\"      123456  compressed to "
              "766 bytes, where no file is\n"
              "  changed \"data\\x.pak\"                                        7  whole, "
              "replacing the previous file\n"
              "  new     \"data\\ソフト.dat\"                                   4  whole, where "
              "no file is\n");
}

// A changed file states the previous release's file, a new one no file, unless the update is for
// players of any release.
TEST_F(UpdpackCliTest, DiffBuildsWhatBuildWouldFromTheChangedFiles) {
    WriteFile(scratch / "1.01/data/y.pak", "new");
    // The changed file is marked as expecting an existing file whose content is "old", 1.00's
    // x.pak.
    CarriedFile changed = {"data\\x.pak", "carried"};
    changed.expecting = changed.expectsFile = true;
    changed.previous = "old";
    // The new file is marked as expecting but keeps expectsFile as constructed, since y.pak has no
    // file in 1.00.
    CarriedFile added = {"data\\y.pak", "new"};
    added.expecting = true;
    const struct {
        std::vector<std::string> options;
        std::string package;
    } cases[] = {
        {{}, PackageBytes({changed, added})},
        {{"--whole"}, PackageBytes({changed, added})},
        {{"--any-release"},
         PackageBytes({{"data\\x.pak", "carried"}, {"data\\y.pak", "new"}}, Checksums::CRC32C)},
    };
    // Each run overwrites o.exe, and the options are printed on a failure to tell the runs apart.
    for (const auto& c : cases) {
        std::vector<std::string> diff = {"diff", "--image", "@/image.exe", "--output", "@/o.exe"};
        diff.insert(diff.end(), c.options.begin(), c.options.end());
        diff.insert(diff.end(), {"@/1.00", "@/1.01"});
        ASSERT_EQ(Updpack(diff).status, 0) << testing::PrintToString(c.options);
        EXPECT_EQ(ReadFile(scratch / "o.exe"), UpdaterFileBytes(MarkedTestPeImage(), c.package))
            << testing::PrintToString(c.options);
    }
}

// The run uses absolute paths, so the warning names both release folders in full; the removed file
// does not stop the build, and the package is the same as without it.
TEST_F(UpdpackCliTest, DiffWarnsOfRemovedFilesAndBuildsAllTheSame) {
    WriteFile(scratch / "1.00/old.txt", "gone in 1.01");
    const Outcome run =
        Updpack({"diff", "--image", "@/image.exe", "--output", "@/o.exe", "@/1.00", "@/1.01"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "updpack: warning: " + scratch.Path() + "/1.00/old.txt: not in " +
                           scratch.Path() +
                           "/1.01; an update cannot remove files, so players keep it\n");
    CarriedFile changed = {"data\\x.pak", "carried"};
    changed.expecting = changed.expectsFile = true;
    changed.previous = "old";
    EXPECT_EQ(ReadFile(scratch / "o.exe"),
              UpdaterFileBytes(MarkedTestPeImage(), PackageBytes({changed})));
}

// Sixteen new files and the changed data\x.pak make 17, one over the limit. Names are listed in
// byte order, so "new10" follows "new1".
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

    // The same command with --dry-run after "diff": it fails the same way, with the same stderr,
    // but prints the whole plan on stdout.
    std::vector<std::string> dryRun = diff;
    dryRun.insert(dryRun.begin() + 1, "--dry-run");
    const Outcome plan = Updpack(dryRun);
    EXPECT_EQ(plan.status, 1);
    EXPECT_EQ(plan.err, run.err);
    EXPECT_NE(plan.out.find("17 files to carry"), std::string::npos) << plan.out;
    // "new9" sorts last among the new names yet appears, so the plan lists all 17, not just the
    // first 16.
    EXPECT_NE(plan.out.find("  new     \"new9\""), std::string::npos) << plan.out;
    EXPECT_FALSE(std::filesystem::exists(scratch / "o.exe"));
}

// With 1.00 given as both releases nothing is new or changed, which fails with status 1 and writes
// no output.
TEST_F(UpdpackCliTest, DiffOfIdenticalReleasesWritesNothing) {
    const Outcome run =
        Updpack({"diff", "--image", "@/image.exe", "--output", "@/o.exe", "@/1.00", "@/1.00"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("/1.00: no file is new or changed since "), std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(scratch / "o.exe"));
}

// Changes uninst.lst between the releases and checks that it is not carried, not named in the
// plan, and explained on stderr.
TEST_F(UpdpackCliTest, DiffLeavesTheUninstallListOutAndSaysSo) {
    WriteFile(scratch / "1.00/uninst.lst", "game.exe\n");
    WriteFile(scratch / "1.01/uninst.lst", "game.exe\ndata\\x.pak\n");
    const Outcome run = Updpack({"diff", "--dry-run", "@/1.00", "@/1.01"});
    EXPECT_EQ(run.status, 0);
    // One file to carry leaves only data\x.pak.
    EXPECT_NE(run.out.find(": 1 file to carry"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("uninst.lst"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "updpack: warning: " + scratch.Path() +
                           "/1.01/uninst.lst: the uninstall list, which each player's updater "
                           "extends with the names it writes; left out of the update\n");
}

// The dry run shows the name as UTF-8, as the folder holds it; the built package must hold it as
// the bytes in added below.
TEST_F(UpdpackCliTest, DiffCarriesJapaneseNamesInShiftJis) {
    WriteFile(scratch / "1.01/data/ソフト.dat", "soft");
    const Outcome plan = Updpack({"diff", "--dry-run", "@/1.00", "@/1.01"});
    EXPECT_EQ(plan.status, 0) << plan.err;
    EXPECT_NE(
        plan.out.find("  new     \"data\\ソフト.dat\"             4  whole, where no file is\n"),
        std::string::npos)
        << plan.out;
    ASSERT_EQ(Updpack({"diff", "--image", "@/image.exe", "--output", "@/o.exe", "@/1.00", "@/1.01"})
                  .status,
              0);
    CarriedFile changed = {"data\\x.pak", "carried"};
    changed.expecting = changed.expectsFile = true;
    changed.previous = "old";
    // The name as the package must store it: a backslash, then the code-page bytes instead of the
    // folder's UTF-8.
    CarriedFile added = {"data\\\x83\x5C\x83\x74\x83\x67.dat", "soft"};
    added.expecting = true;
    EXPECT_EQ(ReadFile(scratch / "o.exe"),
              UpdaterFileBytes(MarkedTestPeImage(), PackageBytes({changed, added})));
}

// build --previous: each file states what the release holds, and list, verify and extract say so.
TEST_F(UpdpackCliTest, BuildForThePreviousReleaseStatesWhatEachFileReplaces) {
    const Outcome built =
        UpdpackHere({"build", "--image", "image.exe", "--output", "o.exe", "--previous", "1.00",
                     "--add", "data\\x.pak", "1.01/data/x.pak", "--add", "data\\y.pak", "a.txt"});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.out, "o.exe: 2 files, 65694 bytes, 2 CRC-32C checksums written\n");
    const Outcome list = UpdpackHere({"list", "o.exe"});
    // The CRC-32C of the previous file's content, which list prints after "replacing 3 bytes".
    const std::string old = Hex8(BitwiseCrc32c("old"));
    EXPECT_NE(list.out.find("whole, replacing 3 bytes " + old + "\n  1  \"data\\y.pak\""),
              std::string::npos)
        << list.out;
    // The last row is followed by the signature line, so this finds data\y.pak's row.
    EXPECT_NE(list.out.find("whole, where no file is\nnot signed"), std::string::npos) << list.out;
    const Outcome json = UpdpackHere({"list", "--json", "o.exe"});
    // list --json gives the file made, the file replaced with its size and checksum, and whether
    // the image installs the entry.
    EXPECT_NE(
        json.out.find("\"makes\": {\"size\": 7, \"crc32c\": \"" + Hex8(BitwiseCrc32c("carried")) +
                      "\"}, \"replaces\": {\"file\": true, \"size\": 3, \"crc32c\": \"" + old +
                      "\"}, \"header\": \"sound\", \"image_installs\": true}"),
        std::string::npos)
        << json.out;

    // Without --previous the two expectations are not compared; with 1.00 both are met; with 1.01
    // the file already holds the carried content, which points to the new release given as the
    // previous one.
    const Verification verifications[] = {
        {{},
         0,
         "o.exe: OK, not signed; 2 expectations not compared (give --previous DIR)\n" +
             Sha256Line(scratch / "o.exe"),
         ""},
        {{"--previous", "1.00"},
         0,
         "o.exe: OK, not signed; 2 expectations met by 1.00\n" + Sha256Line(scratch / "o.exe"),
         ""},
        {{"--previous", "1.01"},
         1,
         "",
         "updpack: o.exe: entry 0 \"data\\x.pak\": against the previous release: "
         "1.01/data/x.pak (7 bytes, CRC-32C " +
             Hex8(BitwiseCrc32c("carried")) +
             ") is already the file it carries: is 1.01 the new release rather than the previous "
             "one?\n"
             "updpack: o.exe: 1 problem found, not signed\n"},
    };
    for (const Verification& verification : verifications)
        ExpectVerification("o.exe", verification);
    // Extract needs no --previous here, as both entries are whole and hold their files' bytes.
    ASSERT_EQ(UpdpackHere({"extract", "o.exe", "out"}).status, 0);
    EXPECT_EQ(ReadFile(scratch / "out/data/x.pak"), "carried");
    EXPECT_EQ(ReadFile(scratch / "out/data/y.pak"), "carried");

    // A release that cannot say what a file replaces is named with the build's other problems.
    const Outcome refused =
        UpdpackHere({"build", "--image", "image.exe", "--output", "o2.exe", "--previous", "1.00",
                     "--add", "data", "a.txt", "--add", "..\\x", "a.txt"});
    // "data" is a folder in 1.00, so an entry that would replace a file there is refused, in the
    // same run as the ".." name, and o2.exe is not written.
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "updpack: 1.00/data: a folder, where the previous release would get \"data\"; the "
              "updater cannot put a file in its place\n"
              "updpack: a.txt: the name \"..\\x\" would be refused by the updater: it has a "
              "\"..\" component, which leads out of the folder\n");
    EXPECT_FALSE(std::filesystem::exists(scratch / "o2.exe"));
}

// A name with a folder and a non-ASCII part goes through build and extract and comes back as a
// UTF-8 file name under its folder.
TEST_F(UpdpackCliTest, BuildThenExtractGivesBackTheFileUnderItsName) {
    ASSERT_EQ(Updpack(Build({"--add", "data\\ソフト.dat", "@/a.txt"})).status, 0);
    // The output folder exists beforehand here, which extract accepts.
    std::filesystem::create_directory(scratch / "out");
    ASSERT_EQ(Updpack({"extract", "@/o.exe", "@/out"}).status, 0);
    EXPECT_EQ(ListTree(scratch / "out"), (std::vector<std::string>{"data/", "data/ソフト.dat"}));
    EXPECT_EQ(ReadFile(scratch / "out/data/ソフト.dat"), "carried");
}

// The build matches good.exe byte for byte, and extract creates the missing "out" folder along
// with the entry's subfolder.
TEST_F(UpdpackCliTest, BuildThenExtractGivesBackTheFile) {
    ASSERT_EQ(Updpack(Build({"--add", "a\\x.txt", "@/a.txt"})).status, 0);
    EXPECT_EQ(ReadFile(scratch / "o.exe"), ReadFile(scratch / "good.exe"));
    ASSERT_EQ(Updpack({"extract", "@/o.exe", "@/out"}).status, 0);
    EXPECT_EQ(ListTree(scratch / "out"), (std::vector<std::string>{"a/", "a/x.txt"}));
    EXPECT_EQ(ReadFile(scratch / "out/a/x.txt"), "carried");
}

// A release's large archive and the next one's: a few bytes changed in scattered places and a run
// inserted, as between two releases of a game.
std::string RandomBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        seed = seed * 1103515245 + 12345;
        byte = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// Mostly new bytes, the rest 64-byte pieces from scattered places of old: a delta that saves a
// quarter of the file but reads the old file all over.
std::string ScatteredRelease(const std::string& old) {
    // The fresh bytes are as long as old, so fresh.substr(at, 64) takes the block at the same
    // place.
    const std::string fresh = RandomBytes(old.size(), 9);
    std::string next;
    uint32_t seed = 7;
    // One 64-byte block per step; the result keeps old's size when that is a multiple of 64.
    for (size_t at = 0; at < old.size(); at += 64) {
        seed = seed * 1103515245 + 12345;
        // A block-aligned start in old: with n whole blocks, (seed >> 8) % n picks one, times 64,
        // so the 64 bytes never run past the end.
        const size_t from = (seed >> 8) % (old.size() / 64) * 64;
        // The top four bits of the state are below 5 in 5 of 16 cases, so about 5/16 of the blocks
        // come from old and the rest are fresh.
        next += (seed >> 28) < 5 ? old.substr(from, 64) : fresh.substr(at, 64);
    }
    return next;
}

// 300000 pseudo-random bytes, the same on every call since the seed is fixed.
std::string OldArchive() {
    return RandomBytes(300000, 7);
}

std::string NewArchive() {
    // Flips bits in the bytes at 500, 30500, and so on up to 270500, ten in all, then inserts 6000
    // 'N' bytes at 150000, for 306000 bytes.
    std::string bytes = OldArchive();
    for (size_t at = 500; at < bytes.size(); at += 30000) bytes[at] ^= 0x5A;
    return bytes.insert(150000, std::string(6000, 'N'));
}

// Reads four bytes at the offset in the machine's byte order; memcpy is used since the offset need
// not be aligned.
uint32_t U32At(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    memcpy(&value, &bytes[at], sizeof value);
    return value;
}

// The archives as files beside the releases and inside them.
class UpdpackDeltaTest : public UpdpackTool {
  protected:
    // The archives as loose files for build --add-delta, and inside both releases as data\big.pak
    // for diff.
    void SetUp() override {
        UpdpackTool::SetUp();
        WriteFile(scratch / "old.pak", OldArchive());
        WriteFile(scratch / "new.pak", NewArchive());
        WriteFile(scratch / "1.00/data/big.pak", OldArchive());
        WriteFile(scratch / "1.01/data/big.pak", NewArchive());
    }

    // The entry's kind tag, its stored size and its stored bytes in the updater file at path.
    struct Entry {
        // Four-character tag at +28 of the entry, such as "C32C", "C32D" or "C32E" below.
        std::string kind;
        // The entry's stored size, from +20.
        uint32_t size;
        // The stored bytes, from the data area at the entry's offset.
        std::string stored;
    };
    // Entry i lies i * sizeof(PackageEntry) after the package header at PACKAGE_OFFSET. The count
    // at +12 of the header gives where the data starts, and the entry's offset at +16 counts from
    // there.
    Entry EntryOf(const std::string& path, size_t i) {
        const std::string bytes = ReadFile(path);
        const size_t at = PACKAGE_OFFSET + sizeof(PackageHeader) + i * sizeof(PackageEntry);
        const uint32_t count = U32At(bytes, PACKAGE_OFFSET + 12);
        const uint32_t size = U32At(bytes, at + 20);
        return {bytes.substr(at + 28, 4), size,
                bytes.substr(PackageDataStart(count) + U32At(bytes, at + 16), size)};
    }
};

// An image installs only the kinds its marker names: one made before delta entries writes whatever
// an entry holds as the file, and one made before expecting entries would do the same with the
// expectation header. The tool never joins an entry to an image that cannot install it, and names
// the image's format and the fix.
struct ImageRefusal {
    // Instance name, letters only.
    const char* what;
    // Written as old-image.exe before the run.
    std::string image;
    std::vector<std::string> arguments;  // then "--image old-image.exe --output o.exe" and the rest
    std::string err;                     // all of stderr; empty for a build that succeeds
};

// Has the same archives as UpdpackDeltaTest, so that diff has a delta to try on data\big.pak.
class UpdpackImageRefusalTest : public UpdpackTool,
                                public testing::WithParamInterface<ImageRefusal> {
  protected:
    void SetUp() override {
        UpdpackTool::SetUp();
        WriteFile(scratch / "old.pak", OldArchive());
        WriteFile(scratch / "new.pak", NewArchive());
        WriteFile(scratch / "1.00/data/big.pak", OldArchive());
        WriteFile(scratch / "1.01/data/big.pak", NewArchive());
    }
};

// Inserts the image and output right after the command word. The expected err decides the rest:
// empty means status 0 and o.exe written, anything else status 1 and no o.exe.
TEST_P(UpdpackImageRefusalTest, BuildsOnlyWhatTheImageInstalls) {
    WriteFile(scratch / "old-image.exe", GetParam().image);
    std::vector<std::string> arguments = GetParam().arguments;
    arguments.insert(arguments.begin() + 1, {"--image", "old-image.exe", "--output", "o.exe"});
    const Outcome run = UpdpackHere(arguments);
    EXPECT_EQ(run.err, GetParam().err);
    EXPECT_EQ(run.status, GetParam().err.empty() ? 0 : 1);
    EXPECT_EQ(std::filesystem::exists(scratch / "o.exe"), GetParam().err.empty());
}

// Describes an image with no marker; it ends with "or " so each case adds its own way out: carry
// the file whole, build without --previous, or give --any-release.
const std::string UNMARKED =
    "it has no marker of the entries it installs (an image made before delta entries): whole "
    "files without a checksum, whole files with a CRC-32C; build with the setup.exe of this "
    "release, or ";
// As UNMARKED, for an image marked with format 2 and kinds 7.
const std::string FORMAT_2 =
    "it has package format 2: whole files without a checksum, whole files with a CRC-32C, "
    "deltas; build with the setup.exe of this release, or ";

// Each case asks for a kind the image cannot install, except two that must succeed: a build
// without --previous on a format 2 image, and a diff with --any-release and --uncompressed on an
// unmarked image. Refused entries of one kind share one line.
const ImageRefusal IMAGE_REFUSALS[] = {
    {"BuildDeltaUnmarked",
     TestPeImage(),
     {"build", "--add-delta", "data\\big.pak", "old.pak", "new.pak"},
     "updpack: old-image.exe: it cannot install \"data\\big.pak\" as a delta; " + UNMARKED +
         "carry the file whole\n"},
    {"BuildPreviousFormat2",
     MarkedTestPeImage(2, 7),
     {"build", "--previous", "1.00", "--add", "data\\x.pak", "1.01/data/x.pak", "--add",
      "data\\y.pak", "a.txt"},
     "updpack: old-image.exe: it cannot install \"data\\x.pak\", \"data\\y.pak\" as whole "
     "files that state what they replace; " +
         FORMAT_2 + "build without --previous\n"},
    {"BuildPreviousUnmarked",
     TestPeImage(),
     {"build", "--previous", "1.00", "--add", "data\\x.pak", "1.01/data/x.pak"},
     "updpack: old-image.exe: it cannot install \"data\\x.pak\" as a whole file that states "
     "what it replaces; " +
         UNMARKED + "build without --previous\n"},
    {"BuildWithoutPreviousFormat2",
     MarkedTestPeImage(2, 7),
     {"build", "--add", "data\\x.pak", "1.01/data/x.pak"},
     ""},
    {"DiffUnmarked",
     TestPeImage(),
     {"diff", "--uncompressed", "1.00", "1.01"},
     "updpack: old-image.exe: it cannot install \"data\\big.pak\" as a delta; " + UNMARKED +
         "give --any-release\n"
         "updpack: old-image.exe: it cannot install \"data\\x.pak\" as a whole file that "
         "states what it replaces; " +
         UNMARKED + "give --any-release\n"},
    {"DiffWholeFormat2",
     MarkedTestPeImage(2, 7),
     {"diff", "--whole", "1.00", "1.01"},
     "updpack: old-image.exe: it cannot install \"data\\big.pak\", \"data\\x.pak\" as whole "
     "files that state what they replace; " +
         FORMAT_2 + "give --any-release\n"},
    {"DiffAnyReleaseUnmarked",
     TestPeImage(),
     {"diff", "--any-release", "--uncompressed", "1.00", "1.01"},
     ""},
    // Compressing is the default where the tool can: an image of before it names the way back.
    {"DiffCompressedFormat3",
     MarkedTestPeImage(3, 15),
     {"diff", "1.00", "1.01"},
     "updpack: old-image.exe: it cannot install \"data\\big.pak\" as a compressed file; it has "
     "package format 3: whole files without a checksum, whole files with a CRC-32C, deltas, whole "
     "files that state what they replace; build with the setup.exe of this release, or give "
     "--uncompressed\n"},
};

// Named after each case's what field.
INSTANTIATE_TEST_SUITE_P(Images, UpdpackImageRefusalTest, testing::ValuesIn(IMAGE_REFUSALS),
                         [](const testing::TestParamInfo<ImageRefusal>& info) {
                             return std::string(info.param.what);
                         });

// Updaters made otherwise are shown and refused for what they are: an entry of a kind that the
// image's marker does not name.
TEST_F(UpdpackDeltaTest, AnEntryTheImageCannotInstallIsShownAndRefused) {
    // Updaters joined directly from an image and an entry it cannot install, without the tool's
    // checks, must be shown for what they are and refused by verify.
    CarriedFile expecting = {"data\\new.pak", "x"};
    // An expecting entry, which the format 2 image with kinds 7 does not install.
    expecting.expecting = true;
    const struct {
        std::string image;
        CarriedFile entry;
        std::string imageLine, row, verifyError;
    } cases[] = {
        {TestPeImage(),
         {"data\\big.pak", DeltaBytes(OldArchive(), 1000, "x"), true},
         "no marker of the entries it installs (an image made before delta entries): whole files "
         "without a checksum, whole files with a CRC-32C",
         "delta from 300000 bytes " + Hex8(BitwiseCrc32c(OldArchive())) + " to 1001 bytes ",
         "updpack: joined.exe: entry 0 \"data\\big.pak\": the image cannot install it; it has no "
         "marker of the entries it installs (an image made before delta entries): whole files "
         "without a checksum, whole files with a CRC-32C; build with the setup.exe of this "
         "release\n"},
        {MarkedTestPeImage(2, 7), expecting,
         "package format 2: whole files without a checksum, whole files with a CRC-32C, deltas",
         "whole, where no file is",
         "updpack: joined.exe: entry 0 \"data\\new.pak\": the image cannot install it; it has "
         "package format 2: whole files without a checksum, whole files with a CRC-32C, deltas; "
         "build with the setup.exe of this release\n"},
    };
    // For each, list names the image's format and marks the entry's row, --json reports
    // image_installs false, and verify fails with one problem.
    for (const auto& c : cases) {
        WriteFile(scratch / "joined.exe", UpdaterFileBytes(c.image, PackageBytes({c.entry})));
        const Outcome list = UpdpackHere({"list", "joined.exe"});
        EXPECT_NE(list.out.find("\nimage: " + c.imageLine + "\n"), std::string::npos) << list.out;
        const size_t row = list.out.find(c.row);
        ASSERT_NE(row, std::string::npos) << list.out;
        // " (which the image cannot install)" is 33 characters, so the row must carry exactly that
        // note at its first parenthesis.
        EXPECT_EQ(list.out.substr(list.out.find(" (", row), 33),
                  " (which the image cannot install)")
            << list.out;
        const Outcome json = UpdpackHere({"list", "--json", "joined.exe"});
        EXPECT_NE(json.out.find("\"image_installs\": false}"), std::string::npos) << json.out;
        const Outcome verify = UpdpackHere({"verify", "joined.exe"});
        EXPECT_EQ(verify.status, 1);
        EXPECT_EQ(verify.err, c.verifyError + "updpack: joined.exe: 1 problem found, not signed\n");
    }
}

// A real image of before delta entries, kept as it was built: setup.exe of 15360 bytes from the
// commit "A package never carries the uninstall list: uninst.lst is refused like uninst.tmp"
// (sha256 6aac6d8ee49d6c4b5aa6133849b48fbb45f5785525c99505f279f0793c153b32). It installs any
// entry's stored bytes as the file, a delta's too, and reports success: the tool must never join a
// delta to it.
TEST_F(UpdpackDeltaTest, TheImageOfBeforeDeltasGetsWholeFilesOnly) {
    // TOOL_FIXTURES names the folder of stored test files; the size check below stops the test if
    // the fixture is not the expected one.
    const std::string image = ReadFile(std::string(TOOL_FIXTURES) + "/setup-before-deltas.exe");
    ASSERT_EQ(image.size(), 15360u);
    WriteFile(scratch / "before.exe", image);
    const std::string has =
        "; it has no marker of the entries it installs (an image made before delta entries): "
        "whole files without a checksum, whole files with a CRC-32C; build with the setup.exe of "
        "this release, or ";
    // By default, with a delta where it saves enough; with --whole, every file whole.
    for (const bool deltas : {true, false}) {
        std::vector<std::string> diff = {"diff",       "--uncompressed", "--image",
                                         "before.exe", "--output",       "o.exe"};
        // With --whole no delta is tried, so both files are refused in one line as whole files
        // that state what they replace.
        if (!deltas) diff.push_back("--whole");
        diff.insert(diff.end(), {"1.00", "1.01"});
        const Outcome refused = UpdpackHere(diff);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err,
                  deltas ? "updpack: before.exe: it cannot install \"data\\big.pak\" as a delta" +
                               has +
                               "give --any-release\n"
                               "updpack: before.exe: it cannot install \"data\\x.pak\" as a "
                               "whole file that states what it replaces" +
                               has + "give --any-release\n"
                         : "updpack: before.exe: it cannot install \"data\\big.pak\", "
                           "\"data\\x.pak\" as whole files that state what they replace" +
                               has + "give --any-release\n");
        EXPECT_FALSE(std::filesystem::exists(scratch / "o.exe"));
    }
    const Outcome build =
        UpdpackHere({"build", "--previous", "1.00", "--image", "before.exe", "--output", "o.exe",
                     "--add", "data\\x.pak", "1.01/data/x.pak"});
    EXPECT_EQ(build.err,
              "updpack: before.exe: it cannot install \"data\\x.pak\" as a whole file "
              "that states what it replaces" +
                  has + "build without --previous\n");
    EXPECT_FALSE(std::filesystem::exists(scratch / "o.exe"));
    // For players of any release, every file goes whole over whatever is there, as that image
    // installs it.
    ASSERT_EQ(UpdpackHere({"diff", "--uncompressed", "--any-release", "--image", "before.exe",
                           "--output", "o.exe", "1.00", "1.01"})
                  .status,
              0);
    // "C32C" tags, the kind of whole file with a CRC-32C that this image names in its error.
    EXPECT_EQ(EntryOf(scratch / "o.exe", 0).kind, "C32C");
    EXPECT_EQ(EntryOf(scratch / "o.exe", 1).kind, "C32C");
    EXPECT_EQ(UpdpackHere({"verify", "o.exe"}).status, 0);
}

// A delta built from the loose archives; the build's own line, list, list --json, verify and
// extract must all agree on it.
TEST_F(UpdpackDeltaTest, BuildCarriesADeltaThatListVerifyAndExtractUnderstand) {
    // Taken before any run, so stdout and stderr are not yet in the folder.
    const std::vector<std::string> before = ListTree(scratch.Path());
    const std::vector<std::string> build = {"build",         "--image", "image.exe",
                                            "--output",      "o.exe",   "--add-delta",
                                            "data\\big.pak", "old.pak", "new.pak"};
    const Outcome built = UpdpackHere(build);
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.err, "");
    const Entry entry = EntryOf(scratch / "o.exe", 0);
    EXPECT_EQ(entry.kind, "C32D");
    const std::string updater = ReadFile(scratch / "o.exe");
    EXPECT_EQ(built.out, "o.exe: 1 file, " + std::to_string(updater.size()) +
                             " bytes, 1 CRC-32C checksum written; 1 carried as delta\n");
    // Far below the new archive's 306000 bytes, as the archives differ in ten bytes and one
    // inserted run.
    EXPECT_LT(entry.size, 20000u);
    // Nothing of the encoder's or of the build's is left beside the output.
    std::vector<std::string> after = before;
    after.insert(after.end(), {"o.exe", "stderr", "stdout"});
    std::sort(after.begin(), after.end());
    // Only the output and the two capture files are new, so the encoder's temporary files are
    // gone.
    EXPECT_EQ(ListTree(scratch.Path()), after);
    // The same inputs give the same bytes.
    ASSERT_EQ(UpdpackHere(build).status, 0);
    // A second build from the same inputs overwrites o.exe with the same bytes.
    EXPECT_TRUE(ReadFile(scratch / "o.exe") == updater);

    // The row as list prints it: index, the name padded to 20, offset 0 in the data, size, start
    // at 65584 and end, each right-aligned in 10 columns, then the CRC-32C over the bytes 1, 0, 0,
    // 0, the name, four zero bytes and the stored data.
    char row[160];
    snprintf(row, sizeof row, "  0  %-20s %10u %10u %10u %10u  %s  ", "\"data\\big.pak\"", 0u,
             entry.size, 65584u, 65584u + entry.size,
             Hex8(BitwiseCrc32c(std::string("\1\0\0\0", 4) + "data\\big.pak" +
                                std::string(4, '\0') + entry.stored))
                 .c_str());
    // list's whole output: its header, the image's marker line, the table and the signature line.
    const Outcome list = UpdpackHere({"list", "o.exe"});
    EXPECT_EQ(list.out, "o.exe: " + std::to_string(updater.size()) +
                            " bytes, 1 file, package header at 65536, data from 65584\n"
                            "image: package format 4: whole files without a checksum, whole "
                            "files with a CRC-32C, deltas, whole files that state what they "
                            "replace, compressed files and compressed deltas\n"
                            "  #  name                     offset       size      start        end"
                            "  crc32c    kind\n" +
                            row + "delta from 300000 bytes " + Hex8(BitwiseCrc32c(OldArchive())) +
                            " to 306000 bytes " + Hex8(BitwiseCrc32c(NewArchive())) +
                            "\nnot signed: no certificate table\n");
    const Outcome json = UpdpackHere({"list", "--json", "o.exe"});
    EXPECT_NE(json.out.find("\"kind\": \"delta\", \"applies_to\": {\"size\": 300000, "
                            "\"crc32c\": \"" +
                            Hex8(BitwiseCrc32c(OldArchive())) +
                            "\"}, \"makes\": {\"size\": 306000, \"crc32c\": \"" +
                            Hex8(BitwiseCrc32c(NewArchive())) +
                            "\"}, \"replaces\": {\"file\": true, \"size\": 300000, \"crc32c\": \"" +
                            Hex8(BitwiseCrc32c(OldArchive())) +
                            "\"}, \"header\": \"sound\", \"image_installs\": true}"),
              std::string::npos)
        << json.out;
    // The image part of list --json: marked, format 4, and the kinds it installs.
    EXPECT_NE(json.out.find("  \"image\": {\"marked\": true, \"format_version\": 4, \"installs\": "
                            "[\"whole\", \"whole_crc32c\", \"delta\", \"whole_expecting\", "
                            "\"compressed\"]},\n"),
              std::string::npos)
        << json.out;

    // Without --previous the delta is not applied; with 1.00 it applies; with 1.01 the source is
    // not the delta's; with a missing folder the read error is given.
    const Verification verifications[] = {
        {{},
         0,
         "o.exe: OK, not signed; 1 delta not applied (give --previous DIR)\n" +
             Sha256Line(scratch / "o.exe"),
         ""},
        {{"--previous", "1.00"},
         0,
         "o.exe: OK, not signed; 1 delta applied to 1.00\n" + Sha256Line(scratch / "o.exe"),
         ""},
        {{"--previous", "1.01"},
         1,
         "",
         "updpack: o.exe: entry 0 \"data\\big.pak\": applied to the previous release: "
         "1.01/data/big.pak is not the file the delta was made from\n"
         "updpack: o.exe: 1 problem found, not signed\n"},
        {{"--previous", "none"},
         1,
         "",
         "updpack: o.exe: entry 0 \"data\\big.pak\": applied to the previous release: "
         "none/data/big.pak: cannot read: No such file or directory\n"
         "updpack: o.exe: 1 problem found, not signed\n"},
    };
    for (const Verification& verification : verifications)
        ExpectVerification("o.exe", verification);

    // Extract refuses a delta without --previous, naming each entry that needs it.
    const Outcome refused = UpdpackHere({"extract", "o.exe", "out"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "updpack: o.exe: carries deltas, which make their files from the previous "
              "release's: \"data\\big.pak\"; give that release's folder with --previous DIR\n");
    const Outcome wrong = UpdpackHere({"extract", "--previous", "1.01", "o.exe", "out"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err,
              "updpack: o.exe: entry 0 \"data\\big.pak\": refused, 1.01/data/big.pak is not the "
              "file the delta was made from\n");
    // Neither refused extract created out.
    EXPECT_FALSE(std::filesystem::exists(scratch / "out"));
    const Outcome extracted = UpdpackHere({"extract", "--previous", "1.00", "o.exe", "out"});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(ListTree(scratch / "out"), (std::vector<std::string>{"data/", "data/big.pak"}));
    // The delta applied to 1.00's archive gives back the new archive exactly.
    EXPECT_TRUE(ReadFile(scratch / "out/data/big.pak") == NewArchive());
}

// Four files get different decisions: big.pak a delta, other.pak whole as its delta saves nothing,
// slow.pak whole as its delta would be slow to apply, and x.pak whole. --uncompressed keeps
// compression out of the choice.
TEST_F(UpdpackDeltaTest, DiffCarriesADeltaOnlyWhereItSavesEnough) {
    // Unrelated bytes: a delta of them would be as large as the file.
    WriteFile(scratch / "1.00/data/other.pak", RandomBytes(70000, 1));
    WriteFile(scratch / "1.01/data/other.pak", RandomBytes(70000, 2));
    // A delta that would apply more slowly than the whole file by more than it saves.
    const std::string slow = RandomBytes(6 << 20, 3);
    WriteFile(scratch / "1.00/data/slow.pak", slow);
    WriteFile(scratch / "1.01/data/slow.pak", ScatteredRelease(slow));
    std::filesystem::create_directory(scratch / "tmp");
    // The encoder's temporary files go to this folder, which must be empty after each run.
    environment = "TMPDIR=" + ShellQuoted(scratch / "tmp");
    const Outcome plan = UpdpackHere({"diff", "--uncompressed", "--dry-run", "1.00", "1.01"});
    ASSERT_EQ(plan.status, 0) << plan.err;
    unsigned long long planned = 0, deltaSize = 0;
    // %*u skips big.pak's size; the two numbers read are the updater's size and the delta's.
    ASSERT_EQ(sscanf(plan.out.c_str(),
                     "1.00 -> 1.01: 4 files to carry, an updater of %llu bytes\n"
                     "  changed \"data\\big.pak\" %*u  delta of %llu bytes",
                     &planned, &deltaSize),
              2)
        << plan.out;
    const std::string slowLine = plan.out.substr(plan.out.find("  changed \"data\\slow.pak\""));
    // The plan's rows follow name order; the slow.pak row is taken from the output itself since
    // its numbers are measured.
    EXPECT_EQ(plan.out, "1.00 -> 1.01: 4 files to carry, an updater of " + std::to_string(planned) +
                            " bytes\n"
                            "  changed \"data\\big.pak\"           306000  delta of " +
                            std::to_string(deltaSize) +
                            " bytes\n"
                            "  changed \"data\\other.pak\"          70000  whole, replacing the "
                            "previous file\n" +
                            slowLine.substr(0, slowLine.find('\n') + 1) +
                            "  changed \"data\\x.pak\"                  7  whole, replacing the "
                            "previous file\n");
    unsigned long long slowDelta = 0;
    double slowdown = 0, added = 0, saved = 0;
    // The slow row gives four measured numbers; the checks are that the delta is over twice as
    // slow, adds time, and saves what its size says in decimal megabytes, (6291456 - delta) / 1e6,
    // within 0.06.
    ASSERT_EQ(sscanf(slowLine.c_str(),
                     "  changed \"data\\slow.pak\"         6291456  whole, replacing the previous "
                     "file (a delta of %llu bytes "
                     "would be about %lf times as slow to apply as the whole file, %lf s more, to "
                     "save %lf MB)\n",
                     &slowDelta, &slowdown, &added, &saved),
              4)
        << slowLine;
    EXPECT_GT(slowdown, 2.0);
    EXPECT_GT(added, 0.0);
    EXPECT_NEAR(saved, (6291456 - slowDelta) / 1e6, 0.06);
    // Only the three whole files carry an expectation header; the delta's stored size is the delta
    // alone.
    EXPECT_EQ(planned, PackageDataStart(4) + deltaSize + 70000 + 6291456 + 7 +
                           3 * sizeof(ExpectationHeader));
    EXPECT_EQ(ListTree(scratch / "tmp"), std::vector<std::string>{});

    const Outcome json =
        UpdpackHere({"diff", "--uncompressed", "--dry-run", "--json", "1.00", "1.01"});
    // The JSON gives the same decisions; for slow.pak the note is the plan's text between its
    // parentheses.
    for (const std::string& file :
         {"{\"name\": \"data\\\\big.pak\", \"status\": \"changed\", \"size\": 306000, "
          "\"previous_size\": 300000, \"kind\": \"delta\", \"delta_size\": " +
              std::to_string(deltaSize) + ", \"stored_size\": " + std::to_string(deltaSize) +
              ", \"replaces\": {\"file\": true, \"size\": 300000}, \"note\": null}",
          std::string("{\"name\": \"data\\\\other.pak\", \"status\": \"changed\", \"size\": "
                      "70000, \"previous_size\": 70000, \"kind\": \"whole\", \"delta_size\": "
                      "null, \"stored_size\": 70032, \"replaces\": {\"file\": true, \"size\": "
                      "70000}, \"note\": null}"),
          // The plan's words on the slow delta, without its parentheses.
          "{\"name\": \"data\\\\slow.pak\", \"status\": \"changed\", \"size\": 6291456, "
          "\"previous_size\": 6291456, \"kind\": \"whole\", \"delta_size\": null, "
          "\"stored_size\": 6291488, \"replaces\": {\"file\": true, \"size\": 6291456}, "
          "\"note\": \"" +
              slowLine.substr(slowLine.find('(') + 1, slowLine.find(')') - slowLine.find('(') - 1) +
              "\"}"}) {
        EXPECT_NE(json.out.find(file), std::string::npos) << json.out;
    }

    // The build carries what the plan showed, and makes the new release from the previous one.
    ASSERT_EQ(UpdpackHere({"diff", "--uncompressed", "--image", "image.exe", "--output", "o.exe",
                           "1.00", "1.01"})
                  .status,
              0);
    // The built updater has the planned size, with its entries in the plan's order: a delta, then
    // three whole files with expectations.
    EXPECT_EQ(ReadFile(scratch / "o.exe").size(), planned);
    EXPECT_EQ(EntryOf(scratch / "o.exe", 0).kind, "C32D");
    EXPECT_EQ(EntryOf(scratch / "o.exe", 0).size, deltaSize);
    EXPECT_EQ(EntryOf(scratch / "o.exe", 1).kind, "C32E");
    EXPECT_EQ(EntryOf(scratch / "o.exe", 2).kind, "C32E");
    EXPECT_EQ(EntryOf(scratch / "o.exe", 3).kind, "C32E");
    // Applying the update to 1.00 must give 1.01's files exactly.
    ASSERT_EQ(UpdpackHere({"extract", "--previous", "1.00", "o.exe", "out"}).status, 0);
    for (const char* name : {"data/big.pak", "data/other.pak", "data/slow.pak", "data/x.pak"}) {
        EXPECT_TRUE(ReadFile(scratch / (std::string("out/") + name)) ==
                    ReadFile(scratch / (std::string("1.01/") + name)))
            << name;
    }
    EXPECT_EQ(ListTree(scratch / "tmp"), std::vector<std::string>{});
}

// --whole carries every file whole, each still stating the file it replaces; --any-release carries
// every file whole over whatever is there.
TEST_F(UpdpackDeltaTest, DiffWholeCarriesEveryFileWhole) {
    const struct {
        const char* option;
        const char* words;
        const char* tag;
        // Bytes in front of each whole file: the expectation header for --whole, none for
        // --any-release.
        size_t header;
    } cases[] = {
        {"--whole", "whole, replacing the previous file", "C32E", sizeof(ExpectationHeader)},
        {"--any-release", "whole, over whatever is there", "C32C", 0},
    };
    for (const auto& c : cases) {
        const Outcome plan =
            UpdpackHere({"diff", "--uncompressed", "--dry-run", c.option, "1.00", "1.01"});
        EXPECT_EQ(plan.out, "1.00 -> 1.01: 2 files to carry, an updater of " +
                                std::to_string(PackageDataStart(2) + 306000 + 7 + 2 * c.header) +
                                " bytes\n"
                                "  changed \"data\\big.pak\"           306000  " +
                                c.words +
                                "\n"
                                "  changed \"data\\x.pak\"                  7  " +
                                c.words + "\n");
        ASSERT_EQ(UpdpackHere({"diff", "--uncompressed", c.option, "--image", "image.exe",
                               "--output", "o.exe", "1.00", "1.01"})
                      .status,
                  0);
        const Entry entry = EntryOf(scratch / "o.exe", 0);
        EXPECT_EQ(entry.kind, c.tag);
        EXPECT_TRUE(entry.stored.substr(c.header) == NewArchive());
    }
}

// With PATH naming a folder that does not exist, the encoder cannot be found; build and diff both
// fail, and nothing but the capture files is written.
TEST_F(UpdpackDeltaTest, WithoutTheEncoderNothingIsWrittenAndTheMessageSaysWhy) {
    const std::vector<std::string> before = ListTree(scratch.Path());
    environment = "PATH=/nonexistent";
    // Named once, however many deltas there are to make.
    const Outcome build = UpdpackHere({"build", "--image", "image.exe", "--output", "o.exe",
                                       "--add-delta", "data\\big.pak", "old.pak", "new.pak",
                                       "--add-delta", "data\\b2.pak", "old.pak", "new.pak"});
    EXPECT_EQ(build.status, 1);
    // Two deltas, one message: build names the missing encoder once with no other advice, while
    // diff adds that --whole carries every file whole.
    EXPECT_EQ(build.err,
              "updpack: cannot run xdelta3 (Debian's package xdelta3): No such file or "
              "directory\n");
    const Outcome diff = UpdpackHere(
        {"diff", "--uncompressed", "--image", "image.exe", "--output", "o.exe", "1.00", "1.01"});
    EXPECT_EQ(diff.status, 1);
    EXPECT_EQ(diff.err,
              "updpack: cannot run xdelta3 (Debian's package xdelta3): No such file or "
              "directory; --whole carries every file whole\n");
    std::vector<std::string> after = before;
    after.insert(after.end(), {"stderr", "stdout"});
    std::sort(after.begin(), after.end());
    EXPECT_EQ(ListTree(scratch.Path()), after);
}

}  // namespace
