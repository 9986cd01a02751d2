#include "platform.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "shift_jis_text.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

#ifdef _WIN32
const char HOST_PATH_SEPARATOR = '\\';

namespace {

// The path as the wide functions take it; a path that is not UTF-8 becomes one that names nothing.
std::wstring WidePath(const std::string& path) {
    std::u16string units;
    if (!Utf8ToUtf16(path, &units)) return std::wstring();
    return std::wstring(units.begin(), units.end());
}

std::wstring WideMode(const char* mode) {
    return std::wstring(mode, mode + strlen(mode));
}

UINT consoleOutputCodePage = 0;

void RestoreConsoleCodePage() {
    SetConsoleOutputCP(consoleOutputCodePage);
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr || count != argc) {
        if (wide != nullptr) LocalFree(wide);
        return std::vector<std::string>(argv + 1, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) {
        const std::wstring argument = wide[i];
        std::string text;
        // An unpaired surrogate cannot be text; the system's code page reading stands in for it.
        if (!Utf16ToUtf8(std::u16string(argument.begin(), argument.end()), &text)) text = argv[i];
        arguments.push_back(text);
    }
    LocalFree(wide);
    return arguments;
}

void ShowUtf8OnConsole() {
    if (consoleOutputCodePage != 0 || (!IsTerminal(stdout) && !IsTerminal(stderr))) return;
    // The console keeps its code page after the program ends, so the old one is put back.
    consoleOutputCodePage = GetConsoleOutputCP();
    if (consoleOutputCodePage != 0 && SetConsoleOutputCP(CP_UTF8)) atexit(RestoreConsoleCodePage);
}
#else
const char HOST_PATH_SEPARATOR = '/';

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

void ShowUtf8OnConsole() {}
#endif

FILE* OpenFile(const std::string& path, const char* mode) {
    // Linux opens a folder for reading and then reports an absurd size for it.
    if (IsFolder(path)) {
        errno = EISDIR;
        return nullptr;
    }
#ifdef _WIN32
    return _wfopen(WidePath(path).c_str(), WideMode(mode).c_str());
#else
    return fopen(path.c_str(), mode);
#endif
}

bool RemoveFile(const std::string& path) {
#ifdef _WIN32
    return _wremove(WidePath(path).c_str()) == 0;
#else
    return remove(path.c_str()) == 0;
#endif
}

bool SeekFile64(FILE* file, uint64_t position) {
    if (position > uint64_t{INT64_MAX}) return false;
#ifdef _WIN32
    return _fseeki64(file, static_cast<int64_t>(position), SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

bool GetFileSize64(FILE* file, uint64_t* size) {
#ifdef _WIN32
    if (_fseeki64(file, 0, SEEK_END) != 0) return false;
    const int64_t end = _ftelli64(file);
#else
    if (fseeko(file, 0, SEEK_END) != 0) return false;
    const int64_t end = ftello(file);
#endif
    if (end < 0 || !SeekFile64(file, 0)) return false;
    *size = static_cast<uint64_t>(end);
    return true;
}

bool ReplaceFileWith(const std::string& from, const std::string& to) {
#ifdef _WIN32
    // rename() refuses to replace an existing file on Windows.
    if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    errno = EACCES;
    return false;
#else
    return rename(from.c_str(), to.c_str()) == 0;
#endif
}

bool IsFolder(const std::string& path) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
#else
    struct stat status;
    return stat(path.c_str(), &status) == 0 && (status.st_mode & S_IFMT) == S_IFDIR;
#endif
}

bool IsExistingFile(const std::string& path) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
#else
    struct stat status;
    return stat(path.c_str(), &status) == 0 && (status.st_mode & S_IFMT) != S_IFDIR;
#endif
}

bool GetModifiedTime(const std::string& path, int64_t* time) {
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data)) return false;
    // In the system's 100-nanosecond steps: only compared, never converted.
    *time = static_cast<int64_t>(uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32 |
                                 data.ftLastWriteTime.dwLowDateTime);
#else
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return false;
    *time = int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
#endif
    return true;
}

std::string CannotOpen(const std::string& path) {
    if (errno == EISDIR) return path + ": is a folder";
    return path + ": cannot read: " + strerror(errno);
}

#ifdef _WIN32
std::string FullPath(const std::string& path) {
    const std::wstring wide = WidePath(path);
    const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) return path;
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), length, &full[0], nullptr);
    if (written == 0 || written >= length) return path;
    full.resize(written);
    std::string text;
    if (!Utf16ToUtf8(std::u16string(full.begin(), full.end()), &text)) return path;
    return text;
}

