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

// A name the record may hold: a carried name's folder, if any, and a staged or kept file's name.
bool IsRecordedName(const char16_t (&name)[INSTALL_RECORD_SLOT_UNITS]) {
    size_t length = 0;
    const size_t lastComponent = LastComponentStart(name, INSTALL_RECORD_SLOT_UNITS, &length);
    if (length == INSTALL_RECORD_SLOT_UNITS || length != lastComponent + 2) return false;
    if (lastComponent != 0 &&
        FindBrokenDecodedNameRule(name, static_cast<uint32_t>(lastComponent - 1), nullptr) !=
            ENTRY_NAME_SAFE) {
        return false;
    }
    const char16_t* own = name + lastComponent;
    return own[0] == '~' && own[1] != RECORD_CODE && IsUpdaterOwnComponent(own, 2) && own[1] != '~';
}

}  // namespace

bool RemoveOwnFile(const char16_t* path) {
    SetFileAttributesW(AsWide(path), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(AsWide(path)) || GetFileAttributesW(AsWide(path)) == INVALID_FILE_ATTRIBUTES;
}

bool AddToInstallRecord(InstallRecord& record, const char16_t* path, uint32_t folderLength) {
    const char16_t* relative = path + folderLength + 1;
    const size_t length = TextLength(relative);
    if (length >= INSTALL_RECORD_SLOT_UNITS || record.count >= 2 * MAX_PACKAGE_FILES) return false;
    memcpy(record.names[record.count++], relative, (length + 1) * sizeof(char16_t));
    return true;
}

bool WriteInstallRecord(const char16_t* path, InstallRecord& record) {
    record.magic = INSTALL_RECORD_MAGIC;
    record.checksum = RecordChecksum(record);
    FileHandle file;
    if (!file.CreateForWrite(path)) return false;
    const bool written = file.Write(&record, sizeof record) == sizeof record && file.Flush();
    if (file.Close() && written) return true;
    DeleteFileW(AsWide(path));  // made here, and none of its files exists yet
    return false;
}

bool RemoveLeftovers(const char16_t* folder, const char16_t (&recordPath)[PATH_BUFFER_SIZE]) {
    if (GetFileAttributesW(AsWide(recordPath)) == INVALID_FILE_ATTRIBUTES) return true;
    InstallRecord record;
    uint32_t size;
    {
        FileHandle file;
        if (!file.OpenForRead(recordPath)) return false;
        size = file.GetSize();
        if (size > sizeof record || file.Read(&record, size) != size) return false;
    }
    // A record cut short by a kill was being written, so none of its files had been made yet. A
    // file of any other form is not the updater's.
    if (size != 0 && size != sizeof record) {
        if (size < sizeof record.magic || record.magic != INSTALL_RECORD_MAGIC) return false;
    } else if (size == sizeof record) {
        if (record.magic != INSTALL_RECORD_MAGIC) return false;
        if (record.checksum == RecordChecksum(record) && record.count <= 2 * MAX_PACKAGE_FILES) {
            for (uint32_t i = 0; i < record.count; ++i) {
                char16_t path[PATH_BUFFER_SIZE];
                if (!IsRecordedName(record.names[i]) || !JoinPath(path, folder, record.names[i]) ||
                    !RemoveOwnFile(path)) {
                    return false;
                }
            }
        }
    }
    return DeleteFileW(AsWide(recordPath)) != 0;
}
