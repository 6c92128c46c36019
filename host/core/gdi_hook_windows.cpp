/*
 * Swaps entries in a loaded module's import address table for recording functions. Each recorder
 * appends the module's drawing call on the panel DC to a RecordingDc, or counts its brush
 * creations and deletions into PaintObjects, and then calls the real GDI or USER function.
 * hookModuleDrawing patches a module once. recordDrawingOn then sets, for each paint, the DC,
 * record, counters and host font that the recorders read from the file's globals. Passing a null
 * DC and record stops the recording. Calls on any other DC pass straight through and are not
 * recorded.
 */
#include "host/core/gdi_hook_windows.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace qem::host {
namespace {

// These globals are set only by recordDrawingOn. Outside a paint they are null, and every recorder
// checks that before it touches the record or the counters.
HDC g_dc = nullptr;
gdi::RecordingDc* g_record = nullptr;
PaintObjects* g_objects = nullptr;
HGDIOBJ g_hostFont = nullptr;
// The brushes created during the paint recorded now (a panel makes one).
HGDIOBJ g_brushes[16];
// The count is reset for each paint. A brush past the sixteenth is still counted as created but is
// not tracked, so deleting it is not counted as deleted.
int g_brushCount = 0;

// Returns a zeroed op at the end of the record. It returns null when no paint is recording, when
// the call is on another DC, or when the record is full; in the full case opsDropped counts the
// lost call. Callers write only through a non-null result.
gdi::RecordedOp* append(HDC dc, gdi::RecordedKind kind) {
    if (g_record == nullptr || dc != g_dc) return nullptr;
    if (g_record->opCount >= gdi::kRecordedOps) {
        ++g_record->opsDropped;
        return nullptr;
    }
    gdi::RecordedOp& op = g_record->ops[g_record->opCount++];
    op = gdi::RecordedOp{};
    op.kind = kind;
    return &op;
}

// The real functions, as the host itself links them.
using TextOutFn = BOOL(WINAPI*)(HDC, int, int, LPCSTR, int);
using FillRectFn = int(WINAPI*)(HDC, const RECT*, HBRUSH);
using SelectObjectFn = HGDIOBJ(WINAPI*)(HDC, HGDIOBJ);
using SetTextColorFn = COLORREF(WINAPI*)(HDC, COLORREF);
using SetBkModeFn = int(WINAPI*)(HDC, int);
using SetTextAlignFn = UINT(WINAPI*)(HDC, UINT);

BOOL WINAPI recordTextOutA(HDC dc, int x, int y, LPCSTR text, int length) {
    if (gdi::RecordedOp* op = append(dc, gdi::RecTextOut)) {
        op->a = x;
        op->b = y;
        op->textLength = length;
        // Only the bytes the module said it passes are read.
        int kept = text != nullptr ? std::clamp(length, 0, gdi::kRecordedText - 1) : 0;
        if (kept > 0) std::memcpy(op->text, text, static_cast<std::size_t>(kept));
        op->text[kept] = '\0';
        // When the text was cut, the whole text goes to keepText under the index of the op just
        // appended (opCount - 1).
        if (kept < length && text != nullptr && g_record->keepText != nullptr)
            g_record->keepText(g_record->reader, g_record->opCount - 1, text, length);
    }
    // The real call runs whether or not the call was recorded, so the module draws exactly as it
    // would without the hook.
    return TextOutA(dc, x, y, text, length);
}

int WINAPI recordFillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    // Only a non-empty rectangle whose brush yields a whole LOGBRUSH is recorded, with its colour
    // taken from that brush. Any other fill is still drawn but leaves no op.
    if (rect != nullptr && rect->right > rect->left && rect->bottom > rect->top) {
        LOGBRUSH lb{};
        if (GetObjectA(brush, sizeof lb, &lb) == sizeof lb) {
            if (gdi::RecordedOp* op = append(dc, gdi::RecFillRect)) {
                op->a = rect->left;
                op->b = rect->top;
                op->c = rect->right;
                op->d = rect->bottom;
                op->colour = lb.lbColor;
            }
        }
    }
    return FillRect(dc, rect, brush);
}

HGDIOBJ WINAPI recordSelectObject(HDC dc, HGDIOBJ object) {
    // The real SelectObject runs first so the op can store whether it succeeded: a is 1 when a
    // previous object came back, and 0 on null or HGDI_ERROR.
    HGDIOBJ before = SelectObject(dc, object);
    if (object != nullptr) {
        if (gdi::RecordedOp* op = append(dc, gdi::RecSelectObject)) {
            op->handle = reinterpret_cast<HostWord>(object);
            op->a = before != nullptr && before != HGDI_ERROR;
        }
    }
    return before;
}

COLORREF WINAPI recordSetTextColor(HDC dc, COLORREF colour) {
    if (gdi::RecordedOp* op = append(dc, gdi::RecSetTextColor)) op->colour = colour;
    return SetTextColor(dc, colour);
}

int WINAPI recordSetBkMode(HDC dc, int mode) {
    if (gdi::RecordedOp* op = append(dc, gdi::RecSetBkMode)) op->a = mode;
    return SetBkMode(dc, mode);
}

