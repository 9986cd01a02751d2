// Measures compressed deltas on a pair of real files, for choosing their layout and tuning the
// differ; not shipped. For OLD and NEW it prints, in bytes and seconds:
//   the delta as three frames (control, diff, extra) at each level, window 8 MiB;
//   the same records interleaved (a record's control, its diff bytes, its extra bytes) in one
//   frame; NEW compressed whole, at the updater's window and at larger ones for comparison; other
//   encoders' outputs (bsdiff, zstd --patch-from, xdelta3 with lzma, xz, 7zz), run as commands,
//   unless --no-tools;
// and a last line "TSV" with the same figures tab-separated, for adding up a release's files.
// Every delta is applied again and compared with NEW before its sizes are printed.
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

#include <chrono>
#include <string>
#include <vector>

#include "approximate_delta.h"
#include "zstd_frame.h"

// Handed to posix_spawnp so the other encoders run with this process's environment.
extern char** environ;

namespace {

typedef std::vector<uint8_t> Bytes;
typedef std::chrono::steady_clock Clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads 64 KiB at a time until fread returns 0, which both end of file and a read error cause;
// ferror tells them apart. No size limit applies here.
bool ReadWhole(const std::string& path, Bytes* bytes) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    bytes->clear();
    uint8_t buffer[1 << 16];
    size_t count = 0;
    while ((count = fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes->insert(bytes->end(), buffer, buffer + count);
    }
    const bool ok = ferror(file) == 0;
    fclose(file);
    return ok;
}

uint64_t FileSize(const std::string& path) {
    struct stat status;
    // A file that cannot be stated counts as 0 bytes.
    return stat(path.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

// Reads a varint of the control stream; false past its end or beyond 5 bytes.
bool ReadVarint(const Bytes& bytes, size_t* at, uint32_t* value) {
    *value = 0;
    // Each byte gives its low 7 bits, the first byte lowest, and a clear top bit ends the value:
    // bytes 0x96 0x01 give 0x16 + (1 << 7) = 150.
    for (int shift = 0; shift < 35; shift += 7) {
        if (*at >= bytes.size()) return false;
        const uint8_t byte = bytes[(*at)++];
        *value |= static_cast<uint32_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) return true;
    }
    return false;
}

// As Applies reads it, a record makes addLength bytes from old plus diff, then takes copyLength
// bytes from extra, then moves the old position by the signed seek.
struct Record {
    uint32_t addLength;
    uint32_t copyLength;
    int32_t seek;
};

// Three varints per record; a stream ending inside a record fails, though the records before it
// stay in records.
bool ReadRecords(const Bytes& control, std::vector<Record>* records) {
    size_t at = 0;
    while (at < control.size()) {
        Record record;
        uint32_t seek = 0;
        if (!ReadVarint(control, &at, &record.addLength) ||
            !ReadVarint(control, &at, &record.copyLength) || !ReadVarint(control, &at, &seek)) {
            return false;
        }
        record.seek = UnzigzagSeek(seek);
        records->push_back(record);
    }
    return true;
}

// Applies the streams to OLD and compares with NEW, within every bound the updater checks.
bool Applies(const Bytes& old, const Bytes& fresh, const ApproximateDeltaStreams& streams) {
    std::vector<Record> records;
    if (!ReadRecords(streams.control, &records)) return false;
    // Cursors into old, diff, extra and fresh; each is bounds-checked before a read, and being
    // uint64_t, adding a uint32_t length to one cannot wrap.
    uint64_t from = 0;
    uint64_t diffAt = 0;
    uint64_t extraAt = 0;
    uint64_t out = 0;
    for (const Record& record : records) {
        if (from + record.addLength > old.size() ||
            diffAt + record.addLength > streams.diff.size() ||
            out + record.addLength > fresh.size()) {
            return false;
        }
        for (uint32_t i = 0; i < record.addLength; ++i) {
            // Bytes add modulo 256: old 0xF0 with diff 0x20 makes 0x10.
            if (static_cast<uint8_t>(old[from + i] + streams.diff[diffAt + i]) != fresh[out + i]) {
                return false;
            }
        }
        from += record.addLength;
        diffAt += record.addLength;
        out += record.addLength;
        if (extraAt + record.copyLength > streams.extra.size() ||
            out + record.copyLength > fresh.size() ||
            memcmp(&streams.extra[extraAt], &fresh[out], record.copyLength) != 0) {
            return false;
        }
        extraAt += record.copyLength;
        out += record.copyLength;
        const int64_t next = static_cast<int64_t>(from) + record.seek;
        // The seek may go backwards but must land within old; landing exactly at its end is
        // allowed.
        if (next < 0 || next > static_cast<int64_t>(old.size())) return false;
        from = static_cast<uint64_t>(next);
    }
    // Leftover diff or extra bytes fail the check even when every output byte matched.
    return out == fresh.size() && diffAt == streams.diff.size() && extraAt == streams.extra.size();
}

// Rewrites the records as one stream, each record's three varints followed at once by its diff
// bytes and then its extra bytes. It is called only after Applies has accepted the streams, so
// each record's lengths lie within diff and extra.
Bytes Interleaved(const ApproximateDeltaStreams& streams) {
    std::vector<Record> records;
    ReadRecords(streams.control, &records);
    Bytes bytes;
    bytes.reserve(streams.control.size() + streams.diff.size() + streams.extra.size());
    size_t diffAt = 0;
    size_t extraAt = 0;
    for (const Record& record : records) {
        AppendVarint(&bytes, record.addLength);
        AppendVarint(&bytes, record.copyLength);
        AppendVarint(&bytes, ZigzagSeek(record.seek));
        bytes.insert(bytes.end(), streams.diff.begin() + diffAt,
                     streams.diff.begin() + diffAt + record.addLength);
        diffAt += record.addLength;
        bytes.insert(bytes.end(), streams.extra.begin() + extraAt,
                     streams.extra.begin() + extraAt + record.copyLength);
        extraAt += record.copyLength;
    }
    return bytes;
}

// Ends the program with status 1 after the message, so a caller never continues past a failure.
void Fail(const std::string& message) {
    fprintf(stderr, "compression_measure: %s\n", message.c_str());
    exit(1);
}

// Adds its time to *seconds, so the three streams' calls sum into one figure; only the frame's
// size is kept.
size_t Compressed(const Bytes& bytes, int level, bool longDistance, double* seconds) {
    const Clock::time_point start = Clock::now();
    ZstdFrameSettings settings;
    settings.level = level;
    settings.longDistanceMatching = longDistance;
    Bytes frame;
    std::string error;
    if (!CompressZstdFrame(bytes.data(), bytes.size(), settings, &frame, &error)) Fail(error);
    *seconds += SecondsSince(start);
    return frame.size();
}

// NEW whole at windows the updater refuses, for comparison only: the library called directly.
size_t CompressedWide(const Bytes& bytes, int level, int windowLog, double* seconds) {
    const Clock::time_point start = Clock::now();
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, windowLog);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 0);
    ZSTD_CCtx_setParameter(context, ZSTD_c_dictIDFlag, 0);
    // Output sized by ZSTD_compressBound, so a single ZSTD_compress2 call always has room.
    Bytes frame(ZSTD_compressBound(bytes.size()));
    const size_t size =
        ZSTD_compress2(context, frame.data(), frame.size(), bytes.data(), bytes.size());
    ZSTD_freeCCtx(context);
    if (ZSTD_isError(size)) Fail(ZSTD_getErrorName(size));
    *seconds = SecondsSince(start);
    return size;
}

