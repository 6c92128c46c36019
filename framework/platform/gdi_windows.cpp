// The drawing calls on Windows: the system's own GDI.
#include "framework/platform/gdi.h"

#include <windows.h>

namespace qem::gdi {
namespace {
// Handles here are the system's own handles, so these casts are the only conversion.
HDC asDc(Handle h) { return reinterpret_cast<HDC>(h); }
HGDIOBJ asObject(Handle h) { return reinterpret_cast<HGDIOBJ>(h); }
} // namespace

Handle createSolidBrush(std::uint32_t colour) {
    return reinterpret_cast<Handle>(CreateSolidBrush(static_cast<COLORREF>(colour)));
}

bool fillRect(Handle dc, const Rect& rect, Handle brush) {
    // The framework's Rect is copied field by field into the system's RECT, in the same left, top,
    // right, bottom order.
    RECT r{rect.left, rect.top, rect.right, rect.bottom};
    return FillRect(asDc(dc), &r, reinterpret_cast<HBRUSH>(brush)) != 0;
}

Handle selectObject(Handle dc, Handle object) {
    return reinterpret_cast<Handle>(SelectObject(asDc(dc), asObject(object)));
}

bool deleteObject(Handle object) { return DeleteObject(asObject(object)) != 0; }

std::uint32_t setTextColor(Handle dc, std::uint32_t colour) {
    return SetTextColor(asDc(dc), static_cast<COLORREF>(colour));
}

int setBkMode(Handle dc, int mode) { return SetBkMode(asDc(dc), mode); }

std::uint32_t setTextAlign(Handle dc, std::uint32_t align) { return SetTextAlign(asDc(dc), align); }

bool textOut(Handle dc, int x, int y, const char* text, int length) {
    // The A form takes bytes in the ANSI code page, which is why texts go through wideToAnsi
    // before they are drawn.
    return TextOutA(asDc(dc), x, y, text, length) != 0;
}

} // namespace qem::gdi
