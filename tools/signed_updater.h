#pragma once
// What signing adds to an updater file that was built first and signed afterwards: zeros that
// align the end of the file, a certificate table appended after them, the security directory that
// points to the table and the header checksum rewritten over the whole file. The updater reads
// none of it, since it finds its package at PACKAGE_OFFSET and each file's data from the
// directory; the tool checks that it lies where signing puts it.

#include <stdio.h>

#include <string>
#include <vector>

#include "updater_directory.h"

// Signing pads the file with zeros to a multiple of this many bytes before appending the table.
const uint32_t CERTIFICATE_TABLE_ALIGNMENT = 8;

// True when the security directory names a certificate table.
bool IsSigned(const PeSigningFields& fields);

// "signed" or "not signed".
const char* SignatureState(const PeSigningFields& fields);

// One line for listings: where the certificate table lies, or that there is none.
std::string DescribeCertificateTable(const PeSigningFields& fields);

// The line naming path for a signed file whose certificate table runs past its end: the file was
// cut short, as by a download that stopped. Empty for any other file.
std::string DescribeCutSignedFile(const std::string& path, const UpdaterDirectory& directory);

// Adds a line naming path for each way a signed file differs from what signing writes: the
// certificate table must lie inside the file (or the file was cut short, DescribeCutSignedFile,
// which is then the one line), begin after the package's data and fewer than
// CERTIFICATE_TABLE_ALIGNMENT zeros, and end where the file ends; a checksum other than zero must
// be the file's, or the file was changed after it was signed. Nothing is added for an unsigned
// file.
void CheckSignedUpdater(FILE* file, const std::string& path, const UpdaterDirectory& directory,
                        std::vector<std::string>* problems);
