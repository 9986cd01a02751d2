#pragma once
// The package header and directory of an updater file, read as the updater reads them.

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "image_kinds.h"
#include "package_format.h"
#include "package_reader.h"
#include "pe_image.h"

struct UpdaterDirectory {
    uint64_t fileSize;
    PackageHeader header;
    std::vector<PackageEntry> entries;
    // One for each entry, read with the directory; a directory made by hand may leave it empty,
    // and then every delta entry's header counts as unknown.
    std::vector<EntryDelta> deltas;
    // The same for each entry's expectation header; empty in a directory made by hand, and then
    // every expecting entry's header counts as unknown.
    std::vector<EntryExpectation> expectations;
    // The same for each entry's compressed header.
    std::vector<EntryCompression> compressions;
    // The package as the updater reads and judges it (ReadPackage), and its verdict.
    PackageReading reading;
    PackageVerdict verdict;
    // From the image's headers; all zero when the image is not a PE file. See signed_updater.h.
    PeSigningFields signing;
    // Which entries the image installs, from its marker; imageRead is false for a directory made
    // by hand, which says nothing of its image.
    bool imageRead = false;
    ImageKinds imageKinds = {};
    // The file is an executable image and nothing more: no package follows it.
    bool imageAlone = false;
};

// True when the open file of size bytes holds a package after its image, as an updater file does;
// the file is then at its start again.
bool HoldsPackage(FILE* file, uint64_t size);

// True when the updater's image is known not to install entry i's kind.
bool ImageCannotInstall(const UpdaterDirectory& directory, size_t i);

// Reads the package from the open file with ReadPackage, and the fields that signing writes into
// the image's headers. False, with the problem in one line naming path, when the file ends before
// the header or the directory, or the header counts more than MAX_PACKAGE_FILES entries; the
// entries' own faults are left in reading and verdict. A file that is an executable image alone,
// signed or not, is named as such, with imageAlone and signing set.
bool ReadUpdaterDirectory(FILE* file, const std::string& path, UpdaterDirectory* directory,
                          std::string* error);

// Where entry i's data starts in the file, from LocateEntryData. False when the data does not lie
// wholly inside the file.
bool FindEntryData(const UpdaterDirectory& directory, size_t i, uint32_t* fileOffset);

// Entry i's delta header state, HEADER_UNKNOWN for a delta entry without one read.
EntryDelta DeltaOfEntry(const UpdaterDirectory& directory, size_t i);
// Entry i's expectation header state, HEADER_UNKNOWN for an expecting entry without one read.
EntryExpectation ExpectationOfEntry(const UpdaterDirectory& directory, size_t i);
EntryCompression CompressionOfEntry(const UpdaterDirectory& directory, size_t i);
