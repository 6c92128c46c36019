// The least a deliverable can be: the same two exports, answering nothing,
// and an entry point that only reports success; no import at all. The
// loading benchmark measures the deliverables against it.
#include "framework/host_interface.h"

extern "C" int __attribute__((stdcall)) DllMain(void*, unsigned long, void*) { return 1; }

extern "C" std::int32_t QEM_CDECL getModuleProperties(std::int32_t, qem::ModuleProperties*) { return 0; }

extern "C" void* QEM_CDECL makeModule(std::int32_t, std::int32_t, qem::HostCallback, qem::HostWord) { return nullptr; }
