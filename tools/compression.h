#pragma once
// Compressed entries on the publisher's side: the stored bytes of a compressed entry (a
// CompressedHeader, then Zstandard frames encoded by Debian's libzstd), made as the file
// compressed whole or, where the players have a previous release of it, as a compressed delta
// from that file (approximate_delta.h), whichever is smaller; each checked by making the file with
// the updater's own decoder before it is used. Also decoding stored bytes, for verify and extract.
//
// Only a tool built with libzstd and libdivsufsort compresses (CanCompress); every build decodes.

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "compressed_entry.h"
#include "package_format.h"

// True when this build of the tool makes compressed entries.
bool CanCompress();

// How hard the encoder works. Level 19 is the largest of zstd's normal levels; 22 its "ultra"
// level, slower to encode (not to decode) for a somewhat smaller file.
const int COMPRESSION_LEVEL = 19;
const int COMPRESSION_LEVEL_SMALLEST = 22;
// The largest window the tool gives a frame: the updater decodes up to three frames at once, each
// with at most this window (ZSTD_MAX_WINDOW_SIZE).
const int COMPRESSION_WINDOW_LOG = 23;

struct CompressionRequest {
    std::string newPath;  // the file carried
    // What the target holds before the update: EXPECT_ANY, EXPECT_NO_FILE, or EXPECT_FILE with the
    // previous release's file at previousPath, from which a delta is also weighed unless
    // wholeOnly.
    uint32_t previous = EXPECT_ANY;
    std::string previousPath;
    bool wholeOnly = false;
    int level = COMPRESSION_LEVEL;
};

struct CompressionResult {
    uint32_t form = COMPRESSED_WHOLE;  // the form kept
    uint64_t storedSize = 0;           // its stored bytes, header included
    uint64_t wholeSize = 0;            // the whole form's stored bytes, when it was made
    uint64_t deltaSize = 0;            // the delta's, when one was made
};

// Writes to storedPath the smaller compressed form of the request's file. The header's
// headerChecksum is left zero: it depends on the entry's name and the entry count, and the build
// sets it (SealCompressedHeader). False with error naming the file when a file cannot be read,
// the encoder fails, or the result does not give the file back; storedPath is then removed.
bool MakeCompressedEntry(const CompressionRequest& request, const std::string& storedPath,
                         CompressionResult* result, std::string* error);

// What a result of the updater's decoder means, for a message.
const char* DescribeCompressedResult(CompressedResult result);

// Reads the header of stored bytes that lie at storedOffset in package (storedSize bytes). False
// when they are too short or do not begin with a known header.
bool ReadCompressedHeader(FILE* package, uint64_t storedOffset, uint32_t storedSize,
                          CompressedHeader* header);

// Makes the file of the stored bytes at storedOffset in package, from the previous release's file
// at previousPath for a delta, writing it to out (which may be null, to check only). True when it
// decodes and has the header's size and CRC-32C; otherwise error says why.
bool DecodeCompressedStored(FILE* package, uint64_t storedOffset, uint32_t storedSize,
                            const std::string& previousPath, FILE* out, std::string* error);
