// updpack: the publisher's tool that builds, lists, verifies and extracts updater files.
// Exit status 0 on success, 1 on failure, 2 on a usage error.

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "build_updater.h"
#include "compression.h"
#include "extract_updater.h"
#include "list_updater.h"
#include "package_format.h"
#include "platform.h"
#include "release_update.h"
#include "sha256.h"
#include "shift_jis.h"
#include "signed_updater.h"
#include "updater_directory.h"
#include "verify_updater.h"

namespace {

// The three exit statuses the program returns: UsageError gives EXIT_USAGE, while Failure and
// Failures give EXIT_FAILED, so a command can return either helper's result directly.
const int EXIT_OK = 0;
const int EXIT_FAILED = 1;
const int EXIT_USAGE = 2;

// main prints this through HelpText, for 'updpack --help' or '-h' given as the command.
const char GENERAL_HELP[] =
    "usage: updpack COMMAND [ARGUMENTS]\n"
    "\n"
    "Builds and inspects updater files: the updater program with a package of files appended.\n"
    "\n"
    "commands:\n"
    "  build    write an updater file from the updater image and the files it carries\n"
    "  list     show the package header and directory of an updater file\n"
    "  verify   check an updater file as the updater will read it\n"
    "  extract  write the carried files into a folder\n"
    "  diff     build the updater from one release folder to the next, or show its plan\n"
    "\n"
    "'updpack COMMAND --help' describes one command; 'updpack --version' gives the version.\n"
    "Exit status: 0 success, 1 failure, 2 usage error.\n";

// The names in braces are not printed as written: HelpText puts in the format's limits, and a name
// missing from its table would show literally.
const char BUILD_HELP[] =
    "usage: updpack build --image IMAGE --output OUT --add NAME PATH [--add NAME PATH ...]\n"
    "                     [--add-delta NAME OLD NEW ...] [--previous DIR]\n"
    "                     [--compress [--smallest]]\n"
    "\n"
    "Writes OUT: the updater image IMAGE (a Windows executable of at most {PACKAGE_OFFSET} bytes), "
    "zeros up\n"
    "to offset {PACKAGE_OFFSET}, then a package carrying each PATH under NAME, in the order "
    "given.\n"
    "NAME is where the updater writes the file, relative to the game's folder, with folders\n"
    "separated by backslashes (quote it in the shell: 'data\\x.pak'; a slash is stored as a\n"
    "backslash); it is stored in Shift_JIS (code page {CODE_PAGE}), in at most {NAME_BYTES} bytes, "
    "and a name\n"
    "without a Shift_JIS form is refused; at most {FILES} files. Two names that Windows takes for\n"
    "one file (\"Save.dat\" and \"SAVE.DAT\", full-width \"Ａ\" and \"ａ\") are refused, and so\n"
    "is the uninstall list uninst.lst.\n"
    "OUT is written through a temporary file and replaced only when complete. IMAGE must not be\n"
    "signed: sign OUT after building it, so that the signature covers the package. A NAME that\n"
    "is a file here while PATH does not exist is refused as swapped; a NAME that is the path of\n"
    "another file is warned of. Every problem is named before the build fails. On success one\n"
    "line on stdout: 'OUT: N files, BYTES bytes, N CRC-32C checksums written'.\n"
    "--add-delta carries NEW under NAME as a delta from OLD, the file the players have under\n"
    "NAME: always, whatever its size. The updater then makes NEW from the installed file and\n"
    "refuses, with nothing replaced, when that file is not OLD. The delta is made by xdelta3\n"
    "(Debian's package xdelta3, on the PATH) and applied with the updater's own decoder before\n"
    "it is carried; the summary line then ends with '; N carried as deltas'.\n"
    "Without --previous, the updater writes each --add file over whatever the player has.\n"
    "--previous DIR, the folder of the release the players have, makes every --add file state\n"
    "what it replaces: the file DIR holds under NAME (its size and CRC-32C), or no file where\n"
    "DIR has none (names found without regard to case, as Windows finds them). The updater\n"
    "then refuses the whole update, with nothing changed, on a game whose file is neither (one\n"
    "that already is the file carried is left as it is). This needs a setup.exe of package\n"
    "format 3 or later; an older IMAGE is refused.\n"
    "--compress carries every file compressed (an updpack built with libzstd only): whole,\n"
    "stating what it replaces as above, or, for --add-delta and for a file that DIR holds, as\n"
    "a compressed delta from that file when that is smaller. Each is made by the updater's own\n"
    "decoder before it is carried; the summary line then ends with '; N carried compressed'.\n"
    "--smallest compresses at zstd's level 22 in place of 19. This needs a setup.exe of\n"
    "package format 4 or later.\n";

// HelpText prints this for 'updpack list --help'; List's own code only takes --json and exactly
// one FILE.
const char LIST_HELP[] =
    "usage: updpack list [--json] FILE\n"
    "\n"
    "Shows the package header and each directory entry of the updater file FILE: name, offset\n"
    "from the data start, size, the file range [start, end) of the data, its CRC-32C and its\n"
    "kind: whole over whatever is there, whole replacing a file of N bytes with its CRC-32C,\n"
    "whole where no file is, a delta with the size and CRC-32C of the file it applies to and of\n"
    "the file it makes, compressed whole or as a compressed delta with the same facts, or\n"
    "unknown (a header that cannot be read is named as such); then\n"
    "whether the file is signed, with the file range of its certificate table. Names are\n"
    "shown decoded from Shift_JIS, a byte that does not decode as \\xNN. With --json, the same\n"
    "as one JSON object; \"name_hex\" gives each name's exact bytes, \"kind\" is \"whole\",\n"
    "\"delta\", \"compressed\", \"compressed delta\" or \"unknown\"; \"applies_to\" (a delta's) "
    "and \"makes\" are {\"size\": N,\n"
    "\"crc32c\": \"...\"} or null; \"replaces\" is null for a file written over whatever is\n"
    "there, {\"file\": false} for one installed only where no file is, {\"file\": true,\n"
    "\"size\": N, \"crc32c\": \"...\"} for one installed only over that file (a delta's too),\n"
    "and {\"file\": null} where its header cannot say; \"header\" is null, or the state of a\n"
    "delta's or expectation header: \"sound\", \"short\", \"unread\", \"unknown\" or\n"
    "\"damaged\"; \"sha256\" gives the SHA-256 of the whole file, for a download page. A file\n"
    "whose data or certificate table lies past its end is refused: it was cut short.\n";

// HelpText prints this for 'updpack verify --help'; {PACKAGE_OFFSET} and {FILES} are put in from
// the package format's constants.
const char VERIFY_HELP[] =
    "usage: updpack verify [--require-signed] [--previous DIR] FILE\n"
    "\n"
    "Checks the updater file FILE as the updater will read it: a Windows executable that ends\n"
    "before offset {PACKAGE_OFFSET}, zeros after it, the package header, at most {FILES} entries, "
    "the directory\n"
    "and every entry's data inside the file, every name acceptable to the updater, no name\n"
    "twice, every checksum, every delta's header, and every expectation header (what a whole\n"
    "file states it replaces) with the file after it. With --previous DIR, the folder of the\n"
    "release the update was made from, every delta is applied to the file its name gives in\n"
    "DIR and must make the file it states, and every expectation must be met by DIR: the file\n"
    "it names there with its size and CRC-32C, or no file. A signed file must have been signed\n"
    "after it was built: its certificate table at the end, after the package and the zeros\n"
    "that align it, and a header checksum that is the file's; a certificate table past the end\n"
    "is named as a file cut short. With --require-signed, a file that is not signed is a\n"
    "problem too. The updater image alone, signed or not, is named as such. Every problem\n"
    "found is named; the exit status is 1 if there is any. The result says whether the file is\n"
    "signed, and how many deltas were applied and expectations met (or not, without\n"
    "--previous); a line 'sha256: HEX' follows it, the file's SHA-256 for a download page. The\n"
    "signature itself is checked by the signing tool (osslsigncode verify).\n";

// HelpText prints this for 'updpack extract --help'; Extract passes PREVIOUS on to ExtractUpdater
// as an empty string when it is not given.
const char EXTRACT_HELP[] =
    "usage: updpack extract [--previous PREVIOUS] FILE DIR\n"
    "\n"
    "Writes the files carried by the updater file FILE into DIR (created if missing), with the\n"
    "subfolders their names give, under the names decoded from Shift_JIS. Nothing is written if\n"
    "a name would leave DIR or some data does not match its checksum. A file carried as a delta\n"
    "is made from the file its name gives in PREVIOUS, the folder of the release the update was\n"
    "made from; without --previous, a file with deltas is refused, naming them, and nothing is\n"
    "written. A whole file that states what it replaces is written as carried, after its\n"
    "header, and needs no PREVIOUS.\n";

// HelpText prints this for 'updpack diff --help'; {FILES} and {NAME_BYTES} are put in as for
// BUILD_HELP.
const char DIFF_HELP[] =
    "usage: updpack diff [--whole | --any-release] [--uncompressed | --smallest]\n"
    "                    [--exclude PATTERN ...] --image IMAGE --output OUT PREVIOUS NEW\n"
    "       updpack diff --dry-run [--json] [--whole | --any-release] [--uncompressed |\n"
    "                    --smallest] [--exclude PATTERN ...] [--image IMAGE --output OUT]\n"
    "                    PREVIOUS NEW\n"
    "\n"
    "Builds OUT, the updater that brings the game from the release in the folder PREVIOUS to\n"
    "the release in the folder NEW: it carries every file of NEW that PREVIOUS lacks or whose\n"
    "bytes differ, named by its path under NEW with backslashes between folders, as 'build'\n"
    "would with --add for each. A changed file is carried as a delta from its previous\n"
    "version, as --add-delta would, when the delta is smaller than the file by at least 10%\n"
    "and 4096 bytes, and when the updater is estimated to apply it in at most 1.5 times the\n"
    "time it takes to install the file whole, or to add less time than downloading the bytes\n"
    "it saves would take at 100 MB/s; otherwise, and for new files, whole. --whole carries\n"
    "every file whole. A file carried whole states what it replaces: PREVIOUS's file, or no\n"
    "file for a new one; the updater refuses a game of another release with nothing changed\n"
    "(this needs a setup.exe of package format 3 or later). --any-release carries every file\n"
    "whole over whatever is there, for players of any release: no deltas, nothing stated.\n"
    "Where updpack is built with libzstd and libdivsufsort (the native build), each file goes\n"
    "in its smallest form instead: uncompressed, compressed whole, or, for a changed file, as a\n"
    "compressed delta from PREVIOUS's file (no xdelta3 needed); the plan says 'compressed to N\n"
    "bytes, ...' or 'compressed delta of N bytes' (this needs a setup.exe of package format 4\n"
    "or later). --uncompressed carries every file in the uncompressed forms described above;\n"
    "--smallest compresses at zstd's level 22 in place of 19, slower to build, not to install.\n"
    "Compressing reads each file whole into memory: about 8 bytes of memory for each byte of\n"
    "the largest changed file, for the delta's suffix array.\n"
    "The deltas are made by xdelta3 (Debian's package xdelta3, on the PATH) at its smallest\n"
    "level, which takes a while for large files (up to 4 seconds for each 16 MiB on 2\n"
    "processors), also for a dry run. With --dry-run, prints the plan (each file, new or\n"
    "changed, with its size, whole (replacing the previous file, where no file is, or over\n"
    "whatever is there) or as a delta of so many bytes, and how much more slowly a delta\n"
    "applies where that passes 1.5 times the whole file's time; 'not decided' where its delta\n"
    "could not be made, and the updater's size as at most that) and writes nothing; the\n"
    "exit status is the one the build would have. With --json the plan is one JSON object:\n"
    "every file of either release with its status (new, changed, unchanged, removed,\n"
    "left-out), sizes and kind (whole, delta, or null when not carried) with \"delta_size\",\n"
    "\"replaces\" (null over whatever is there or not carried, {\"file\": false} where no\n"
    "file is, {\"file\": true, \"size\": N} over PREVIOUS's file) and \"note\" (the plan's\n"
    "words on a slow delta or on a delta not made, or null), the warnings and the refusals.\n"
    "Refused, naming the files: no file new or changed; more than {FILES} files; a name without a\n"
    "Shift_JIS form, longer than {NAME_BYTES} bytes in Shift_JIS, or one the updater would refuse; "
    "a file\n"
    "in a folder that PREVIOUS lacks (the updater creates no folders) or where PREVIOUS has a\n"
    "folder. Names are compared as Windows compares them, without regard to case. Files of\n"
    "PREVIOUS that NEW lacks cannot be removed by an update: they are listed as warnings, and\n"
    "the update is built without them. The uninstall list uninst.lst of NEW is never carried:\n"
    "it is left out with a warning, and so is every file that is no part of the game:\n"
    "Thumbs.db, desktop.ini, .DS_Store, an editor's backup (a name ending in ~, .bak, .swp or\n"
    ".orig, or # at both ends) and an updater file, known by its content whatever its name.\n"
    "--exclude PATTERN (as often as needed) leaves out the files it matches in either release,\n"
    "without a word: * stands for any run of characters, ? for one, case and / or \\ aside; a\n"
    "PATTERN without a separator matches a file's last component ('*.psd'), one with a\n"
    "separator its whole name ('data\\draft\\*'). It warns of a release folder without uninst.lst\n"
    "at its top (a folder below the game's top one?), of a NEW whose every changed file is\n"
    "older than in PREVIOUS (the two swapped?), and of a changed file whose name differs from\n"
    "PREVIOUS's in case alone (the players' file keeps its name, and the uninstall list gains\n"
    "the new spelling). OUT inside PREVIOUS or NEW is refused: the next diff would carry it.\n"
    "Every problem is named before it fails; on success one line on stdout, as for 'build'.\n";

// Prints the problem and a hint to the command's own help, then returns EXIT_USAGE.
int UsageError(const std::string& problem, const char* command) {
    fprintf(stderr, "updpack: %s\n", problem.c_str());
    // With command null the hint reads "Try 'updpack --help'."; with "build" it reads "Try
    // 'updpack build --help'.". The temporary string lives until the end of the call, so its c_str
    // stays valid while fprintf reads it.
    fprintf(stderr, "Try 'updpack %s--help'.\n",
            command ? (std::string(command) + " ").c_str() : "");
    return EXIT_USAGE;
}

// One problem on stderr, with the same prefix as every other message, and EXIT_FAILED for the
// caller to return.
int Failure(const std::string& problem) {
    fprintf(stderr, "updpack: %s\n", problem.c_str());
    return EXIT_FAILED;
}

// The arguments after the command name that are not options, or a usage error.
bool Operands(const std::vector<std::string>& arguments, size_t expected,
              std::vector<std::string>* operands, std::string* problem) {
    // Any argument of two or more characters that starts with '-' is an option no caller took out
    // first, so it is refused; a lone "-" passes as an operand.
    for (const std::string& argument : arguments) {
        if (argument.size() > 1 && argument[0] == '-') {
            *problem = "unknown option '" + argument + "'";
            return false;
        }
        operands->push_back(argument);
    }
    // For example, two operands expected and one given yields "expected 2 file arguments, got 1";
    // with one expected the word stays singular.
    if (operands->size() != expected) {
        *problem = "expected " + std::to_string(expected) + " file argument" +
                   (expected == 1 ? "" : "s") + ", got " + std::to_string(operands->size());
        return false;
    }
    return true;
}

// Progress goes to stderr only when stderr is a terminal; otherwise BuildUpdater and
// ExtractUpdater get null in its place.
FILE* ProgressStream() {
    return IsTerminal(stderr) ? stderr : nullptr;
}

// Prints every problem, one per line, and returns EXIT_FAILED whatever the count, so a caller that
// may have none checks first, as List and Diff do.
int Failures(const std::vector<std::string>& problems) {
    for (const std::string& problem : problems) fprintf(stderr, "updpack: %s\n", problem.c_str());
    return EXIT_FAILED;
}

// Each warning gets its own line on stderr; warnings never change the exit status.
void Warn(const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings) {
        fprintf(stderr, "updpack: warning: %s\n", warning.c_str());
    }
}

