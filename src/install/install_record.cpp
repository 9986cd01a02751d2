#include "install_record.h"

#include <stddef.h>
#include <string.h>

#include "crc32c.h"
#include "entry_name_rules.h"
#include "file_handle.h"
#include "temporary_path.h"
#include "upper_case.h"
#include "wide_text.h"

namespace {

uint32_t RecordChecksum(const InstallRecord& record) {
    return Crc32cByTable(0, &record, offsetof(InstallRecord, checksum));
}

uint32_t OlderRecordChecksum(const OlderInstallRecord& older) {
    return Crc32cByTable(0, &older, offsetof(OlderInstallRecord, checksum));
}

// A name an older record may hold: a carried name's folder, if any, and a staged or kept file's
// name, "~0" to "~V".
bool IsOlderRecordedName(const char16_t (&name)[OLDER_INSTALL_RECORD_SLOT_UNITS]) {
    size_t length = 0;
    const size_t lastComponent = LastComponentStart(name, OLDER_INSTALL_RECORD_SLOT_UNITS, &length);
    if (length == OLDER_INSTALL_RECORD_SLOT_UNITS || length != lastComponent + 2) return false;
    if (lastComponent != 0 &&
        FindBrokenDecodedNameRule(name, static_cast<uint32_t>(lastComponent - 1), nullptr) !=
            ENTRY_NAME_SAFE) {
        return false;
    }
    const char16_t* own = name + lastComponent;
    return own[0] == '~' && own[1] != '~' && UpperCaseAscii(own[1]) != RECORD_CODE &&
           IsUpdaterOwnComponent(own, 2);
}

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

RecordFound ReadInstallRecord(const char16_t* recordPath, FoundRecord* found) {
    if (GetFileAttributesW(AsWide(recordPath)) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? RECORD_NONE : RECORD_NOT_OURS;
    }
    FileHandle file;
    if (!file.OpenForRead(recordPath)) return RECORD_NOT_OURS;
    const uint32_t size = file.GetSize();
    // The magic alone is read when the rest cannot be: a record on a bad sector is still known.
    found->record.magic = 0;  // a file shorter than the magic
    const uint32_t read = size < sizeof *found ? size : sizeof *found;
    if (file.Read(found, read) != read && (!file.SeekTo(0) || file.Read(found, 4) != 4)) {
        return RECORD_NOT_OURS;
    }
    // A record cut short, or changed, by a fault of the disk is still the updater's by its magic.
    const uint32_t magic = found->record.magic;
    if (magic == INSTALL_RECORD_MAGIC && size <= sizeof found->record) {
        const InstallRecord& record = found->record;
        return size == sizeof record && record.checksum == RecordChecksum(record) &&
                       record.count <= MAX_PACKAGE_FILES
                   ? RECORD_SOUND
                   : RECORD_DAMAGED;
    }
    if (magic == OLDER_INSTALL_RECORD_MAGIC && size <= sizeof found->older) {
        const OlderInstallRecord& older = found->older;
        return size == sizeof older && older.checksum == OlderRecordChecksum(older) &&
                       older.count <= 2 * MAX_PACKAGE_FILES
                   ? RECORD_OLDER_SOUND
                   : RECORD_DAMAGED;
    }
    return RECORD_NOT_OURS;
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
            !OwnPathsOfTarget(folder, recorded.name, i, target, staged, kept)) {
            return false;
        }
        // The run was killed before it replaced the target, maybe after it cleared its
        // attributes: the staged file is still there, and the kept name, where there is one, is
        // the target itself. The staged file goes last, so that a run killed here leaves that sign
        // for the next.
        const bool notReplaced = GetFileAttributesW(AsWide(staged)) != INVALID_FILE_ATTRIBUTES ||
                                 IsSameFile(kept, target);
        if (!RemoveOwnFile(kept)) return false;
        if (notReplaced && recorded.attributes != INVALID_FILE_ATTRIBUTES) {
            SetFileAttributesW(AsWide(target), recorded.attributes);
        }
        if (!RemoveOwnFile(staged)) return false;
    }
    return true;
}

bool RemoveOlderRecordedLeftovers(const char16_t* folder, const OlderInstallRecord& older) {
    for (uint32_t i = 0; i < older.count; ++i) {
        char16_t path[PATH_BUFFER_SIZE];
        if (!IsOlderRecordedName(older.names[i]) || !JoinPath(path, folder, older.names[i]) ||
            !RemoveOwnFile(path)) {
            return false;
        }
    }
    return true;
}
