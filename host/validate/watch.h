// What a module must never do on the audio thread: allocate memory, or
// call something that may block. Between watchBegin() and watchEnd() on one
// thread, every allocation made on that thread is counted (natively by
// interposing the allocator; on Windows through the module's own imports of
// the C library's allocation functions), and on Windows every call of the
// module's to a waiting or locking function of the system.
#pragma once

#include <cstdint>

namespace qem::validate {

struct RealtimeCounts {
    std::uint64_t allocations = 0;
    std::uint64_t blockingCalls = 0;
};

void watchBegin();
RealtimeCounts watchEnd();

// While one lives, the watch of this thread is held: the host's own work
// inside a watched call (answering a request) is not the module's.
class WatchPause {
public:
    WatchPause();
    ~WatchPause();
    WatchPause(const WatchPause&) = delete;
    WatchPause& operator=(const WatchPause&) = delete;

private:
    RealtimeCounts* held_;
};

// Windows: redirects the module's imports of allocation and blocking
// functions to counters (a no-op elsewhere). `module` is its HMODULE.
void watchModuleImports(void* module);

} // namespace qem::validate
