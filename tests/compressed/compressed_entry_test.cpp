// Compressed entries decoded from frames of the real encoder (libzstd, through its public header):
// whole files, deltas written record by record, records that break a rule each, damaged frames,
// failing callbacks, and how much of the installed file the records make the decoder read.
#include "compressed_entry.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zstd.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

const char* ResultName(CompressedResult result) {
    static const char* const names[] = {"OK",
                                        "DAMAGED",
                                        "OVER_LIMIT",
                                        "PACKAGE_READ_FAILED",
                                        "SOURCE_READ_FAILED",
                                        "TARGET_WRITE_FAILED",
                                        "OUT_OF_MEMORY"};
    return static_cast<size_t>(result) < sizeof names / sizeof *names ? names[result] : "?";
}

// A header and its frames, as an entry stores them.
struct Entry {
    CompressedHeader header;
    std::string frames[COMPRESSED_FRAMES];
};

// The package, the installed file and the file made, all in memory. Every callback checks the
// range it is asked for: a read that leaves its frame or the installed file, a read or write of
// no bytes, or more bytes written than the header states fails the test. Each kind of call can be
// made to fail at its nth call.
struct Io {
    std::string package;
    uint32_t frameStart[COMPRESSED_FRAMES] = {};
    uint32_t frameEnd[COMPRESSED_FRAMES] = {};
    std::string installed;
    uint32_t targetSize = 0;
    std::string made;

    int packageReads = 0, sourceReads = 0, writes = 0, allocations = 0, held = 0;
    uint64_t sourceBytes = 0;  // asked of readSource in all
    int failingPackageRead = -1, failingSourceRead = -1, failingWrite = -1, failingAllocation = -1;
};

bool ReadPackage(void* context, uint32_t position, void* buffer, uint32_t count) {
    Io& io = *static_cast<Io*>(context);
    EXPECT_GT(count, 0u);
    bool inside = false;
    for (uint32_t i = 0; i < COMPRESSED_FRAMES; ++i) {
        inside = inside || (position >= io.frameStart[i] && position <= io.frameEnd[i] &&
                            count <= io.frameEnd[i] - position);
    }
    if (!inside) {
        ADD_FAILURE() << "package read of " << count << " bytes at " << position
                      << " outside every frame";
        return false;
    }
    if (io.packageReads++ == io.failingPackageRead) return false;
    memcpy(buffer, io.package.data() + position, count);
    return true;
}

bool ReadSource(void* context, uint32_t position, void* buffer, uint32_t count) {
    Io& io = *static_cast<Io*>(context);
    EXPECT_GT(count, 0u);
    if (position > io.installed.size() || count > io.installed.size() - position) {
        ADD_FAILURE() << "source read of " << count << " bytes at " << position
                      << " outside the installed file of " << io.installed.size();
        return false;
    }
    io.sourceBytes += count;
    if (io.sourceReads++ == io.failingSourceRead) return false;
    memcpy(buffer, io.installed.data() + position, count);
    return true;
}

bool WriteTarget(void* context, const void* data, uint32_t count) {
    Io& io = *static_cast<Io*>(context);
    EXPECT_GT(count, 0u);
    if (count > io.targetSize - io.made.size()) {
        ADD_FAILURE() << "write of " << count << " bytes after " << io.made.size()
                      << " passes the file's " << io.targetSize;
        return false;
    }
    if (io.writes++ == io.failingWrite) return false;
    io.made.append(static_cast<const char*>(data), count);
    return true;
}

void* Allocate(void* context, uint32_t size) {
    Io& io = *static_cast<Io*>(context);
    if (io.allocations++ == io.failingAllocation) return nullptr;
    void* block = malloc(size);
    io.held += block != nullptr;
    return block;
}

void Release(void* context, void* block) {
    static_cast<Io*>(context)->held -= block != nullptr;
    free(block);
}

