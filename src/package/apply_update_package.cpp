#include "apply_update_package.h"

#include <stdlib.h>

#include "crc32c.h"
#include "entry_name_rules.h"
#include "exit_status.h"
#include "file_handle.h"
#include "join_path.h"
#include "merge_uninstall_list.h"
#include "package_format.h"
#include "temporary_path.h"
#include "wide_text.h"

namespace {

// Carried files are copied through one buffer of at most this size, so memory stays bounded
// whatever the size of an entry. Measured with bench/copy_chunk_bench on a 512 MiB file under Wine:
// 64 KiB to 256 KiB copied at about 1170 MiB/s, 1 to 16 MiB at 1060 to 1140 MiB/s; 256 KiB is the
// largest of the fastest (fewest calls) while it still fits the processor's cache.
const uint32_t COPY_CHUNK_SIZE = 0x40000;

// Copies the entry's data and, where the entry carries a checksum, proves it on the way: a damaged
// download shows as UPDATE_E_READ, however well its damage keeps the package's structure.
uint32_t CopyEntryData(FileHandle& source, FileHandle& target, uint32_t entryCount,
                       const PackageEntry& entry, char* buffer, uint32_t bufferSize,
                       Crc32cFunction crc32c) {
    const bool checked = entry.checksumKind == ENTRY_CHECKSUM_CRC32C;
    uint32_t crc = checked ? EntryChecksumStart(entryCount, entry, crc32c) : 0;
    for (uint32_t left = entry.size; left != 0;) {
        const uint32_t count = left < bufferSize ? left : bufferSize;
        if (source.Read(buffer, count) != count) return UPDATE_E_READ;
        if (checked) crc = crc32c(crc, buffer, count);
        if (target.Write(buffer, count) != count) return UPDATE_E_CREATE;  // a full disk
        left -= count;
    }
    return checked && crc != entry.checksum ? UPDATE_E_READ : UPDATE_OK;
}

// Everything that can show the package damaged by its structure is decided before anything is
// written. The data goes into a temporary file beside the target, which then takes the target's
// place in one step: whatever fails, the target is the old file or the whole new one.
uint32_t InstallEntry(FileHandle& own, uint32_t ownSize, uint32_t entryCount,
                      const PackageEntry& entry, const char16_t* folder, char* buffer,
                      uint32_t bufferSize, Crc32cFunction crc32c) {
    // The name is judged as Windows will see it: decoded from Shift_JIS. Bytes that are no
    // Shift_JIS text are a damaged package.
    EntryName name;
    uint32_t dataOffset;
    if (FindBrokenEntryNameRule(entry.name, nullptr, &name) != ENTRY_NAME_SAFE ||
        !LocateEntryData(entryCount, entry, ownSize, &dataOffset) || !own.SeekTo(dataOffset)) {
        return UPDATE_E_READ;
    }
    char16_t target[PATH_BUFFER_SIZE];
    if (!JoinPath(target, folder, name.units)) return UPDATE_E_CREATE;
    char16_t temporary[PATH_BUFFER_SIZE];
    TemporaryPathFor(target, temporary);

    DeleteFileW(AsWide(temporary));  // left behind by a run that was killed
    FileHandle file;
    if (!file.CreateForWrite(temporary)) return UPDATE_E_CREATE;
    uint32_t result = CopyEntryData(own, file, entryCount, entry, buffer, bufferSize, crc32c);
    if (!file.Close() && result == UPDATE_OK) result = UPDATE_E_CREATE;
    if (result == UPDATE_OK) {
        // An existing read-only, hidden or system target could not be replaced otherwise.
        SetFileAttributesW(AsWide(target), FILE_ATTRIBUTE_NORMAL);
        if (MoveFileExW(AsWide(temporary), AsWide(target), MOVEFILE_REPLACE_EXISTING)) {
            return UPDATE_OK;
        }
        result = UPDATE_E_CREATE;
    }
    DeleteFileW(AsWide(temporary));
    return result;
}

uint32_t LargestEntrySize(const PackageEntry* directory, uint32_t entryCount) {
    uint32_t largest = 0;
    for (uint32_t i = 0; i < entryCount; ++i) {
        if (directory[i].size > largest) largest = directory[i].size;
    }
    return largest;
}

}  // namespace

uint32_t ApplyUpdatePackage(const char16_t* folder) {
    // When the platform gives no name, the relative "setup.exe" is what gets opened.
    char16_t ownPath[PATH_BUFFER_SIZE] = u"setup.exe";
    if (GetModuleFileNameW(nullptr, AsWide(ownPath), PATH_BUFFER_SIZE) >= PATH_BUFFER_SIZE) {
        return UPDATE_E_READ;  // cut short, so it would name some other file
    }
    FileHandle own;
    if (!own.OpenForRead(ownPath)) return UPDATE_E_READ;
    const uint32_t ownSize = own.GetSize();
    if (ownSize < PACKAGE_OFFSET || ownSize == INVALID_FILE_SIZE) return UPDATE_E_READ;

    PackageHeader header;
    if (!own.SeekTo(PACKAGE_OFFSET) || own.Read(&header, sizeof header) != sizeof header) {
        return UPDATE_E_READ;
    }
    const uint32_t entryCount = header.entryCount;
    if (entryCount > MAX_PACKAGE_FILES) return UPDATE_E_TOO_MANY_FILES;

    PackageEntry directory[MAX_PACKAGE_FILES];
    const uint32_t directorySize = entryCount * sizeof(PackageEntry);
    if (own.Read(directory, directorySize) != directorySize) return UPDATE_E_READ;

    uint32_t bufferSize = LargestEntrySize(directory, entryCount);
    if (bufferSize > COPY_CHUNK_SIZE) bufferSize = COPY_CHUNK_SIZE;
    char* buffer = nullptr;
    if (bufferSize != 0) {
        buffer = static_cast<char*>(malloc(bufferSize));
        if (buffer == nullptr) return UPDATE_E_CREATE;
    }

    const Crc32cFunction crc32c = SelectCrc32c();
    // Slot i names entry i once its file is written; the slot after the last written is null.
    const char* names[MAX_PACKAGE_FILES + 1];
    uint32_t result = UPDATE_OK;
    uint32_t written = 0;
    while (written < entryCount) {
        result = InstallEntry(own, ownSize, entryCount, directory[written], folder, buffer,
                              bufferSize, crc32c);
        if (result != UPDATE_OK) break;
        names[written] = directory[written].name;
        ++written;
    }
    names[written] = nullptr;
    free(buffer);

    if (written == entryCount) {
        result = MergeUninstallList(folder, names) ? UPDATE_OK : UPDATE_E_UNINSTALL_LIST;
    }
    return result;
}
