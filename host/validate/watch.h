// What a module does with memory and with the system, seen from outside.
//
// On the audio thread it must never allocate memory or call something that
// may block: between watchBegin() and watchEnd() on one thread, every
// allocation made on that thread is counted (natively by interposing the
// allocator; on Windows through the module's own imports of the C
// library's allocation functions), and on Windows every call of the
// module's to a waiting or locking function of the system.
//
// And everywhere it must live with memory running out and give back what
// it takes: every allocation the module makes in a call into it (between
// moduleCallBegin and moduleCallEnd, the host's work inside a request not
// counted) is counted and, until freed, kept in a table; armed, the n-th of
// them answers null as an allocator out of memory does.
//
// The host's own work inside a call into the module (answering a request,
// the drawing stand-in) is marked once, by host::HostWork
// (core/host_work.h), and is not the module's for either count.
#pragma once

#include <cstdint>

namespace qem::validate {

struct RealtimeCounts {
    std::uint64_t allocations = 0;
    std::uint64_t blockingCalls = 0;
};

void watchBegin();
RealtimeCounts watchEnd();

// Windows: redirects the module's imports of allocation, release and
// blocking functions to counters (a no-op elsewhere). `module` is its
// HMODULE.
void watchModuleImports(void* module);

// A call into the module begins and ends on this thread (nested calls, a
// request's host work between, count as one).
void moduleCallBegin();
void moduleCallEnd();

struct ModuleMemory {
    std::uint64_t allocations = 0; // made since memoryCountBegin
    std::uint64_t live = 0;        // of those, not freed yet
    std::uint64_t liveBytes = 0;
    bool refused = false;          // the armed one came, and got null
    bool untracked = false;        // more live at once than the table holds: live is a floor
};

// Whether this build can refuse an allocation: not under a sanitizer, which
// owns the allocator (it still counts).
bool canRefuseAllocations();
// Counts the module's allocations from now; the failAt-th (from 1) answers
// null, 0: none does.
void memoryCountBegin(std::uint64_t failAt);
// No allocation is refused any more: memory is back.
void memoryRefusalsEnd();
ModuleMemory memoryCount();
// Whether the armed allocation has come and been refused (cheap).
bool memoryRefused();

} // namespace qem::validate