// Lays the entry out in a package between other bytes, so that a read beside its frames would
// find something, and decodes it. Whatever the outcome, *written counts the bytes written and
// every block is given back.
CompressedResult Decode(const Entry& entry, const std::string& installed, Io& io) {
    io.package = std::string(1000, 'P') + std::string(sizeof entry.header, 'H');
    const uint32_t framesOffset = static_cast<uint32_t>(io.package.size());
    for (uint32_t i = 0; i < COMPRESSED_FRAMES; ++i) {
        EXPECT_EQ(entry.frames[i].size(), entry.header.frameSizes[i]);
        io.frameStart[i] = static_cast<uint32_t>(io.package.size());
        io.package += entry.frames[i];
        io.frameEnd[i] = static_cast<uint32_t>(io.package.size());
    }
    io.package += std::string(1000, 'Q');
    io.installed = installed;
    EXPECT_TRUE(entry.header.form == COMPRESSED_WHOLE ||
                installed.size() == entry.header.previousSize);
    io.targetSize = entry.header.targetSize;
    io.made.clear();
    const CompressedStreams streams = {&io,         framesOffset, ReadPackage, ReadSource,
                                       WriteTarget, Allocate,     Release};
    uint32_t written = 0xDEADBEEF;
    const CompressedResult result = DecodeCompressedEntry(entry.header, streams, &written);
    EXPECT_EQ(written, io.made.size());
    EXPECT_LE(written, entry.header.targetSize);
    EXPECT_EQ(io.held, 0) << "memory not given back";
    return result;
}

// One frame of the real encoder, as the publisher's tool makes it: the content size written, no
// checksum, no dictionary id, a window of at most windowLog.
std::string Compress(const std::string& content, int level = 3, int windowLog = 23) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, windowLog);
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 1);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 0);
    ZSTD_CCtx_setParameter(context, ZSTD_c_dictIDFlag, 0);
    std::string frame(ZSTD_compressBound(content.size()), '\0');
    const size_t size =
        ZSTD_compress2(context, &frame[0], frame.size(), content.data(), content.size());
    ZSTD_freeCCtx(context);
    EXPECT_FALSE(ZSTD_isError(size)) << ZSTD_getErrorName(size);
    frame.resize(ZSTD_isError(size) ? 0 : size);
    return frame;
}

CompressedHeader Header(uint32_t form, uint32_t previousSize, uint32_t targetSize) {
    CompressedHeader h = {};
    h.magic = COMPRESSED_MAGIC;
    h.version = COMPRESSED_VERSION;
    h.form = form;
    h.previous = form == COMPRESSED_DELTA ? EXPECT_FILE : EXPECT_ANY;
    h.previousSize = previousSize;
    h.targetSize = targetSize;
    return h;
}

// The frames as they are, with their sizes in the header.
Entry WithFrames(CompressedHeader h, const std::string& control, const std::string& diff = "",
                 const std::string& extra = "") {
    Entry e = {h, {control, diff, extra}};
    for (uint32_t i = 0; i < COMPRESSED_FRAMES; ++i) {
        e.header.frameSizes[i] = static_cast<uint32_t>(e.frames[i].size());
    }
    return e;
}

Entry Whole(const std::string& content, int level = 3, int windowLog = 23) {
    return WithFrames(Header(COMPRESSED_WHOLE, 0, static_cast<uint32_t>(content.size())),
                      Compress(content, level, windowLog));
}

// A delta's three streams before they are compressed.
struct Streams {
    std::string control, diff, extra;
};

Entry DeltaEntry(const Streams& s, uint32_t previousSize, uint32_t targetSize, int level = 3) {
    return WithFrames(Header(COMPRESSED_DELTA, previousSize, targetSize),
                      Compress(s.control, level), Compress(s.diff, level),
                      Compress(s.extra, level));
}

std::string Number(uint32_t value) {
    std::string bytes;
    for (; value >= 0x80; value >>= 7) bytes += static_cast<char>(value | 0x80);
    return bytes + static_cast<char>(value);
}

// The same number in five bytes, the longest form.
std::string LongNumber(uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i, value >>= 7) bytes += static_cast<char>((value & 0x7F) | 0x80);
    return bytes + static_cast<char>(value);
}

uint32_t Zigzag(int32_t seek) {
    return (static_cast<uint32_t>(seek) << 1) ^ static_cast<uint32_t>(seek >> 31);
}

