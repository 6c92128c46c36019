// The canvas of the Windows build: a memory DC with a 32-bit top-down DIB
// section, a real fixed-pitch font, and the drawing imports of the module
// observed (gdi_hook_windows.h).
#include "host/core/canvas.h"

#include "host/core/gdi_hook_windows.h"

#include <algorithm>
#include <cstring>

namespace qem::host {
namespace {

// This is the same height the native canvas reports, so fontHeight() agrees across the two builds.
constexpr int kFontHeight = 13;

class WindowsCanvas final : public Canvas {
public:
    WindowsCanvas() : record_(std::make_unique<gdi::RecordingDc>()) {}
    // The font lives across paints and is deleted only here, after the DC that might still hold it
    // selected is released.
    ~WindowsCanvas() override {
        release();
        if (font_ != nullptr) DeleteObject(font_);
    }

    HostWord begin(int width, int height, std::uint32_t panelColour) override {
        // Without pictures, one DC serves paint after paint, as a window's does.
        if (!pictures_ && dc_ != nullptr && width_ == std::max(width, 1) && height_ == std::max(height, 1))
            return beginRecording();
        // This frees any DC kept from a picture-less paint of another size before a new one is
        // made.
        release();
        width_ = std::max(width, 1);
        height_ = std::max(height, 1);
        dc_ = CreateCompatibleDC(nullptr);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = width_;
        // The negative height makes pixels_[y * width_ + x] row y from the top, which is the row
        // order Image uses.
        bi.bmiHeader.biHeight = -height_; // top-down rows
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        bitmap_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&pixels_), nullptr, 0);
        // A failed CreateCompatibleDC passes null into CreateDIBSection, so checking once
        // afterwards covers both calls.
        if (dc_ == nullptr || bitmap_ == nullptr || pixels_ == nullptr) {
            release();
            return 0;
        }
        // Selecting the bitmap into the DC is what makes drawing on dc_ land in pixels_. The old
        // bitmap is kept so release() can select it back.
        oldBitmap_ = SelectObject(dc_, bitmap_);
        // BGRX in memory.
        std::uint32_t bgrx = (panelColour & 0xFF) << 16 | (panelColour & 0xFF00) | (panelColour >> 16 & 0xFF);
        // The swap above turns COLORREF 0x00336699 (R 0x99, G 0x66, B 0x33) into 0x00996633, whose
        // bytes in memory are 33 66 99 00, that is B, G, R, X.
        std::fill(pixels_, pixels_ + static_cast<std::size_t>(width_) * height_, bgrx);
        return beginRecording();
    }

    HostWord beginRecording() {
        // A fresh record's state; the ops are overwritten as they are recorded.
        record_->magic = gdi::kRecordingDcMagic;
        record_->clearOps();
        keepTextsOf(*record_);
        objects_ = PaintObjects{};
        // The font selected before the module paints is taken here, so end() can tell whether the
        // paint put it back.
        selectedBefore_ = GetCurrentObject(dc_, OBJ_FONT);
        recordDrawingOn(dc_, record_.get(), &objects_, reinterpret_cast<HGDIOBJ>(font()));
        return reinterpret_cast<HostWord>(dc_);
    }

    void end() override {
        // Recording stops before the record is read, so the list read holds this paint's calls
        // alone.
        recordDrawingOn(nullptr, nullptr);
        readRecord(*record_);
        image_ = Image{};
        if (dc_ == nullptr) return;
        objects_.selectionRestored = GetCurrentObject(dc_, OBJ_FONT) == selectedBefore_;
        if (!pictures_) return; // the DC stays for the next paint
        // This flushes GDI's batched drawing into pixels_ before they are read.
        GdiFlush();
        image_.width = width_;
        image_.height = height_;
        image_.rgba.resize(static_cast<std::size_t>(width_) * height_ * 4);
        // Each BGRX pixel is turned into R, G, B bytes, and alpha is set to 255.
        for (std::size_t i = 0; i < static_cast<std::size_t>(width_) * height_; ++i) {
            std::uint32_t p = pixels_[i];
            image_.rgba[4 * i] = p >> 16 & 0xFF;
            image_.rgba[4 * i + 1] = p >> 8 & 0xFF;
            image_.rgba[4 * i + 2] = p & 0xFF;
            image_.rgba[4 * i + 3] = 255;
        }
        // With pictures on, the DC goes after every paint, so the next begin() starts from a new
        // DC in its default state.
        release();
    }

    HostWord font() override {
        if (font_ == nullptr)
            font_ = CreateFontA(kFontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                                OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY,
                                FIXED_PITCH | FF_MODERN, "Courier New");
        return reinterpret_cast<HostWord>(font_);
    }
    int fontHeight() const override { return kFontHeight; }
    int fontAdvance() override {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(font()));
        SIZE size{};
        // A fixed-pitch font moves every character the same distance, so the width of ten
        // characters divided by ten gives one advance. For example, a width of 70 gives 7.
        GetTextExtentPoint32A(dc, "MMMMMMMMMM", 10, &size);
        SelectObject(dc, old);
        DeleteDC(dc);
        return size.cx / 10;
    }

private:
    // The old bitmap is selected back before DeleteDC, so the DIB section is no longer selected
    // into a DC when it is deleted.
    void release() {
        if (dc_ != nullptr) {
            if (oldBitmap_ != nullptr) SelectObject(dc_, oldBitmap_);
            DeleteDC(dc_);
        }
        if (bitmap_ != nullptr) DeleteObject(bitmap_);
        dc_ = nullptr;
        bitmap_ = nullptr;
        oldBitmap_ = nullptr;
        pixels_ = nullptr;
    }

    std::unique_ptr<gdi::RecordingDc> record_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
    HGDIOBJ selectedBefore_ = nullptr;
    std::uint32_t* pixels_ = nullptr;
    HFONT font_ = nullptr;
    int width_ = 1, height_ = 1;
};

} // namespace

std::unique_ptr<Canvas> Canvas::create() { return std::make_unique<WindowsCanvas>(); }

} // namespace qem::host
