#include "file_handle.h"

#include "wide_text.h"

namespace {
const DWORD OPEN_FLAGS = FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_ARCHIVE;
}

bool FileHandle::Open(const char16_t* path, DWORD access, DWORD shareMode, DWORD disposition) {
    if (handle_ != INVALID_HANDLE_VALUE) return false;
    handle_ =
        CreateFileW(AsWide(path), access, shareMode, nullptr, disposition, OPEN_FLAGS, nullptr);
    return handle_ != INVALID_HANDLE_VALUE;
}

bool FileHandle::OpenForRead(const char16_t* path) {
    return Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

bool FileHandle::OpenForWrite(const char16_t* path) {
    return Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
}

bool FileHandle::CreateForWrite(const char16_t* path) {
    return Open(path, GENERIC_WRITE, 0, CREATE_NEW);
}

bool FileHandle::Close() {
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    const bool closed = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
}

uint32_t FileHandle::Read(void* buffer, uint32_t count) {
    DWORD done = 0;
    if (!ReadFile(handle_, buffer, count, &done, nullptr)) return 0;
    return done;
}

uint32_t FileHandle::Write(const void* buffer, uint32_t count) {
    DWORD done = 0;
    if (!WriteFile(handle_, buffer, count, &done, nullptr)) return 0;
    return done;
}

bool FileHandle::SeekTo(uint32_t position) {
    return SetFilePointer(handle_, static_cast<LONG>(position), nullptr, FILE_BEGIN) == position;
}

uint32_t FileHandle::GetSize() {
    return GetFileSize(handle_, nullptr);
}

bool FileHandle::Flush() {
    return FlushFileBuffers(handle_) != 0;
}

bool FileHandle::IsSameFileAs(FileHandle& other) {
    BY_HANDLE_FILE_INFORMATION mine, theirs;
    return GetFileInformationByHandle(handle_, &mine) &&
           GetFileInformationByHandle(other.handle_, &theirs) &&
           mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
           mine.nFileIndexHigh == theirs.nFileIndexHigh &&
           mine.nFileIndexLow == theirs.nFileIndexLow;
}