// Builds, with every warning and problem named, and on success the one line that says what was
// written, on stdout after anything printed before it.
int BuildAndSummarize(const std::string& image, const std::vector<PackageInput>& inputs,
                      const std::string& output, const BuildFixes& fixes,
                      const std::vector<std::string>& problems = {}) {
    // The report starts with the caller's problems, and BuildUpdater adds its own, so all of them
    // are printed together below.
    BuildReport report;
    report.problems = problems;  // named with the build's own, which then writes nothing
    // Progress, when stderr is a terminal, goes to stderr while the build runs; stdout is kept for
    // the summary line alone.
    const bool built = BuildUpdater(image, inputs, output, ProgressStream(), &report, fixes);
    // Warnings are printed whether or not the build succeeded, and before the problems.
    Warn(report.warnings);
    if (!built) return Failures(report.problems);
    // The file count comes from inputs, the size and the checksum count from the report; three
    // inputs of which one is a delta print "out.exe: 3 files, 1048576 bytes, 3 CRC-32C checksums
    // written; 1 carried as delta".
    printf("%s: %u file%s, %llu bytes, %u CRC-32C checksum%s written", output.c_str(),
           static_cast<unsigned>(inputs.size()), inputs.size() == 1 ? "" : "s",
           static_cast<unsigned long long>(report.size), static_cast<unsigned>(report.checksums),
           report.checksums == 1 ? "" : "s");
    if (report.deltas != 0) {
        printf("; %u carried as delta%s", static_cast<unsigned>(report.deltas),
               report.deltas == 1 ? "" : "s");
    }
    // "compressed" needs no plural form, unlike "delta" above.
    if (report.compressed != 0) {
        printf("; %u carried compressed", static_cast<unsigned>(report.compressed));
    }
    // The newline comes only after the optional suffixes, so the summary stays one line.
    printf("\n");
    return EXIT_OK;
}

