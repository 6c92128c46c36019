// The exit statuses of qemhost, the same for a command and for the child
// processes a command runs its items in (child.h).
#pragma once

namespace qem::host {

enum ExitStatus : int {
    kExitOk = 0,
    kExitFailed = 1, // a scenario, a session or a demo step failed, or a script is bad
    kExitLoad = 2,   // a file cannot serve: a deliverable, a MIDI or sound file, a folder
    kExitCrashed = 3, // run, info: the module crashed in a call (host/process/crash.h)
    kExitUsage = 64, // a bad command line
};

} // namespace qem::host
