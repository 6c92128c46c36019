#include "host/validate/watch.h"

#include "host/core/host_work.h"

#include <atomic>
#include <cstddef>

#if defined(_WIN32)
#include "host/core/gdi_hook_windows.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#endif

namespace qem::validate {
namespace {

#if defined(_WIN32)
// MinGW's thread_local goes through emutls, which allocates with the host's
// own (unwatched) allocator: fine here, but plain TLS slots are simpler.
DWORD tlsSlot() {
    static DWORD slot = TlsAlloc();
    return slot;
}
RealtimeCounts* current() { return static_cast<RealtimeCounts*>(TlsGetValue(tlsSlot())); }
void setCurrent(RealtimeCounts* c) { TlsSetValue(tlsSlot(), c); }
thread_local RealtimeCounts tlsWatched;
thread_local int tlsModuleDepth = 0; // calls into the module under way on this thread
thread_local int tlsHostWork = 0;    // the host's work inside them (requests)
#else
__attribute__((tls_model("initial-exec"))) thread_local RealtimeCounts* tlsCounts = nullptr;
RealtimeCounts* current() { return tlsCounts; }
void setCurrent(RealtimeCounts* c) { tlsCounts = c; }
__attribute__((tls_model("initial-exec"))) thread_local RealtimeCounts tlsWatched;
__attribute__((tls_model("initial-exec"))) thread_local int tlsModuleDepth = 0;
__attribute__((tls_model("initial-exec"))) thread_local int tlsHostWork = 0;
#endif

inline void countAllocation() {
    if (RealtimeCounts* c = current()) ++c->allocations;
}
[[maybe_unused]] inline void countBlocking() {
    if (RealtimeCounts* c = current()) ++c->blockingCalls;
}

// --- the module's memory -----------------------------------------------------

// The module's blocks not freed yet, in a table of fixed size (the
// allocator itself records here, so nothing here may allocate), open
// addressing, guarded by a spin lock: the halves may run on two threads.
class LiveBlocks {
public:
    void add(std::uintptr_t p, std::size_t bytes) {
        if (p == 0) return;
        Lock lock(busy_);
        if (count_.load(std::memory_order_relaxed) * 4 >= kSlots * 3) { // too full to stay fast: stop keeping
            overflowed_ = true;
            return;
        }
        std::size_t i = slotOf(p);
        while (slots_[i].block != 0 && slots_[i].block != kGone) i = (i + 1) % kSlots;
        slots_[i] = {p, bytes};
        count_.fetch_add(1, std::memory_order_relaxed);
        bytes_ += bytes;
    }
    // A block by its address (it may be freed already: only its name).
    void remove(std::uintptr_t p) {
        if (p == 0 || count_.load(std::memory_order_relaxed) == 0) return; // nothing kept: no look needed
        Lock lock(busy_);
        for (std::size_t i = slotOf(p), n = 0; slots_[i].block != 0 && n < kSlots; i = (i + 1) % kSlots, ++n)
            if (slots_[i].block == p) {
                bytes_ -= slots_[i].bytes;
                slots_[i].block = kGone;
                count_.fetch_sub(1, std::memory_order_relaxed);
                return;
            }
    }
    void clear() {
        Lock lock(busy_);
        for (Slot& s : slots_) s = {};
        count_.store(0, std::memory_order_relaxed);
        bytes_ = 0;
        overflowed_ = false;
    }
    void read(ModuleMemory& m) {
        Lock lock(busy_);
        m.live = count_.load(std::memory_order_relaxed);
        m.liveBytes = bytes_;
        m.untracked = overflowed_;
    }

private:
    static constexpr std::size_t kSlots = 1 << 16;
    static constexpr std::uintptr_t kGone = 1; // a freed slot: the search goes on
    struct Slot {
        std::uintptr_t block = 0;
        std::size_t bytes = 0;
    };
    struct Lock {
        std::atomic_flag& flag;
        explicit Lock(std::atomic_flag& f) : flag(f) {
            while (flag.test_and_set(std::memory_order_acquire)) {
            }
        }
        ~Lock() { flag.clear(std::memory_order_release); }
    };
    static std::size_t slotOf(std::uintptr_t p) { return (p >> 4) * 2654435761u % kSlots; }

    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
    Slot slots_[kSlots];
    std::atomic<std::size_t> count_{0}; // also read without the lock, to skip a look
    std::size_t bytes_ = 0;
    bool overflowed_ = false;
};

LiveBlocks g_live;
std::atomic<std::uint64_t> g_allocations{0};
std::atomic<std::uint64_t> g_refuseAt{0}; // the allocation number to refuse, 0: none
std::atomic<bool> g_refused{false};

// Whether the allocation being made is the module's.
inline bool modulesOwn() { return tlsModuleDepth > 0 && tlsHostWork == 0; }

// A module's allocation: counted, and refused when it is the armed one.
inline bool refuseThisOne() {
    const std::uint64_t n = g_allocations.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n != g_refuseAt.load(std::memory_order_relaxed)) return false;
    g_refused.store(true, std::memory_order_relaxed);
    return true;
}

// The allocator's calls, routed through one place: `allocate` makes the
// block (the real allocator), the module's ones counted, kept and, armed,
// refused.
template <class Allocate>
inline void* allocation(std::size_t bytes, Allocate&& allocate) {
    countAllocation();
    if (!modulesOwn()) return allocate();
    if (refuseThisOne()) return nullptr;
    void* p = allocate();
    g_live.add(reinterpret_cast<std::uintptr_t>(p), bytes);
    return p;
}

// `oldName`: the old block's address, taken before it may move.
template <class Reallocate>
inline void* reallocation(std::uintptr_t oldName, std::size_t bytes, Reallocate&& reallocate) {
    countAllocation();
    if (!modulesOwn()) return reallocate();
    if (refuseThisOne()) return nullptr; // the old block stays the module's
    void* p = reallocate();
    if (p != nullptr) {
        g_live.remove(oldName);
        g_live.add(reinterpret_cast<std::uintptr_t>(p), bytes);
    }
    return p;
}

inline void release(void* p) { g_live.remove(reinterpret_cast<std::uintptr_t>(p)); }

} // namespace