struct Record {
    uint32_t add, copy;
    int32_t seek;
};

std::string Control(std::initializer_list<Record> records) {
    std::string control;
    for (const Record& r : records)
        control += Number(r.add) + Number(r.copy) + Number(Zigzag(r.seek));
    return control;
}

// The streams of records that make `made` from `old`: each add takes its diff bytes as what turns
// the installed bytes into the new ones, each copy the new bytes as they are.
Streams DeltaStreams(const std::string& old, const std::string& made,
                     const std::vector<Record>& records) {
    Streams s;
    uint64_t from = 0, at = 0;
    for (const Record& r : records) {
        s.control += Number(r.add) + Number(r.copy) + Number(Zigzag(r.seek));
        if (from + r.add > old.size() || at + r.add + r.copy > made.size()) {
            ADD_FAILURE() << "a record outside the files";
            return s;
        }
        for (uint32_t i = 0; i < r.add; ++i)
            s.diff += static_cast<char>(made[at + i] - old[from + i]);
        s.extra += made.substr(at + r.add, r.copy);
        at += r.add + r.copy;
        from += r.add + static_cast<int64_t>(r.seek);
    }
    EXPECT_EQ(at, made.size()) << "the records do not make the whole file";
    return s;
}

// A delta described by what it takes: from each place in the installed file a run of bytes, then
// fresh bytes. Its records go from one place to the next; when the first place is not the file's
// start, a first record only moves there.
struct Piece {
    uint32_t from, add;
    std::string fresh;
};

struct Delta {
    std::string made;
    std::vector<Record> records;
};

Delta FromPieces(const std::string& old, const std::vector<Piece>& pieces) {
    Delta d;
    uint32_t at = 0;
    if (!pieces.empty() && pieces[0].from != 0) {
        d.records.push_back({0, 0, static_cast<int32_t>(pieces[0].from)});
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        d.made += old.substr(p.from, p.add) + p.fresh;
        at = p.from + p.add;
        const uint32_t next = i + 1 < pieces.size() ? pieces[i + 1].from : at;
        d.records.push_back(
            {p.add, static_cast<uint32_t>(p.fresh.size()), static_cast<int32_t>(next - at)});
    }
    return d;
}

uint32_t Next(uint32_t& seed) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
}

std::string RandomBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(Next(seed));
    return bytes;
}

// Sentences of a small vocabulary.
std::string Text(size_t size, uint32_t seed = 7) {
    static const char* const words[] = {"lantern", "waltz",   "updater", "file",  "folder",
                                        "player",  "release", "delta",   "frame", "record",
                                        "the",     "of",      "into",    "each",  "installed"};
    std::string text;
    while (text.size() < size) {
        text += words[Next(seed) % (sizeof words / sizeof *words)];
        text += Next(seed) % 9 == 0 ? ".\n" : " ";
    }
    text.resize(size);
    return text;
}

// A real program: the test's own, as far as it goes.
std::string Program(size_t size) {
    std::string bytes(size, '\0');
    FILE* file = fopen("/proc/self/exe", "rb");
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return "";
    bytes.resize(fread(&bytes[0], 1, size, file));
    fclose(file);
    EXPECT_EQ(bytes.size(), size);
    return bytes;
}

// Every nth byte of the span changed.
std::string Changed(std::string bytes, size_t from, size_t to, size_t every) {
    for (size_t i = from; i < to && i < bytes.size(); i += every) {
        bytes[i] = static_cast<char>(bytes[i] + 1 + i % 200);
    }
    return bytes;
}

const uint32_t KiB = 1024, MiB = 1024 * 1024;

