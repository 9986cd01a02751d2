#pragma once
// Delta entries on the publisher's side: the stored bytes that make a new file from the installed
// one (a DeltaHeader, then a VCDIFF stream that Debian's xdelta3 encodes within what the updater
// decodes), checked by applying them with the updater's own decoder before they are used; and
// applying stored bytes to an old file, for verify and extract.

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "delta_speed.h"
#include "package_format.h"

// The delta is carried only when it saves at least this part of the new file (and 4 KiB): below
// that, the whole file costs the player little more and needs no particular installed release.
const uint32_t DELTA_MIN_SAVING_PERCENT = 10;

// How the encoder runs. Measured with xdelta3 3.0.11 on a real 99 MiB native binary and its next
// release (2 processors), stream bytes and encoding time:
//   level 3 (its default), 1 MiB windows          17430633   10.2 s
//   level 6                                       15797942   13.0 s
//   level 9                                       15651206   20.5 s
//   level 9, 4 MiB windows                        15466680   22.1 s
//   level 9, 1 MiB windows, 128 MiB source window 15457437   25.3 s
// Level 9 is the smallest, at about 4 s a 16 MiB of new file. Windows of 1 MiB cost 1.2% against
// 4 MiB and keep the updater's window buffer at a quarter: its peak memory under Wine is 19 MiB
// before any delta (see VCDIFF_MAX_WINDOW_SIZE).
const int DELTA_ENCODER_LEVEL = 9;
const uint32_t DELTA_WINDOW_SIZE = 0x100000;
const uint64_t DELTA_SOURCE_WINDOW_LEAST = 0x4000000;
const uint64_t DELTA_SOURCE_WINDOW_MOST = 0x40000000;

// Writes to deltaPath the stored bytes of a delta entry from oldPath to newPath. The encoder runs
// at DELTA_ENCODER_LEVEL with -S none (no secondary compressor), -A (no application header, so
// the same files give the same bytes), -W DELTA_WINDOW_SIZE and a source window that holds the old
// file whole, up to 1 GiB. The result is applied to oldPath with the
// updater's decoder and compared with newPath byte for byte before this returns true, and what the
// decoder did goes to work (which may be null). On false, error names the file or the encoder's
// failure and deltaPath does not exist; encoderMissing (which may be null) is set when the encoder
// could not be started at all, which is no fault of the files and will be the same for the next.
bool MakeDeltaEntry(const std::string& oldPath, const std::string& newPath,
                    const std::string& deltaPath, DeltaApplyWork* work, std::string* error,
                    bool* encoderMissing = nullptr);
// The part of MakeDeltaEntry after the encoder: the stored bytes from the VCDIFF stream at
// streamPath, which must make newPath from oldPath with the updater's decoder. Where the encoder
// cannot run (under Wine), a stream it made elsewhere is carried this way.
bool WrapDeltaStream(const std::string& oldPath, const std::string& newPath,
                     const std::string& streamPath, const std::string& deltaPath,
                     DeltaApplyWork* work, std::string* error);

// True when a delta of deltaSize bytes is worth carrying in place of a file of newSize bytes.
bool DeltaIsWorthIt(uint64_t deltaSize, uint64_t newSize);

// Reads the header of stored bytes that lie at storedOffset in package (storedSize bytes). False
// when they are too short or do not begin with a known header.
bool ReadDeltaHeader(FILE* package, uint64_t storedOffset, uint32_t storedSize,
                     DeltaHeader* header);

// True when the file at oldPath is the one the header's delta applies to, by its size and CRC-32C;
// otherwise error says why, naming oldPath.
bool IsDeltaSource(const DeltaHeader& header, const std::string& oldPath, std::string* error);

// Applies the stored bytes at storedOffset in package to oldPath, writing the new file to out
// (which may be null, to check only). True when the result has the header's size and CRC-32C.
bool ApplyDeltaEntry(FILE* package, uint64_t storedOffset, uint32_t storedSize,
                     const std::string& oldPath, FILE* out, std::string* error);
