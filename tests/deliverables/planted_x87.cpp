// A deliverable that breaks one rule on purpose, in two ways, for the file
// check to find: its panel takes the pin's float from a function that
// returns it by value, so the value crosses the x87 stack (where a
// signalling NaN raises an exception in a host that unmasks it), and it
// turns a value into a 64-bit integer, which a 32-bit build does on the
// x87 (a store that rounds by the x87's own word).
#include "framework/plugin_entry.h"
#include "modules/panel/gui_value_panels.h"

#include <cstdint>

// Seen from outside this file (GCC passes the floats of a file's own
// functions in SSE registers), and never inlined.
[[gnu::noinline]] float readValue(qem::PanelPin pin) { return pin.getFloat(); }
[[gnu::noinline]] std::int64_t wholeSamples(double seconds) { return static_cast<std::int64_t>(seconds * 48000.0); }

namespace {

using namespace qem;

class Panel : public GuiFloatPanel {
public:
    using GuiFloatPanel::GuiFloatPanel;
    void onPinValueChanged(PanelPin) override {
        const float v = readValue(pin(0));
        replaceTextAndRepaint(wholeSamples(v) > 0 ? floatText(v) : NumberText("0."));
    }
};

} // namespace

QEM_MODULE(QEM_DESCRIPTION("QEM Planted X87", "0.0.1", "Hands a pin's float over on the x87 stack."), BareDsp,
           Panel, DirIn)
