#include "build_updater.h"

#include <ctype.h>
#include <errno.h>
#include <string.h>

#include <memory>

#include "delta_entry.h"
#include "entry_checksum.h"
#include "entry_name.h"
#include "failure.h"
#include "image_kinds.h"
#include "package_format.h"
#include "pe_image.h"
#include "platform.h"
#include "previous_release.h"
#include "progress_bar.h"
#include "signed_updater.h"
#include "stream_copy.h"
#include "compression.h"
#include "temporary_files.h"

namespace {

using File = std::unique_ptr<FILE, FileCloser>;

std::string SystemError() {
    return strerror(errno);
}

bool IsExpecting(const PackageInput& input) {
    return !input.compress && input.deltaFrom.empty() && input.replaces != Replaces::ANYTHING;
}

EntryKind KindOfInput(const PackageInput& input) {
    return input.compress             ? ENTRY_COMPRESSED
           : !input.deltaFrom.empty() ? ENTRY_DELTA
           : IsExpecting(input)       ? ENTRY_WHOLE_EXPECTING
                                      : ENTRY_WHOLE_CRC32C;
}

// The bytes an entry stores for a file (or a delta, or its compressed form) of size bytes.
uint64_t StoredSize(const PackageInput& input, uint64_t size) {
    return IsExpecting(input) ? size + sizeof(ExpectationHeader) : size;
}

// An argument as it would be typed into a shell, for suggested command lines.
std::string ShellWord(const std::string& text) {
    bool plain = !text.empty();
    for (unsigned char c : text) {
        if (c < 0x80 && !isalnum(c) && !strchr("._/-+:@,=", c)) plain = false;
    }
    if (plain) return text;
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string SwappedAdd(const PackageInput& input) {
    return "--add " + ShellWord(input.path) + " " + ShellWord(input.name);
}

// True when the input looks given the wrong way round: its name is a file here and its path is
// nothing at all. A name that is another file while the path exists too is only warned of: a file
// may well be carried under the name of a different one on the build machine.
bool LooksSwapped(const PackageInput& input, BuildReport* report) {
    if (!IsExistingFile(input.name)) return false;
    if (!IsExistingFile(input.path) && !IsFolder(input.path)) {
        report->problems.push_back(
            input.path + ": no such file; the name " + QuotedName(input.name) +
            " is a file here, so NAME and PATH look swapped: write " + SwappedAdd(input));
        return true;
    }
    if (!SameEntryName(LastNameComponent(input.name), LastNameComponent(input.path))) {
        report->warnings.push_back(input.path + ": carried under the name " +
                                   QuotedName(input.name) +
                                   ", which is the path of another file here; if NAME and PATH "
                                   "are swapped, write " +
                                   SwappedAdd(input));
    }
    return false;
}

// The names as the package stores them, in Shift_JIS, into stored; usable[i] is false for an input
// with a problem of its own, whose file is then not read.
void CheckNames(const std::vector<PackageInput>& inputs, const std::string& outputPath,
                std::vector<std::string>* stored, std::vector<bool>* usable, BuildReport* report) {
    if (inputs.size() > MAX_PACKAGE_FILES) {
        report->problems.push_back(
            outputPath + ": too many files: " + std::to_string(inputs.size()) +
            "; an updater carries at most " + std::to_string(MAX_PACKAGE_FILES));
    }
    std::vector<bool> nameUsable(inputs.size(), false);
    usable->assign(inputs.size(), true);
    stored->assign(inputs.size(), std::string());
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (LooksSwapped(inputs[i], report)) {
            (*usable)[i] = false;
            continue;
        }
        const std::string problem = ProblemWithNewName(inputs[i].name, &(*stored)[i]);
        if (!problem.empty()) {
            report->problems.push_back(inputs[i].path + ": " + problem);
            continue;
        }
        nameUsable[i] = true;
        for (size_t j = 0; j < i; ++j) {
            if (!nameUsable[j]) continue;
            if (SameEntryName(inputs[i].name, inputs[j].name)) {
                report->problems.push_back(inputs[i].path + ": the name " +
                                           QuotedName(inputs[i].name) + " is already given to " +
                                           inputs[j].path + " as " + QuotedName(inputs[j].name) +
                                           "; the updater would write one file twice");
            } else if (IsFolderOf(inputs[i].name, inputs[j].name) ||
                       IsFolderOf(inputs[j].name, inputs[i].name)) {
                report->problems.push_back(
                    inputs[i].path + ": the name " + QuotedName(inputs[i].name) + " clashes with " +
                    QuotedName(inputs[j].name) + " of " + inputs[j].path +
                    ": one would be a file and a folder at once, and the updater could not "
                    "write both");
            }
        }
    }
}

// Signing covers every byte of the file it is given, so an image signed before the package was
// appended carries a signature that covers no package and that the appending breaks.
bool RefuseSignedImage(const unsigned char* bytes, size_t size, const std::string& path,
                       std::string* error) {
    PeSigningFields signing;
    std::string problem;
    if (!FindPeSigningFields(bytes, size, &signing, &problem) || !IsSigned(signing)) return true;
    return Fail(error, path + ": the image is already signed (it carries a certificate table of " +
                           std::to_string(signing.certificateSize) +
                           " bytes); build from the unsigned image and sign the updater file "
                           "after building it");
}

// The image with the padding it will be followed by, checked so that the result verifies.
bool ReadImage(const std::string& path, std::string* image, std::string* error) {
    File file(OpenFile(path, "rb"));
    if (!file) return Fail(error, path + ": cannot read the image: " + SystemError());
    uint64_t size = 0;
    if (!GetFileSize64(file.get(), &size)) {
        return Fail(error, path + ": cannot read the image: " + SystemError());
    }
    // An updater file given for its image is too large for one, but that is not its problem.
    if (HoldsPackage(file.get(), size)) {
        return Fail(error, path +
                               ": this is already an updater file (a package follows the image "
                               "at " +
                               std::to_string(PACKAGE_OFFSET) +
                               "); give the updater image itself, setup.exe as the Windows build "
                               "makes it");
    }
    if (size > PACKAGE_OFFSET) {
        return Fail(error, path + ": the image is " + std::to_string(size) +
                               " bytes, larger than the " + std::to_string(PACKAGE_OFFSET) +
                               " bytes that lie before the package, so it is not the updater "
                               "image: give setup.exe as the Windows build makes it");
    }
    image->resize(static_cast<size_t>(size));
    if (fread(&(*image)[0], 1, image->size(), file.get()) != image->size()) {
        return Fail(error, path + ": cannot read the image: " + SystemError());
    }
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(image->data());
    uint64_t end = 0;
    std::string problem;
    if (!FindPeImageEnd(bytes, image->size(), &end, &problem)) {
        return Fail(error, path + ": " + problem);
    }
    if (!RefuseSignedImage(bytes, image->size(), path, error)) return false;
    if (end > image->size()) {
        return Fail(error, path + ": the image is cut short: its headers place data up to offset " +
                               std::to_string(end) + " but the file has " +
                               std::to_string(image->size()) + " bytes");
    }
    for (size_t at = static_cast<size_t>(end); at < image->size(); ++at) {
        if (bytes[at] != 0) {
            return Fail(error, path + ": byte " + std::to_string(at) +
                                   " after the executable's end (offset " + std::to_string(end) +
                                   ") is not zero; data appended to the image would be taken "
                                   "for damage");
        }
    }
    image->resize(PACKAGE_OFFSET, '\0');
    return true;
}

// An image that cannot install an entry would write its stored bytes as the file, or refuse the
// whole update on the players' machines: one line for each kind it lacks, naming its entries.
void CheckImageKinds(const std::string& imagePath, const ImageKinds& kinds,
                     const std::vector<PackageInput>& inputs, const BuildFixes& fixes,
                     BuildReport* report) {
    const struct {
        EntryKind kind;
        const char* one;
        const char* several;
        const std::string& fix;
    } needed[] = {
        {ENTRY_DELTA, "a delta", "deltas", fixes.forDeltas},
        {ENTRY_WHOLE_EXPECTING, "a whole file that states what it replaces",
         "whole files that state what they replace", fixes.forExpectations},
        {ENTRY_COMPRESSED, "a compressed file", "compressed files", fixes.forCompressed},
    };
    for (const auto& kind : needed) {
        if (InstallsKind(kinds, kind.kind)) continue;
        std::string names;
        size_t count = 0;
        for (const PackageInput& input : inputs) {
            if (KindOfInput(input) != kind.kind) continue;
            names += (count++ == 0 ? "" : ", ") + QuotedName(input.name);
        }
        if (count == 0) continue;
        report->problems.push_back(imagePath + ": it cannot install " + names + " as " +
                                   (count == 1 ? kind.one : kind.several) + "; it has " +
                                   DescribeImageKinds(kinds) +
                                   "; build with the setup.exe of this release, or " + kind.fix);
    }
}

// Opens every usable input and checks its size; the sum is checked once all are known.
void OpenInputs(const std::vector<PackageInput>& inputs, const std::vector<bool>& usable,
                std::vector<File>* files, std::vector<uint64_t>* sizes, BuildReport* report) {
    for (size_t i = 0; i < inputs.size(); ++i) {
        files->emplace_back();
        sizes->push_back(0);
        if (!usable[i]) continue;
        File file(OpenFile(inputs[i].path, "rb"));
        if (!file) {
            report->problems.push_back(CannotOpen(inputs[i].path));
            continue;
        }
        if (!GetFileSize64(file.get(), &sizes->back())) {
            report->problems.push_back(inputs[i].path + ": cannot read: " + SystemError());
            continue;
        }
        // Refused one by one first, so that the sum of at most 16 sizes cannot wrap.
        if (sizes->back() > MAX_UPDATER_FILE_SIZE) {
            report->problems.push_back(inputs[i].path + ": the file is " +
                                       std::to_string(sizes->back()) +
                                       " bytes; an updater must stay below 2 GiB");
        }
        files->back() = std::move(file);
        const std::string& old = inputs[i].deltaFrom;
        if (!old.empty() && inputs[i].madeDelta.empty() && inputs[i].madeCompressed.empty() &&
            !File(OpenFile(old, "rb"))) {
            report->problems.push_back(CannotOpen(old));
        }
    }
}

// The expectation header of each input that states what it replaces, with the previous file's size
// and CRC-32C filled in: read only once every cheaper check has passed, since the file may be
// large. The carried file's own fields are filled in as it is written.
void ReadPreviousFiles(const std::vector<PackageInput>& inputs,
                       std::vector<ExpectationHeader>* headers, BuildReport* report) {
    headers->assign(inputs.size(), ExpectationHeader());
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (!IsExpecting(inputs[i])) continue;
        ExpectationHeader& header = (*headers)[i];
        header.magic = EXPECTATION_MAGIC;
        header.version = EXPECTATION_VERSION;
        header.previous = EXPECT_NO_FILE;
        if (inputs[i].replaces != Replaces::FILE) continue;
        header.previous = EXPECT_FILE;
        std::string problem;
        if (!ReadPreviousFile(inputs[i].previousPath, &header.previousSize,
                              &header.previousChecksum, &problem)) {
            report->problems.push_back(problem);
        }
    }
}