// Parses options in any order; every argument must be an option or one of its values, because
// build takes no bare operands.
int Build(std::vector<std::string> arguments) {
    std::string image, output, previous;
    std::vector<PackageInput> inputs;
    bool compress = false, smallest = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // The only two flags that take no value; each may be repeated harmlessly.
        if (option == "--compress" || option == "--smallest") {
            (option == "--compress" ? compress : smallest) = true;
            continue;
        }
        // How many values follow the option: NAME and PATH for --add, NAME, OLD and NEW for
        // --add-delta, and one for the rest. An unknown option's count is computed too, but the
        // next check refuses it first.
        const size_t values = option == "--add" ? 2 : option == "--add-delta" ? 3 : 1;
        if (option != "--image" && option != "--output" && option != "--add" &&
            option != "--add-delta" && option != "--previous") {
            return UsageError("unknown argument '" + option + "'", "build");
        }
        // Too few values left: for ["--add", "a"], i is 0 and values is 2, and 0 + 2 >= 2 refuses
        // it; ["--add", "a", "b"] passes, because 2 < 3.
        if (i + values >= arguments.size()) {
            return UsageError(option + " needs " +
                                  (values == 3              ? "NAME, OLD and NEW"
                                   : values == 2            ? "NAME and PATH"
                                   : option == "--previous" ? "a folder"
                                                            : "a file"),
                              "build");
        }
        if (option == "--add") {
            // Files are carried in the order their options appear, as BUILD_HELP promises.
            inputs.push_back({arguments[i + 1], arguments[i + 2]});
        } else if (option == "--add-delta") {
            // NEW, the file carried, takes the place --add gives PATH, and OLD follows it, so the
            // argument order NAME OLD NEW is not the input's order.
            inputs.push_back({arguments[i + 1], arguments[i + 3], arguments[i + 2]});
        } else {
            // Binds the single-valued option to its variable, so that the twice-given check and
            // the assignment serve all three.
            std::string& target = option == "--image"    ? image
                                  : option == "--output" ? output
                                                         : previous;
            // A second --image, --output or --previous is refused rather than silently taking the
            // later value.
            if (!target.empty()) return UsageError(option + " given twice", "build");
            target = arguments[i + 1];
        }
        // Skips the values just used; the loop's ++i then steps past the last of them.
        i += values;
    }
    // The required options are checked only after the whole loop, so a missing one is named even
    // when it would have come last.
    if (image.empty()) return UsageError("--image IMAGE is missing", "build");
    if (output.empty()) return UsageError("--output OUT is missing", "build");
    if (inputs.empty()) return UsageError("no file to carry: give --add NAME PATH", "build");
    std::vector<std::string> problems;
    // What ExpectPreviousRelease finds against DIR is not fatal here: it is handed to the build
    // and named with the build's own problems.
    if (!previous.empty()) ExpectPreviousRelease(previous, &inputs, &problems);
    // --smallest alone is refused; the checks above and the work on DIR have already run by this
    // point.
    if (smallest && !compress) return UsageError("--smallest goes with --compress", "build");
    // Every input gets the same flag and level; the level is set even when nothing is compressed.
    for (PackageInput& input : inputs) {
        input.compress = compress;
        input.compressionLevel = smallest ? COMPRESSION_LEVEL_SMALLEST : COMPRESSION_LEVEL;
    }
    // A default BuildFixes, unlike Diff, which fills in the diff options to suggest.
    return BuildAndSummarize(image, inputs, output, BuildFixes(), problems);
}

