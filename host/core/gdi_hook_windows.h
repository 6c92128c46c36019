// Seeing what a module draws with the real GDI (Windows build).
//
// A memory DC gives the host the pixels of a paint, but not the text that
// was drawn. So the host redirects the module's own imports of the drawing
// calls the panels make (TextOutA, FillRect, SelectObject, SetTextColor,
// SetBkMode, SetTextAlign, CreateSolidBrush, DeleteObject) to small recorders that note the call in a
// RecordingDc, the same record the native build reads, and then make the
// real call. Only the entries of the module's import address table change:
// the host's own GDI calls, and every other module, are untouched. This is
// how plug-in test hosts commonly observe drawing.
#pragma once

#include "framework/platform/recording_dc.h"
#include "host/core/canvas.h"

#include <cstddef>

#include <windows.h>

namespace qem::host {

// One function a module imports, and what to call instead.
struct ImportRedirect {
    const char* dll;   // e.g. "gdi32.dll" (any case)
    const char* name;  // e.g. "TextOutA"
    void* replacement;
};
// Points the module's import slots of the named functions at their
// replacements (imports by name; by ordinal where the slot holds the
// function's real address). Only that module's table changes.
void redirectImports(HMODULE module, const ImportRedirect* table, std::size_t count);

// Redirects the drawing imports of a loaded module. Safe to call once per
// module; a module without those imports is left as it is.
void hookModuleDrawing(HMODULE module);

// The DC whose drawing calls are recorded, and where to; (null, null) stops
// recording. Calls on any other DC pass straight through. While recording,
// the brushes the module creates and the objects it deletes are counted
// into `objects` (when given), the font `hostFont` among them.
void recordDrawingOn(HDC dc, gdi::RecordingDc* record, PaintObjects* objects = nullptr, HGDIOBJ hostFont = nullptr);

} // namespace qem::host