// Puts the stored bytes of each delta in place of its file: made ones as they are, the others made
// now into temporary files beside the output. Made only once every cheaper check has passed, since
// the encoder may take seconds for a large file. An encoder that cannot be started is named once,
// not for every delta.
void OpenDeltas(const std::vector<PackageInput>& inputs, const std::string& outputPath,
                std::vector<File>* files, std::vector<uint64_t>* sizes, TemporaryFiles* made,
                BuildReport* report) {
    bool encoderMissing = false;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].deltaFrom.empty() || inputs[i].compress) continue;
        std::string stored = inputs[i].madeDelta;
        std::string error;
        if (stored.empty()) {
            if (encoderMissing) continue;
            stored = outputPath + ".updpack-delta-" + std::to_string(i);
            made->Add(stored);
            if (!MakeDeltaEntry(inputs[i].deltaFrom, inputs[i].path, stored, nullptr, &error,
                                &encoderMissing)) {
                report->problems.push_back(error);
                continue;
            }
        }
        (*files)[i].reset(OpenFile(stored, "rb"));
        if (!(*files)[i] || !GetFileSize64((*files)[i].get(), &(*sizes)[i])) {
            report->problems.push_back(CannotOpen(stored));
        }
    }
}

// Puts the stored bytes of each compressed input in place of its file, made now where they are not
// made already, as OpenDeltas does.
void OpenCompressed(const std::vector<PackageInput>& inputs, const std::string& outputPath,
                    std::vector<File>* files, std::vector<uint64_t>* sizes, TemporaryFiles* made,
                    BuildReport* report) {
    for (size_t i = 0; i < inputs.size(); ++i) {
        const PackageInput& input = inputs[i];
        if (!input.compress) continue;
        std::string stored = input.madeCompressed;
        if (stored.empty()) {
            CompressionRequest request;
            request.newPath = input.path;
            request.level = input.compressionLevel;
            request.previous = input.replaces == Replaces::NO_FILE ? EXPECT_NO_FILE
                               : input.replaces == Replaces::FILE  ? EXPECT_FILE
                                                                   : EXPECT_ANY;
            request.previousPath = input.previousPath;
            if (!input.deltaFrom.empty()) {
                request.previous = EXPECT_FILE;
                request.previousPath = input.deltaFrom;
            }
            stored = outputPath + ".updpack-compressed-" + std::to_string(i);
            made->Add(stored);
            CompressionResult result;
            std::string error;
            if (!MakeCompressedEntry(request, stored, &result, &error)) {
                report->problems.push_back(error);
                continue;
            }
        }
        (*files)[i].reset(OpenFile(stored, "rb"));
        if (!(*files)[i] || !GetFileSize64((*files)[i].get(), &(*sizes)[i])) {
            report->problems.push_back(CannotOpen(stored));
            continue;
        }
        CompressedHeader header;
        if (!ReadCompressedHeader((*files)[i].get(), 0, static_cast<uint32_t>((*sizes)[i]),
                                  &header) ||
            !SeekFile64((*files)[i].get(), 0)) {
            report->problems.push_back(stored + ": not the stored bytes of a compressed entry");
        }
    }
}

