// Built without the seam's macros, so the real functions are called here.
#include <windows.h>

#include <map>
#include <set>
#include <string.h>

#include "fault_plan.h"

namespace {

// Holds one run's state, shared by every wrapper below. StartFaultRun never clears handles or
// blocks, so a handle or block left by one run still shows in OpenHandleCount and
// LiveAllocationCount after the next run starts.
struct Run {
    unsigned failAt = 0;
    FaultMode mode = FaultMode::ONE_OFF;
    std::string ownPath;
    std::vector<FaultCall> calls;
    // Index from 0 into calls, so a fault at call 3 sets it to 2.
    int firstFailed = -1;
    std::map<HANDLE, std::string> handles;  // open handles and the paths they were opened for
    std::set<void*> blocks;
    // When not empty, it overrides failAt and mode: every call is recorded and only the listed
    // numbers fail, so a second failure can land in the clean-up.
    std::set<unsigned> failing;  // the calls that fail, when not empty
};

Run& TheRun() {
    static Run run;
    return run;
}

// Paths are recorded in the ANSI code page, as the tests spell them.
std::string Narrow(LPCWSTR path) {
    // A path whose converted form does not fit in MAX_PATH * 2 bytes, or cannot be converted, is
    // recorded as "?".
    char narrow[MAX_PATH * 2];
    if (WideCharToMultiByte(CP_ACP, 0, path, -1, narrow, sizeof narrow, nullptr, nullptr) == 0) {
        return "?";
    }
    return narrow;
}

// A handle that did not come from a successful FaultCreateFileW has no path, so it is recorded as
// "?".
std::string PathOf(HANDLE file) {
    auto found = TheRun().handles.find(file);
    return found == TheRun().handles.end() ? std::string("?") : found->second;
}

// Records the call; true when it must fail.
bool ShouldFail(const char* operation, const std::string& path) {
    // Example: with failing {3, 7}, calls 3 and 7 fail, all others succeed, and firstFailed
    // becomes 2.
    Run& run = TheRun();
    if (!run.failing.empty()) {
        run.calls.push_back({operation, path});
        const bool fail = run.failing.count(static_cast<unsigned>(run.calls.size())) != 0;
        if (fail && run.firstFailed < 0) run.firstFailed = static_cast<int>(run.calls.size()) - 1;
        return fail;
    }
    // After a one-off failure the code's clean-up is observed, not failed too.
    if (run.mode == FaultMode::ONE_OFF && run.firstFailed >= 0) return false;
    run.calls.push_back({operation, path});
    // Example: with failAt 3, calls 1 and 2 succeed and call 3 fails. Under LASTING, call 4 and
    // every later call fail too, because the count keeps growing past failAt.
    if (run.failAt == 0 || run.calls.size() < run.failAt) return false;
    // The process ends before the real call is made, so the failing call has no effect on disk.
    if (run.mode == FaultMode::CRASH) TerminateProcess(GetCurrentProcess(), FAULT_CRASH_STATUS);
    if (run.firstFailed < 0) run.firstFailed = static_cast<int>(run.calls.size()) - 1;
    return true;
}

}  // namespace

// StartFaultRun clears failing, so the set must be stored after that call, not before.
void StartFaultRunFailing(const std::set<unsigned>& failing, const std::string& ownPath) {
    StartFaultRun(0, FaultMode::ONE_OFF, ownPath);
    TheRun().failing = failing;
}

void StartFaultRun(unsigned failAt, FaultMode mode, const std::string& ownPath) {
    Run& run = TheRun();
    run.failing.clear();
    run.failAt = failAt;
    run.mode = mode;
    run.ownPath = ownPath;
    run.calls.clear();
    run.firstFailed = -1;
}

const std::vector<FaultCall>& FaultCalls() {
    return TheRun().calls;
}
int FirstFailedCall() {
    return TheRun().firstFailed;
}
int OpenHandleCount() {
    return static_cast<int>(TheRun().handles.size());
}
int LiveAllocationCount() {
    return static_cast<int>(TheRun().blocks.size());
}

HANDLE FaultCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                        DWORD disposition, DWORD flags, HANDLE templateFile) {
    if (ShouldFail("CreateFileW", Narrow(path))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE file = CreateFileW(path, access, share, security, disposition, flags, templateFile);
    // Only handles that really opened are tracked, keyed by handle and recorded under the same
    // narrowed path.
    if (file != INVALID_HANDLE_VALUE) TheRun().handles[file] = Narrow(path);
    return file;
}

BOOL FaultReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) {
    if (ShouldFail("ReadFile", PathOf(file))) {
        *done = 0;
        SetLastError(ERROR_READ_FAULT);
        return FALSE;
    }
    return ReadFile(file, buffer, count, done, overlapped);
}