TEST(CompressedEntry, WholeFilesOfEveryKindAndSize) {
    struct Case {
        const char* name;
        std::string content;
        int level, windowLog;
    };
    const std::vector<Case> cases = {
        {"empty", "", 3, 23},
        {"one byte", "x", 19, 23},
        {"text", Text(100 * KiB), 19, 23},
        {"text in a window of 1 KiB", Text(300 * KiB), 19, 10},
        {"a program above the output buffer and the source read", Program(MiB + 300 * KiB), 3, 23},
        {"random bytes, stored as they are", RandomBytes(MiB + 5, 1), 3, 23},
        {"zeros", std::string(3 * MiB, '\0'), 1, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Io io;
        const Entry entry = Whole(c.content, c.level, c.windowLog);
        EXPECT_STREQ(ResultName(Decode(entry, "", io)), "OK");
        EXPECT_TRUE(io.made == c.content)
            << "made " << io.made.size() << " bytes of " << c.content.size();
        EXPECT_EQ(io.sourceReads, 0);
    }
}

// The installed file: text, random bytes and a program, 3 MiB and a little, so that its pieces of
// 1 MiB end inside it.
const std::string& Installed() {
    static const std::string installed =
        Text(MiB + 100, 3) + RandomBytes(MiB, 2) + Program(MiB + 11);
    return installed;
}

TEST(CompressedEntry, DeltasWrittenByHandMakeTheirFile) {
    const std::string& old = Installed();
    const uint32_t n = static_cast<uint32_t>(old.size());
    struct Case {
        const char* name;
        std::string old;
        Delta delta;
    };
    std::vector<Case> cases;
    // One add over the whole file, its bytes changed here and there and in a run.
    cases.push_back({"bytes changed in place",
                     old,
                     {Changed(Changed(old, 0, n, 4099), 2 * MiB, 2 * MiB + 5000, 1), {{n, 0, 0}}}});
    cases.push_back({"insertions", old,
                     FromPieces(old, {{0, 1000, "inserted"},
                                      {1000, 2 * MiB - 1000, RandomBytes(300 * KiB, 4)},
                                      {2 * MiB, n - 2 * MiB, ""}})});
    cases.push_back(
        {"deletions", old,
         FromPieces(old, {{0, 100 * KiB, ""},
                          {150 * KiB, 2 * MiB + 400 * KiB, ""},
                          {2 * MiB + 550 * KiB + 1, n - 2 * MiB - 550 * KiB - 1, ""}})});
    // Backwards and forwards from one end of the file to the other, each jump leaving the piece at
    // hand; the last record moves to the very end and takes fresh bytes alone.
    cases.push_back({"jumps across the whole file", old,
                     FromPieces(old, {{n - 300 * KiB, 200 * KiB, ""},
                                      {0, 300 * KiB, "x"},
                                      {3 * MiB / 2, 100 * KiB, ""},
                                      {n - 1000, 1000, RandomBytes(5000, 5)},
                                      {10, MiB + 7, ""},
                                      {2 * MiB - 1, 2, "yz"},
                                      {n, 0, "the end"}})});
    cases.push_back(
        {"a first record that only moves", old, FromPieces(old, {{MiB + 3, 2 * MiB, ""}})});
    cases.push_back({"nothing taken from the installed file", old,
                     FromPieces(old, {{0, 0, Text(400 * KiB, 9)}})});
    cases.push_back({"an empty file made", old, {"", {}}});
    cases.push_back({"an empty file made by a record that only moves", old, {"", {{0, 0, 5}}}});
    cases.push_back(
        {"an empty installed file", "", FromPieces("", {{0, 0, RandomBytes(300 * KiB, 6)}})});
    const std::string start = old.substr(0, 3000);
    cases.push_back({"records of one byte", start,
                     FromPieces(start, {{0, 1, "a"}, {2, 1, "b"}, {1, 1, ""}, {2999, 1, "c"}})});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Streams s = DeltaStreams(c.old, c.delta.made, c.delta.records);
        const Entry entry = DeltaEntry(s, static_cast<uint32_t>(c.old.size()),
                                       static_cast<uint32_t>(c.delta.made.size()));
        Io io;
        EXPECT_STREQ(ResultName(Decode(entry, c.old, io)), "OK");
        EXPECT_TRUE(io.made == c.delta.made)
            << "made " << io.made.size() << " bytes of " << c.delta.made.size();
    }
}

