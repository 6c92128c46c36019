// A module that crashes in a command that drives it in its own process
// (run, info): what was printed stays, and one line says what happened.
//
// Natively a fault kills the process with a signal and the C library's
// buffer of standard output goes with it (when the output is a pipe,
// nothing at all was printed); under Wine a crash dump follows. With the
// report installed, a fault inside the module (a signal natively, an
// unhandled exception under Windows) flushes what was printed, writes one
// line on stderr that names the file, the signal or exception and the call
// into the module under way with its sample (core/instance.h,
// callUnderWay), and ends the process with kExitCrashed (status.h).
//
//   qemhost: x.sep: the module crashed: signal 11 (SIGSEGV) in panel op 7 pinValueChanged(index=1) at sample 0
//
// The child processes of check, demo and validate do not install it: they
// end with the signal or exception itself, which their parent names
// (child.h).
#pragma once

#include <cstddef>
#include <string>

namespace qem::host {

// Installs the report for the deliverable `file` (as the user named it).
void reportCrashes(const std::string& file);

// The line the report writes, without its end: for a fault `fault`
// ("signal 11 (SIGSEGV)", "exception 0xC0000005 (access violation)") in
// the call under way on this thread, into `out` of `size` bytes (cut to
// fit, always terminated). Allocates nothing, as a fault handler must.
void crashLine(char* out, std::size_t size, const char* file, const char* fault);

} // namespace qem::host
