// A deliverable that breaks one rule on purpose, for the file check to
// find: its panel takes the pin's float from a function that returns it by
// value, so the value crosses the x87 stack (where a signalling NaN raises
// an exception in a host that unmasks it).
#include "framework/plugin_entry.h"
#include "modules/panel/gui_value_panels.h"

// Seen from outside this file (GCC passes the floats of a file's own
// functions in SSE registers), and never inlined.
[[gnu::noinline]] float readValue(qem::PanelPin pin) { return pin.getFloat(); }

namespace {

using namespace qem;

class Panel : public GuiFloatPanel {
public:
    using GuiFloatPanel::GuiFloatPanel;
    void onPinValueChanged(PanelPin) override { replaceTextAndRepaint(floatText(readValue(pin(0)))); }
};

} // namespace

QEM_MODULE(QEM_DESCRIPTION("QEM Planted X87", "0.0.1", "Hands a pin's float over on the x87 stack."), BareDsp,
           Panel, DirIn)
