#include "host/core/paths.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace qem::host {

std::string platformPath(const std::string& path) {
#ifdef _WIN32
    // Wine's kernel32 offers the Unix-to-DOS conversion; Windows has no
    // Unix paths to convert.
    using WineToDos = WCHAR*(CDECL*)(const char*);
    static auto toDos = reinterpret_cast<WineToDos>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
    if (toDos == nullptr || path.empty() || path[0] != '/') return path;
    WCHAR* dos = toDos(path.c_str());
    if (dos == nullptr) return path;
    int n = WideCharToMultiByte(CP_ACP, 0, dos, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<std::size_t>(n - 1) : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_ACP, 0, dos, -1, out.data(), n, nullptr, nullptr);
    HeapFree(GetProcessHeap(), 0, dos);
    return out.empty() ? path : out;
#else
    return path;
#endif
}

} // namespace qem::host
