#pragma once
// Which entries an updater image installs, as its marker says (src/format/package_kinds.h).

#include <stdint.h>

#include <string>

#include "package_reader.h"

struct ImageKinds {
    bool marked;             // the image carries the marker
    uint32_t formatVersion;  // 1 for an image without it
    uint32_t kinds;          // IMAGE_KIND_* bits
};

// The marker in the image's bytes, found by its magic; without one, whole entries only, as every
// image made before delta entries installs them.
ImageKinds FindImageKinds(const std::string& image);

// True when the image installs entries of that kind.
bool InstallsKind(const ImageKinds& image, EntryKind kind);

// "package format 3: whole files without a checksum, ..., deltas, whole files that state what they
// replace", or, without the marker, "no marker of the entries it installs (an image made before
// delta entries): whole files without a checksum, whole files with a CRC-32C".
std::string DescribeImageKinds(const ImageKinds& image);
// The same as a JSON object: {"marked": true, "format_version": 3, "installs": ["whole", ...]}.
std::string ImageKindsJson(const ImageKinds& image);