// The SHA-256 of the whole file at path, which a download page gives beside it; false, with the
// problem in place of the digest, when it cannot be read.
bool FileSha256(const std::string& path, std::string* hex) {
    // The file is closed by FileCloser on every return.
    std::unique_ptr<FILE, FileCloser> file(OpenFile(path, "rb"));
    uint64_t size = 0;
    // Any of the three steps failing ends in the same message, built from errno at that point.
    if (file && GetFileSize64(file.get(), &size) && Sha256OfFile(file.get(), size, hex)) {
        return true;
    }
    *hex = path + ": cannot read: " + strerror(errno);
    return false;
}

// The updater file at path with its directory, or the exit status of the failure, named.
int ReadDirectory(const std::string& path, UpdaterDirectory* directory) {
    // Returns EXIT_OK, which is zero, on success, so callers write 'if (const int status =
    // ReadDirectory(...)) return status;'.
    std::unique_ptr<FILE, FileCloser> file(OpenFile(path, "rb"));
    if (!file) return Failure(CannotOpen(path));
    std::string error;
    // ReadUpdaterDirectory's message already names the path, so it is printed unchanged.
    if (!ReadUpdaterDirectory(file.get(), path, directory, &error)) return Failure(error);
    return EXIT_OK;
}

// --json may come anywhere; everything else must be exactly one FILE.
int List(std::vector<std::string> arguments) {
    std::vector<std::string> rest;
    bool json = false;
    for (const std::string& argument : arguments) {
        if (argument == "--json") {
            json = true;
        } else {
            rest.push_back(argument);
        }
    }
    std::vector<std::string> operands;
    std::string problem;
    if (!Operands(rest, 1, &operands, &problem)) return UsageError(problem, "list");

    const std::string& path = operands[0];
    UpdaterDirectory directory;
    if (const int status = ReadDirectory(path, &directory)) return status;
    // A file whose data or certificate table runs past its end is refused before anything is
    // printed, as LIST_HELP states.
    const std::vector<std::string> cutShort = FindCutShort(path, directory);
    if (!cutShort.empty()) return Failures(cutShort);
    std::string sha256;
    // The digest is computed only for JSON; the text listing does not show it, and this second
    // reading of the file can fail on its own.
    if (json && !FileSha256(path, &sha256)) return Failure(sha256);
    // Both formatters work from the directory that was read once, above.
    const std::string text =
        json ? FormatListingJson(path, directory, sha256) : FormatListing(path, directory);
    fputs(text.c_str(), stdout);
    return EXIT_OK;
}

