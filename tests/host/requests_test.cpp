// The host's answers to requests, pin numbering for both halves, and the
// log of requests a long run keeps.
#include "host/core/library.h"
#include "host/reference/reference_host.h"
#include "host/reference/scenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>
namespace qem::host {
namespace {

struct ProbeFixture : ::testing::Test {
    std::unique_ptr<Library> lib = Library::load(QEM_PROBE);
    Trace quiet;
    std::unique_ptr<ReferenceHost> s;
    void SetUp() override {
        HostOptions o;
        o.autoPaint = false;
        s = std::make_unique<ReferenceHost>(*lib, quiet, o);
        s->start(false);
    }
    HostWord panel(std::int32_t op, HostWord index = 0, HostWord value = 0, void* ptr = nullptr, float opt = 0) {
        return ReferenceHost::callback()(s->panelRecord(), op, index, value, ptr, opt);
    }
    HostWord dsp(std::int32_t op, HostWord index = 0, HostWord value = 0, void* ptr = nullptr, float opt = 0) {
        return ReferenceHost::callback()(s->dspRecord(), op, index, value, ptr, opt);
    }
};

TEST_F(ProbeFixture, PinsAreNumberedForBothHalves) {
    const struct {
        const char* name;
        int dsp, panel;
    } pins[] = {{"DSP 2 GUI - Out", 0, 0}, {"DSP 2 GUI - In", -1, 1}, {"A", 1, -1}, {"B", 2, -1},
                {"C", 3, -1},           {"Mode", 4, 2},            {"MIDI", 5, -1}};
    for (const auto& p : pins) {
        Pin* pin = s->findPin(p.name);
        ASSERT_NE(pin, nullptr) << p.name;
        EXPECT_EQ(pin->dsp, p.dsp) << p.name;
        EXPECT_EQ(pin->panel, p.panel) << p.name;
    }
    EXPECT_EQ(dsp(DspReqPinCount), 6);
    // A pin the panel registers comes after the described ones.
    EXPECT_EQ(panel(PanelReqAddPin, DataFloat, DirIn, const_cast<char*>("Extra")), 3);
    EXPECT_EQ(s->findPin("panel#3"), s->findPin("Extra"));
    // -1 is what a pin without an index holds: it names none.
    EXPECT_EQ(s->findPin("dsp#-1"), nullptr);
    EXPECT_EQ(s->findPin("panel#-1"), nullptr);
    // A value due past the end of the 32-bit clock is refused, not wrapped.
    s->advance(1);
    EXPECT_THROW(s->setValue(*s->findPin("A"), PinValue{}, StateChanged, 0x7FFFFFFF), HostError);
    // The setting holds its default on both sides.
    EXPECT_EQ(s->readPin(*s->findPin("Mode"), Half::Dsp).bits, 1);
    EXPECT_EQ(s->readPin(*s->findPin("Mode"), Half::Panel).bits, 1);
}

TEST_F(ProbeFixture, ListChoicesAreAnsweredWithinTheCapacityAndAlwaysTerminated) {
    // Panel pin 2 ("Mode") holds its declared choices "Off=0,On".
    const struct {
        HostWord capacity;
        std::u16string expected; // what the buffer holds up to its terminator
        HostWord result;
    } cases[] = {{100, u"Off=0,On", 8}, {9, u"Off=0,On", 8}, {8, u"Off=0,O", 7}, {4, u"Off", 3}, {1, u"", 0}};
    for (const auto& c : cases) {
        char16_t buffer[128];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(panel(PanelReqGetChoices, 2, c.capacity, buffer), c.result) << c.capacity;
        EXPECT_EQ(std::u16string(buffer), c.expected) << c.capacity;
        EXPECT_EQ(buffer[c.capacity], u'#') << "written past the capacity " << c.capacity;
    }
    char16_t untouched[2] = {u'#', u'#'};
    EXPECT_EQ(panel(PanelReqGetChoices, 2, 0, untouched), 0);
    EXPECT_EQ(untouched[0], u'#');
    EXPECT_EQ(panel(PanelReqGetChoices, 2, -5, untouched), 0);
    EXPECT_EQ(untouched[0], u'#');
    EXPECT_EQ(panel(PanelReqGetChoices, 2, 1000, nullptr), 0);
    // A pin without choices, or none at all, answers the empty text.
    char16_t none[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_EQ(panel(PanelReqGetChoices, 7, 4, none), 0);
    EXPECT_EQ(none[0], 0);
}

TEST_F(ProbeFixture, ChoicesHandedOverComeBackAsUtf16) {
    char text[] = "Caf\xE9=1,\x80uro";
    panel(PanelReqSetChoices, 2, 1000, text);
    char16_t buffer[32];
    EXPECT_EQ(panel(PanelReqGetChoices, 2, 32, buffer), 11);
    EXPECT_EQ(std::u16string(buffer), u"Caf\u00E9=1,\u20ACuro");
}

TEST_F(ProbeFixture, PinValuesGoInAndOutOfTheSlot) {
    // Float pins take the float of opt, others the integer of value.
    panel(PanelReqSetValue, 1, 0, nullptr, 2.5f);
    std::int32_t slot = 0;
    panel(PanelReqGetValue, 1, 0, &slot);
    EXPECT_EQ(std::bit_cast<float>(slot), 2.5f);
    panel(PanelReqSetValue, 2, 2, nullptr, 0.0f);
    panel(PanelReqGetValue, 2, 0, &slot);
    EXPECT_EQ(slot, 2);
    // The setting reaches the DSP variable as well.
    EXPECT_EQ(s->readPin(*s->findPin("Mode"), Half::Dsp).bits, 2);
    // Unknown pins: a zero slot, an empty text (never null), and a note each.
    slot = 7;
    panel(PanelReqGetValue, 9, 0, &slot);
    EXPECT_EQ(slot, 0);
    auto text = reinterpret_cast<const char*>(panel(PanelReqGetText, 9));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(s->notes().size(), 2u);
    // Text set and read back.
    char hello[] = "hello";
    panel(PanelReqSetText, 1, 0, hello);
    EXPECT_STREQ(reinterpret_cast<const char*>(panel(PanelReqGetText, 1)), "hello");
}

TEST_F(ProbeFixture, TheFontRequestFillsFontInfo) {
    FontInfo info;
    std::memset(&info, 0x55, sizeof info);
    HostWord font = panel(PanelReqFont, 0, reinterpret_cast<HostWord>("tty"), &info);
    EXPECT_NE(font, 0);
    EXPECT_EQ(info.backgroundColour, -1); // none by default
    EXPECT_EQ(info.hostBytes[107], 0);    // the whole record is the host's
    s->setBackground(0x000000FF);
    panel(PanelReqFont, 0, reinterpret_cast<HostWord>("tty"), &info);
    EXPECT_EQ(info.backgroundColour, 0x000000FF);
}

TEST_F(ProbeFixture, RequestsOfUnknownRecordsAreAnswered0) {
    DspHostRecord stranger{};
    stranger.magic = kDspRecordMagic;
    stranger.hostValue = 12345;
    EXPECT_EQ(ReferenceHost::callback()(&stranger, DspReqPinCount, 0, 0, nullptr, 0), 0);
    std::uint32_t garbage[16] = {};
    EXPECT_EQ(ReferenceHost::callback()(garbage, DspReqPinCount, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(ReferenceHost::callback()(nullptr, DspReqPinCount, 0, 0, nullptr, 0), 0);
}



// A long host keeps only its latest requests: they keep the numbers of
// the whole host, the trace still shows every one, and one let go is an
// error to read, never another request's data.
TEST(RequestLog, KeepsTheLatestUpToItsLimitNumberedAsMade) {
    auto lib = Library::load(QEM_PROBE);
    std::ostringstream traced;
    Trace trace(&traced);
    HostOptions o;
    o.autoPaint = false;
    o.requestLogLimit = 8;
    ReferenceHost s(*lib, trace, o);
    s.start(false);
    Pin* a = s.findPin("A");
    for (int i = 0; i < 50; ++i) {
        s.setValue(*a, PinValue{std::bit_cast<std::int32_t>(static_cast<float>(i)), {}}, StateChanged);
        s.settle();
    }
    const RequestLog& log = s.requests();
    ASSERT_GT(log.size(), 200u); // four a value, and those of start
    EXPECT_EQ(log.firstKept(), log.size() - 8);
    EXPECT_EQ(std::distance(log.begin(), log.end()), 8);
    std::size_t tracedRequests = 0;
    for (std::size_t at = traced.str().find("<- req"); at != std::string::npos; at = traced.str().find("<- req", at + 1))
        ++tracedRequests;
    EXPECT_EQ(tracedRequests, log.size());
    // The last value's four, in order: the clock and the pin change, then
    // the panel's read and its repaint.
    const struct {
        Half half;
        std::int32_t op;
    } last[] = {{Half::Dsp, DspReqSampleClock}, {Half::Dsp, DspReqPinState}, {Half::Panel, PanelReqGetValue},
                {Half::Panel, PanelReqRepaint}};
    for (std::size_t i = 0; i < 4; ++i) {
        const Request& r = log[log.size() - 4 + i];
        EXPECT_EQ(r.half, last[i].half) << i;
        EXPECT_EQ(r.op, last[i].op) << i;
    }
    EXPECT_THROW(log[log.firstKept() - 1], HostError);
    EXPECT_THROW(log[log.size()], HostError);
    s.forgetRequestsBefore(log.size() - 2);
    EXPECT_EQ(log.firstKept(), log.size() - 2);
    EXPECT_THROW(log[log.size() - 3], HostError);
    EXPECT_EQ(log[log.size() - 1].op, PanelReqRepaint);
}

// Expectations look back to the last step or to a mark, so the runner lets
// older requests go: a long script's log stays the size of one step, a
// mark holds what came after it, and a window the limit has cut short
// fails with the reason instead of counting what is left.
TEST(RequestLog, ScenariosKeepWhatTheirExpectationsLookAt) {
    auto lib = Library::load(QEM_PROBE);
    std::string sets;
    for (int i = 0; i < 300; ++i) sets += "set A " + std::to_string(i % 2) + "\nexpect request dsp pinState count=1\n";
    const struct {
        const char* name;
        std::string text;
        std::size_t limit;
        bool passes;
        std::size_t keptAtMost; // after any step
        const char* failure;
    } cases[] = {
        {"no mark", "start\n" + sets, 1 << 20, true, 8, nullptr},
        {"a mark", "start\nmark m\n" + sets + "expect request dsp pinState count=300 since=m\n", 1 << 20, true,
         1510, nullptr},
        {"a mark past the limit", "start\nmark m\n" + sets + "expect request dsp pinState count=300 since=m\n", 100,
         false, 100, "the host keeps the last 100 requests, and 1500 were made since mark 'm'"},
    };
    for (const auto& c : cases) {
        RunOptions options;
        options.host.requestLogLimit = c.limit;
        ScenarioRunner runner(*lib, options);
        std::size_t kept = 0;
        runner.afterStep = [&](const Step&, ReferenceHost& host) {
            kept = std::max(kept, host.requests().size() - host.requests().firstKept());
        };
        RunResult result = runner.run(parseScript(c.text, "long.scn", ""));
        EXPECT_EQ(result.passed, c.passes) << c.name << (result.failures.empty() ? "" : ": " + result.failures[0]);
        EXPECT_LE(kept, c.keptAtMost) << c.name;
        if (c.failure != nullptr) {
            ASSERT_EQ(result.failures.size(), 1u) << c.name;
            EXPECT_NE(result.failures[0].find(c.failure), std::string::npos) << result.failures[0];
        }
    }
}

} // namespace
} // namespace qem::host
