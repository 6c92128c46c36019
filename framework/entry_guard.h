// The floating-point state at the plug-in boundary.
//
// A host enters a module with a processor state of its own: some run with
// floating-point exceptions unmasked (a signalling NaN on a pin would then
// kill the host inside the module), some round toward zero (a mean or a
// list key would come out one step off). Every entry point that runs module
// code (both dispatchers, the event entry, every processing function) opens
// an EntryGuard first, so the module's float work always runs with every
// exception masked and rounding to nearest. The host's flush-to-zero and
// denormals-are-zero bits, and its x87 precision, are kept: audio hosts set
// them on purpose.
//
// The guard is transparent both ways:
// - every request the module makes runs the host's handler in exactly the
//   words the host entered the module with, and the module's words are set
//   again as soon as the handler returns, also when the handler came back
//   with words of its own;
// - on every way out the caller gets back what the calling convention keeps
//   with it: the MXCSR's control bits and the x87 control word. The sticky
//   flags are the callee's to leave, and the guard spends nothing on them:
//   every MXCSR value it loads carries the flags the caller entered with
//   (a processor pays dearly when a load clears a flag that the next
//   inexact result, the host's most of the time, must set again). The one
//   thing beyond the convention that matters is kept: no x87 exception is
//   left flagged that the caller's control word unmasks, since the
//   caller's next x87 instruction would trap on it.
//
// The module's float work is SSE. The x87 unit carries a value only where
// the calling convention puts one on its stack: the sample rate's getter
// returns its float there, and only the DSP dispatcher runs code that calls
// it (the build checks that no other function holds an x87 instruction).
// So the DSP dispatcher's guard sets the module's x87 word as well; every
// other entry leaves the x87 word alone, but gives it back as the caller
// left it when a handler changed it.
//
// When the caller's words already are the module's (the usual case) the
// guard writes nothing: it reads the words on entry and after each request,
// and compares.
//
// The exports run no float work and open no guard: a half is made in the
// caller's words, so the requests its constructor makes reach the host in
// them, and words a handler changes are set back as they were.
#pragma once

#include <cstdint>

namespace qem {

#if defined(__i386__) || defined(__x86_64__)

class EntryGuard {
public:
    // MXCSR: the six exception masks set, rounding to nearest; the
    // flush-to-zero (bit 15) and denormals-are-zero (bit 6) bits are the
    // caller's. Bits 0-5 are the sticky exception flags, not control bits.
    static constexpr std::uint32_t kMxcsrMasks = 0x1F80;
    static constexpr std::uint32_t kMxcsrKept = 0x8040;
    static constexpr std::uint32_t kMxcsrFlags = 0x003F;
    // x87 control word: the six exception masks set (bits 0-5), rounding
    // to nearest (bits 10-11 clear); precision and the rest are the caller's.
    static constexpr std::uint16_t kX87Masks = 0x003F;
    static constexpr std::uint16_t kX87Rounding = 0x0C00;

    // The float work an entry's code does: SSE (every entry that runs
    // module code), also the x87 where a float crosses its stack (the DSP
    // dispatcher of a 32-bit build), or none at all (the framework's idle
    // function, which only makes a request): its words are the caller's.
    enum Work : std::uint8_t { NoFloatWork, Sse, SseAndX87 };

    // Opens the module's words for one call into the half whose current
    // guard `slot` holds; the half's requests find it there.
    explicit EntryGuard(EntryGuard*& slot, Work work = Sse) noexcept
        : slot_(&slot), outer_(slot == building() ? nullptr : slot) {
        asm volatile("stmxcsr %0" : "=m"(callerMxcsr_)::"memory");
        asm volatile("fnstcw %0" : "=m"(callerX87_)::"memory");
        moduleMxcsr_ = work == NoFloatWork ? callerMxcsr_ : (callerMxcsr_ & (kMxcsrKept | kMxcsrFlags)) | kMxcsrMasks;
        moduleX87_ = work == SseAndX87 ? static_cast<std::uint16_t>((callerX87_ & ~kX87Rounding) | kX87Masks)
                                       : callerX87_;
        mxcsrSet_ = ((callerMxcsr_ ^ moduleMxcsr_) & ~kMxcsrFlags) != 0;
        x87Set_ = callerX87_ != moduleX87_;
        if (mxcsrSet_ | x87Set_) [[unlikely]] enterModule();
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer" // the destructor takes it back out
#endif
        slot = this;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    }

    ~EntryGuard() {
        if (slot_ != nullptr) *slot_ = outer_;
        if (mxcsrSet_ | x87Set_) [[unlikely]] enterHost();
    }

    EntryGuard(const EntryGuard&) = delete;
    EntryGuard& operator=(const EntryGuard&) = delete;

    // The half whose slot holds `current` is destroyed (op 1 ends a half
    // inside its own call): the slot goes with it.
    static void halfGone(EntryGuard* current) noexcept {
        if (current != nullptr && current != building()) current->slot_ = nullptr;
    }

    // What a half's slot holds while the half is being made (by makeModule,
    // which opens no guard): the caller's words are in force, and a handler
    // that changes them has them set back. The first guard of the half
    // clears it.
    static EntryGuard* building() noexcept { return reinterpret_cast<EntryGuard*>(kBuilding); }

private:
    static constexpr std::uintptr_t kBuilding = 1;