// Records that break a rule, each in a delta from an installed file of 1000 bytes whose streams
// are otherwise sound. The callbacks see that nothing is read outside the installed file and
// nothing written beyond the file's size; the cases that are sound show where each limit lies.
TEST(CompressedEntry, RecordsThatBreakARuleAreDamaged) {
    const std::string old = RandomBytes(1000, 8);
    const uint32_t maxSeek = 0xFFFFFFFE, minSeek = 0xFFFFFFFF;  // zigzag forms
    struct Case {
        const char* name;
        std::string control;
        uint32_t diffSize, extraSize, targetSize;
        CompressedResult result = COMPRESSED_DAMAGED;
    };
    const std::vector<Case> cases = {
        {"an add to the installed file's end", Control({{1000, 0, 0}}), 1000, 0, 1000,
         COMPRESSED_OK},
        {"an add past the installed file's end", Control({{1001, 0, 0}}), 1001, 0, 1001},
        {"an add past the end after a move", Control({{0, 0, 600}, {401, 0, 0}}), 401, 0, 401},
        {"an add of 2^32 - 1 bytes", Control({{0xFFFFFFFF, 0, 0}}), 10, 0, 10},
        {"a move back to the start", Control({{10, 0, -10}, {10, 0, 0}}), 20, 0, 20, COMPRESSED_OK},
        {"a move before the start", Control({{10, 0, -11}, {1, 0, 0}}), 11, 0, 11},
        {"a move to the end, then a copy", Control({{10, 0, 990}, {0, 3, 0}}), 10, 3, 13,
         COMPRESSED_OK},
        {"a move past the end", Control({{10, 0, 991}, {0, 3, 0}}), 10, 3, 13},
        {"the largest move", Number(10) + Number(0) + Number(maxSeek), 10, 0, 10},
        {"the most negative move", Number(10) + Number(0) + Number(minSeek), 10, 0, 10},
        {"a record making more than the file", Control({{5, 6, 0}}), 5, 6, 10},
        {"a copy of 2^32 - 1 bytes", Control({{0, 0xFFFFFFFF, 0}}), 0, 10, 10},
        {"an add and a copy that pass 32 bits together", Control({{10, 0xFFFFFFFA, 0}}), 10, 10,
         20},
        {"records making less than the file", Control({{10, 0, 0}}), 10, 0, 20},
        {"no records for a file", "", 0, 0, 5},
        {"numbers of five bytes", LongNumber(10) + LongNumber(0) + LongNumber(0), 10, 0, 10,
         COMPRESSED_OK},
        // Read as 32 bits, each would be a record of 10 added bytes.
        {"a number of six bytes",
         "\x8A\x80\x80\x80\x80" + std::string(1, '\0') + Number(0) + Number(0), 10, 0, 10},
        {"a fifth byte above 0x0F", "\x8A\x80\x80\x80\x10" + Number(0) + Number(0), 10, 0, 10},
        {"control ending after two numbers", Number(10) + Number(0), 10, 0, 10},
        {"control ending inside a number", Number(10) + "\x80", 10, 0, 10},
        {"more diff bytes than the records add", Control({{5, 5, 0}}), 6, 5, 10},
        {"fewer diff bytes than the records add", Control({{5, 5, 0}}), 4, 5, 10},
        {"more extra bytes than the records copy", Control({{5, 5, 0}}), 5, 6, 10},
        {"fewer extra bytes than the records copy", Control({{5, 5, 0}}), 5, 4, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Streams s = {c.control, std::string(c.diffSize, '\x01'),
                           std::string(c.extraSize, 'e')};
        Io io;
        const CompressedResult result =
            Decode(DeltaEntry(s, static_cast<uint32_t>(old.size()), c.targetSize), old, io);
        EXPECT_STREQ(ResultName(result), ResultName(c.result));
        if (c.result == COMPRESSED_OK) EXPECT_EQ(io.made.size(), c.targetSize);
    }
}

// Each frame's content size is bounded before anything is decoded: the whole file's and the diff
// and extra streams' by the file's size, the control stream's by 15 bytes a byte made and 15 more
// (every record in numbers of five bytes, and a first that only moves). A frame at its bound
// decodes; one a byte above it is refused before the installed file is read or a byte written.
TEST(CompressedEntry, FrameContentSizesAreBoundedBeforeDecoding) {
    const std::string old = RandomBytes(1000, 10);
    const uint32_t n = static_cast<uint32_t>(old.size());
    std::string longest = LongNumber(0) + LongNumber(0) + LongNumber(Zigzag(5));
    for (int i = 0; i < 4; ++i) longest += LongNumber(1) + LongNumber(0) + LongNumber(0);
    const std::string empty = Number(0) + Number(0) + Number(0);
    struct Case {
        const char* name;
        Entry entry;
        CompressedResult result;
        bool refusedUnread;  // before the installed file is read or a byte written
    };
    Entry wholeLonger = Whole("abcde");
    wholeLonger.header.targetSize = 4;
    Entry wholeShorter = Whole("abc");
    wholeShorter.header.targetSize = 4;
    const std::vector<Case> cases = {
        {"a whole file", Whole("abcd"), COMPRESSED_OK, false},
        {"a whole file's frame longer than the header states", wholeLonger, COMPRESSED_DAMAGED,
         true},
        {"a whole file's frame shorter than the header states", wholeShorter, COMPRESSED_DAMAGED,
         false},
        {"a control stream at its bound", DeltaEntry({longest, std::string(4, '\0'), ""}, n, 4),
         COMPRESSED_OK, false},
        // Sound but for its length: a record that makes nothing after the first.
        {"a control stream a record above its bound",
         DeltaEntry({longest + empty, std::string(4, '\0'), ""}, n, 4), COMPRESSED_DAMAGED, true},
        {"a diff stream above the file's size",
         DeltaEntry({Control({{4, 0, 0}}), std::string(5, '\0'), ""}, n, 4), COMPRESSED_DAMAGED,
         true},
        {"an extra stream above the file's size",
         DeltaEntry({Control({{0, 4, 0}}), "", "abcde"}, n, 4), COMPRESSED_DAMAGED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool delta = c.entry.header.form == COMPRESSED_DELTA;
        Io io;
        EXPECT_STREQ(ResultName(Decode(c.entry, delta ? old : "", io)), ResultName(c.result));
        if (c.result == COMPRESSED_OK) EXPECT_EQ(io.made.size(), c.entry.header.targetSize);
        if (c.refusedUnread) {
            EXPECT_EQ(io.sourceReads, 0);
            EXPECT_EQ(io.writes, 0);
        }
    }
}

// A window above ZSTD_MAX_WINDOW_SIZE is refused before anything is allocated, in either form.
TEST(CompressedEntry, AWindowAboveTheLimitIsRefused) {
    const std::string content(8 * MiB + 1, 'w');
    const std::string big = Compress(content, 1, 24);
    Io whole;
    Entry e = WithFrames(Header(COMPRESSED_WHOLE, 0, static_cast<uint32_t>(content.size())), big);
    EXPECT_STREQ(ResultName(Decode(e, "", whole)), "OVER_LIMIT");
    EXPECT_EQ(whole.allocations, 0);

    const std::string old(8 * MiB + 1, 'o');
    Io delta;
    e = WithFrames(Header(COMPRESSED_DELTA, static_cast<uint32_t>(old.size()),
                          static_cast<uint32_t>(content.size())),
                   Compress(Control({{static_cast<uint32_t>(old.size()), 0, 0}})), big,
                   Compress(""));
    EXPECT_STREQ(ResultName(Decode(e, old, delta)), "OVER_LIMIT");
    EXPECT_EQ(delta.sourceReads, 0);
}

// A small real delta and a small whole file: text changed here and there, with an insertion, a
// deletion and a jump back.
struct SmallEntry {
    std::string old;
    std::string made;
    Entry entry;
};

std::vector<SmallEntry> SmallEntries() {
    const std::string old = Text(3000, 11) + RandomBytes(500, 12);
    Delta d = FromPieces(old, {{0, 1200, "inserted words"},
                               {1300, 1000, ""},
                               {200, 800, "."},
                               {2600, 900, RandomBytes(40, 13)}});
    d.made = Changed(d.made, 0, d.made.size(), 97);
    const Streams s = DeltaStreams(old, d.made, d.records);
    const uint32_t oldSize = static_cast<uint32_t>(old.size());
    const uint32_t madeSize = static_cast<uint32_t>(d.made.size());
    return {{old, d.made, DeltaEntry(s, oldSize, madeSize, 19)}, {"", d.made, Whole(d.made, 19)}};
}

// A frame cut anywhere (its size in the header cut with it, so that the header stays sound) is
// damaged. Without a checksum in the frames a changed byte may make another file, which the
// caller's CRC-32C refuses; but never a crash, a read outside the frames or the installed file
// (the callbacks), or a success of another length.
TEST(CompressedEntry, CutAndChangedFramesNeverPassTheirBounds) {
    for (const SmallEntry& small : SmallEntries()) {
        const bool delta = small.entry.header.form == COMPRESSED_DELTA;
        SCOPED_TRACE(delta ? "delta" : "whole");
        {
            Io io;
            ASSERT_STREQ(ResultName(Decode(small.entry, small.old, io)), "OK");
            ASSERT_TRUE(io.made == small.made);
        }
        for (uint32_t i = 0; i < COMPRESSED_FRAMES; ++i) {
            const std::string& frame = small.entry.frames[i];
            for (size_t cut = 1; cut < frame.size(); ++cut) {
                SCOPED_TRACE("frame " + std::to_string(i) + " cut at " + std::to_string(cut));
                Entry e = small.entry;
                e.frames[i].resize(cut);
                e.header.frameSizes[i] = static_cast<uint32_t>(cut);
                Io io;
                EXPECT_STREQ(ResultName(Decode(e, small.old, io)), "DAMAGED");
            }
            for (size_t at = 0; at < frame.size(); ++at) {
                for (int flip : {0x01, 0x10, 0x80, 0xFF}) {
                    SCOPED_TRACE("frame " + std::to_string(i) + ", byte " + std::to_string(at) +
                                 " ^ " + std::to_string(flip));
                    Entry e = small.entry;
                    e.frames[i][at] = static_cast<char>(e.frames[i][at] ^ flip);
                    Io io;
                    if (Decode(e, small.old, io) == COMPRESSED_OK) {
                        EXPECT_EQ(io.made.size(), small.made.size());
                    }
                }
            }
        }
    }
}

// An entry large enough that every callback is called several times.
SmallEntry MidEntry() {
    const std::string& full = Installed();
    const std::string old = full.substr(0, 3 * MiB / 2);
    const uint32_t n = static_cast<uint32_t>(old.size());
    Delta d = FromPieces(
        old,
        {{0, MiB, RandomBytes(100, 14)}, {MiB + 200, n - MiB - 200, ""}, {100, 300 * KiB, "tail"}});
    d.made = Changed(d.made, 0, d.made.size(), 5003);
    const Streams s = DeltaStreams(old, d.made, d.records);
    return {old, d.made, DeltaEntry(s, n, static_cast<uint32_t>(d.made.size()))};
}

TEST(CompressedEntry, AFailingCallbackStopsTheDecodingWithItsResult) {
    const SmallEntry mid = MidEntry();
    const SmallEntry wholeEntry = {"", mid.made, Whole(mid.made)};
    for (const SmallEntry* e : {&mid, &wholeEntry}) {
        SCOPED_TRACE(e->entry.header.form == COMPRESSED_DELTA ? "delta" : "whole");
        Io full;
        ASSERT_STREQ(ResultName(Decode(e->entry, e->old, full)), "OK");
        ASSERT_TRUE(full.made == e->made);
        ASSERT_GT(full.packageReads, 3);
        ASSERT_GT(full.writes, 2);
        ASSERT_EQ(full.allocations, e->entry.header.form == COMPRESSED_DELTA ? 5 : 1);
        ASSERT_EQ(full.sourceReads > 2, e->entry.header.form == COMPRESSED_DELTA);
        struct Failing {
            const char* what;
            int Io::*field;
            int calls;
            const char* result;
        };
        const Failing failings[] = {
            {"package read", &Io::failingPackageRead, full.packageReads, "PACKAGE_READ_FAILED"},
            {"source read", &Io::failingSourceRead, full.sourceReads, "SOURCE_READ_FAILED"},
            {"write", &Io::failingWrite, full.writes, "TARGET_WRITE_FAILED"},
            {"allocation", &Io::failingAllocation, full.allocations, "OUT_OF_MEMORY"},
        };
        for (const Failing& f : failings) {
            for (int call = 0; call < f.calls; ++call) {
                SCOPED_TRACE(std::string(f.what) + " " + std::to_string(call) + " fails");
                Io io;
                io.*f.field = call;
                EXPECT_STREQ(ResultName(Decode(e->entry, e->old, io)), f.result);
                // What was written before is the file's start.
                EXPECT_TRUE(io.made == e->made.substr(0, io.made.size()));
            }
        }
    }
}

// Records that take chunks of 256 bytes from all over the first half of a 4 MiB file, each once,
// in another order: each jump reads about what the records use, not a megabyte. Then records that
// go forwards through the second half, taking 1000 bytes and skipping 1000: as the records use
// what is read, the reads grow back to COMPRESSED_SOURCE_READ_SIZE, each over many records.
TEST(CompressedEntry, ReadsAfterJumpsStayNearWhatTheRecordsUse) {
    const std::string old = RandomBytes(4 * MiB, 15);
    const uint32_t chunk = 256, chunks = 2 * MiB / chunk;
    std::vector<uint32_t> order(chunks);
    for (uint32_t i = 0; i < chunks; ++i) order[i] = i;
    uint32_t seed = 16;
    for (uint32_t i = chunks - 1; i > 0; --i) std::swap(order[i], order[Next(seed) % (i + 1)]);
    std::vector<Piece> pieces;
    for (uint32_t i : order) pieces.push_back({i * chunk, chunk, ""});
    for (uint32_t from = 2 * MiB; from < 4 * MiB; from += 2000) {
        pieces.push_back({from, std::min(1000u, 4 * MiB - from), ""});
    }
    Delta d = FromPieces(old, pieces);
    d.made = Changed(d.made, 0, d.made.size(), 1009);
    const Streams s = DeltaStreams(old, d.made, d.records);
    Io io;
    ASSERT_STREQ(ResultName(Decode(DeltaEntry(s, 4 * MiB, static_cast<uint32_t>(d.made.size()), 1),
                                   old, io)),
                 "OK");
    EXPECT_TRUE(io.made == d.made);
    EXPECT_LE(io.sourceBytes, 4ull * old.size()) << io.sourceReads << " reads";
    // A read for each chunk at most, and few for the second half.
    EXPECT_LE(io.sourceReads, static_cast<int>(chunks) + 32);
}

// Where the read position moves forwards through the file, a little at a time, each byte of it is
// read about once, in reads of COMPRESSED_SOURCE_READ_SIZE.
TEST(CompressedEntry, AForwardDeltaReadsTheFileOnceInLargePieces) {
    const std::string old = RandomBytes(4 * MiB + 100, 17);
    const uint32_t n = static_cast<uint32_t>(old.size());
    const Delta inPlace = {Changed(old, 0, n, 3001), {{n, 0, 0}}};
    // A recompiled program: runs of bytes with some skipped and a few inserted between them.
    std::vector<Piece> pieces;
    for (uint32_t from = 0; from < n; from += 4096 + 24) {
        pieces.push_back({from, std::min(4096u, n - from), from % 3 == 0 ? "nop" : ""});
    }
    const Delta moving = FromPieces(old, pieces);
    for (const Delta* d : {&inPlace, &moving}) {
        SCOPED_TRACE(d == &inPlace ? "in place" : "moving forwards");
        const Streams s = DeltaStreams(old, d->made, d->records);
        Io io;
        ASSERT_STREQ(
            ResultName(Decode(DeltaEntry(s, n, static_cast<uint32_t>(d->made.size()), 1), old, io)),
            "OK");
        EXPECT_TRUE(io.made == d->made);
        EXPECT_LE(io.sourceReads, static_cast<int>(n / COMPRESSED_SOURCE_READ_SIZE) + 1);
        EXPECT_LE(io.sourceBytes, uint64_t{n});
    }
}

}  // namespace
