/*
 * Turns a RecordingDc's fixed-size record of GDI calls into DrawOps and then reads them. Texts the
 * recorder passes through the keepText callback are kept whole under their op index, so
 * keepTextsOf must be called before the paint and readRecord after it. The ops then give the
 * joined shown text and one-line descriptions. A block-glyph renderer draws text into an RGBA
 * Image, images can be stacked vertically, and PNGs are written and read through stb.
 */
#include "host/core/canvas.h"

#include "host/core/glyphs.h"
#include "host/core/host_work.h"
#include "host/core/paths.h"
#include "host/core/text.h"

#include "framework/platform/recording_dc.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <cstring>

namespace qem::host {

// Clears the texts kept from the last paint. The callback captures nothing and finds this Canvas
// again through record.reader.
void Canvas::keepTextsOf(gdi::RecordingDc& record) {
    longTexts_.clear();
    record.reader = this;
    record.keepText = [](void* reader, std::int32_t op, const char* text, std::int32_t length) {
        HostWork work; // inside the module's paint, but the host's doing
        static_cast<Canvas*>(reader)->longTexts_[op].assign(text, static_cast<std::size_t>(length));
    };
}

void Canvas::readRecord(const gdi::RecordingDc& record) {
    ops_.clear();
    // Clamped so a negative or oversized count never reads past the ops array.
    int n = std::clamp(record.opCount, 0, gdi::kRecordedOps);
    for (int i = 0; i < n; ++i) {
        const gdi::RecordedOp& r = record.ops[i];
        DrawOp op;
        op.kind = r.kind;
        op.a = r.a;
        op.b = r.b;
        op.c = r.c;
        op.d = r.d;
        op.colour = r.colour;
        op.handle = r.handle;
        op.textLength = r.textLength;
        // A whole text kept for op i is moved out of the map. Otherwise the fixed buffer is read
        // up to its first NUL or kRecordedText bytes, whichever comes first, so an unterminated
        // buffer is never overrun.
        if (auto whole = longTexts_.find(i); whole != longTexts_.end()) op.text = std::move(whole->second);
        else op.text.assign(r.text, strnlen(r.text, gdi::kRecordedText));
        ops_.push_back(std::move(op));
    }
    opsDropped_ = record.opsDropped;
}

// Joins the texts of the textOut ops in order with no separator; for example, "2" then ".5" give
// "2.5".
std::string shownText(const std::vector<DrawOp>& ops) {
    std::string text;
    for (const DrawOp& op : ops)
        if (op.kind == gdi::RecTextOut) text += op.text;
    return text;
}

namespace {
// A COLORREF keeps red in its low byte, so 0x0000FF becomes "#FF0000".
std::string rgb(std::uint32_t colorref) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", colorref & 0xFF, (colorref >> 8) & 0xFF,
                  (colorref >> 16) & 0xFF);
    return buffer;
}
} // namespace

std::string describeOp(const DrawOp& op, HostWord hostFont) {
    switch (op.kind) {
    case gdi::RecFillRect:
        return "fillRect(" + std::to_string(op.a) + ", " + std::to_string(op.b) + ", " + std::to_string(op.c) + ", " +
               std::to_string(op.d) + ", colour=" + rgb(op.colour) + ")";
    case gdi::RecSelectObject:
        // Only the host font's handle is recognised; any other handle is described as the previous
        // object.
        return std::string("selectObject(") + (op.handle == hostFont ? "host font" : "previous object") + ")";
    case gdi::RecSetTextColor: return "setTextColor(" + rgb(op.colour) + ")";
    case gdi::RecSetBkMode:
        // 1 and 2 are GDI's TRANSPARENT and OPAQUE; any other value is printed as a number.
        return "setBkMode(" + std::string(op.a == 1 ? "TRANSPARENT" : op.a == 2 ? "OPAQUE" : std::to_string(op.a)) + ")";
    case gdi::RecSetTextAlign: return "setTextAlign(" + std::to_string(op.a) + ")";
    case gdi::RecTextOut: {
        std::string s = "textOut(" + std::to_string(op.a) + ", " + std::to_string(op.b) + ", " + quoteText(op.text);
        // The length is shown only when the recorded length differs from the kept text, for
        // example 40 against 31 bytes.
        if (static_cast<std::size_t>(op.textLength) != op.text.size())
            s += ", length=" + std::to_string(op.textLength);
        return s + ")";
    }
    default: return "op " + std::to_string(op.kind);
    }
}

