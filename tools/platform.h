#pragma once
// The few file operations that differ between Linux and Windows. Everything else in the tool uses
// standard stdio. Paths and names are the tool's text: on Linux the file system's bytes (UTF-8 as
// a rule), on Windows UTF-8 that these functions convert to and from the wide functions' UTF-16,
// so that any name Windows can hold reaches the tool whatever the system's code page.

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

// The same modes as fopen; a folder is refused with EISDIR.
FILE* OpenFile(const std::string& path, const char* mode);
// Size of an open file, whatever its size; the position is left at the start.
bool GetFileSize64(FILE* file, uint64_t* size);
bool SeekFile64(FILE* file, uint64_t position);

// The program's arguments after its name, as text. On Windows they are read from the wide command
// line, since argv holds them only in the system's code page.
std::vector<std::string> ProgramArguments(int argc, char** argv);
// Lets a Windows console show the UTF-8 text that the tool prints; nothing elsewhere.
void ShowUtf8OnConsole();

bool RemoveFile(const std::string& path);
// Puts from in place of to, replacing an existing to in one step.
bool ReplaceFileWith(const std::string& from, const std::string& to);
// Creates one folder; true also when it exists already as a folder.
bool MakeFolder(const std::string& path);
bool IsFolder(const std::string& path);
// True when path names something that is not a folder: a file, or a link to one.
bool IsExistingFile(const std::string& path);
// When the file was last written, in the system's own steps (to compare two times, nothing else);
// false when it cannot tell.
bool GetModifiedTime(const std::string& path, int64_t* time);
// Why OpenFile(path) just failed, in one line naming path, from errno: "is a folder" for a folder.
std::string CannotOpen(const std::string& path);
// The path made absolute, with the links of its folders resolved where the system can, so that two
// paths to one place compare equal; a path whose folder does not exist is returned unresolved.
std::string FullPath(const std::string& path);
// True when path lies inside folder or below it, as the file system compares names.
bool IsInsideFolder(const std::string& path, const std::string& folder);
bool IsTerminal(FILE* stream);
// The start of a path in the system's temporary folder that no other run of the tool shares: files
// of this run go there as the prefix followed by their own name.
std::string TemporaryPathPrefix();

enum FolderItemKind {
    FOLDER_ITEM_FILE,         // also a link to a file
    FOLDER_ITEM_FOLDER,       //
    FOLDER_ITEM_FOLDER_LINK,  // a symbolic link or junction to a folder, which could loop
    FOLDER_ITEM_OTHER,        // a device, a pipe, a socket, a link to nothing
};

struct FolderItem {
    std::string name;
    FolderItemKind kind;
};

// The items of one folder, without "." and "..", in no particular order. False, with errno set,
// when the folder cannot be read (on Windows EILSEQ when a name is no UTF-16 text).
bool ListFolderItems(const std::string& path, std::vector<FolderItem>* items);

// The separator the build machine uses between folders.
extern const char HOST_PATH_SEPARATOR;

struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};