// A full disk: half of the bytes reach the file, then the write fails.
BOOL FaultWriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD done,
                    LPOVERLAPPED overlapped) {
    if (ShouldFail("WriteFile", PathOf(file))) {
        // Example: a failing write of 0x1000 bytes writes 0x800 of them and reports 0x800 done,
        // leaving the file partly written.
        DWORD partial = 0;
        WriteFile(file, buffer, count / 2, &partial, overlapped);
        *done = partial;
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return WriteFile(file, buffer, count, done, overlapped);
}

DWORD FaultSetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    if (ShouldFail("SetFilePointer", PathOf(file))) {
        SetLastError(ERROR_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    return SetFilePointer(file, distance, distanceHigh, method);
}

DWORD FaultGetFileSize(HANDLE file, LPDWORD sizeHigh) {
    if (ShouldFail("GetFileSize", PathOf(file))) {
        SetLastError(ERROR_READ_FAULT);
        return INVALID_FILE_SIZE;
    }
    return GetFileSize(file, sizeHigh);
}

// A failed close still gives the handle up, as it does on Windows.
BOOL FaultCloseHandle(HANDLE handle) {
    // The handle is dropped from tracking and really closed even when failure is reported, so a
    // failed close does not add to OpenHandleCount.
    const bool fail = ShouldFail("CloseHandle", PathOf(handle));
    TheRun().handles.erase(handle);
    const BOOL closed = CloseHandle(handle);
    if (fail) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return closed;
}

BOOL FaultFlushFileBuffers(HANDLE file) {
    if (ShouldFail("FlushFileBuffers", PathOf(file))) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return FlushFileBuffers(file);
}

BOOL FaultSetFileAttributesW(LPCWSTR path, DWORD attributes) {
    if (ShouldFail("SetFileAttributesW", Narrow(path))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return SetFileAttributesW(path, attributes);
}

DWORD FaultGetFileAttributesW(LPCWSTR path) {
    if (ShouldFail("GetFileAttributesW", Narrow(path))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_FILE_ATTRIBUTES;
    }
    return GetFileAttributesW(path);
}

BOOL FaultMoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
    // A move is recorded under its destination, so a tail such as "\\b.dat" matches a move onto
    // b.dat, not a move away from it.
    if (ShouldFail("MoveFileExW", Narrow(to))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return MoveFileExW(from, to, flags);
}

BOOL FaultDeleteFileW(LPCWSTR path) {
    if (ShouldFail("DeleteFileW", Narrow(path))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return DeleteFileW(path);
}

BOOL FaultCreateHardLinkW(LPCWSTR link, LPCWSTR existing, LPSECURITY_ATTRIBUTES security) {
    // Recorded under the existing file's path, not under the new link's.
    if (ShouldFail("CreateHardLinkW", Narrow(existing))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return CreateHardLinkW(link, existing, security);
}

UINT FaultGetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR path) {
    // Recorded under the folder, because the temporary name does not exist until the call
    // succeeds.
    if (ShouldFail("GetTempFileNameW", Narrow(folder))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    return GetTempFileNameW(folder, prefix, unique, path);
}

BOOL FaultGetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
    if (ShouldFail("GetFileInformationByHandle", PathOf(file))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return GetFileInformationByHandle(file, information);
}

// Never passed to ShouldFail, so it is neither counted nor failed. It reports ownPath, so the code
// under test reads that file as its own.
DWORD FaultGetModuleFileNameW(HMODULE, LPWSTR buffer, DWORD size) {
    const std::string& own = TheRun().ownPath;
    const int length = MultiByteToWideChar(CP_ACP, 0, own.c_str(), -1, buffer, size);
    // When the name does not fit, returns size, which a caller of GetModuleFileNameW takes as a
    // truncated name.
    if (length == 0) return size;
    return static_cast<DWORD>(length - 1);
}

void* FaultMalloc(size_t size) {
    // A failed allocation returns null and is never tracked, so the caller has nothing to free.
    if (ShouldFail("malloc", "")) return nullptr;
    void* block = malloc(size);
    if (block != nullptr) TheRun().blocks.insert(block);
    return block;
}

void FaultFree(void* block) {
    // Untracking before free keeps LiveAllocationCount at 0 once every tracked block is freed.
    if (block != nullptr) TheRun().blocks.erase(block);
    free(block);
}