void drawText(Image& image, int x, int y, std::string_view text, std::uint32_t colorref) {
    if (image.width <= 0 || image.height <= 0) return;
    // Clips each rectangle to the image and writes the COLORREF as RGBA with full alpha.
    auto fill = [&](int left, int top, int right, int bottom) {
        for (int py = std::max(top, 0); py < std::min(bottom, image.height); ++py)
            for (int px = std::max(left, 0); px < std::min(right, image.width); ++px) {
                std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(py) * image.width + px) * 4];
                p[0] = colorref & 0xFF;
                p[1] = colorref >> 8 & 0xFF;
                p[2] = colorref >> 16 & 0xFF;
                p[3] = 255;
            }
    };
    // The glyphs are up to 5 units wide and 7 high (more with descenders
    // and marks): scaled to the cell's width and about the Windows font's
    // height.
    constexpr float kScaleX = (kFontAdvance - 1) / 5.0f;
    constexpr float kScaleY = 1.5f;
    // Only the cells that can reach the visible width.
    std::size_t cells = x >= image.width ? 0 : static_cast<std::size_t>((image.width - x) / kFontAdvance + 1);
    for (std::size_t i = 0; i < text.size() && i < cells; ++i) {
        const int cell = x + static_cast<int>(i) * kFontAdvance;
        // Cells wholly left of the image are skipped, but later characters keep their positions.
        if (cell + kFontAdvance <= 0) continue;
        for (const GlyphBox& box : glyphBoxes(static_cast<unsigned char>(text[i]))) {
            int x0 = cell + static_cast<int>(std::floor(box.x0 * kScaleX));
            // Each box is clamped at its cell's right edge and drawn 2 pixels below y; vertical
            // overflow is clipped only by fill.
            int x1 = std::min(cell + static_cast<int>(std::ceil(box.x1 * kScaleX)), cell + kFontAdvance);
            int y0 = y + 2 + static_cast<int>(std::floor(box.y0 * kScaleY));
            int y1 = y + 2 + static_cast<int>(std::ceil(box.y1 * kScaleY));
            fill(x0, y0, x1, y1);
        }
    }
}

// Takes the widest width and the summed heights plus a gap between neighbours. For example, 100x20
// and 80x30 with gap 4 give 100x54.
Image stackImages(const std::vector<Image>& images, int gap, std::uint32_t gapRgb) {
    Image out;
    for (const Image& im : images) {
        out.width = std::max(out.width, im.width);
        out.height += im.height;
    }
    if (!images.empty()) out.height += gap * static_cast<int>(images.size() - 1);
    out.rgba.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0);
    // gapRgb is read with red in the high byte, unlike the COLORREF in drawText. It also fills the
    // area to the right of narrower images.
    for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
        out.rgba[i] = gapRgb >> 16 & 0xFF;
        out.rgba[i + 1] = gapRgb >> 8 & 0xFF;
        out.rgba[i + 2] = gapRgb & 0xFF;
        out.rgba[i + 3] = 255;
    }
    int y0 = 0;
    for (const Image& im : images) {
        // Each image is copied row by row at the left edge.
        for (int y = 0; y < im.height; ++y)
            std::copy_n(im.rgba.begin() + static_cast<std::ptrdiff_t>(y) * im.width * 4, im.width * 4,
                        out.rgba.begin() + (static_cast<std::ptrdiff_t>(y0 + y) * out.width) * 4);
        y0 += im.height + gap;
    }
    return out;
}

std::optional<std::string> writePng(const std::string& path, const Image& image) {
    // An empty picture or a path that is not a file fails before anything is encoded or created.
    if (image.width <= 0 || image.height <= 0) return "the picture is empty";
    if (auto other = notAFile(path)) return "it is " + *other;
    std::vector<std::uint8_t> png;
    const auto append = [](void* context, void* data, int size) {
        auto* bytes = static_cast<const std::uint8_t*>(data);
        static_cast<std::vector<std::uint8_t>*>(context)->insert(static_cast<std::vector<std::uint8_t>*>(context)->end(),
                                                                 bytes, bytes + size);
    };
    // Encodes into memory first, so a failed encode leaves no file behind.
    if (stbi_write_png_to_func(append, &png, image.width, image.height, 4, image.rgba.data(), image.width * 4) == 0)
        return "the picture cannot be encoded";
    std::FILE* file = openFile(platformPath(path), "wb");
    if (file == nullptr) return std::strerror(errno);
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // errno is saved straight after fwrite, before fclose can change it. The message is fclose's
    // error when the write itself succeeded, and the write's error otherwise.
    const int error = errno;
    if (std::fclose(file) != 0 || !written) return std::strerror(written ? errno : error);
    return std::nullopt;
}

Image readPng(const std::string& path) {
    Image image;
    std::vector<std::uint8_t> png;
    // Every failure, whether not a file, unopenable, empty or undecodable, returns an Image with
    // width 0. The file is read in 64 KiB chunks.
    if (notAFile(path)) return image;
    if (std::FILE* file = openFile(platformPath(path), "rb")) {
        std::uint8_t buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) png.insert(png.end(), buffer, buffer + n);
        std::fclose(file);
    }
    int w = 0, h = 0, n = 0;
    // Asks stb for 4 channels, so rgba always holds 4 bytes per pixel whatever the file stores; n
    // receives the file's own count.
    unsigned char* data = png.empty() ? nullptr
                                      : stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &n, 4);
    if (data == nullptr) return image;
    image.width = w;
    image.height = h;
    image.rgba.assign(data, data + static_cast<std::size_t>(w) * h * 4);
    // The stb buffer is freed only after its pixels have been copied into the Image.
    stbi_image_free(data);
    return image;
}

} // namespace qem::host