// Takes --previous DIR out of arguments; false, with the problem, when it has no value or comes
// twice.
bool TakePrevious(std::vector<std::string>* arguments, std::string* previous,
                  std::string* problem) {
    // Removes each "--previous DIR" pair so that Operands later sees neither word as a file
    // argument.
    for (size_t i = 0; i < arguments->size(); ++i) {
        if ((*arguments)[i] != "--previous") continue;
        // A missing value is reported as such only when no earlier --previous was taken; a second
        // --previous is reported as given twice even when its value is missing too.
        if (i + 1 >= arguments->size() || !previous->empty()) {
            *problem = previous->empty() ? "--previous needs a folder" : "--previous given twice";
            return false;
        }
        *previous = (*arguments)[i + 1];
        arguments->erase(arguments->begin() + i, arguments->begin() + i + 2);
        // The erase moved the next argument into position i, so i steps back before the loop's
        // ++i.
        --i;
    }
    return true;
}

// Opens and reads the file afresh on each call (Verify calls it up to three times). A file that
// cannot be opened or read counts 0, the same as one with no entries of the kind.
size_t CountEntries(const std::string& path, EntryKind kind) {
    UpdaterDirectory directory;
    std::unique_ptr<FILE, FileCloser> file(OpenFile(path, "rb"));
    std::string error;
    size_t count = 0;
    if (!file || !ReadUpdaterDirectory(file.get(), path, &directory, &error)) return 0;
    for (const PackageEntry& entry : directory.entries) {
        // KindOfEntry decides each entry's kind; an entry is counted under one kind only.
        count += KindOfEntry(entry) == kind ? 1 : 0;
    }
    return count;
}

