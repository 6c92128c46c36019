// The text conversion on Windows: the system's own, into the ANSI code
// page. A file of its own, so only the deliverables that convert (the list
// monitors) import it.
#include "framework/platform/gdi.h"

#include <windows.h>

namespace qem::gdi {

int wideToAnsi(const char16_t* wide, int wideLength, char* out, int outCapacity) {
    return WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWCH>(wide), wideLength, out,
                               outCapacity, nullptr, nullptr);
}

} // namespace qem::gdi
