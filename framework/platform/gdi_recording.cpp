// The drawing stand-in of the non-Windows builds (see gdi.h).
#include "framework/platform/gdi.h"
#include "framework/platform/cp1252.h"
#include "framework/platform/recording_dc.h"

#include <algorithm>
#include <cstring>

// A host program that wants to see the brushes a panel creates and the
// objects it deletes (calls that take no device context, so the record
// cannot hold them) defines this function; it is looked up when the library
// is loaded and stays null otherwise. event: 1 a brush was created, 2 an
// object was deleted.
extern "C" __attribute__((weak)) void qemGdiObserve(std::int32_t event, qem::HostWord handle);

namespace qem::gdi {
namespace {

// A handle is taken as a recording only when it points at a RecordingDc whose magic matches; a
// null handle or any other magic gives null, and every drawing call then reports failure without
// recording.
RecordingDc* recording(Handle dc) {
    auto* rec = reinterpret_cast<RecordingDc*>(dc);
    return rec != nullptr && rec->magic == kRecordingDcMagic ? rec : nullptr;
}

// Once the record is full, each further operation is only counted in opsDropped and the caller
// gets null; the drawing calls still answer success, so a panel never sees the overflow. A taken
// slot is reset first, so fields the kind does not set read as their defaults.
RecordedOp* append(RecordingDc& rec, RecordedKind kind) {
    if (rec.opCount >= kRecordedOps) {
        ++rec.opsDropped;
        return nullptr;
    }
    RecordedOp& op = rec.ops[rec.opCount++];
    op = RecordedOp{};
    op.kind = kind;
    return &op;
}

// Brushes here are not objects but the colour with kBrushTag set, so a handle without that bit is
// never a brush.
bool isBrush(Handle h) { return (h & kBrushTag) != 0; }

} // namespace

Handle createSolidBrush(std::uint32_t colour) {
    // The colour travels inside the handle; fillRect masks the tag off again to record it.
    Handle brush = kBrushTag | static_cast<Handle>(colour);
    if (qemGdiObserve != nullptr) qemGdiObserve(1, brush);
    return brush;
}

bool fillRect(Handle dc, const Rect& rect, Handle brush) {
    RecordingDc* rec = recording(dc);
    if (rec == nullptr || !isBrush(brush)) return false;
    // An empty or inverted rectangle (right 5, left 5) draws nothing, and like GDI it still counts
    // as success; no operation is recorded.
    if (rect.right <= rect.left || rect.bottom <= rect.top) return true; // nothing to fill
    if (RecordedOp* op = append(*rec, RecFillRect)) {
        op->a = rect.left;
        op->b = rect.top;
        op->c = rect.right;
        op->d = rect.bottom;
        op->colour = static_cast<std::uint32_t>(brush & ~kBrushTag);
    }
    return true;
}

Handle selectObject(Handle dc, Handle object) {
    RecordingDc* rec = recording(dc);
    // The previous selection is returned so the caller can restore it; the record notes in a
    // whether there was one (1) or not (0).
    if (rec == nullptr || object == 0) return 0;
    Handle before = rec->selected;
    rec->selected = object;
    if (RecordedOp* op = append(*rec, RecSelectObject)) {
        op->handle = object;
        op->a = before != 0;
    }
    return before;
}

bool deleteObject(Handle object) {
    if (qemGdiObserve != nullptr) qemGdiObserve(2, object);
    // Nothing is freed, since a brush is only a value; the answer just tells brushes from other
    // handles.
    return isBrush(object);
}

std::uint32_t setTextColor(Handle dc, std::uint32_t colour) {
    RecordingDc* rec = recording(dc);
    // 0xFFFFFFFF is also GDI's failure answer for this call and for setTextAlign.
    if (rec == nullptr) return 0xFFFFFFFFu;
    std::uint32_t before = rec->textColour;
    rec->textColour = colour;
    if (RecordedOp* op = append(*rec, RecSetTextColor)) op->colour = colour;
    return before;
}

int setBkMode(Handle dc, int mode) {
    RecordingDc* rec = recording(dc);
    if (rec == nullptr) return 0;
    int before = rec->bkMode;
    rec->bkMode = mode;
    if (RecordedOp* op = append(*rec, RecSetBkMode)) op->a = mode;
    return before;
}

std::uint32_t setTextAlign(Handle dc, std::uint32_t align) {
    RecordingDc* rec = recording(dc);
    if (rec == nullptr) return 0xFFFFFFFFu;
    std::uint32_t before = rec->textAlign;
    rec->textAlign = align;
    if (RecordedOp* op = append(*rec, RecSetTextAlign)) op->a = static_cast<std::int32_t>(align);
    return before;
}

bool textOut(Handle dc, int x, int y, const char* text, int length) {
    RecordingDc* rec = recording(dc);
    if (rec == nullptr || length < 0 || (length > 0 && text == nullptr)) return false;
    if (RecordedOp* op = append(*rec, RecTextOut)) {
        op->a = x;
        op->b = y;
        op->textLength = length;
        int kept = std::min(length, kRecordedText - 1);
        if (kept > 0) std::memcpy(op->text, text, static_cast<std::size_t>(kept));
        op->text[kept] = '\0';
        // The record keeps at most kRecordedText - 1 characters, while textLength holds the full
        // length; a longer text goes whole to the reader's keepText with the index of the
        // operation just appended.
        if (kept < length && rec->keepText != nullptr) rec->keepText(rec->reader, rec->opCount - 1, text, length);
    }
    return true;
}

int wideToAnsi(const char16_t* wide, int wideLength, char* out, int outCapacity) {
    if (wide == nullptr || out == nullptr || outCapacity <= 0) return 0;
    int written = 0;
    // A negative length means the text ends at its 0, which is copied and counted: "ab" with
    // capacity 3 gives 3, with capacity 2 gives 0.
    for (int i = 0; wideLength < 0 || i < wideLength; ++i) {
        char16_t c = wide[i];
        if (written == outCapacity) return 0; // did not fit: left unterminated
        out[written++] = cp1252::toByte(c);
        if (wideLength < 0 && c == 0) break;
    }
    return written;
}

} // namespace qem::gdi