// The header and directory; crcs holds each file's CRC-32C, or is empty while they are not known.
std::string PackageHead(const std::vector<PackageInput>& inputs,
                        const std::vector<std::string>& names, const std::vector<uint64_t>& sizes,
                        const std::vector<uint32_t>& crcs) {
    PackageHeader header;
    memcpy(header.magic, PACKAGE_MAGIC, sizeof header.magic);
    header.entryCount = static_cast<uint32_t>(names.size());
    std::string head(reinterpret_cast<const char*>(&header), sizeof header);
    uint32_t offset = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        PackageEntry entry = {};
        FillNameField(names[i], entry.name);
        entry.offset = offset;
        entry.size = static_cast<uint32_t>(StoredSize(inputs[i], sizes[i]));
        if (!crcs.empty()) {
            entry.checksum = crcs[i];
            const EntryKind kind = KindOfInput(inputs[i]);
            entry.checksumKind = kind == ENTRY_COMPRESSED        ? ENTRY_KIND_COMPRESSED
                                 : kind == ENTRY_DELTA           ? ENTRY_KIND_DELTA
                                 : kind == ENTRY_WHOLE_EXPECTING ? ENTRY_KIND_EXPECTING
                                                                 : ENTRY_CHECKSUM_CRC32C;
        }
        offset += entry.size;
        head.append(reinterpret_cast<const char*>(&entry), sizeof entry);
    }
    return head;
}

