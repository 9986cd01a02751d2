// Feeds arbitrary package headers and directories to the checks that decide what the updater may
// read and where it may write, and holds them to an independent reading of the rules: a safe name
// has its NUL and valid Shift_JIS, stays relative and never climbs out once decoded, and the
// updater's own files beside it are never safe names; a located range lies inside the file.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "entry_name_rules.h"
#include "join_path.h"
#include "package_format.h"
#include "temporary_path.h"

namespace {

bool ClimbsOrIsAbsolute(const char16_t* name) {
    if (name[0] == '\\' || name[0] == '/') return true;
    const char16_t* component = name;
    for (const char16_t* p = name;; ++p) {
        if (*p == ':') return true;
        if (*p == '\\' || *p == '/' || *p == '\0') {
            const size_t length = p - component;
            if (length == 0 || (length == 2 && component[0] == '.' && component[1] == '.')) {
                return true;
            }
            if (*p == '\0') return false;
            component = p + 1;
        }
    }
}

bool Equal(const char16_t* a, const char16_t* b) {
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(PackageHeader) + sizeof(uint32_t)) return 0;
    uint32_t fileSize;
    memcpy(&fileSize, data, sizeof fileSize);
    data += sizeof fileSize;
    size -= sizeof fileSize;

    PackageHeader header;
    memcpy(&header, data, sizeof header);
    const uint32_t entryCount = header.entryCount % (MAX_PACKAGE_FILES + 1);
    for (uint32_t i = 0; i < entryCount; ++i) {
        const size_t at = sizeof header + i * sizeof(PackageEntry);
        if (at + sizeof(PackageEntry) > size) break;
        PackageEntry entry;
        memcpy(&entry, data + at, sizeof entry);

        EntryName name;
        if (FindBrokenEntryNameRule(entry.name, nullptr, &name) == ENTRY_NAME_SAFE) {
            if (memchr(entry.name, '\0', sizeof entry.name) == nullptr) abort();
            if (name.length == 0 || name.units[name.length] != 0) abort();
            if (ClimbsOrIsAbsolute(name.units)) abort();
            const char16_t game[] = u"C:\\Game\\";
            const size_t gameLength = sizeof game / sizeof game[0] - 1;
            char16_t path[PATH_BUFFER_SIZE];
            if (!JoinPath(path, u"C:\\Game", name.units)) abort();
            for (size_t i = 0; i < gameLength; ++i) {
                if (path[i] != game[i]) abort();
            }
            if (!Equal(path + gameLength, name.units)) abort();
            // The updater's own files beside it are never carried names.
            char16_t own[PATH_BUFFER_SIZE];
            if (!OwnPathBeside(path, STAGED_CODES[i], own)) abort();
            const size_t ownLength = TextLength(own);
            if (FindBrokenDecodedNameRule(own + gameLength,
                                          static_cast<uint32_t>(ownLength - gameLength),
                                          nullptr) == ENTRY_NAME_SAFE) {
                abort();
            }
        }

        uint32_t fileOffset = 0;
        if (LocateEntryData(entryCount, entry, fileSize, &fileOffset)) {
            const uint64_t start = uint64_t{PackageDataStart(entryCount)} + entry.offset;
            if (fileOffset != start || start + entry.size > fileSize) abort();
        }
    }
    return 0;
}
