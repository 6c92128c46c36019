// Deliverables with one fault each, for the validator to find. Built from
// the real module classes with the fault put in (BROKEN_KIND):
//
//   1  the panel crashes on a change notice (a write through null)
//   2  every paint creates a brush it never deletes
//   3  the DSP half allocates on the audio thread, at every pin-state event
//   4  the two halves share a counter, unguarded: a data race when the host
//      drives them from two threads
//   5  the DSP half's close reports a pin it never bound
//
// Each keeps a module name the validator does not know, so only its
// generic checks (process end, GDI objects, allocations) can catch it.
#include "framework/platform/gdi.h"
#include "framework/plugin_entry.h"
#include "modules/dsp/value_monitors.h"

#include <cstdint>
#include <cstdlib>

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
#endif

} // namespace

QEM_MODULE(QEM_DESCRIPTION(BROKEN_NAME, "0.0.1", "Breaks one rule, for the validator's tests."), Dsp, Panel)
