// The floating-point control words of the thread, read and set as a host
// of the field may set them before it calls a module (x86 only).
#pragma once

#include <cstdint>

namespace qem::test {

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
#else
inline constexpr bool kHaveFpWords = false;
inline FpWords readFpWords() { return {}; }
inline std::uint16_t readX87Status() { return 0; }
inline void writeFpWords(FpWords) {}
#endif

} // namespace qem::test