// The directory is written first without the checksums, which are known only once the data has
// been read, and then again with them; so is each expectation header, which states the CRC-32C of
// the file after it. Every input is read once, however large.
bool WriteAll(const std::string& image, const std::vector<PackageInput>& inputs,
              const std::vector<std::string>& names, std::vector<File>& files,
              const std::vector<uint64_t>& sizes, std::vector<ExpectationHeader>& headers,
              uint64_t total, FILE* output, const std::string& outputPath, FILE* progressTo,
              std::string* error) {
    ProgressBar progress(progressTo, progressTo != nullptr && total >= PROGRESS_WORTH_SHOWING,
                         total);
    const std::string head = PackageHead(inputs, names, sizes, {});
    if (fwrite(image.data(), 1, image.size(), output) != image.size() ||
        fwrite(head.data(), 1, head.size(), output) != head.size()) {
        return Fail(error, outputPath + ": cannot write: " + SystemError());
    }
    progress.Advance(image.size() + head.size());
    std::vector<char> buffer;
    std::vector<uint32_t> crcs(inputs.size());
    const uint32_t count = static_cast<uint32_t>(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        PackageEntry entry = {};
        FillNameField(names[i], entry.name);
        crcs[i] = EntryChecksumStart(count, entry, SelectCrc32c());
        const bool expecting = IsExpecting(inputs[i]);
        // The header's place, and the file from a CRC-32C of its own.
        const ExpectationHeader placeholder = {};
        if (expecting && fwrite(&placeholder, sizeof placeholder, 1, output) != 1) {
            return Fail(error, outputPath + ": cannot write: " + SystemError());
        }
        // A compressed entry's header is sealed for this entry of this package, which its
        // checksum names; the frames follow as they were made.
        uint64_t left = sizes[i];
        if (inputs[i].compress) {
            CompressedHeader header;
            if (fread(&header, sizeof header, 1, files[i].get()) != 1) {
                return Fail(error, inputs[i].path + ": cannot read its compressed stored bytes");
            }
            header.headerChecksum = CompressedHeaderChecksum(count, entry, header);
            if (fwrite(&header, sizeof header, 1, output) != 1) {
                return Fail(error, outputPath + ": cannot write: " + SystemError());
            }
            crcs[i] = SelectCrc32c()(crcs[i], &header, sizeof header);
            progress.Advance(sizeof header);
            left -= sizeof header;
        }
        uint32_t fileCrc = 0;
        switch (CopyBytes(files[i].get(), output, left, &buffer, &progress,
                          expecting ? &fileCrc : &crcs[i])) {
            case COPY_OK:
                break;
            case COPY_READ_FAILED:
                return Fail(error, inputs[i].path + ": cannot read all " +
                                       std::to_string(sizes[i]) +
                                       " bytes (did it change while the updater was built?)");
            case COPY_WRITE_FAILED:
                return Fail(error, outputPath + ": cannot write: " + SystemError());
        }
        if (!expecting) continue;
        ExpectationHeader& header = headers[i];
        header.targetSize = static_cast<uint32_t>(sizes[i]);
        header.targetChecksum = fileCrc;
        entry.size = static_cast<uint32_t>(StoredSize(inputs[i], sizes[i]));
        header.headerChecksum = ExpectationHeaderChecksum(count, entry, header);
        crcs[i] = CombineCrc32c(SelectCrc32c()(crcs[i], &header, sizeof header), fileCrc, sizes[i]);
    }
    uint64_t at = PackageDataStart(count);
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (IsExpecting(inputs[i]) &&
            (!SeekFile64(output, at) || fwrite(&headers[i], sizeof headers[i], 1, output) != 1)) {
            return Fail(error, outputPath + ": cannot write: " + SystemError());
        }
        at += StoredSize(inputs[i], sizes[i]);
    }
    const std::string checkedHead = PackageHead(inputs, names, sizes, crcs);
    if (!SeekFile64(output, PACKAGE_OFFSET) ||
        fwrite(checkedHead.data(), 1, checkedHead.size(), output) != checkedHead.size() ||
        fflush(output) != 0) {
        return Fail(error, outputPath + ": cannot write: " + SystemError());
    }
    return true;
}

}  // namespace

