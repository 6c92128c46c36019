// The life the host core owns: each whole step in its one order (a
// variation only where the caller names one), values set on either side,
// and the panel hearing of what the DSP half handed over only once the
// outermost DSP call has returned, whatever step made it.
#include "host/core/instance.h"
#include "host/core/library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qem::host {
namespace {

// Every call into the module as "> name" when it begins and "< name" when
// it has returned; op 6 while the pins are read is "describe".
struct CallLog : Hooks {
    std::vector<std::string> lines;
    static std::string name(const Call& c) {
        const std::string half = c.half == Half::Dsp ? "dsp" : "panel";
        switch (c.kind) {
        case Call::Kind::MakeModule: return "make " + half;
        case Call::Kind::Event: return "dsp event " + std::to_string(c.event->type) + " pin " + std::to_string(c.event->value3);
        case Call::Kind::Process: return "dsp process";
        case Call::Kind::Dispatcher: break;
        }
        if (c.describing) return "describe";
        return half + " op " + std::to_string(c.op) + (c.op == PanelOpPinValueChanged && c.half == Half::Panel
                                                           ? " pin " + std::to_string(c.index)
                                                           : "");
    }
    void beforeCall(Call& c) override { lines.push_back("> " + name(c)); }
    void afterCall(const Call& c) override { lines.push_back("< " + name(c)); }
    // The calls that began, in order, without the describing ones.
    std::vector<std::string> begun() const {
        std::vector<std::string> out;
        for (const std::string& l : lines)
            if (l[0] == '>' && l != "> describe") out.push_back(l.substr(2));
        return out;
    }
};

struct LifeFixture : ::testing::Test {
    std::unique_ptr<Library> lib = Library::load(QEM_PROBE);
    std::unique_ptr<Canvas> canvas = Canvas::create();
    CallLog log;
    Instance core{*lib, *canvas, log};
    Pin& pin(const std::string& name) {
        for (Pin* p : core.pins())
            if (p->name == name) return *p;
        throw std::runtime_error("no pin " + name);
    }
    PinValue floatValue(float f) { return PinValue{std::bit_cast<std::int32_t>(f), {}}; }
};

TEST_F(LifeFixture, EachHalfOpensAndStartsInTheOneOrderOrInTheVariationNamed) {
    const struct {
        bool blockSizeFirst;
        std::vector<std::string> calls;
    } cases[] = {
        {false, {"make dsp", "make panel", "dsp op 2", "dsp op 3", "dsp op 0", "panel op 0"}},
        {true, {"make dsp", "make panel", "dsp op 3", "dsp op 2", "dsp op 0", "panel op 0"}},
    };
    for (const auto& c : cases) {
        CallLog calls;
        Instance instance(*lib, *canvas, calls);
        instance.make(Half::Dsp);
        instance.make(Half::Panel);
        instance.openDsp({48000.0f, 64, -1, c.blockSizeFirst});
        instance.startPanel(0);
        EXPECT_EQ(calls.begun(), c.calls) << "block size first: " << c.blockSizeFirst;
        // The pin descriptions are read after the sample rate and the block
        // size, before open, and the defaults are in place by then.
        const auto describe = std::find(calls.lines.begin(), calls.lines.end(), "> describe");
        const auto open = std::find(calls.lines.begin(), calls.lines.end(), "> dsp op 0");
        EXPECT_LT(std::find(calls.lines.begin(), calls.lines.end(), "< dsp op 2"), describe);
        EXPECT_LT(std::find(calls.lines.begin(), calls.lines.end(), "< dsp op 3"), describe);
        EXPECT_LT(describe, open);
        EXPECT_EQ(instance.sampleRate(), 48000.0f);
        EXPECT_EQ(instance.blockSize(), 64);
        EXPECT_TRUE(instance.dspOpen() && instance.panelStarted());
        instance.close(Half::Panel);
        instance.close(Half::Dsp);
    }
}

// The panel hears of a value the DSP half handed over after that call has
// returned, never inside it; a setting reaches the panel from either side,
// an input of the DSP side only through the DSP half.
TEST_F(LifeFixture, ThePanelHearsOfAValueOnceTheDspCallIsOver) {
    core.make(Half::Dsp);
    core.make(Half::Panel);
    core.openDsp();
    core.startPanel(0);
    const struct {
        const char* what;
        const char* pin;
        PinValue value;
        Half side;
        std::vector<std::string> calls; // each begun after the one before returned
    } cases[] = {
        {"an input on the DSP side", "A", floatValue(1.0f), Half::Dsp, {"dsp event 0 pin 1", "panel op 7 pin 1"}},
        {"a setting on the panel side", "Mode", PinValue{0, {}}, Half::Panel, {"panel op 7 pin 2", "dsp event 0 pin 4", "panel op 7 pin 1"}},
        {"a setting on the DSP side", "Mode", PinValue{1, {}}, Half::Dsp, {"dsp event 0 pin 4", "panel op 7 pin 2", "panel op 7 pin 1"}},
    };
    for (const auto& c : cases) {
        log.lines.clear();
        core.setValue(pin(c.pin), c.value, c.side, StateChanged);
        core.deliverDue();
        EXPECT_EQ(log.begun(), c.calls) << c.what;
        for (std::size_t i = 0; i + 1 < log.lines.size(); i += 2) // nothing nested: each ends before the next
            EXPECT_EQ(log.lines[i + 1], "< " + log.lines[i].substr(2)) << c.what << ", call " << i / 2;
        EXPECT_EQ(core.readVariable(pin(c.pin)).bits, c.value.bits) << c.what;
        if (pin(c.pin).panel >= 0) {
            EXPECT_EQ(pin(c.pin).panelValue, c.value) << c.what;
        }
    }
    core.close(Half::Panel);
    core.close(Half::Dsp);
}

} // namespace
} // namespace qem::host
