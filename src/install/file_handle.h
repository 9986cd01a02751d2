#pragma once

#include <stdint.h>
#include <windows.h>

// Sole owner of one operating-system file handle, opened in one of three fixed ways. Every failure
// is reported through the return value; the handle is closed when the object leaves its scope.
// Paths are UTF-16, so that every path works whatever the system's ANSI code page.
class FileHandle {
  public:
    FileHandle() : handle_(INVALID_HANDLE_VALUE) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // Existing file, shared with other readers only. Refused while a handle is held.
    bool OpenForRead(const char16_t* path);
    // Created or truncated, shared with nobody. Refused while a handle is held.
    bool OpenForWrite(const char16_t* path);
    // Created new, shared with nobody; fails when the name exists. Nothing is truncated, which
    // under Wine spares a wait when the file is closed.
    bool CreateForWrite(const char16_t* path);
    // False when the system reports a failure, as a network share may for data written late; the
    // handle is given up either way. Closing a closed handle does nothing and succeeds.
    bool Close();

    // Bytes transferred; 0 when the call fails. Callers compare with the count they asked for.
    uint32_t Read(void* buffer, uint32_t count);
    uint32_t Write(const void* buffer, uint32_t count);
    // True exactly when the file position is now the given absolute position.
    bool SeekTo(uint32_t position);
    // Low 32 bits of the size; 0xFFFFFFFF when closed or on failure.
    uint32_t GetSize();
    // Pushes written data to the disk before the file is put in place of another.
    bool Flush();
    // True when both handles are open on one file, under one name or two (a hard link).
    bool IsSameFileAs(FileHandle& other);

  private:
    bool Open(const char16_t* path, DWORD access, DWORD shareMode, DWORD disposition);

    HANDLE handle_;
};