void ExpectPreviousRelease(const std::string& folder, std::vector<PackageInput>* inputs,
                           std::vector<std::string>* problems) {
    if (!IsFolder(folder)) {
        problems->push_back(folder + ": " +
                            (IsExistingFile(folder) ? "not a folder" : "no such folder") +
                            "; --previous gives the folder of the release the players have");
        return;
    }
    for (PackageInput& input : *inputs) {
        if (!input.deltaFrom.empty()) continue;
        PreviousFileKind kind = PREVIOUS_NOTHING;
        std::string path, problem;
        if (!FindPreviousFile(folder, input.name, &kind, &path, &problem)) {
            problems->push_back(problem);
            continue;
        }
        switch (kind) {
            case PREVIOUS_NOTHING:
                input.replaces = Replaces::NO_FILE;
                break;
            case PREVIOUS_FILE:
                input.replaces = Replaces::FILE;
                input.previousPath = path;
                break;
            case PREVIOUS_FOLDER:
                problems->push_back(path + ": a folder, where the previous release would get " +
                                    QuotedName(input.name) +
                                    "; the updater cannot put a file in its place");
                break;
        }
    }
}

bool BuildUpdater(const std::string& imagePath, const std::vector<PackageInput>& inputs,
                  const std::string& outputPath, FILE* progressTo, BuildReport* report,
                  const BuildFixes& fixes) {
    std::string image;
    std::vector<std::string> names;
    std::vector<bool> usable;
    // Before the files, so that they are closed when the temporary ones are removed.
    TemporaryFiles madeDeltas;
    std::vector<File> files;
    std::vector<uint64_t> sizes;
    std::vector<ExpectationHeader> headers;
    CheckNames(inputs, outputPath, &names, &usable, report);
    std::string imageProblem;
    if (!ReadImage(imagePath, &image, &imageProblem)) {
        report->problems.push_back(imageProblem);
    } else {
        CheckImageKinds(imagePath, FindImageKinds(image), inputs, fixes, report);
    }
    OpenInputs(inputs, usable, &files, &sizes, report);
    if (!report->problems.empty()) return false;
    ReadPreviousFiles(inputs, &headers, report);
    if (!report->problems.empty()) return false;
    OpenDeltas(inputs, outputPath, &files, &sizes, &madeDeltas, report);
    if (!report->problems.empty()) return false;
    OpenCompressed(inputs, outputPath, &files, &sizes, &madeDeltas, report);
    if (!report->problems.empty()) return false;
    uint64_t total = PackageDataStart(static_cast<uint32_t>(inputs.size()));
    for (size_t i = 0; i < inputs.size(); ++i) total += StoredSize(inputs[i], sizes[i]);
    if (total > MAX_UPDATER_FILE_SIZE) {
        report->problems.push_back(outputPath + ": the updater would be " + std::to_string(total) +
                                   " bytes; it must stay below 2 GiB (" +
                                   std::to_string(MAX_UPDATER_FILE_SIZE + 1) + " bytes)");
        return false;
    }

    const std::string temporaryPath = outputPath + ".updpack-tmp";
    File output(OpenFile(temporaryPath, "wb"));
    std::string error;
    if (!output) {
        report->problems.push_back(temporaryPath + ": cannot create: " + SystemError());
        return false;
    }
    bool written = WriteAll(image, inputs, names, files, sizes, headers, total, output.get(),
                            outputPath, progressTo, &error);
    if (fclose(output.release()) != 0 && written) {
        written = Fail(&error, outputPath + ": cannot write: " + SystemError());
    }
    if (written && !ReplaceFileWith(temporaryPath, outputPath)) {
        written =
            Fail(&error, outputPath + ": cannot put the finished file in place: " + SystemError());
    }
    if (!written) {
        RemoveFile(temporaryPath);
        report->problems.push_back(error);
        return false;
    }
    report->size = total;
    report->checksums = inputs.size();
    for (const PackageInput& input : inputs) {
        report->deltas += input.deltaFrom.empty() || input.compress ? 0 : 1;
        report->compressed += input.compress ? 1 : 0;
        report->expecting += IsExpecting(input) ? 1 : 0;
    }
    return true;
}

bool BuildUpdater(const std::string& imagePath, const std::vector<PackageInput>& inputs,
                  const std::string& outputPath, FILE* progressTo, std::string* error) {
    BuildReport report;
    if (BuildUpdater(imagePath, inputs, outputPath, progressTo, &report)) return true;
    error->clear();
    for (const std::string& problem : report.problems) {
        *error += (error->empty() ? "" : "\n") + problem;
    }
    return false;
}
