#pragma once
// Checking an updater file as the updater will read it.

#include <string>
#include <vector>

#include "pe_image.h"

// Every problem found, each one line naming path; empty when the updater will install the package.
// Checked: the file can hold the package header; the first PACKAGE_OFFSET bytes hold a PE image
// (see FindPeImageEnd for where it ends) followed only by zeros; the file stays below 2 GiB; the
// header starts with PACKAGE_MAGIC and counts at most MAX_PACKAGE_FILES entries; the directory
// lies inside the file; every name passes IsSafeEntryName; every entry's data lies inside the file;
// no two names give the same file on Windows; every entry that carries a CRC-32C has data that
// gives it; every delta entry's stored bytes are at least a delta header long and begin with one
// of a known magic and version; and in a signed file, what CheckSignedUpdater checks. Where
// previous is not empty, it is the folder of the release the update was made from: every sound
// delta is applied to the file its name gives there, and each that does not make its stated file
// is a problem. Where signing is not null it receives the fields that signing writes (all zero
// when the file is not signed or its headers cannot be read). With requireSigned, an updater file
// that is not signed is a problem too. An executable image alone, with no package, is the one
// problem named, whether it is signed or not.
std::vector<std::string> VerifyUpdater(const std::string& path, PeSigningFields* signing = nullptr,
                                       const std::string& previous = std::string(),
                                       bool requireSigned = false);
