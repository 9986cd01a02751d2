// Feeds arbitrary packages to ReadPackage, the one reading of a package that the updater and the
// publisher's tool share, and holds what it finds to an independent reading of the rules: every
// read lies inside the file; a located range lies inside it; a sound package's names have their
// NUL and valid Shift_JIS, stay relative and never climb out once decoded, and the updater's own
// files beside them are never safe names; its deltas have known headers and share their file with
// no other entry. Input: the file's size (4 bytes), then the bytes from the package header on.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "entry_name_rules.h"
#include "join_path.h"
#include "package_format.h"
#include "package_reader.h"
#include "temporary_path.h"

namespace {

struct Package {
    const uint8_t* bytes;  // from PACKAGE_OFFSET on; the image before it and the rest are zeros
    size_t size;
    uint32_t fileSize;
};

bool Read(void* context, uint32_t position, void* buffer, uint32_t count) {
    const Package& package = *static_cast<const Package*>(context);
    if (position > package.fileSize || count > package.fileSize - position) abort();
    uint8_t* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = uint64_t{position} + i;
        out[i] = at >= PACKAGE_OFFSET && at - PACKAGE_OFFSET < package.size
                     ? package.bytes[at - PACKAGE_OFFSET]
                     : 0;
    }
    return true;
}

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

void CheckSafeName(const ReadEntry& entry, uint32_t i) {
    const EntryName& name = entry.name;
    if (memchr(entry.stored.name, '\0', sizeof entry.stored.name) == nullptr) abort();
    if (name.length == 0 || name.units[name.length] != 0) abort();
    if (ClimbsOrIsAbsolute(name.units)) abort();
    const char16_t game[] = u"C:\\Game\\";
    const size_t gameLength = sizeof game / sizeof game[0] - 1;
    char16_t path[PATH_BUFFER_SIZE];
    if (!JoinPath(path, u"C:\\Game", name.units)) abort();
    for (size_t at = 0; at < gameLength; ++at) {
        if (path[at] != game[at]) abort();
    }
    if (!Equal(path + gameLength, name.units)) abort();
    // The updater's own files beside it are never carried names.
    char16_t own[PATH_BUFFER_SIZE];
    if (!OwnPathBeside(path, STAGED_CODES[i], own)) abort();
    const size_t ownLength = TextLength(own);
    if (FindBrokenDecodedNameRule(own + gameLength, static_cast<uint32_t>(ownLength - gameLength),
                                  nullptr) == ENTRY_NAME_SAFE) {
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(uint32_t)) return 0;
    Package package = {data + sizeof(uint32_t), size - sizeof(uint32_t), 0};
    memcpy(&package.fileSize, data, sizeof package.fileSize);
    const PackageSource source = {&package, package.fileSize, Read};
    PackageReading reading;
    const PackageVerdict verdict = ReadPackage(source, &reading);
    if (verdict == PACKAGE_TOO_MANY_FILES && reading.header.entryCount <= MAX_PACKAGE_FILES)
        abort();
    if (reading.entryCount > MAX_PACKAGE_FILES) abort();

    for (uint32_t i = 0; i < reading.entryCount; ++i) {
        const ReadEntry& entry = reading.entries[i];
        if (entry.dataInside) {
            const uint64_t start =
                uint64_t{PackageDataStart(reading.entryCount)} + entry.stored.offset;
            if (entry.dataOffset != start || start + entry.stored.size > package.fileSize) abort();
        }
        for (const uint32_t other : {entry.sameFileAs, FindFolderClash(reading, i)}) {
            if (other != NO_ENTRY && other >= i) abort();
        }
        if (entry.sameFileAs != NO_ENTRY) {
            const EntryName& a = entry.name;
            const EntryName& b = reading.entries[entry.sameFileAs].name;
            if (!SameFileName(b.units, b.length, a.units, a.length)) abort();
        }
        if ((entry.kind == ENTRY_DELTA) != (entry.delta.state != HEADER_NONE)) abort();
        if (verdict != PACKAGE_SOUND) continue;
        if (entry.nameRule != ENTRY_NAME_SAFE || !entry.dataInside) abort();
        CheckSafeName(entry, i);
        if (entry.kind == ENTRY_DELTA) {
            if (entry.delta.state != HEADER_KNOWN || entry.stored.size < sizeof(DeltaHeader))
                abort();
            for (uint32_t j = 0; j < reading.entryCount; ++j) {
                const EntryName& other = reading.entries[j].name;
                if (j != i &&
                    SameFileName(entry.name.units, entry.name.length, other.units, other.length)) {
                    abort();
                }
            }
        }
    }
    return 0;
}