// Runs a command, its output to outputPath when given; the time it took, or -1 on failure.
double Run(std::vector<std::string> words, const std::string& outputPath = "") {
    // argv points into words, a copy owned by this call, so the pointers stay valid through the
    // spawn.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdout goes to outputPath, created or truncated, or is thrown away; stderr is always thrown
    // away, so a failing tool shows only as -1 and the line naming it.
    posix_spawn_file_actions_addopen(&actions, 1,
                                     outputPath.empty() ? "/dev/null" : outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const Clock::time_point start = Clock::now();
    pid_t child = 0;
    const int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    // Only a normal exit with status 0 succeeds; a signal or any other status gives -1. The time
    // covers both starting and waiting.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return SecondsSince(start);
}

struct Figure {
    std::string name;
    uint64_t bytes;
    double seconds;
};

const char USAGE[] =
    "usage: compression_measure [options] OLD NEW\n"
    "  --margin N --share N --min-match N --skip N   the differ's tuning\n"
    "  --levels L,L     levels of the three-frame delta (default 19,22)\n"
    "  --quick          the three-frame delta at the first level only\n"
    "  --no-tools       no other encoders\n"
    "  --scratch DIR    where other encoders write (default TMPDIR)\n";

}  // namespace

int main(int argc, char** argv) {
    ApproximateDeltaTuning tuning;
    // levels[0] also drives the long-distance and interleaved figures, and --quick measures only
    // it.
    std::vector<int> levels = {19, 22};
    bool quick = false;
    bool tools = true;
    const char* scratchRoot = getenv("TMPDIR");
    std::string scratch = scratchRoot != nullptr ? scratchRoot : P_tmpdir;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // An option that needs a value but comes last has hasValue false, falls through to the
        // dash check and prints usage.
        const bool hasValue = i + 1 < argc;
        if (word == "--margin" && hasValue) {
            // atoi gives 0 for text that is no number, and the cast turns a negative value into a
            // large unsigned one.
            tuning.margin = static_cast<uint32_t>(atoi(argv[++i]));
        } else if (word == "--share" && hasValue) {
            tuning.agreeShare = static_cast<uint32_t>(atoi(argv[++i]));
        } else if (word == "--min-match" && hasValue) {
            tuning.minMatch = static_cast<uint32_t>(atoi(argv[++i]));
        } else if (word == "--skip" && hasValue) {
            tuning.skipLength = static_cast<uint32_t>(atoi(argv[++i]));
        } else if (word == "--levels" && hasValue) {
            levels.clear();
            // "19,22" yields 19 then 22: strtol stops at the comma and the cursor steps past it.
            // If strtol reads no digits, end equals the cursor, so the text is refused instead of
            // looping forever.
            for (const char* at = argv[++i]; *at != '\0';) {
                char* end = nullptr;
                levels.push_back(static_cast<int>(strtol(at, &end, 10)));
                at = *end == ',' ? end + 1 : end;
                if (end == at && *at != '\0') Fail("bad --levels");
            }
        } else if (word == "--quick") {
            quick = true;
        } else if (word == "--no-tools") {
            tools = false;
        } else if (word == "--scratch" && hasValue) {
            scratch = argv[++i];
        } else if (word.size() > 1 && word[0] == '-') {
            fputs(USAGE, stderr);
            return 2;
        } else {
            paths.push_back(word);
        }
    }
    // An empty --levels value leaves no levels, which is refused here as well.
    if (paths.size() != 2 || levels.empty()) {
        fputs(USAGE, stderr);
        return 2;
    }
    const std::string& oldPath = paths[0];
    const std::string& newPath = paths[1];
    Bytes old;
    Bytes fresh;
    if (!ReadWhole(oldPath, &old)) Fail(oldPath + ": " + strerror(errno));
    if (!ReadWhole(newPath, &fresh)) Fail(newPath + ": " + strerror(errno));

    ApproximateDeltaStreams streams;
    ApproximateDeltaTimes times;
    if (!MakeApproximateDelta(old.data(), old.size(), fresh.data(), fresh.size(), &streams, tuning,
                              &times)) {
        Fail("the differ failed");
    }
    // Checked against NEW before any size is printed, so a differ that makes a wrong delta stops
    // the run instead of producing figures.
    if (!Applies(old, fresh, streams)) Fail("the delta does not make NEW");
    printf("%s -> %s: %zu -> %zu bytes\n", oldPath.c_str(), newPath.c_str(), old.size(),
           fresh.size());
    uint64_t zeros = 0;
    // A zero diff byte is one where old and new agree; an empty diff prints 0.0 instead of
    // dividing by zero.
    for (uint8_t byte : streams.diff) zeros += byte == 0;
    printf(
        "  differ (margin %u, share %u/256, min match %u, skip %u): %llu records, control %zu, "
        "diff %zu (%.1f%% zero), extra %zu; suffix sort %.2f s, scan %.2f s\n",
        tuning.margin, tuning.agreeShare, tuning.minMatch, tuning.skipLength,
        static_cast<unsigned long long>(streams.records), streams.control.size(),
        streams.diff.size(),
        streams.diff.empty() ? 0.0 : 100.0 * static_cast<double>(zeros) / streams.diff.size(),
        streams.extra.size(), times.suffixSortSeconds, times.scanSeconds);

    std::vector<Figure> figures;
    // With --quick only levels[0]; otherwise every level in order, its three frames timed
    // together.
    for (size_t i = 0; i < (quick ? 1 : levels.size()); ++i) {
        const int level = levels[i];
        double seconds = 0;
        const size_t control = Compressed(streams.control, level, false, &seconds);
        const size_t diff = Compressed(streams.diff, level, false, &seconds);
        const size_t extra = Compressed(streams.extra, level, false, &seconds);
        const std::string name = "three-" + std::to_string(level);
        printf("  %-22s %10zu  (control %zu, diff %zu, extra %zu)  %.2f s\n", name.c_str(),
               control + diff + extra, control, diff, extra, seconds);
        figures.push_back({name, control + diff + extra, seconds});
    }
    if (!quick) {
        double seconds = 0;
        size_t total = Compressed(streams.control, levels[0], true, &seconds);
        total += Compressed(streams.diff, levels[0], true, &seconds);
        total += Compressed(streams.extra, levels[0], true, &seconds);
        figures.push_back({"three-" + std::to_string(levels[0]) + "-long", total, seconds});

        seconds = 0;
        const size_t one = Compressed(Interleaved(streams), levels[0], false, &seconds);
        figures.push_back({"interleaved-" + std::to_string(levels[0]), one, seconds});

        seconds = 0;
        // seconds is reset first so this figure has only its own time; the wider windows below
        // each set it afresh.
        figures.push_back({"whole-19-w23", Compressed(fresh, 19, false, &seconds), seconds});
        for (int windowLog : {24, 25, 27}) {
            const size_t size = CompressedWide(fresh, 19, windowLog, &seconds);
            figures.push_back({"whole-19-w" + std::to_string(windowLog), size, seconds});
        }
    }
    if (tools) {
        // The process id in the names keeps runs sharing a scratch directory from using each
        // other's files.
        const std::string base = scratch + "/compression_measure." + std::to_string(getpid());
        struct Tool {
            const char* name;
            std::vector<std::string> words;
            bool toStdout;
        };
        const std::string out = base + ".out";
        const Tool tools[] = {
            {"bsdiff", {"bsdiff", oldPath, newPath, out}, false},
            {"zstd-patch-from",
             {"zstd", "-q", "-f", "-19", "--long=31", "--patch-from=" + oldPath, newPath, "-o",
              out},
             false},
            {"xdelta3-lzma",
             {"xdelta3", "-f", "-9", "-S", "lzma", "-e", "-s", oldPath, newPath, out},
             false},
            {"xz-9e", {"xz", "-9e", "-c", newPath}, true},
            {"7zz-mx9", {"7zz", "a", "-mx=9", out + ".7z", newPath}, false},
        };
        for (const Tool& tool : tools) {
            // The archive command writes out + ".7z", as its arguments say, so that file is
            // measured and removed; the rest write to out directly or through stdout redirected by
            // Run.
            const std::string written = std::string(tool.name) == "7zz-mx9" ? out + ".7z" : out;
            // Removed first so FileSize cannot report a file left by an earlier tool or run.
            unlink(written.c_str());
            const double seconds = Run(tool.words, tool.toStdout ? out : "");
            if (seconds < 0) {
                fprintf(stderr, "compression_measure: %s failed\n", tool.name);
                continue;
            }
            // A tool that exits with 0 but writes nothing is measured as 0 bytes.
            figures.push_back({tool.name, FileSize(written), seconds});
            unlink(written.c_str());
        }
    }
    for (const Figure& figure : figures) {
        printf("  %-22s %10llu  %.2f s\n", figure.name.c_str(),
               static_cast<unsigned long long>(figure.bytes), figure.seconds);
    }
    // NEW's path, both sizes and the differ's two times, then the name, bytes and seconds of each
    // figure in printed order, all on one tab-separated line.
    printf("TSV\t%s\t%zu\t%zu\tsort\t%.2f\tscan\t%.2f", newPath.c_str(), old.size(), fresh.size(),
           times.suffixSortSeconds, times.scanSeconds);
    for (const Figure& figure : figures) {
        printf("\t%s\t%llu\t%.2f", figure.name.c_str(),
               static_cast<unsigned long long>(figure.bytes), figure.seconds);
    }
    printf("\n");
    return 0;
}
