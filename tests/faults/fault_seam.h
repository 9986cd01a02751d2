#pragma once
// Force-included into a second, test-only build of the package code: every platform call that the
// installation makes goes through a counter, and the Nth call can be made to fail. The shipped
// updater is built from the same sources without this header.

#include <stdlib.h>
#include <windows.h>

HANDLE FaultCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                        DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL FaultReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped);
BOOL FaultWriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD done,
                    LPOVERLAPPED overlapped);
DWORD FaultSetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
DWORD FaultGetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL FaultCloseHandle(HANDLE handle);
BOOL FaultFlushFileBuffers(HANDLE file);
BOOL FaultSetFileAttributesW(LPCWSTR path, DWORD attributes);
DWORD FaultGetFileAttributesW(LPCWSTR path);
BOOL FaultMoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
BOOL FaultDeleteFileW(LPCWSTR path);
BOOL FaultCreateHardLinkW(LPCWSTR link, LPCWSTR existing, LPSECURITY_ATTRIBUTES security);
UINT FaultGetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR path);
BOOL FaultGetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);
DWORD FaultGetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
void* FaultMalloc(size_t size);
void FaultFree(void* block);

// The routed functions: tests/faults/check-fault-points reads them from these lines and fails when
// the installation code calls any other platform function.
#define CreateFileW FaultCreateFileW
#define ReadFile FaultReadFile
#define WriteFile FaultWriteFile
#define SetFilePointer FaultSetFilePointer
#define GetFileSize FaultGetFileSize
#define CloseHandle FaultCloseHandle
#define FlushFileBuffers FaultFlushFileBuffers
#define SetFileAttributesW FaultSetFileAttributesW
#define GetFileAttributesW FaultGetFileAttributesW
#define MoveFileExW FaultMoveFileExW
#define DeleteFileW FaultDeleteFileW
#define CreateHardLinkW FaultCreateHardLinkW
#define GetTempFileNameW FaultGetTempFileNameW
#define GetFileInformationByHandle FaultGetFileInformationByHandle
#define GetModuleFileNameW FaultGetModuleFileNameW
#define malloc FaultMalloc
#define free FaultFree
