#include "host/validate/watch.h"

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
#else
__attribute__((tls_model("initial-exec"))) thread_local RealtimeCounts* tlsCounts = nullptr;
RealtimeCounts* current() { return tlsCounts; }
void setCurrent(RealtimeCounts* c) { tlsCounts = c; }
#endif

#if defined(_WIN32)
thread_local RealtimeCounts tlsWatched;
#else
__attribute__((tls_model("initial-exec"))) thread_local RealtimeCounts tlsWatched;
#endif

inline void countAllocation() {
    if (RealtimeCounts* c = current()) ++c->allocations;
}
[[maybe_unused]] inline void countBlocking() {
    if (RealtimeCounts* c = current()) ++c->blockingCalls;
}

} // namespace

void watchBegin() {
    tlsWatched = RealtimeCounts{};
    setCurrent(&tlsWatched);
}

RealtimeCounts watchEnd() {
    setCurrent(nullptr);
    return tlsWatched;
}

WatchPause::WatchPause() : held_(current()) { setCurrent(nullptr); }
WatchPause::~WatchPause() { setCurrent(held_); }

#if defined(_WIN32)

namespace {

// The module's imports, redirected: count, then the real call.
void* __cdecl watchedMalloc(std::size_t n) {
    countAllocation();
    return std::malloc(n);
}
void* __cdecl watchedCalloc(std::size_t n, std::size_t size) {
    countAllocation();
    return std::calloc(n, size);
}
void* __cdecl watchedRealloc(void* p, std::size_t n) {
    countAllocation();
    return std::realloc(p, n);
}
char* __cdecl watchedStrdup(const char* s) {
    countAllocation();
    return _strdup(s);
}
LPVOID WINAPI watchedHeapAlloc(HANDLE heap, DWORD flags, SIZE_T n) {
    countAllocation();
    return HeapAlloc(heap, flags, n);
}
LPVOID WINAPI watchedHeapReAlloc(HANDLE heap, DWORD flags, LPVOID p, SIZE_T n) {
    countAllocation();
    return HeapReAlloc(heap, flags, p, n);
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
        {"kernel32.dll", "HeapAlloc", reinterpret_cast<void*>(&watchedHeapAlloc)},
        {"kernel32.dll", "HeapReAlloc", reinterpret_cast<void*>(&watchedHeapReAlloc)},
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

} // namespace qem::validate

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Under a sanitizer the sanitizer owns malloc; it calls these hooks on every
// allocation it makes, operator new's included. (Declared here: GCC does not
// ship the header that declares it, its run-time library has it.)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));
#if defined(__SANITIZE_THREAD__)
// A data race ends the child at once, so the session it happened in fails
// (exit status 66) rather than a report scrolling by.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() { return "halt_on_error=1"; }
#endif
namespace {
void onAllocate(const volatile void*, std::size_t) { qem::validate::countAllocation(); }
void onRelease(const volatile void*) {}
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
    qem::validate::countAllocation();
    return __libc_malloc(n);
}
__attribute__((visibility("default"))) void* calloc(std::size_t n, std::size_t size) {
    qem::validate::countAllocation();
    return __libc_calloc(n, size);
}
__attribute__((visibility("default"))) void* realloc(void* p, std::size_t n) {
    qem::validate::countAllocation();
    return __libc_realloc(p, n);
}
__attribute__((visibility("default"))) void free(void* p) { __libc_free(p); }
__attribute__((visibility("default"))) void* memalign(std::size_t alignment, std::size_t n) {
    qem::validate::countAllocation();
    return __libc_memalign(alignment, n);
}
__attribute__((visibility("default"))) void* aligned_alloc(std::size_t alignment, std::size_t n) {
    qem::validate::countAllocation();
    return __libc_memalign(alignment, n);
}
__attribute__((visibility("default"))) int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    qem::validate::countAllocation();
    void* p = __libc_memalign(alignment, n);
    if (p == nullptr) return 12; // ENOMEM
    *out = p;
    return 0;
}
}
#endif

namespace qem::validate {
#endif

} // namespace qem::validate
