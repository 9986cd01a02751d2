/*
 * Reads the marker of installable entries out of an updater image's bytes and turns its bits into
 * a test, a sentence and a JSON object. FindImageKinds finds the marker by its magic and reads two
 * 32-bit fields that follow it. The two describing functions walk one shared table of bits and
 * names, so both list the kinds in the same order.
 */
#include "image_kinds.h"

#include <string.h>

#include "package_kinds.h"

ImageKinds FindImageKinds(const std::string& image) {
    // The magic with its NUL, as the resource holds it.
    const std::string magic(IMAGE_KINDS_MAGIC, sizeof IMAGE_KINDS_MAGIC);
    const size_t at = image.find(magic);
    // Eight bytes must follow the magic, four for the format version and four for the bits. A
    // missing or truncated marker is taken for an unmarked image of format 1 that installs whole
    // entries, with and without a checksum.
    if (at == std::string::npos || image.size() - at < magic.size() + 8) {
        return {false, 1, IMAGE_KIND_WHOLE | IMAGE_KIND_WHOLE_CRC32C};
    }
    ImageKinds kinds = {true, 0, 0};
    // Both fields are copied in the host's byte order.
    memcpy(&kinds.formatVersion, image.data() + at + magic.size(), 4);
    memcpy(&kinds.kinds, image.data() + at + magic.size() + 4, 4);
    return kinds;
}

bool InstallsKind(const ImageKinds& image, EntryKind kind) {
    return (image.kinds & ImageKindOf(kind)) != 0;
}

namespace {

// Each kind an image may install, in words and in JSON.
const struct {
    uint32_t bit;
    const char* words;
    const char* json;
} KIND_NAMES[] = {
    {IMAGE_KIND_WHOLE, "whole files without a checksum", "whole"},
    {IMAGE_KIND_WHOLE_CRC32C, "whole files with a CRC-32C", "whole_crc32c"},
    {IMAGE_KIND_DELTA, "deltas", "delta"},
    {IMAGE_KIND_EXPECTING, "whole files that state what they replace", "whole_expecting"},
    {IMAGE_KIND_COMPRESSED, "compressed files and compressed deltas", "compressed"}};

}  // namespace

std::string ImageKindsJson(const ImageKinds& image) {
    std::string names;
    for (const auto& name : KIND_NAMES) {
        if (image.kinds & name.bit) {
            names += std::string(names.empty() ? "" : ", ") + "\"" + name.json + "\"";
        }
    }
    return "{\"marked\": " + std::string(image.marked ? "true" : "false") +
           ", \"format_version\": " + std::to_string(image.formatVersion) + ", \"installs\": [" +
           names + "]}";
}

std::string DescribeImageKinds(const ImageKinds& image) {
    std::string kinds;
    for (const auto& name : KIND_NAMES) {
        if (image.kinds & name.bit) kinds += std::string(kinds.empty() ? "" : ", ") + name.words;
    }
    // An image whose bits match no row of the table is described as installing no entries.
    if (kinds.empty()) kinds = "no entries";
    if (!image.marked) {
        return "no marker of the entries it installs (an image made before delta entries): " +
               kinds;
    }
    return "package format " + std::to_string(image.formatVersion) + ": " + kinds;
}
