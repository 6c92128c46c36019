// The floating-point control words of the thread: read, and set as hosts of
// the field may set them before they call a module (x86 only; elsewhere
// there are none, and these do nothing).
#pragma once

#include <cstdint>

namespace qem::host {

struct FpWords {
    std::uint32_t mxcsr = 0;
    std::uint16_t x87 = 0;
};

#if defined(__i386__) || defined(__x86_64__)
inline constexpr bool kHaveFpWords = true;

inline FpWords readFpWords() {
    FpWords w;
    asm volatile("stmxcsr %0" : "=m"(w.mxcsr)::"memory");
    asm volatile("fnstcw %0" : "=m"(w.x87)::"memory");
    return w;
}

inline std::uint16_t readX87Status() {
    std::uint16_t status;
    asm volatile("fnstsw %0" : "=m"(status)::"memory");
    return status;
}

// Sets both words, the exception flags cleared first, so that unmasking an
// exception raises nothing of the past.
inline void writeFpWords(FpWords w) {
    asm volatile("fnclex" ::: "memory");
    w.mxcsr &= ~std::uint32_t{0x3F};
    asm volatile("ldmxcsr %0" ::"m"(w.mxcsr) : "memory");
    asm volatile("fldcw %0" ::"m"(w.x87) : "memory");
}
// Sets both words as they were read, the MXCSR's exception flags included
// and the x87 flags left as they are: a state given back as it was.
inline void restoreFpWords(FpWords w) {
    asm volatile("ldmxcsr %0" ::"m"(w.mxcsr) : "memory");
    asm volatile("fldcw %0" ::"m"(w.x87) : "memory");
}
#else
inline constexpr bool kHaveFpWords = false;
inline FpWords readFpWords() { return {}; }
inline std::uint16_t readX87Status() { return 0; }
inline void writeFpWords(FpWords) {}
inline void restoreFpWords(FpWords) {}
#endif

// The control bits of the two words, without the MXCSR's sticky flags.
inline bool sameControls(FpWords a, FpWords b) { return (a.mxcsr & ~0x3Fu) == (b.mxcsr & ~0x3Fu) && a.x87 == b.x87; }

// While one lives, this thread runs in `words`; the words it had come back
// after, as they were read. Nothing is written when the control bits
// already are `words`.
class FpWordsScope {
public:
    explicit FpWordsScope(FpWords words) : before_(readFpWords()), changed_(!sameControls(before_, words)) {
        if (changed_) writeFpWords(words);
    }
    ~FpWordsScope() {
        if (changed_) restoreFpWords(before_);
    }
    FpWordsScope(const FpWordsScope&) = delete;
    FpWordsScope& operator=(const FpWordsScope&) = delete;

private:
    FpWords before_;
    bool changed_;
};

} // namespace qem::host
