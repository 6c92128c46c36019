// A deliverable that counts on more than its own DLL entry point (which
// only answers TRUE), for the file check to find: a global with a
// constructor and a function to run at unload, which no run-time start-up
// constructs or runs; a reference to a C library's variable that only the
// run-time's pseudo-relocation pass would point at the right place; and a
// function imported by ordinal, which names nothing the import check could
// hold against its list.
#include "framework/plugin_entry.h"
#include "modules/panel/gui_value_panels.h"

#include <cstdlib>

// msvcrt's daylight-saving flag: data of another DLL, reached without an
// import declaration.
extern "C" int _daylight;
// USER32's function of ordinal 2 (planted_ordinal.def).
extern "C" int __stdcall QemPlantedByOrdinal(int);

namespace {

using namespace qem;

struct Probe {
    Probe() : block(std::malloc(1)) {}
    void* block;
};
Probe probe; // its constructor would run from the constructor list

[[gnu::destructor]] void atUnload() { std::free(probe.block); }

class Panel : public GuiIntPanel {
public:
    using GuiIntPanel::GuiIntPanel;
    void onPinValueChanged(PanelPin) override {
        replaceTextAndRepaint(intText(probe.block != nullptr ? _daylight : 0));
    }
    void onInputGone(HostWord index) override { replaceTextAndRepaint(intText(QemPlantedByOrdinal(index))); }
};

} // namespace

QEM_MODULE(QEM_DESCRIPTION("QEM Planted Runtime", "0.0.1", "Counts on a run-time start-up it does not have."),
           BareDsp, Panel, DirIn)
