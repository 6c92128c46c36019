// Deliverables with one fault each, for the validator to find. Built from
// the real module classes with the fault put in (BROKEN_KIND):
//
//   1  the panel crashes on a change notice (a write through null)
//   2  every paint creates a brush it never deletes
//   3  the DSP half allocates on the audio thread, at every pin-state event
//   4  the two halves share a counter, unguarded: a data race when the host
//      drives them from two threads
//   5  the DSP half's close reports a pin it never bound
//   6  the DSP half's processing function, installed without the entry
//      guard, flips the caller's flush-to-zero bit and leaves it so
//   7  the same, but it divides by zero: a host that unmasks the exception
//      traps in it
//   8  the panel copies a few bytes at every change notice into memory it
//      never checks it got: a crash when an allocation is refused
//   9  (qem_planted_stdout) the panel prints lines of the validator's child
//      protocol to standard output at every start: a failure, a count of
//      calls and half a line, none of which may count
//
// Each keeps a module name the validator does not know, so only its
// generic checks (process end, GDI objects, allocations) can catch it.
#include "framework/platform/gdi.h"
#include "framework/plugin_entry.h"
#include "modules/dsp/value_monitors.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if BROKEN_KIND == 9
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif
#endif

namespace {

using namespace qem;

#if BROKEN_KIND == 1
class Panel : public FloatMonitorPanel {
public:
    using FloatMonitorPanel::FloatMonitorPanel;
    void onPinValueChanged(PanelPin pin) override {
        volatile std::uintptr_t zero = 0;
        *reinterpret_cast<volatile int*>(zero) = 1;
        FloatMonitorPanel::onPinValueChanged(pin);
    }
};
using Dsp = FloatMonitorDsp;
#define BROKEN_NAME "QEM Broken Crash"
#elif BROKEN_KIND == 2
class Panel : public FloatMonitorPanel {
public:
    using FloatMonitorPanel::FloatMonitorPanel;
    void paint(HostWord dc, const PaintInfo* info) override {
        gdi::Handle brush = gdi::createSolidBrush(0x000000FF);
        gdi::fillRect(dc, {0, 0, 1, 1}, brush); // and never deleted
        FloatMonitorPanel::paint(dc, info);
    }
};
using Dsp = FloatMonitorDsp;
#define BROKEN_NAME "QEM Broken Brush"
#elif BROKEN_KIND == 3
class Dsp : public FloatMonitorDsp {
public:
    using FloatMonitorDsp::FloatMonitorDsp;
    void onPinStateChanged(DspPin& pin) override {
        std::free(kept_);
        kept_ = std::malloc(64); // an allocation on the audio thread
        FloatMonitorDsp::onPinStateChanged(pin);
    }
    ~Dsp() override { std::free(kept_); }

private:
    void* kept_ = nullptr;
};
using Panel = FloatMonitorPanel;
#define BROKEN_NAME "QEM Broken Alloc"
#elif BROKEN_KIND == 4
int sharedCount = 0; // touched by both halves, whatever thread each runs on
class Dsp : public FloatMonitorDsp {
public:
    using FloatMonitorDsp::FloatMonitorDsp;
    void onPinStateChanged(DspPin& pin) override {
        ++sharedCount;
        FloatMonitorDsp::onPinStateChanged(pin);
    }
};
class Panel : public FloatMonitorPanel {
public:
    using FloatMonitorPanel::FloatMonitorPanel;
    void onPinValueChanged(PanelPin pin) override {
        ++sharedCount;
        FloatMonitorPanel::onPinValueChanged(pin);
    }
};
#define BROKEN_NAME "QEM Broken Shared"
#elif BROKEN_KIND == 5
class Dsp : public FloatMonitorDsp {
public:
    using FloatMonitorDsp::FloatMonitorDsp;
    void close() override {
        callHost(DspReqPinState, 99, StateChanged, reinterpret_cast<void*>(static_cast<HostWord>(getSampleClock())));
        FloatMonitorDsp::close();
    }
};
using Panel = FloatMonitorPanel;
#define BROKEN_NAME "QEM Broken Close"
#elif BROKEN_KIND == 6 || BROKEN_KIND == 7
// A processing function as a module without the framework would write it:
// no guard around it.
void QEM_CDECL unguardedProcess(void*, std::int32_t, std::int32_t) {
#if BROKEN_KIND == 6
    std::uint32_t mxcsr;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    mxcsr ^= 0x8000; // flush-to-zero
    asm volatile("ldmxcsr %0" ::"m"(mxcsr));
#else
    volatile float zero = 0.0f;
    volatile float quotient = 1.0f / zero;
    (void)quotient;
#endif
}
class Dsp : public FloatMonitorDsp {
public:
    using FloatMonitorDsp::FloatMonitorDsp;
    void open() override {
        FloatMonitorDsp::open();
        setProcessFunction({&unguardedProcess, 0, 0, 0});
    }
};
using Panel = FloatMonitorPanel;
#if BROKEN_KIND == 6
#define BROKEN_NAME "QEM Broken Words"
#else
#define BROKEN_NAME "QEM Broken Trap"
#endif
#elif BROKEN_KIND == 8
class Panel : public FloatMonitorPanel {
public:
    using FloatMonitorPanel::FloatMonitorPanel;
    void onPinValueChanged(PanelPin pin) override {
        auto* copy = static_cast<volatile char*>(std::malloc(8)); // never checked
        copy[0] = 'x';
        std::free(const_cast<char*>(copy));
        FloatMonitorPanel::onPinValueChanged(pin);
    }
};
using Dsp = FloatMonitorDsp;
#define BROKEN_NAME "QEM Broken Unchecked"
#elif BROKEN_KIND == 9
// Straight to the process's standard output, past any buffer of the host's.
void print(const char* text) {
#ifdef _WIN32
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
#else
    (void)!write(1, text, std::strlen(text));
#endif
}
class Panel : public FloatMonitorPanel {
public:
    using FloatMonitorPanel::FloatMonitorPanel;
    void onStart(bool pinsExist) override {
        print("failed life session, step 1 (start): a failure the module made up\n"
              "calls 1000000000\n"
              "half a line ");
        FloatMonitorPanel::onStart(pinsExist);
    }
};
using Dsp = FloatMonitorDsp;
#define BROKEN_NAME "QEM Planted Stdout"
#endif

} // namespace

QEM_MODULE(QEM_DESCRIPTION(BROKEN_NAME, "0.0.1", "Breaks one rule, for the validator's tests."), Dsp, Panel)
