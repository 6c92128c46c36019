#include "framework/text.h"

#include <cstdlib>

namespace qem {

bool Text::assign(std::initializer_list<std::string_view> parts) noexcept {
    std::size_t size = 0;
    for (std::string_view part : parts) {
        if (part.size() > static_cast<std::size_t>(-1) - 1 - size) return false; // no such memory anywhere
        size += part.size();
    }
    // The parts may point into this text: build the new characters apart
    // and let the old ones go only after.
    char staged[kInline + 1];
    char* heap = nullptr;
    char* out = staged;
    if (size > kInline) {
        heap = static_cast<char*>(std::malloc(size + 1));
        if (heap == nullptr) return false;
        out = heap;
    }
    char* o = out;
    for (std::string_view part : parts) {
        if (!part.empty()) std::memcpy(o, part.data(), part.size());
        o += part.size();
    }
    *o = '\0';
    release();
    if (heap != nullptr) heap_ = heap;
    else std::memcpy(inline_, staged, size + 1);
    size_ = size;
    return true;
}

void Text::release() noexcept {
    std::free(heap_);
    heap_ = nullptr;
    size_ = 0;
    inline_[0] = '\0';
}

void Text::take(Text& other) noexcept {
    heap_ = other.heap_;
    size_ = other.size_;
    if (heap_ == nullptr) std::memcpy(inline_, other.inline_, size_ + 1);
    other.heap_ = nullptr;
    other.size_ = 0;
    other.inline_[0] = '\0';
}

} // namespace qem
