// What a fault inside the module leaves behind: the lines printed so far,
// and one line that says what happened and in which call into the module.
//
// Natively a fault kills the process with a signal and the C library's
// buffer of standard output goes with it (when the output is a pipe,
// nothing at all was printed); under Wine a crash dump follows. Two ends
// are installed here, one per kind of process, both with a handler that
// allocates nothing (a signal natively, on a stack of its own; the
// unhandled-exception filter under Windows):
//
// - In a command that drives the module in its own process (run, info),
//   reportCrashes: what was printed is flushed, one line on stderr names
//   the file, the fault and the call into the module under way with its
//   sample (core/instance.h, callUnderWay), and the process ends with
//   kExitCrashed (status.h).
//
//     qemhost: x.sep: the module crashed: signal 11 (SIGSEGV) in panel op 7 pinValueChanged(index=1) at sample 0
//
// - In a child process of check, demo and validate (child.h,
//   becomeChild), endChildOnCrash: one line on standard output, after
//   the given mark, says what the child was doing (setCrashContext) and the
//   call under way; then the process ends with the fault itself (the same
//   signal, or the exception code as its status), which the parent names.
#pragma once

#include <string>

namespace qem::host {

// Installs the report of a command for the deliverable `file` (as the user
// named it).
void reportCrashes(const std::string& file);

// Installs a child's end; `mark` (a constant) starts its line.
void endChildOnCrash(const char* mark);

// What a child is doing now, in a line, for its crash to tell. Cheap
// enough for every step of a session, not for every call.
void setCrashContext(const std::string& text);

// A fault by its code: "signal 11 (SIGSEGV)" natively, "exception
// 0xC0000005 (access violation)" under Windows.
std::string faultName(unsigned code);

} // namespace qem::host
