/*
 * Wraps Win32 file, folder and process calls for tests, taking and returning UTF-8 paths that are
 * turned into UTF-16 before each wide call. Reads give empty results rather than errors, so
 * callers tell a missing file from an empty one with FileExists. SnapshotTree and
 * ScratchFolder::RemoveTree both walk a tree through ListFolder and Attributes, recursing into
 * each subfolder. A ScratchFolder creates a numbered folder when constructed and removes its whole
 * tree when destroyed.
 */
#include "win32_files.h"

#include <algorithm>

std::u16string Utf16(const std::string& utf8) {
    if (utf8.empty()) return std::u16string();
    // The first call passes no buffer to learn the UTF-16 length; the second fills a string of
    // exactly that length. With MB_ERR_INVALID_CHARS, invalid UTF-8 makes the call return 0, so
    // the result is empty.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                           static_cast<int>(utf8.size()), nullptr, 0);
    std::u16string text(static_cast<size_t>(length), u'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        reinterpret_cast<wchar_t*>(&text[0]), length);
    return text;
}

std::string Utf8(const std::u16string& text) {
    if (text.empty()) return std::string();
    const wchar_t* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int size = static_cast<int>(text.size());
    // The same two passes as in Utf16: size the output first, then fill it.
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, size, &utf8[0], length, nullptr, nullptr);
    return utf8;
}

std::wstring Wide(const std::string& utf8) {
    const std::u16string text = Utf16(utf8);
    // wchar_t is 16 bits on Windows, so each UTF-16 unit is copied across unchanged.
    return std::wstring(text.begin(), text.end());
}

std::string ReadWholeFile(const std::string& path) {
    std::string bytes;
    // Sharing write access lets a file be read while another handle still has it open for writing.
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    char chunk[65536];
    DWORD count = 0;
    // A successful read that returns 0 bytes marks end of file, so the loop appends chunks until
    // then or until a read fails.
    while (ReadFile(file, chunk, sizeof chunk, &count, nullptr) && count != 0) {
        bytes.append(chunk, count);
    }
    CloseHandle(file);
    return bytes;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    HANDLE file =
        CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD count = 0;
    // Only one WriteFile call is made, so a short count counts as failure.
    const bool ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr) &&
        count == bytes.size();
    CloseHandle(file);
    return ok;
}

bool FileExists(const std::string& path) {
    // Any path with attributes counts, so folders exist here as well as files.
    return Attributes(path) != INVALID_FILE_ATTRIBUTES;
}

DWORD Attributes(const std::string& path) {
    return GetFileAttributesW(Wide(path).c_str());
}

bool CreateFolder(const std::string& path) {
    return CreateDirectoryW(Wide(path).c_str(), nullptr) != 0;
}

std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    // The wildcard matches every entry, including "." and "..", which are dropped below.
    HANDLE search = FindFirstFileW(Wide(path + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const wchar_t* name = found.cFileName;
        const std::string utf8 = Utf8(std::u16string(name, name + wcslen(name)));
        if (utf8 != "." && utf8 != "..") names.push_back(utf8);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // Sorting by UTF-8 bytes gives the same order on every run.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

void AddToSnapshot(const std::string& folder, const std::string& prefix,
                   std::map<std::string, std::string>& files) {
    for (const std::string& name : ListFolder(folder)) {
        const std::string path = folder + "\\" + name;
        if (Attributes(path) & FILE_ATTRIBUTE_DIRECTORY) {
            // The prefix grows by one folder per level, for example "a\\b\\", so an empty folder
            // still appears in the snapshot as its own key.
            files[prefix + name + "\\"] = "";
            AddToSnapshot(path, prefix + name + "\\", files);
        } else {
            files[prefix + name] = ReadWholeFile(path);
        }
    }
}

}  // namespace

std::map<std::string, std::string> SnapshotTree(const std::string& folder) {
    std::map<std::string, std::string> files;
    AddToSnapshot(folder, "", files);
    return files;
}

std::string ProgramFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::string folder = Utf8(std::u16string(path, path + length));
    // For example, "C:\\t\\run.exe" gives "C:\\t".
    return folder.substr(0, folder.find_last_of('\\'));
}

void ScratchFolder::RemoveTree(const std::string& path) {
    for (const std::string& name : ListFolder(path)) {
        const std::string child = path + "\\" + name;
        // Clearing attributes such as read-only first keeps DeleteFileW and RemoveDirectoryW from
        // being refused.
        SetFileAttributesW(Wide(child).c_str(), FILE_ATTRIBUTE_NORMAL);
        if (Attributes(child) & FILE_ATTRIBUTE_DIRECTORY) {
            RemoveTree(child);
        } else {
            DeleteFileW(Wide(child).c_str());
        }
    }
    // This runs after the children are gone, because RemoveDirectoryW removes only empty folders.
    RemoveDirectoryW(Wide(path).c_str());
}

namespace {

std::string TempFolder() {
    wchar_t temp[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    // The path GetTempPathW returns ends with a backslash, as the parent constructor expects.
    return Utf8(std::u16string(temp, temp + length));
}

}  // namespace

ScratchFolder::ScratchFolder() : ScratchFolder(TempFolder()) {}

ScratchFolder::ScratchFolder(const std::string& parent) {
    // One counter is shared by all instances; with the process id it keeps names apart within and
    // across processes, and a name already taken moves on to the next number.
    static unsigned counter = 0;
    for (;;) {
        path_ = parent + "updater-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(++counter);
        if (CreateFolder(path_)) break;
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            path_ = parent + "missing-folder";  // tests then fail on their first file
            break;
        }
    }
}

ScratchFolder::~ScratchFolder() {
    RemoveTree(path_);
}

DWORD RunProgram(const std::string& program, const std::string& arguments) {
    // The quoted program path becomes the first argument, so a path with spaces stays one
    // argument.
    std::wstring commandLine = Wide("\"" + program + "\" " + arguments);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(Wide(program).c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
        return 0xFFFFFFFF;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0xFFFFFFFF;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}
