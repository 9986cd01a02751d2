#include "install_record.h"

#include <stddef.h>
#include <string.h>

#include "crc32c.h"
#include "entry_name_rules.h"
#include "file_handle.h"
#include "temporary_path.h"
#include "wide_text.h"

namespace {

uint32_t RecordChecksum(const InstallRecord& record) {
    return Crc32cByTable(0, &record, offsetof(InstallRecord, checksum));
}

// The size of the older updaters' record: magic, count, 32 names of 20 units, checksum.
const uint32_t OLDER_RECORD_SIZE = 4 + 4 + 32 * 20 * 2 + 4;

}  // namespace

bool OwnPathsOfTarget(const char16_t* folder, const char16_t* name, uint32_t i,
                      char16_t (&target)[PATH_BUFFER_SIZE], char16_t (&staged)[PATH_BUFFER_SIZE],
                      char16_t (&kept)[PATH_BUFFER_SIZE]) {
    return JoinPath(target, folder, name) && OwnPathBeside(target, STAGED_CODES[i], staged) &&
           OwnPathBeside(target, KEPT_CODES[i], kept);
}

bool RemoveOwnFile(const char16_t* path) {
    SetFileAttributesW(AsWide(path), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(AsWide(path)) || GetFileAttributesW(AsWide(path)) == INVALID_FILE_ATTRIBUTES;
}

bool IsSameFile(const char16_t* a, const char16_t* b) {
    FileHandle first, second;
    return first.OpenForRead(a) && second.OpenForRead(b) && first.IsSameFileAs(second);
}

bool WriteInstallRecord(const char16_t* folder, const char16_t* recordPath, InstallRecord& record) {
    record.magic = INSTALL_RECORD_MAGIC;
    record.checksum = RecordChecksum(record);
    // A new name of the system's choosing: a run killed before the record is whole leaves it
    // under that name, which no run looks at, rather than a file under recordPath that could not
    // be told from a player's.
    char16_t written[PATH_BUFFER_SIZE];
    if (!GetTempFileNameW(AsWide(folder), L"~W", 0, AsWide(written))) return false;
    FileHandle file;
    bool whole = file.OpenForWrite(written) &&
                 file.Write(&record, sizeof record) == sizeof record && file.Flush();
    whole &= file.Close();
    if (whole && MoveFileExW(AsWide(written), AsWide(recordPath), 0)) return true;
    DeleteFileW(AsWide(written));
    return false;
}

RecordFound ReadInstallRecord(const char16_t* recordPath, InstallRecord* record) {
    if (GetFileAttributesW(AsWide(recordPath)) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? RECORD_NONE : RECORD_NOT_OURS;
    }
    FileHandle file;
    if (!file.OpenForRead(recordPath)) return RECORD_NOT_OURS;
    const uint32_t size = file.GetSize();
    // The magic alone is read when the rest cannot be: a record on a bad sector is still known.
    record->magic = 0;  // a file shorter than the magic
    const uint32_t read = size < sizeof *record ? size : sizeof *record;
    if (file.Read(record, read) != read && (!file.SeekTo(0) || file.Read(record, 4) != 4)) {
        return RECORD_NOT_OURS;
    }
    // A record cut short, or changed, by a fault of the disk is still the updater's by its magic;
    // an older updater's names own files, not their targets, and are not used either.
    if (record->magic == INSTALL_RECORD_MAGIC && size <= sizeof *record) {
        return size == sizeof *record && record->checksum == RecordChecksum(*record) &&
                       record->count <= MAX_PACKAGE_FILES
                   ? RECORD_SOUND
                   : RECORD_DAMAGED;
    }
    return record->magic == OLDER_INSTALL_RECORD_MAGIC && size <= OLDER_RECORD_SIZE
               ? RECORD_DAMAGED
               : RECORD_NOT_OURS;
}

bool RemoveRecordedLeftovers(const char16_t* folder, const InstallRecord& record) {
    for (uint32_t i = 0; i < record.count; ++i) {
        const RecordedTarget& recorded = record.targets[i];
        const size_t length = TextLength(recorded.name);
        // A record changed on disk could name anything: its names must be names a package may
        // carry, and only the own files beside them are touched.
        char16_t target[PATH_BUFFER_SIZE], staged[PATH_BUFFER_SIZE], kept[PATH_BUFFER_SIZE];
        if (recorded.name[PACKAGE_NAME_FIELD_SIZE - 1] != 0 ||
            FindBrokenDecodedNameRule(recorded.name, static_cast<uint32_t>(length), nullptr) !=
                ENTRY_NAME_SAFE ||
            !OwnPathsOfTarget(folder, recorded.name, i, target, staged, kept) ||
            !RemoveOwnFile(staged)) {
            return false;
        }
        if (GetFileAttributesW(AsWide(kept)) == INVALID_FILE_ATTRIBUTES) continue;
        // A kept name of the target itself: the run was killed before it replaced the target,
        // maybe after it cleared its attributes.
        const bool notReplaced = IsSameFile(kept, target);
        if (!RemoveOwnFile(kept)) return false;
        if (notReplaced && recorded.attributes != INVALID_FILE_ATTRIBUTES) {
            SetFileAttributesW(AsWide(target), recorded.attributes);
        }
    }
    return true;
}