// Verification itself is VerifyUpdater's; this function handles the options, the exit status and
// the result line.
int Verify(std::vector<std::string> arguments) {
    std::vector<std::string> operands;
    std::string problem, previous;
    // Only the first --require-signed is removed; a second one reaches Operands and is refused as
    // an unknown option.
    const auto requireSigned = std::find(arguments.begin(), arguments.end(), "--require-signed");
    const bool mustBeSigned = requireSigned != arguments.end();
    if (mustBeSigned) arguments.erase(requireSigned);
    // TakePrevious runs first, so DIR is not counted as the file argument.
    if (!TakePrevious(&arguments, &previous, &problem) ||
        !Operands(arguments, 1, &operands, &problem)) {
        return UsageError(problem, "verify");
    }
    const std::string& path = operands[0];
    // What cannot be opened is no updater file at all, signed or not.
    if (!std::unique_ptr<FILE, FileCloser>(OpenFile(path, "rb"))) return Failure(CannotOpen(path));
    PeSigningFields signing;
    // signing is filled in even when there are problems, because the failure line below states the
    // signature state too.
    const std::vector<std::string> problems = VerifyUpdater(path, &signing, previous, mustBeSigned);
    if (!problems.empty()) {
        Failures(problems);
        // After the problems themselves, a closing line such as "updpack: up.exe: 2 problems
        // found, " followed by SignatureState's words.
        fprintf(stderr, "updpack: %s: %u problem%s found, %s\n", path.c_str(),
                static_cast<unsigned>(problems.size()), problems.size() == 1 ? "" : "s",
                SignatureState(signing));
        return EXIT_FAILED;
    }
    // For the download page, which gives it beside the file.
    std::string sha256;
    if (!FileSha256(path, &sha256)) return Failure(sha256);
    // The line is left open: each count below adds a part starting with "; ", and the final printf
    // ends it.
    printf("%s: OK, %s", path.c_str(), SignatureState(signing));
    // Whether the deltas and the expectations were proven against a release, or only their
    // structure.
    if (const size_t deltas = CountEntries(path, ENTRY_DELTA)) {
        const char* plural = deltas == 1 ? "" : "s";
        if (previous.empty()) {
            printf("; %u delta%s not applied (give --previous DIR)", static_cast<unsigned>(deltas),
                   plural);
        } else {
            printf("; %u delta%s applied to %s", static_cast<unsigned>(deltas), plural,
                   previous.c_str());
        }
    }
    // Entries of the kind ENTRY_WHOLE_EXPECTING are counted and reported in the same way as the
    // deltas.
    if (const size_t expecting = CountEntries(path, ENTRY_WHOLE_EXPECTING)) {
        const char* plural = expecting == 1 ? "" : "s";
        if (previous.empty()) {
            printf("; %u expectation%s not compared (give --previous DIR)",
                   static_cast<unsigned>(expecting), plural);
        } else {
            printf("; %u expectation%s met by %s", static_cast<unsigned>(expecting), plural,
                   previous.c_str());
        }
    }
    // "entr" is completed as "y" for one and "ies" otherwise, so 1 gives "entry" and 3 give
    // "entries".
    if (const size_t compressed = CountEntries(path, ENTRY_COMPRESSED)) {
        printf("; %u compressed entr%s decoded%s", static_cast<unsigned>(compressed),
               compressed == 1 ? "y" : "ies",
               previous.empty() ? " (deltas among them only with --previous DIR)" : "");
    }
    // Ends the OK line, then gives the digest on a line of its own for the download page.
    printf("\nsha256: %s\n", sha256.c_str());
    return EXIT_OK;
}

