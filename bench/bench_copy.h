#pragma once
// The copy that the Win32 benchmarks time: a source read and a new target written through one
// buffer, opened with the flags the updater uses for a carried file.

#include <windows.h>

inline HANDLE OpenCopySource(const char* path) {
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

inline HANDLE CreateCopyTarget(const char* path, DWORD disposition) {
    return CreateFileA(path, GENERIC_WRITE, 0, nullptr, disposition,
                       FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_ARCHIVE, nullptr);
}

// Reads chunk bytes at a time until the source ends and writes each; false when either handle did
// not open or a write fell short.
inline bool CopyChunks(HANDLE in, HANDLE out, char* buffer, DWORD chunk) {
    bool ok = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE;
    DWORD count = 0;
    while (ok && ReadFile(in, buffer, chunk, &count, nullptr) && count != 0) {
        DWORD written = 0;
        ok = WriteFile(out, buffer, count, &written, nullptr) && written == count;
    }
    return ok;
}

inline void CloseIfOpen(HANDLE handle) {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

// The size of a file in MiB, for the figures.
inline double FileMebibytes(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA info;
    GetFileAttributesExA(path, GetFileExInfoStandard, &info);
    return info.nFileSizeLow / 1048576.0 + info.nFileSizeHigh * 4096.0;
}
