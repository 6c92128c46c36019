// Texts the modules own, without the C++ run-time's string: a module ships
// no exceptions, so a text that cannot get its memory says so instead of
// throwing.
//
// FixedText<N> holds at most N characters inside itself and never
// allocates: the value texts (numbers, truth values, MIDI lines) are made
// as these. Text is the panel's shown line and any copy of a host's text:
// up to kInline characters inside the object, longer ones on the heap. A
// replacement that finds no memory answers false and leaves the text as it
// was, so a panel keeps showing its last line until memory is back.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace qem {

template <std::size_t N>
class FixedText {
public:
    FixedText() { chars_[0] = '\0'; }
    // The first N characters of s.
    FixedText(std::string_view s) : FixedText() { append(s); }
    FixedText(const char* s) : FixedText(std::string_view(s)) {}

    // Adds what fits; the rest is dropped.
    FixedText& append(std::string_view s) {
        std::size_t n = s.size() < N - size_ ? s.size() : N - size_;
        std::memcpy(chars_ + size_, s.data(), n);
        size_ += n;
        chars_[size_] = '\0';
        return *this;
    }
    FixedText& append(char c) { return append(std::string_view(&c, 1)); }

    std::string_view view() const { return {chars_, size_}; }
    operator std::string_view() const { return view(); }
    const char* c_str() const { return chars_; }
    const char* data() const { return chars_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    static constexpr std::size_t capacity() { return N; }

    friend bool operator==(const FixedText& a, std::string_view b) { return a.view() == b; }
    // Writes the characters to any stream that takes a string_view (tests'
    // messages, the host's output), without the module needing a stream.
    template <class Stream>
    friend auto operator<<(Stream& out, const FixedText& t) -> decltype(out << std::string_view()) {
        return out << t.view();
    }

private:
    std::size_t size_ = 0;
    char chars_[N + 1]; // the first size_ + 1 are written: the characters and a 0
};

class Text {
public:
    // Characters held without an allocation.
    static constexpr std::size_t kInline = 127;

    Text() = default;
    Text(Text&& other) noexcept { take(other); }
    Text& operator=(Text&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() { release(); }

    // Replaces the characters with the parts, one after another. False when
    // a long text finds no memory; the text is then as it was.
    bool assign(std::initializer_list<std::string_view> parts) noexcept;
    bool assign(std::string_view s) noexcept { return assign({s}); }

    std::string_view view() const { return {data(), size_}; }
    operator std::string_view() const { return view(); }
    const char* data() const { return heap_ != nullptr ? heap_ : inline_; }
    const char* c_str() const { return data(); } // always terminated
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }
    template <class Stream>
    friend auto operator<<(Stream& out, const Text& t) -> decltype(out << std::string_view()) {
        return out << t.view();
    }

private:
    void release() noexcept;
    void take(Text& other) noexcept;

    char* heap_ = nullptr;     // owned; null while the characters fit inline_
    std::size_t size_ = 0;
    char inline_[kInline + 1] = {};
};

} // namespace qem