void watchBegin() {
    tlsWatched = RealtimeCounts{};
    setCurrent(&tlsWatched);
}

RealtimeCounts watchEnd() {
    setCurrent(nullptr);
    return tlsWatched;
}

namespace {
// The host's work inside a module's call (host::HostWork: a request, the
// drawing stand-in) is not the module's, neither for the audio thread's
// counts nor for the module's memory.
#if defined(_WIN32)
thread_local RealtimeCounts* tlsHeld = nullptr;
#else
__attribute__((tls_model("initial-exec"))) thread_local RealtimeCounts* tlsHeld = nullptr;
#endif
void onHostWork(bool begins) {
    if (begins) {
        if (tlsHostWork++ == 0) {
            tlsHeld = current();
            setCurrent(nullptr);
        }
    } else if (--tlsHostWork == 0) {
        setCurrent(tlsHeld);
    }
}
} // namespace

void moduleCallBegin() {
    static const bool observing = (host::HostWork::observe(&onHostWork), true);
    (void)observing;
    ++tlsModuleDepth;
}
void moduleCallEnd() { --tlsModuleDepth; }

void memoryCountBegin(std::uint64_t failAt) {
    g_live.clear();
    g_refused = false;
    g_allocations = 0;
    g_refuseAt = canRefuseAllocations() ? failAt : 0;
}

void memoryRefusalsEnd() { g_refuseAt = 0; }

bool memoryRefused() { return g_refused.load(std::memory_order_relaxed); }

ModuleMemory memoryCount() {
    ModuleMemory m;
    m.allocations = g_allocations.load();
    m.refused = g_refused.load();
    g_live.read(m);
    return m;
}

#if defined(_WIN32)

bool canRefuseAllocations() { return true; }

namespace {

// The module's imports, redirected: counted and kept, then the real call.
void* __cdecl watchedMalloc(std::size_t n) {
    return allocation(n, [&] { return std::malloc(n); });
}
void* __cdecl watchedCalloc(std::size_t n, std::size_t size) {
    return allocation(n * size, [&] { return std::calloc(n, size); });
}
// GCC 12 takes the old block's address, read before the call, for a use
// of the block after it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
void* __cdecl watchedRealloc(void* p, std::size_t n) {
    return reallocation(reinterpret_cast<std::uintptr_t>(p), n, [p, n] { return std::realloc(p, n); });
}
#pragma GCC diagnostic pop
char* __cdecl watchedStrdup(const char* s) {
    return static_cast<char*>(allocation(std::strlen(s) + 1, [&] { return static_cast<void*>(_strdup(s)); }));
}
void __cdecl watchedFree(void* p) {
    release(p);
    std::free(p);
}
LPVOID WINAPI watchedHeapAlloc(HANDLE heap, DWORD flags, SIZE_T n) {
    return allocation(n, [&] { return HeapAlloc(heap, flags, n); });
}
LPVOID WINAPI watchedHeapReAlloc(HANDLE heap, DWORD flags, LPVOID p, SIZE_T n) {
    return reallocation(reinterpret_cast<std::uintptr_t>(p), n, [heap, flags, p, n] { return HeapReAlloc(heap, flags, p, n); });
}
BOOL WINAPI watchedHeapFree(HANDLE heap, DWORD flags, LPVOID p) {
    release(p);
    return HeapFree(heap, flags, p);
}
void WINAPI watchedSleep(DWORD ms) {
    countBlocking();
    Sleep(ms);
}
DWORD WINAPI watchedSleepEx(DWORD ms, BOOL alertable) {
    countBlocking();
    return SleepEx(ms, alertable);
}
DWORD WINAPI watchedWaitForSingleObject(HANDLE h, DWORD ms) {
    countBlocking();
    return WaitForSingleObject(h, ms);
}
DWORD WINAPI watchedWaitForSingleObjectEx(HANDLE h, DWORD ms, BOOL alertable) {
    countBlocking();
    return WaitForSingleObjectEx(h, ms, alertable);
}
DWORD WINAPI watchedWaitForMultipleObjects(DWORD n, const HANDLE* h, BOOL all, DWORD ms) {
    countBlocking();
    return WaitForMultipleObjects(n, h, all, ms);
}
void WINAPI watchedEnterCriticalSection(LPCRITICAL_SECTION cs) {
    countBlocking();
    EnterCriticalSection(cs);
}
void WINAPI watchedAcquireSRWLockExclusive(PSRWLOCK lock) {
    countBlocking();
    AcquireSRWLockExclusive(lock);
}
void WINAPI watchedAcquireSRWLockShared(PSRWLOCK lock) {
    countBlocking();
    AcquireSRWLockShared(lock);
}

} // namespace

