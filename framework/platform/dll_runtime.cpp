// All the run-time a deliverable's DLL has: the entry point Windows calls
// when it loads and unloads the library, which only reports success, and
// the allocation operators, which take memory from the C library's heap
// (msvcrt) and answer null when there is none. No C++ run-time library is
// linked: no exceptions, no threads, no static constructors to run.
#include <windows.h>

#include <cstdlib>
#include <new>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

// The tag of the allocations that answer null (new (std::nothrow)), which
// the C++ run-time would otherwise define.
const std::nothrow_t std::nothrow{};

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
