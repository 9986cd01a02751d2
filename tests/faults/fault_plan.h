#pragma once
// The test's side of the fault seam: which calls fail, how, and what the calls did.

#include <set>
#include <string>
#include <vector>

struct FaultCall {
    std::string operation;  // "CreateFileW", "ReadFile", ..., "malloc"
    std::string path;       // the file it concerns, "" for malloc
};

enum class FaultMode {
    ONE_OFF,  // call failAt fails; the calls after it succeed and are not counted
    LASTING,  // every call from failAt on fails, the clean-up too, as when a disk goes away
    CRASH,    // the process ends at call failAt, before it is made, with no clean-up at all
};

// The exit status of a process that FaultMode::CRASH ended.
const unsigned FAULT_CRASH_STATUS = 0xC0DEDEAD;

// Starts a new run: calls are counted from 1 and fail from call failAt on as mode says (failAt 0:
// none fails). GetModuleFileNameW reports ownPath, so the code under test reads that file as its
// own.
void StartFaultRun(unsigned failAt, FaultMode mode, const std::string& ownPath);
// Every call counted in the run, in order.
const std::vector<FaultCall>& FaultCalls();
// The position in FaultCalls of the first call that failed; -1 when none did.
int FirstFailedCall();
int OpenHandleCount();
int LiveAllocationCount();

// Starts a run in which exactly the calls numbered in failing (from 1) fail, every call counted:
// for a second failure while the first is being undone.
void StartFaultRunFailing(const std::set<unsigned>& failing, const std::string& ownPath);