UINT WINAPI recordSetTextAlign(HDC dc, UINT align) {
    if (gdi::RecordedOp* op = append(dc, gdi::RecSetTextAlign)) op->a = static_cast<std::int32_t>(align);
    return SetTextAlign(dc, align);
}

HBRUSH WINAPI recordCreateSolidBrush(COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    // Brushes created outside a paint are neither counted nor tracked.
    if (g_objects != nullptr) {
        ++g_objects->brushesCreated;
        if (g_brushCount < 16) g_brushes[g_brushCount++] = brush;
    }
    return brush;
}

BOOL WINAPI recordDeleteObject(HGDIOBJ object) {
    if (g_objects != nullptr) {
        if (object != nullptr && object == g_hostFont) {
            ++g_objects->hostFontDeletes;
            // The deletion is counted and refused without calling DeleteObject, so the font stays
            // valid for later paints.
            return FALSE; // the host's font stays the host's
        }
        // A tracked slot is nulled once it matches, so deleting the same handle twice counts once.
        for (int i = 0; i < g_brushCount; ++i)
            if (g_brushes[i] == object) {
                ++g_objects->brushesDeleted;
                g_brushes[i] = nullptr;
            }
    }
    return DeleteObject(object);
}

// Makes the slot writable, writes it, then restores the old protection. If VirtualProtect fails,
// the slot is silently left as it was.
void patch(void** slot, void* value) {
    DWORD old = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) return;
    *slot = value;
    VirtualProtect(slot, sizeof *slot, old, &old);
}

} // namespace

// Checks the DOS and NT signatures and the import directory. If any is missing or wrong, it
// returns without changing anything.
void redirectImports(HMODULE module, const ImportRedirect* table, std::size_t count) {
    if (module == nullptr) return;
    auto* base = reinterpret_cast<BYTE*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return;
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return;
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0 || dir.Size == 0) return;

    // A slot bound by ordinal is known by the function's real address.
    std::vector<void*> real(count, nullptr);
    // These addresses come from DLLs already loaded into the host. If a DLL is not loaded, its
    // entry stays null and slots bound by ordinal never match it.
    for (std::size_t i = 0; i < count; ++i)
        if (HMODULE m = GetModuleHandleA(table[i].dll))
            real[i] = reinterpret_cast<void*>(GetProcAddress(m, table[i].name));
    // The descriptor list ends at an entry whose Name is 0, and each slot list ends at a Function
    // of 0.
    for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name != 0; ++imp) {
        const char* dll = reinterpret_cast<const char*>(base + imp->Name);
        auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
        // Without OriginalFirstThunk there are no names, so every slot in that descriptor is
        // matched by address alone.
        auto* names = imp->OriginalFirstThunk != 0
                          ? reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk)
                          : nullptr;
        for (; slot->u1.Function != 0; ++slot, names = names != nullptr ? names + 1 : nullptr) {
            for (std::size_t i = 0; i < count; ++i) {
                const ImportRedirect& r = table[i];
                // DLL names are compared without regard to case, but function names are compared
                // exactly.
                if (_stricmp(dll, r.dll) != 0) continue;
                bool match;
                if (names != nullptr && !IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                    auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                    match = std::strcmp(reinterpret_cast<const char*>(byName->Name), r.name) == 0;
                } else {
                    match = real[i] != nullptr && reinterpret_cast<void*>(slot->u1.Function) == real[i];
                }
                if (match) patch(reinterpret_cast<void**>(&slot->u1.Function), r.replacement);
            }
        }
    }
}

// Only these eight imports are redirected. A call that reaches the functions by some route other
// than the module's import table is not seen.
void hookModuleDrawing(HMODULE module) {
    static const ImportRedirect table[] = {
        {"gdi32.dll", "TextOutA", reinterpret_cast<void*>(&recordTextOutA)},
        {"user32.dll", "FillRect", reinterpret_cast<void*>(&recordFillRect)},
        {"gdi32.dll", "SelectObject", reinterpret_cast<void*>(&recordSelectObject)},
        {"gdi32.dll", "SetTextColor", reinterpret_cast<void*>(&recordSetTextColor)},
        {"gdi32.dll", "SetBkMode", reinterpret_cast<void*>(&recordSetBkMode)},
        {"gdi32.dll", "SetTextAlign", reinterpret_cast<void*>(&recordSetTextAlign)},
        {"gdi32.dll", "CreateSolidBrush", reinterpret_cast<void*>(&recordCreateSolidBrush)},
        {"gdi32.dll", "DeleteObject", reinterpret_cast<void*>(&recordDeleteObject)},
    };
    redirectImports(module, table, std::size(table));
}

// Brush tracking starts afresh with each call. A null objects pointer stops the counting, and a
// null DC and record stop the recording.
void recordDrawingOn(HDC dc, gdi::RecordingDc* record, PaintObjects* objects, HGDIOBJ hostFont) {
    g_dc = dc;
    g_record = record;
    g_objects = objects;
    g_hostFont = hostFont;
    g_brushCount = 0;
}

} // namespace qem::host