void watchModuleImports(void* module) {
    static const host::ImportRedirect table[] = {
        {"msvcrt.dll", "malloc", reinterpret_cast<void*>(&watchedMalloc)},
        {"msvcrt.dll", "calloc", reinterpret_cast<void*>(&watchedCalloc)},
        {"msvcrt.dll", "realloc", reinterpret_cast<void*>(&watchedRealloc)},
        {"msvcrt.dll", "_strdup", reinterpret_cast<void*>(&watchedStrdup)},
        {"msvcrt.dll", "free", reinterpret_cast<void*>(&watchedFree)},
        {"kernel32.dll", "HeapAlloc", reinterpret_cast<void*>(&watchedHeapAlloc)},
        {"kernel32.dll", "HeapReAlloc", reinterpret_cast<void*>(&watchedHeapReAlloc)},
        {"kernel32.dll", "HeapFree", reinterpret_cast<void*>(&watchedHeapFree)},
        {"kernel32.dll", "Sleep", reinterpret_cast<void*>(&watchedSleep)},
        {"kernel32.dll", "SleepEx", reinterpret_cast<void*>(&watchedSleepEx)},
        {"kernel32.dll", "WaitForSingleObject", reinterpret_cast<void*>(&watchedWaitForSingleObject)},
        {"kernel32.dll", "WaitForSingleObjectEx", reinterpret_cast<void*>(&watchedWaitForSingleObjectEx)},
        {"kernel32.dll", "WaitForMultipleObjects", reinterpret_cast<void*>(&watchedWaitForMultipleObjects)},
        {"kernel32.dll", "EnterCriticalSection", reinterpret_cast<void*>(&watchedEnterCriticalSection)},
        {"kernel32.dll", "AcquireSRWLockExclusive", reinterpret_cast<void*>(&watchedAcquireSRWLockExclusive)},
        {"kernel32.dll", "AcquireSRWLockShared", reinterpret_cast<void*>(&watchedAcquireSRWLockShared)},
    };
    host::redirectImports(static_cast<HMODULE>(module), table, std::size(table));
}

#else // natively: the allocator itself is interposed

void watchModuleImports(void*) {}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
bool canRefuseAllocations() { return false; }
#else
bool canRefuseAllocations() { return true; }
#endif

} // namespace qem::validate

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Under a sanitizer the sanitizer owns malloc; it calls these hooks on every
// allocation it makes, operator new's included: counted and kept, never
// refused. (Declared here: GCC does not ship the header that declares it,
// its run-time library has it.)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));
#if defined(__SANITIZE_THREAD__)
// A data race ends the child at once, so the session it happened in fails
// (exit status 66) rather than a report scrolling by.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() { return "halt_on_error=1"; }
#endif
namespace {
void onAllocate(const volatile void* p, std::size_t n) {
    qem::validate::allocation(n, [&] { return const_cast<void*>(p); });
}
void onRelease(const volatile void* p) { qem::validate::release(const_cast<void*>(p)); }
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(&onAllocate, &onRelease);
} // namespace
#else
// The C library's own allocator behind the program's malloc: every library
// the program loads (the modules, and the C++ library's operator new)
// allocates through these.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

__attribute__((visibility("default"))) void* malloc(std::size_t n) {
    return qem::validate::allocation(n, [&] { return __libc_malloc(n); });
}
__attribute__((visibility("default"))) void* calloc(std::size_t n, std::size_t size) {
    return qem::validate::allocation(n * size, [&] { return __libc_calloc(n, size); });
}
__attribute__((visibility("default"))) void* realloc(void* p, std::size_t n) {
    return qem::validate::reallocation(reinterpret_cast<std::uintptr_t>(p), n, [p, n] { return __libc_realloc(p, n); });
}
__attribute__((visibility("default"))) void free(void* p) {
    qem::validate::release(p);
    __libc_free(p);
}
__attribute__((visibility("default"))) void* memalign(std::size_t alignment, std::size_t n) {
    return qem::validate::allocation(n, [&] { return __libc_memalign(alignment, n); });
}
__attribute__((visibility("default"))) void* aligned_alloc(std::size_t alignment, std::size_t n) {
    return qem::validate::allocation(n, [&] { return __libc_memalign(alignment, n); });
}
__attribute__((visibility("default"))) int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    void* p = qem::validate::allocation(n, [&] { return __libc_memalign(alignment, n); });
    if (p == nullptr) return 12; // ENOMEM
    *out = p;
    return 0;
}
}
#endif

namespace qem::validate {
#endif

} // namespace qem::validate
