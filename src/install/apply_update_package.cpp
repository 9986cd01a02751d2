#include "apply_update_package.h"

#include <stdlib.h>
#include <string.h>

#include "compressed_entry.h"
#include "crc32c.h"
#include "exit_status.h"
#include "file_handle.h"
#include "install_record.h"
#include "join_path.h"
#include "merge_uninstall_list.h"
#include "package_format.h"
#include "package_reader.h"
#include "temporary_path.h"
#include "vcdiff_decoder.h"
#include "wide_text.h"

namespace {

// Carried files are copied through one buffer of at most this size, so memory stays bounded
// whatever the size of an entry. Measured with bench/copy_chunk_bench on a 512 MiB file under Wine:
// 64 KiB to 256 KiB copied at about 1170 MiB/s, 1 to 16 MiB at 1060 to 1140 MiB/s; 256 KiB is the
// largest of the fastest (fewest calls) while it still fits the processor's cache.
const uint32_t COPY_CHUNK_SIZE = 0x40000;

// One carried file on its way to its target: staged first, then put in place while the old file
// is kept under a name of its own until every target is in place.
struct Placement {
    char16_t target[PATH_BUFFER_SIZE];
    char16_t staged[PATH_BUFFER_SIZE];
    char16_t kept[PATH_BUFFER_SIZE];
    DWORD oldAttributes;  // INVALID_FILE_ATTRIBUTES when there was no old file
    bool keptOld;
    bool mayBeInPlace;  // a delta's target is as large as the file it makes
    bool inPlace;       // and is that file already: a run that was ended had put it in place
};

struct Installation {
    FileHandle own;
    PackageReading package;
    Placement placements[MAX_PACKAGE_FILES];
    InstallRecord record;
    char16_t recordPath[PATH_BUFFER_SIZE];
};

// Copies a whole entry's file and, where the entry carries a checksum, proves it on the way: a
// damaged download shows as UPDATE_E_READ, however well its damage keeps the package's structure.
uint32_t CopyEntryData(FileHandle& source, FileHandle& target, uint32_t entryCount,
                       const ReadEntry& read, char* buffer, uint32_t bufferSize,
                       Crc32cFunction crc32c) {
    const PackageEntry& entry = read.stored;
    const bool checked = CarriesCrc32c(read.kind);
    uint32_t crc = checked ? EntryChecksumStart(entryCount, entry, crc32c) : 0;
    // An expectation header is proven with the file, and not written; the buffer holds at least
    // the smallest entry, which holds the header (ReadPackage). The file must also be the one the
    // header states: a header that misstated it would install a file that a later run takes for
    // another release's, and that run could never finish.
    const bool expecting = read.kind == ENTRY_WHOLE_EXPECTING;
    uint32_t header = expecting ? sizeof(ExpectationHeader) : 0;
    uint32_t fileCrc = 0;
    for (uint32_t left = entry.size; left != 0;) {
        const uint32_t count = left < bufferSize ? left : bufferSize;
        if (source.Read(buffer, count) != count) return UPDATE_E_READ;
        if (checked) crc = crc32c(crc, buffer, count);
        if (expecting) fileCrc = crc32c(fileCrc, buffer + header, count - header);
        // A full disk shows here.
        if (target.Write(buffer + header, count - header) != count - header) return UPDATE_E_CREATE;
        header = 0;
        left -= count;
    }
    const bool misstated = expecting && fileCrc != read.expectation.header.targetChecksum;
    return (checked && crc != entry.checksum) || misstated ? UPDATE_E_READ : UPDATE_OK;
}

// Extends crc by size bytes read from file through buffer; false when they cannot be read.
bool ReadChecksummed(FileHandle& file, uint32_t size, char* buffer, uint32_t bufferSize,
                     Crc32cFunction crc32c, uint32_t* crc) {
    for (uint32_t left = size; left != 0;) {
        const uint32_t count = left < bufferSize ? left : bufferSize;
        if (file.Read(buffer, count) != count) return false;
        *crc = crc32c(*crc, buffer, count);
        left -= count;
    }
    return true;
}

// A file's size, and the CRC-32C that its bytes give when started from start.
struct FileCheck {
    bool known;
    uint32_t size;
    uint32_t start;
    uint32_t checksum;
};

// True when the file at path is the one check describes; false also when it cannot be read.
bool FileHolds(const char16_t* path, const FileCheck& check, char* buffer, uint32_t bufferSize,
               Crc32cFunction crc32c) {
    FileHandle file;
    uint32_t crc = check.start;
    return check.known && file.OpenForRead(path) && file.GetSize() == check.size &&
           ReadChecksummed(file, check.size, buffer, bufferSize, crc32c, &crc) &&
           crc == check.checksum;
}

// The file that entry i makes, as far as the package proves it: an entry without a checksum does
// not.
FileCheck MadeFile(const PackageReading& package, uint32_t i, Crc32cFunction crc32c) {
    const ReadEntry& read = package.entries[i];
    switch (read.kind) {
        case ENTRY_WHOLE_CRC32C:
            return {true, read.stored.size,
                    EntryChecksumStart(package.entryCount, read.stored, crc32c),
                    read.stored.checksum};
        case ENTRY_WHOLE_EXPECTING:
            return {true, read.expectation.header.targetSize, 0,
                    read.expectation.header.targetChecksum};
        case ENTRY_DELTA:
            return {true, read.delta.header.targetSize, 0, read.delta.header.targetChecksum};
        case ENTRY_COMPRESSED:
            return {true, read.compressed.header.targetSize, 0,
                    read.compressed.header.targetChecksum};
        default:
            return {false, 0, 0, 0};
    }
}

// The file that entry i replaces, where the entry names one.
FileCheck ReplacedFile(const ReadEntry& read) {
    ExpectationHeader expected;
    if (ExpectationViewOf(read, &expected) && expected.previous == EXPECT_FILE) {
        return {true, expected.previousSize, 0, expected.previousChecksum};
    }
    DeltaHeader delta;
    if (DeltaViewOf(read, &delta)) return {true, delta.sourceSize, 0, delta.sourceChecksum};
    return {false, 0, 0, 0};
}

// A run ended while it put the files in place leaves some targets new: a delta's target that is
// the file it makes already needs nothing more, and the update can still finish. Sets p.inPlace.
uint32_t CheckInPlace(Placement& p, const DeltaHeader& h, char* buffer, uint32_t bufferSize,
                      Crc32cFunction crc32c) {
    FileHandle installed;
    uint32_t crc = 0;
    if (!installed.OpenForRead(p.target) ||
        !ReadChecksummed(installed, h.targetSize, buffer, bufferSize, crc32c, &crc)) {
        return UPDATE_E_CREATE;
    }
    p.inPlace = crc == h.targetChecksum;
    return p.inPlace ? UPDATE_OK : UPDATE_E_WRONG_RELEASE;
}

// An expecting entry's target must be the file it replaces (or none, where it expects none), or
// the file it makes already, which needs nothing more: anything else is another release, refused
// before anything is staged. Its header was proven by its own checksum (ReadPackage).
uint32_t CheckExpectation(Placement& p, const ExpectationHeader& h, char* buffer,
                          uint32_t bufferSize, Crc32cFunction crc32c) {
    if (GetFileAttributesW(AsWide(p.target)) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return UPDATE_E_CREATE;
        return h.previous == EXPECT_NO_FILE ? UPDATE_OK : UPDATE_E_WRONG_RELEASE;
    }
    FileHandle installed;
    if (!installed.OpenForRead(p.target)) return UPDATE_E_CREATE;
    const uint32_t size = installed.GetSize();
    const bool mayBeNew = size == h.targetSize;
    const bool mayBePrevious = h.previous == EXPECT_FILE && size == h.previousSize;
    if (!mayBeNew && !mayBePrevious) return UPDATE_E_WRONG_RELEASE;
    uint32_t crc = 0;
    if (!ReadChecksummed(installed, size, buffer, bufferSize, crc32c, &crc)) {
        return UPDATE_E_CREATE;
    }
    p.inPlace = mayBeNew && crc == h.targetChecksum;
    return p.inPlace || (mayBePrevious && crc == h.previousChecksum) ? UPDATE_OK
                                                                     : UPDATE_E_WRONG_RELEASE;
}

// Every target is checked against what its entry says it replaces before anything is staged. A
// delta applies to one release of its target: a missing target, or one of another size, is known
// here; other bytes show in the result's checksum.
uint32_t PlanTargets(Installation& in, char* buffer, uint32_t bufferSize, Crc32cFunction crc32c) {
    for (uint32_t i = 0; i < in.package.entryCount; ++i) {
        Placement& p = in.placements[i];
        const ReadEntry& read = in.package.entries[i];
        p.mayBeInPlace = false;
        p.inPlace = false;
        // The stored bytes of a delta or a compressed entry are proven by their CRC-32C before
        // anything they say is compared with the installed game, or decoded: a damaged download
        // is told from an installed file of another release, and the decoders only ever see
        // what the tool made.
        if (read.kind == ENTRY_DELTA || read.kind == ENTRY_COMPRESSED) {
            uint32_t crc = EntryChecksumStart(in.package.entryCount, read.stored, crc32c);
            if (!in.own.SeekTo(read.dataOffset) ||
                !ReadChecksummed(in.own, read.stored.size, buffer, bufferSize, crc32c, &crc) ||
                crc != read.stored.checksum) {
                return UPDATE_E_READ;
            }
        }
        ExpectationHeader expected;
        if (ExpectationViewOf(read, &expected)) {
            const uint32_t result = CheckExpectation(p, expected, buffer, bufferSize, crc32c);
            if (result != UPDATE_OK) return result;
        }
        DeltaHeader h;
        if (!DeltaViewOf(read, &h)) continue;
        if (GetFileAttributesW(AsWide(p.target)) == INVALID_FILE_ATTRIBUTES) {
            return UPDATE_E_WRONG_RELEASE;
        }
        FileHandle installed;
        if (!installed.OpenForRead(p.target)) return UPDATE_E_CREATE;
        const uint32_t size = installed.GetSize();
        if (size != h.sourceSize && size != h.targetSize) return UPDATE_E_WRONG_RELEASE;
        p.mayBeInPlace = size == h.targetSize;
        // A target of the new file's size that is not the old file's size must be the new file.
        // Where the two sizes are equal, only applying the delta can tell, and that is done first
        // (StageEntry): reading the whole target beforehand would cost every normal update a
        // second read of it.
        if (p.mayBeInPlace && h.targetSize != h.sourceSize) {
            const uint32_t result = CheckInPlace(p, h, buffer, bufferSize, crc32c);
            if (result != UPDATE_OK) return result;
        }
    }
    return UPDATE_OK;
}

// Everything that the package's structure can show wrong was decided by ReadPackage before
// anything is touched; then every path, which is never cut short.
uint32_t PlanInstallation(Installation& in, const char16_t* folder) {
    in.record.count = in.package.entryCount;
    for (uint32_t i = 0; i < in.package.entryCount; ++i) {
        Placement& p = in.placements[i];
        const EntryName& name = in.package.entries[i].name;
        p.keptOld = false;
        // The units after the name's NUL are not the reader's to clear.
        memcpy(in.record.targets[i].name, name.units, (name.length + 1) * sizeof(char16_t));
        if (!OwnPathsOfTarget(folder, name.units, i, p.target, p.staged, p.kept)) {
            return UPDATE_E_CREATE;
        }
    }
    const char16_t recordName[] = {'~', RECORD_CODE, 0};
    return JoinPath(in.recordPath, folder, recordName) ? UPDATE_OK : UPDATE_E_CREATE;
}

// What a killed run left: the own files of the targets on its record or, where the record cannot
// be trusted, those of this package's own files that show by what they hold that they are the
// updater's: a staged file that is the file its entry makes, a kept one that is its target still
// or the file its entry replaces. Then the record. What cannot be proven to be the updater's stays,
// and keeps this run from starting. False also when the record is not the updater's.
bool RemoveLeftovers(Installation& in, const char16_t* folder, char* buffer, uint32_t bufferSize,
                     Crc32cFunction crc32c) {
    FoundRecord found;
    switch (ReadInstallRecord(in.recordPath, &found)) {
        case RECORD_NONE:
            return true;
        case RECORD_SOUND:
            if (!RemoveRecordedLeftovers(folder, found.record)) return false;
            break;
        case RECORD_OLDER_SOUND:
            if (!RemoveOlderRecordedLeftovers(folder, found.older)) return false;
            break;
        case RECORD_DAMAGED:
            for (uint32_t i = 0; i < in.package.entryCount; ++i) {
                const Placement& p = in.placements[i];
                if (FileHolds(p.staged, MadeFile(in.package, i, crc32c), buffer, bufferSize,
                              crc32c)) {
                    RemoveOwnFile(p.staged);
                }
                if (IsSameFile(p.kept, p.target) ||
                    FileHolds(p.kept, ReplacedFile(in.package.entries[i]), buffer, bufferSize,
                              crc32c)) {
                    RemoveOwnFile(p.kept);
                }
            }
            break;
        case RECORD_NOT_OURS:
            return false;
    }
    return DeleteFileW(AsWide(in.recordPath)) != 0;
}

// The attributes of every target as this run finds them, for the record.
void RecordAttributes(Installation& in) {
    for (uint32_t i = 0; i < in.package.entryCount; ++i) {
        in.record.targets[i].attributes = GetFileAttributesW(AsWide(in.placements[i].target));
    }
}

// None of the names this run will make may exist: a file of that name is not the updater's.
bool OwnNamesAreFree(const Installation& in) {
    for (uint32_t i = 0; i < in.package.entryCount; ++i) {
        if (GetFileAttributesW(AsWide(in.placements[i].staged)) != INVALID_FILE_ATTRIBUTES ||
            GetFileAttributesW(AsWide(in.placements[i].kept)) != INVALID_FILE_ATTRIBUTES) {
            return false;
        }
    }
    return true;
}

// The delta's files: the package (read front to back), the installed target (by ranges) and the
// staged new file, whose CRC-32C is taken on the way.
struct DeltaFiles {
    FileHandle* own;
    FileHandle* installed;
    FileHandle* staged;
    Crc32cFunction crc32c;
    uint32_t crc;
};

bool ReadDelta(void* context, void* buffer, uint32_t count) {
    return static_cast<DeltaFiles*>(context)->own->Read(buffer, count) == count;
}

// Reads count bytes at position of the FileHandle that file points to. Under Wine a read at a
// position given in an OVERLAPPED takes twice as long as a seek and a read (99 MiB delta, 60000
// reads: 0.61 to 1.06 s against 0.30 to 0.36 s).
bool ReadFileAt(void* file, uint32_t position, void* buffer, uint32_t count) {
    FileHandle* handle = static_cast<FileHandle*>(file);
    return handle->SeekTo(position) && handle->Read(buffer, count) == count;
}

bool ReadInstalled(void* context, uint32_t position, void* buffer, uint32_t count) {
    return ReadFileAt(static_cast<DeltaFiles*>(context)->installed, position, buffer, count);
}

bool WriteStaged(void* context, const void* data, uint32_t count) {
    DeltaFiles* files = static_cast<DeltaFiles*>(context);
    files->crc = files->crc32c(files->crc, data, count);
    return files->staged->Write(data, count) == count;
}

// The decoder's buffers come from here, in the installation code, so that the fault test's
// allocator reaches them.
void* AllocateForDecoder(void*, uint32_t size) {
    return malloc(size);
}

void ReleaseForDecoder(void*, void* block) {
    free(block);
}

bool ReadPackageAt(void* context, uint32_t position, void* buffer, uint32_t count) {
    return ReadFileAt(static_cast<DeltaFiles*>(context)->own, position, buffer, count);
}

// Makes a compressed entry's file, from the installed one for a delta.
uint32_t ApplyCompressed(Installation& in, uint32_t i, FileHandle& staged, Crc32cFunction crc32c) {
    const ReadEntry& read = in.package.entries[i];
    const CompressedHeader& h = read.compressed.header;
    // The stored bytes were proven by their CRC-32C before anything was staged (PlanTargets).
    FileHandle installed;
    if (h.form == COMPRESSED_DELTA && !installed.OpenForRead(in.placements[i].target)) {
        return UPDATE_E_CREATE;
    }
    DeltaFiles files = {&in.own, &installed, &staged, crc32c, 0};
    const CompressedStreams streams = {
        &files,           read.dataOffset + static_cast<uint32_t>(sizeof h),
        ReadPackageAt,    ReadInstalled,
        WriteStaged,      AllocateForDecoder,
        ReleaseForDecoder};
    uint32_t written = 0;
    switch (DecodeCompressedEntry(h, streams, &written)) {
        case COMPRESSED_OK:
            break;
        // Proven stored bytes that do not decode: a damaged package, as for a VCDIFF delta.
        case COMPRESSED_DAMAGED:
        case COMPRESSED_OVER_LIMIT:
        case COMPRESSED_PACKAGE_READ_FAILED:
            return UPDATE_E_READ;
        default:  // the installed file unreadable, a full disk, no memory
            return UPDATE_E_CREATE;
    }
    if (written == h.targetSize && files.crc == h.targetChecksum) return UPDATE_OK;
    // A delta applied to another release's file of the same size makes another file; a whole
    // file that is not the one its header states is a damaged package.
    return h.form == COMPRESSED_DELTA ? UPDATE_E_WRONG_RELEASE : UPDATE_E_READ;
}

// Makes the new file from the installed one.
uint32_t ApplyDelta(Installation& in, uint32_t i, FileHandle& staged, Crc32cFunction crc32c) {
    const Placement& p = in.placements[i];
    const ReadEntry& read = in.package.entries[i];
    const PackageEntry& entry = read.stored;
    const DeltaHeader& h = read.delta.header;
    // The stored bytes were proven by their CRC-32C before anything was staged (PlanDeltas).
    if (!in.own.SeekTo(read.dataOffset + sizeof(DeltaHeader))) return UPDATE_E_READ;
    FileHandle installed;
    if (!installed.OpenForRead(p.target)) return UPDATE_E_CREATE;
    DeltaFiles files = {&in.own, &installed, &staged, crc32c, 0};
    // The result's CRC-32C proves it whole, so the windows' own checksums are not computed.
    const VcdiffStreams streams = {&files,
                                   static_cast<uint32_t>(entry.size - sizeof(DeltaHeader)),
                                   ReadDelta,
                                   h.sourceSize,
                                   ReadInstalled,
                                   WriteStaged,
                                   h.targetSize,
                                   true,
                                   AllocateForDecoder,
                                   ReleaseForDecoder};
    uint32_t written = 0;
    switch (DecodeVcdiff(streams, &written)) {
        case VCDIFF_OK:
            break;
        // The windows' own checksums are skipped and the decoder never judges the installed
        // bytes, so a stream found damaged is malformed in itself: a damaged package, whatever
        // its CRC-32C says. Another release shows in the result's checksum below.
        case VCDIFF_DAMAGED:
        case VCDIFF_TRUNCATED:
        case VCDIFF_UNSUPPORTED:
        case VCDIFF_OVER_LIMIT:
        case VCDIFF_DELTA_READ_FAILED:
            return UPDATE_E_READ;
        default:  // the installed file unreadable, a full disk, no memory
            return UPDATE_E_CREATE;
    }
    if (written != h.targetSize || files.crc != h.targetChecksum) {
        return UPDATE_E_WRONG_RELEASE;
    }
    return UPDATE_OK;
}

uint32_t StageEntry(Installation& in, uint32_t i, char* buffer, uint32_t bufferSize,
                    Crc32cFunction crc32c) {
    Placement& p = in.placements[i];
    const ReadEntry& entry = in.package.entries[i];
    if (p.inPlace) return UPDATE_OK;
    if (!in.own.SeekTo(entry.dataOffset)) return UPDATE_E_READ;
    FileHandle file;
    if (!file.CreateForWrite(p.staged)) return UPDATE_E_CREATE;
    uint32_t result =
        entry.kind == ENTRY_DELTA ? ApplyDelta(in, i, file, crc32c)
        : entry.kind == ENTRY_COMPRESSED
            ? ApplyCompressed(in, i, file, crc32c)
            : CopyEntryData(in.own, file, in.package.entryCount, entry, buffer, bufferSize, crc32c);
    if (!file.Close() && result == UPDATE_OK) result = UPDATE_E_CREATE;
    DeltaHeader delta;
    if (result == UPDATE_E_WRONG_RELEASE && p.mayBeInPlace && DeltaViewOf(entry, &delta)) {
        result = CheckInPlace(p, delta, buffer, bufferSize, crc32c);
        if (p.inPlace && !RemoveOwnFile(p.staged)) result = UPDATE_E_CREATE;
    }
    return result;
}

bool CanBeReplaced(const char16_t* target) {
    HANDLE file =
        CreateFileW(AsWide(target), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

// Puts a staged file in place of its target in one step, keeping the old file as a second name of
// the same file. Attributes belong to the file, so the kept name loses them too, and they are
// given back if the old file is put back.
bool PutInPlace(Placement& p) {
    p.keptOld = false;
    if (p.inPlace) return true;
    p.oldAttributes = GetFileAttributesW(AsWide(p.target));
    if (p.oldAttributes == INVALID_FILE_ATTRIBUTES) {
        // Only a target known to be absent is taken for absent: one whose attributes could not
        // be read for another reason would be replaced unkept, and deleted by a put-back.
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return false;
    } else {
        // A target that another program holds open without letting it be deleted cannot be
        // replaced, and neither could its kept name be removed again: it is left untouched.
        if (!CanBeReplaced(p.target)) return false;
        // Without hard links (FAT32, exFAT) the old file cannot be kept: it is replaced all the
        // same, and only it cannot be put back.
        p.keptOld = CreateHardLinkW(AsWide(p.kept), AsWide(p.target), nullptr) != 0;
        // An existing read-only, hidden or system target could not be replaced otherwise.
        SetFileAttributesW(AsWide(p.target), FILE_ATTRIBUTE_NORMAL);
    }
    // An absent target is not replaced: a file that appeared meanwhile is not the updater's to
    // lose.
    const DWORD replace =
        p.oldAttributes != INVALID_FILE_ATTRIBUTES ? MOVEFILE_REPLACE_EXISTING : 0;
    if (MoveFileExW(AsWide(p.staged), AsWide(p.target), replace)) return true;
    // The target is still the old file. Its kept name goes first, as giving the attributes back
    // would make that name read-only too.
    if (p.keptOld && RemoveOwnFile(p.kept)) p.keptOld = false;
    if (p.oldAttributes != INVALID_FILE_ATTRIBUTES) {
        SetFileAttributesW(AsWide(p.target), p.oldAttributes);
    }
    return false;
}

// Undoes PutInPlace for a target that was replaced. False when it could not be undone: the
// target stays the new file, and its kept old file stays too, on the record, not removed here.
bool PutBack(Placement& p) {
    if (p.inPlace) return true;
    if (p.oldAttributes == INVALID_FILE_ATTRIBUTES) return RemoveOwnFile(p.target);
    if (!p.keptOld) return true;
    // The attributes go back before the name, so that the old file never stands under the target's
    // name without them; a read-only file can still be renamed.
    SetFileAttributesW(AsWide(p.kept), p.oldAttributes);
    const bool putBack =
        MoveFileExW(AsWide(p.kept), AsWide(p.target), MOVEFILE_REPLACE_EXISTING) != 0;
    p.keptOld = false;
    return putBack;
}

// Installed files are read through the buffer for a delta, an expecting or a compressed entry;
// otherwise the
// largest entry's data is as much as is ever read at once.
uint32_t CopyBufferSize(const PackageReading& package) {
    uint32_t size = 0;
    for (uint32_t i = 0; i < package.entryCount; ++i) {
        const ReadEntry& entry = package.entries[i];
        if (entry.kind == ENTRY_DELTA || entry.kind == ENTRY_WHOLE_EXPECTING ||
            entry.kind == ENTRY_COMPRESSED) {
            return COPY_CHUNK_SIZE;
        }
        if (entry.stored.size > size) size = entry.stored.size;
    }
    return size < COPY_CHUNK_SIZE ? size : COPY_CHUNK_SIZE;
}

// Stages every carried file, then puts them all in place, or none: on any failure every staged
// file is removed and every target replaced so far is put back. The record is removed last.
uint32_t Install(Installation& in, char* buffer, uint32_t bufferSize, Crc32cFunction crc32c) {
    uint32_t result = UPDATE_OK;
    uint32_t staged = 0;
    while (result == UPDATE_OK && staged < in.package.entryCount) {
        result = StageEntry(in, staged++, buffer, bufferSize, crc32c);
    }
    uint32_t placed = 0;
    while (result == UPDATE_OK && placed < in.package.entryCount) {
        if (!PutInPlace(in.placements[placed])) {
            result = UPDATE_E_CREATE;
            break;
        }
        ++placed;
    }
    bool clean = true;
    while (result != UPDATE_OK && placed != 0) clean &= PutBack(in.placements[--placed]);
    for (uint32_t i = 0; i < in.package.entryCount; ++i) {
        Placement& p = in.placements[i];
        if (i >= placed && i < staged) clean &= RemoveOwnFile(p.staged);
        if (!p.keptOld) continue;
        clean &= RemoveOwnFile(p.kept);
        // The target whose replacement failed shares its file with that name, whose removal
        // cleared its attributes.
        if (result != UPDATE_OK) SetFileAttributesW(AsWide(p.target), p.oldAttributes);
    }
    // Whatever could not be removed is left on the record for the next run.
    if (clean) DeleteFileW(AsWide(in.recordPath));
    return result;
}

}  // namespace

uint32_t ApplyUpdatePackage(const char16_t* folder) {
    Installation in;
    memset(&in.record, 0, sizeof in.record);
    // When the platform gives no name, the relative "setup.exe" is what gets opened.
    char16_t ownPath[PATH_BUFFER_SIZE] = u"setup.exe";
    if (GetModuleFileNameW(nullptr, AsWide(ownPath), PATH_BUFFER_SIZE) >= PATH_BUFFER_SIZE) {
        return UPDATE_E_READ;  // cut short, so it would name some other file
    }
    if (!in.own.OpenForRead(ownPath)) return UPDATE_E_READ;
    const uint32_t ownSize = in.own.GetSize();
    if (ownSize < PACKAGE_OFFSET || ownSize == INVALID_FILE_SIZE) return UPDATE_E_READ;

    const PackageSource source = {&in.own, ownSize, ReadFileAt};
    switch (ReadPackage(source, &in.package)) {
        case PACKAGE_SOUND:
            break;
        case PACKAGE_TOO_MANY_FILES:
            return UPDATE_E_TOO_MANY_FILES;
        default:
            return UPDATE_E_READ;
    }
    uint32_t result = PlanInstallation(in, folder);
    if (result != UPDATE_OK) return result;

    const uint32_t bufferSize = CopyBufferSize(in.package);
    char* buffer = nullptr;
    if (bufferSize != 0) {
        buffer = static_cast<char*>(malloc(bufferSize));
        if (buffer == nullptr) return UPDATE_E_CREATE;
    }
    const Crc32cFunction crc32c = SelectCrc32c();
    result = PlanTargets(in, buffer, bufferSize, crc32c);
    // What a killed run left is removed first; then the record of this run is made before any
    // file of its own.
    if (result != UPDATE_OK) {
        // The installed game is not the release the update was made for.
    } else if (!RemoveLeftovers(in, folder, buffer, bufferSize, crc32c) || !OwnNamesAreFree(in)) {
        result = UPDATE_E_CREATE;
    } else {
        RecordAttributes(in);
        result = WriteInstallRecord(folder, in.recordPath, in.record)
                     ? Install(in, buffer, bufferSize, crc32c)
                     : UPDATE_E_CREATE;
    }
    free(buffer);
    if (result != UPDATE_OK) return result;

    // Slot i names entry i; the slot after the last is null.
    const char* names[MAX_PACKAGE_FILES + 1];
    for (uint32_t i = 0; i < in.package.entryCount; ++i)
        names[i] = in.package.entries[i].stored.name;
    names[in.package.entryCount] = nullptr;
    return MergeUninstallList(folder, names) ? UPDATE_OK : UPDATE_E_UNINSTALL_LIST;
}