int Extract(std::vector<std::string> arguments) {
    std::vector<std::string> operands;
    std::string problem, previous;
    if (!TakePrevious(&arguments, &previous, &problem) ||
        !Operands(arguments, 2, &operands, &problem)) {
        return UsageError(problem, "extract");
    }
    std::string error;
    // previous is empty when --previous was not given; ExtractUpdater handles the refusal of
    // deltas and writes nothing on failure, per EXTRACT_HELP.
    if (!ExtractUpdater(operands[0], operands[1], ProgressStream(), &error, previous)) {
        return Failure(error);
    }
    return EXIT_OK;
}

// Unlike Build, options here may be mixed freely with the two folder operands, which end up in
// rest.
int Diff(std::vector<std::string> arguments) {
    std::string image, output;
    bool dryRun = false;
    bool json = false;
    ReleaseUpdateOptions options;
    std::vector<std::string> rest;
    // Flags only set their fields here; the checks on how options combine come after the loop.
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--dry-run") {
            dryRun = true;
        } else if (option == "--json") {
            json = true;
        } else if (option == "--whole") {
            options.whole = true;
        } else if (option == "--uncompressed") {
            options.uncompressed = true;
        } else if (option == "--smallest") {
            options.smallest = true;
        } else if (option == "--any-release") {
            options.anyRelease = true;
        } else if (option == "--exclude") {
            // The pattern is taken with ++i, so a pattern that starts with '-' is still taken as a
            // pattern, not as an option.
            if (i + 1 >= arguments.size()) return UsageError("--exclude needs a pattern", "diff");
            options.exclude.push_back(arguments[++i]);
        } else if (option == "--image" || option == "--output") {
            if (i + 1 >= arguments.size()) return UsageError(option + " needs a file", "diff");
            std::string& target = option == "--image" ? image : output;
            if (!target.empty()) return UsageError(option + " given twice", "diff");
            // ++i consumes the value, so a file named like an option is still taken as the file.
            target = arguments[++i];
        } else {
            rest.push_back(option);
        }
    }
    std::vector<std::string> folders;
    std::string problem;
    // folders[0] is PREVIOUS and folders[1] is NEW, in that order.
    if (!Operands(rest, 2, &folders, &problem)) return UsageError(problem, "diff");
    // A dry run needs neither --image nor --output; a build needs both.
    if (json && !dryRun) return UsageError("--json goes with --dry-run", "diff");
    if (!dryRun && image.empty()) return UsageError("--image IMAGE is missing", "diff");
    if (!dryRun && output.empty()) return UsageError("--output OUT is missing", "diff");

    ReleaseUpdate update;
    std::string error;
    // Beside the output, where the build puts its temporary file too.
    if (!output.empty()) options.deltaPathPrefix = output + ".updpack-";
    // Planning makes the deltas, so it is slow even for a dry run, and an error here ends the
    // command before anything is printed.
    if (!PlanReleaseUpdate(folders[0], folders[1], options, &update, &error)) {
        return Failure(error);
    }
    // Only when an output is named; its findings go into update, so a dry run with --output is
    // refused as the build would be.
    if (!output.empty()) CheckUpdaterOutput(output, folders[0], folders[1], &update);
    if (dryRun) {
        const std::string plan = json ? FormatReleasePlanJson(folders[0], folders[1], update)
                                      : FormatReleasePlan(folders[0], folders[1], update);
        fputs(plan.c_str(), stdout);
        fflush(stdout);  // the plan first, also when both streams go to one file
    }
    // Warnings come after the plan and before the problems.
    Warn(update.warnings);
    // Problems fail a dry run too, so its exit status is the one the build would have.
    if (!update.problems.empty()) return Failures(update.problems);
    if (dryRun) return EXIT_OK;
    // Names the diff option to suggest for each kind of entry the image cannot take: --any-release
    // carries no deltas and states no expectations, and --uncompressed compresses nothing.
    BuildFixes fixes;
    fixes.forDeltas = "give --any-release";
    fixes.forExpectations = "give --any-release";
    fixes.forCompressed = "give --uncompressed";
    // The inputs come from the plan alone; problems found during planning have already ended the
    // command above.
    return BuildAndSummarize(image, ReleaseUpdateInputs(update), output, fixes);
}