    struct Words {
        std::uint32_t mxcsr;
        std::uint16_t x87;
    };
    static void readWords(Words& w) noexcept {
        asm volatile("stmxcsr %0" : "=m"(w.mxcsr)::"memory");
        asm volatile("fnstcw %0" : "=m"(w.x87)::"memory");
    }

public:
    // One request of the host, made while one lives: the caller's words are
    // in force from its construction, and settle() sets the module's again
    // once the host has answered. `guard` is the half's current one;
    // building() while the half is being made; null outside any call of
    // the host (a test driving the half's operations itself), where the
    // request is made as it stands.
    class Request {
    public:
        [[gnu::always_inline]] explicit Request(EntryGuard* guard) noexcept : guard_(guard) {
            if (reinterpret_cast<std::uintptr_t>(guard_) <= kBuilding) [[unlikely]] {
                if (guard_ != nullptr) readWords(before_);
            } else if (guard_->mxcsrSet_ | guard_->x87Set_) [[unlikely]] {
                guard_->enterHost();
            }
        }
        Request(const Request&) = delete;
        Request& operator=(const Request&) = delete;

        // The host's answer, handed on once the module's words are set
        // again: the compiler may not start work on it before.
        template <class T>
        [[gnu::always_inline]] T settle(T answer) noexcept {
            if (reinterpret_cast<std::uintptr_t>(guard_) <= kBuilding) [[unlikely]] {
                if (guard_ != nullptr) keep(before_.mxcsr, before_.x87);
            } else if (guard_->mxcsrSet_ | guard_->x87Set_) [[unlikely]] {
                guard_->backFromHost();
            } else {
                keep(guard_->moduleMxcsr_, guard_->moduleX87_);
            }
            asm volatile("" : "+r"(answer)::"memory");
            return answer;
        }

    private:
        EntryGuard* guard_;
        Words before_; // while the half is built: the words in force before the request
    };

private:
    static void setMxcsr(const std::uint32_t& v) noexcept { asm volatile("ldmxcsr %0" ::"m"(v) : "memory"); }
    static void setX87(const std::uint16_t& v) noexcept { asm volatile("fldcw %0" ::"m"(v) : "memory"); }

    // Sets the words back where a handler left others: the MXCSR's control
    // bits to those of `mxcsr`, the x87 control word to `x87`.
    [[gnu::always_inline]] static void keep(std::uint32_t mxcsr, std::uint16_t x87) noexcept {
        std::uint32_t nowMxcsr;
        std::uint16_t nowX87;
        asm volatile("stmxcsr %0" : "=m"(nowMxcsr)::"memory");
        asm volatile("fnstcw %0" : "=m"(nowX87)::"memory");
        if ((((nowMxcsr ^ mxcsr) & ~kMxcsrFlags) != 0) | (nowX87 != x87)) [[unlikely]] setBack(mxcsr, x87);
    }
    [[gnu::noinline, gnu::cold]] static void setBack(std::uint32_t mxcsr, std::uint16_t x87) noexcept {
        setMxcsr(mxcsr);
        setX87(x87);
    }
    static void keepMxcsr(std::uint32_t mxcsr) noexcept {
        std::uint32_t now;
        asm volatile("stmxcsr %0" : "=m"(now)::"memory");
        if (((now ^ mxcsr) & ~kMxcsrFlags) != 0) setMxcsr(mxcsr);
    }
    static void keepX87(std::uint16_t x87) noexcept {
        std::uint16_t now;
        asm volatile("fnstcw %0" : "=m"(now)::"memory");
        if (now != x87) setX87(x87);
    }

    // The module's words, where they differ from the caller's.
    void enterModule() const noexcept {
        if (mxcsrSet_) setMxcsr(moduleMxcsr_);
        if (x87Set_) setX87(moduleX87_);
    }

    // The module's words again after the host had the caller's: the words
    // that differ are set, the others checked, as a handler may have left
    // others.
    void backFromHost() const noexcept {
        if (mxcsrSet_) setMxcsr(moduleMxcsr_);
        else keepMxcsr(moduleMxcsr_);
        if (x87Set_) setX87(moduleX87_);
        else keepX87(moduleX87_);
    }

    // The caller's words, where the module's differ. The x87 raises an
    // exception flagged while it was masked at the next x87 instruction
    // once a control word unmasks it; the module's own x87 work can flag
    // one (a signalling NaN loaded as a sample rate), so such flags are
    // cleared before the caller's word comes back. The convention leaves
    // the status word to the callee.
    void enterHost() const noexcept {
        if (mxcsrSet_) setMxcsr(callerMxcsr_);
        if (x87Set_) {
            std::uint16_t status;
            asm volatile("fnstsw %0" : "=m"(status)::"memory");
            if ((status & ~callerX87_ & kX87Masks) != 0) asm volatile("fnclex" ::: "memory");
            setX87(callerX87_);
        }
    }

    EntryGuard** slot_;    // the half's slot, while the half lives
    EntryGuard* outer_;    // the guard of the call this one is nested in, or null
    std::uint32_t callerMxcsr_; // with the flags it entered with
    std::uint32_t moduleMxcsr_; // likewise
    std::uint16_t callerX87_;
    std::uint16_t moduleX87_;
    bool mxcsrSet_;        // the caller's MXCSR controls differ from the module's
    bool x87Set_;          // likewise the x87 control word, where the entry uses the x87
};

#else

// Other processors: nothing to guard here.
class EntryGuard {
public:
    enum Work : std::uint8_t { NoFloatWork, Sse, SseAndX87 };
    explicit EntryGuard(EntryGuard*&, Work = Sse) noexcept {}
    static void halfGone(EntryGuard*) noexcept {}
    static EntryGuard* building() noexcept { return nullptr; }
    class Request {
    public:
        explicit Request(EntryGuard*) noexcept {}
        template <class T>
        T settle(T answer) noexcept {
            return answer;
        }
    };
};

#endif

} // namespace qem
