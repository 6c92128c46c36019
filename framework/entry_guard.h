// The floating-point state at the plug-in boundary.
//
// A host enters a module with a processor state of its own: some run with
// floating-point exceptions unmasked (a signalling NaN on a pin would then
// kill the host inside the module), some round toward zero (a mean or a
// list key would come out one step off). Every entry point the host calls
// (the two exports, both dispatchers, the event entry, every processing
// function) opens an EntryGuard first, so the module always runs with all
// exceptions masked and rounding to nearest, in SSE and x87 alike. The
// host's flush-to-zero and denormals-are-zero bits are kept as they are:
// audio hosts set them on purpose. When the guard closes, the caller gets
// its MXCSR and x87 control word back exactly as it left them.
//
// Nothing is written when the host's state already is the module's (the
// usual case), so the guard costs two stores and two compares then.
#pragma once

#include <cstdint>

namespace qem {

#if defined(__i386__) || defined(__x86_64__)

class EntryGuard {
public:
    // MXCSR: the six exception masks set, rounding to nearest; the
    // flush-to-zero (bit 15) and denormals-are-zero (bit 6) bits are the
    // host's. Bits 0-5 are the sticky exception flags, not control bits.
    static constexpr std::uint32_t kMxcsrMasks = 0x1F80;
    static constexpr std::uint32_t kMxcsrKept = 0x8040;
    static constexpr std::uint32_t kMxcsrFlags = 0x003F;
    // x87 control word: the six exception masks set (bits 0-5), rounding
    // to nearest (bits 10-11 clear); precision and the rest are the host's.
    static constexpr std::uint16_t kX87Masks = 0x003F;
    static constexpr std::uint16_t kX87Rounding = 0x0C00;

    EntryGuard() noexcept {
        asm volatile("stmxcsr %0" : "=m"(mxcsr_)::"memory");
        asm volatile("fnstcw %0" : "=m"(x87_)::"memory");
        const std::uint32_t mxcsr = (mxcsr_ & kMxcsrKept) | kMxcsrMasks;
        const std::uint16_t x87 = static_cast<std::uint16_t>((x87_ & ~kX87Rounding) | kX87Masks);
        if ((mxcsr_ & ~kMxcsrFlags) != mxcsr) {
            setMxcsr_ = true;
            asm volatile("ldmxcsr %0" ::"m"(mxcsr) : "memory");
        }
        if (x87_ != x87) {
            setX87_ = true;
            asm volatile("fnstsw %0" : "=m"(x87Status_)::"memory");
            asm volatile("fldcw %0" ::"m"(x87) : "memory");
        }
    }

    ~EntryGuard() {
        if (setMxcsr_) asm volatile("ldmxcsr %0" ::"m"(mxcsr_) : "memory"); // the host's flags too
        if (setX87_) restoreX87();
    }

    EntryGuard(const EntryGuard&) = delete;
    EntryGuard& operator=(const EntryGuard&) = delete;

private:
    // The x87 raises an exception the module flagged while it was masked
    // at the host's next floating-point instruction, once the host's word
    // unmasks it. So the status flags go back to the host's as well: the
    // environment is stored, given the host's control word and flags, and
    // loaded again. Only when the module changed a flag; else the control
    // word alone.
    void restoreX87() noexcept {
        std::uint16_t status;
        asm volatile("fnstsw %0" : "=m"(status)::"memory");
        if (((status ^ x87Status_) & kX87Masks) == 0) {
            asm volatile("fldcw %0" ::"m"(x87_) : "memory");
            return;
        }
        // The 28-byte environment of 32-bit protected mode: control word,
        // status word, tag word, then the last instruction and operand.
        std::uint32_t environment[7];
        asm volatile("fnstenv %0" : "=m"(environment)::"memory");
        constexpr std::uint32_t kFlagsAndSummary = 0x80FF; // flags, stack fault, error summary, busy
        environment[0] = (environment[0] & 0xFFFF0000u) | x87_;
        environment[1] = (environment[1] & ~kFlagsAndSummary) | (x87Status_ & kFlagsAndSummary);
        asm volatile("fldenv %0" ::"m"(environment) : "memory");
    }

    std::uint32_t mxcsr_;
    std::uint16_t x87_;
    std::uint16_t x87Status_ = 0;
    bool setMxcsr_ = false;
    bool setX87_ = false;
};

#else

// Other processors: nothing to guard here.
class EntryGuard {
public:
    EntryGuard() noexcept {}
};

#endif

} // namespace qem