// --help or -h anywhere among a command's arguments prints that command's help instead of running
// it, even after other options.
bool AsksForHelp(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") return true;
    }
    return false;
}

// A help text with the format's limits put in for their names in braces, so that the help says
// what the code does.
std::string HelpText(const char* text) {
    // Each placeholder name is paired with its value. {NAME_BYTES} is one less than the name
    // field's size, so the help gives the longest name the field takes.
    const std::pair<const char*, uint32_t> limits[] = {
        {"{PACKAGE_OFFSET}", PACKAGE_OFFSET},
        {"{FILES}", MAX_PACKAGE_FILES},
        {"{NAME_BYTES}", PACKAGE_NAME_FIELD_SIZE - 1},
        {"{CODE_PAGE}", SHIFT_JIS_CODE_PAGE}};
    std::string help = text;
    for (const auto& limit : limits) {
        // Every occurrence is replaced, with the search starting over each time; the digits put in
        // cannot form another name in braces.
        for (size_t at; (at = help.find(limit.first)) != std::string::npos;) {
            help.replace(at, strlen(limit.first), std::to_string(limit.second));
        }
    }
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    // Called before anything is printed, so that every message afterwards goes to the console as
    // UTF-8.
    ShowUtf8OnConsole();
    std::vector<std::string> arguments = ProgramArguments(argc, argv);
    // The command is the first argument; everything after it goes to the command's function.
    if (arguments.empty()) return UsageError("no command given", nullptr);
    const std::string command = arguments.front();
    arguments.erase(arguments.begin());
    // General help is given only when --help or -h stands in place of a command.
    if (command == "--help" || command == "-h") {
        fputs(HelpText(GENERAL_HELP).c_str(), stdout);
        return EXIT_OK;
    }
    if (command == "--version") {
        printf("updpack %s\n", UPDPACK_VERSION);
        return EXIT_OK;
    }

    // One row for each command: the name to match, its help text, and the function that runs it
    // with the remaining arguments.
    struct Command {
        const char* name;
        const char* help;
        int (*run)(std::vector<std::string>);
    };
    const Command commands[] = {{"build", BUILD_HELP, Build},
                                {"list", LIST_HELP, List},
                                {"verify", VERIFY_HELP, Verify},
                                {"extract", EXTRACT_HELP, Extract},
                                {"diff", DIFF_HELP, Diff}};
    // Names are matched exactly and case-sensitively; the first match either prints help or runs.
    for (const Command& known : commands) {
        if (command != known.name) continue;
        if (AsksForHelp(arguments)) {
            fputs(HelpText(known.help).c_str(), stdout);
            return EXIT_OK;
        }
        return known.run(arguments);
    }
    return UsageError("unknown command '" + command + "'", nullptr);
}