bool IsInsideFolder(const std::string& path, const std::string& folder) {
    std::u16string inside, outside;
    if (!Utf8ToUtf16(FullPath(path), &inside) || !Utf8ToUtf16(FullPath(folder), &outside)) {
        return false;
    }
    // Windows compares names without regard to case, and takes "/" for "\\".
    for (std::u16string* units : {&inside, &outside}) {
        *units = UpperCaseUnits(*units);
        for (char16_t& unit : *units) {
            if (unit == u'/') unit = u'\\';
        }
    }
    while (!outside.empty() && outside.back() == u'\\') outside.pop_back();
    return inside.size() > outside.size() && inside.compare(0, outside.size(), outside) == 0 &&
           inside[outside.size()] == u'\\';
}
#else
std::string FullPath(const std::string& path) {
    // A file is resolved through its folder only: put in place by a rename, it replaces a link
    // under its name rather than what the link leads to.
    if (IsFolder(path)) {
        char* resolved = realpath(path.c_str(), nullptr);
        if (resolved == nullptr) return path;
        const std::string full = resolved;
        free(resolved);
        return full;
    }
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char* resolved = realpath(folder.c_str(), nullptr);
    if (resolved == nullptr) return path;
    std::string full = resolved;
    free(resolved);
    return (full == "/" ? "" : full) + "/" + name;
}

bool IsInsideFolder(const std::string& path, const std::string& folder) {
    const std::string inside = FullPath(path);
    std::string outside = FullPath(folder);
    if (outside != "/") outside += '/';
    return inside.size() > outside.size() && inside.compare(0, outside.size(), outside) == 0;
}
#endif

bool MakeFolder(const std::string& path) {
#ifdef _WIN32
    if (CreateDirectoryW(WidePath(path).c_str(), nullptr)) return true;
    errno = GetLastError() == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
#else
    if (mkdir(path.c_str(), 0777) == 0) return true;
#endif
    const int error = errno;
    if (IsFolder(path)) return true;
    errno = error;
    return false;
}

std::string TemporaryPathPrefix() {
#ifdef _WIN32
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    std::string text;
    if (length == 0 || length > MAX_PATH ||
        !Utf16ToUtf8(std::u16string(folder, folder + length), &text)) {
        text = ".\\";
    }
    return text + "updpack-" + std::to_string(GetCurrentProcessId()) + "-";
#else
    const char* folder = getenv("TMPDIR");
    const std::string text = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    return text + "/updpack-" + std::to_string(getpid()) + "-";
#endif
}

bool IsTerminal(FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

#ifdef _WIN32
bool ListFolderItems(const std::string& path, std::vector<FolderItem>* items) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(WidePath(path + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
        return false;
    }
    bool text = true;
    do {
        const std::wstring wide = found.cFileName;
        std::string name;
        if (!Utf16ToUtf8(std::u16string(wide.begin(), wide.end()), &name)) text = false;
        if (name == "." || name == "..") continue;
        const DWORD attributes = found.dwFileAttributes;
        FolderItemKind kind = FOLDER_ITEM_FILE;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            kind = attributes & FILE_ATTRIBUTE_REPARSE_POINT ? FOLDER_ITEM_FOLDER_LINK
                                                             : FOLDER_ITEM_FOLDER;
        }
        items->push_back({name, kind});
    } while (text && FindNextFileW(search, &found));
    const bool complete = text && GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(search);
    if (!complete) errno = text ? EIO : EILSEQ;
    return complete;
}
#else
bool ListFolderItems(const std::string& path, std::vector<FolderItem>* items) {
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) return false;
    errno = 0;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string itemPath = path + "/" + name;
        struct stat status;
        FolderItemKind kind = FOLDER_ITEM_OTHER;
        if (lstat(itemPath.c_str(), &status) == 0) {
            const bool link = S_ISLNK(status.st_mode);
            if (link && stat(itemPath.c_str(), &status) != 0) status.st_mode = 0;
            if (S_ISREG(status.st_mode)) kind = FOLDER_ITEM_FILE;
            if (S_ISDIR(status.st_mode)) kind = link ? FOLDER_ITEM_FOLDER_LINK : FOLDER_ITEM_FOLDER;
        }
        items->push_back({name, kind});
        errno = 0;
    }
    const int error = errno;
    closedir(folder);
    errno = error;
    return error == 0;
}
#endif
