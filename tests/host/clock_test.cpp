// How the host core's clock cuts time into processing stretches and
// events: blocks, scheduled calls, the idle request, audio buffers, and the
// ends of the 32-bit clock.
#include "host/core/instance.h"
#include "host/core/library.h"
#include "host/reference/reference_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>
namespace qem::host {
namespace {

// What the clock module reported, in order: "P<offset>+<count>" for a
// processing call, "M<time>" a MIDI event, "C<clock>" a scheduled call.
std::string timeline(const ReferenceHost& s, std::size_t from = 0) {
    std::string out;
    const auto& rs = s.requests();
    for (std::size_t i = from; i < rs.size(); ++i) {
        const Request& r = rs[i];
        if (r.half != Half::Dsp) continue;
        if (r.op == 100) out += " P" + std::to_string(r.index) + "+" + std::to_string(r.value);
        if (r.op == 101) out += " M" + std::to_string(r.index);
        if (r.op == 102) out += " C" + std::to_string(r.index);
    }
    return out.empty() ? out : out.substr(1);
}

struct ClockFixture : ::testing::Test {
    std::unique_ptr<Library> lib = Library::load(QEM_FIXTURE_CLOCK);
    Trace quiet;
    HostOptions options() {
        HostOptions o;
        o.blockSize = 8;
        o.autoPaint = false;
        return o;
    }
};

TEST_F(ClockFixture, EventsCutTheBlocksIntoStretchesAtTheirSample) {
    ReferenceHost s(*lib, quiet, options());
    s.create(true, false);
    s.start(false);
    s.sendMidi(3, 0x90);
    s.sendMidi(11, 0x90);
    s.sendMidi(11, 0x80); // two at one sample: in the order sent, no empty stretch between
    s.advance(16);
    EXPECT_EQ(timeline(s), "P0+3 M3 P3+5 P0+3 M11 M11 P3+5");
    EXPECT_EQ(s.clock(), 16);
}

TEST_F(ClockFixture, AdvancingPartOfABlockGoesOnAtTheRightOffset) {
    ReferenceHost s(*lib, quiet, options());
    s.create(true, false);
    s.start(false);
    s.advance(5);
    s.advance(6);
    s.sendMidi(s.clock(), 0x90); // due now: delivered before anything runs on
    s.advance(0);
    EXPECT_EQ(timeline(s), "P0+5 P5+3 P0+3 M11");
}

TEST_F(ClockFixture, ScheduledCallsComeBackAtTheirTimeThroughTheEventEntry) {
    ReferenceHost s(*lib, quiet, options());
    s.create(true, false);
    s.start(false);
    s.sendMidi(2, 0x05C0); // schedules a call 5 samples after the event: at 7
    s.advance(10);
    EXPECT_EQ(timeline(s), "P0+2 M2 P2+5 C7 P7+1 P0+2");
    // The event the module passed was copied at once (it scrambles it after).
    for (const Request& r : s.requests()) {
        if (r.op == DspReqScheduleCall) {
            EXPECT_EQ(r.eventTime, 7);
        }
    }
}

TEST_F(ClockFixture, TheIdleRequestStopsProcessingUntilTheNextEvent) {
    ReferenceHost s(*lib, quiet, options());
    s.create(true, false);
    s.start(false);
    s.sendMidi(1, 0xA0); // idle from the next processing call on
    s.sendMidi(20, 0x90);
    s.advance(24);
    EXPECT_EQ(timeline(s), "P0+1 M1 P1+7 M20 P4+4");
}

TEST_F(ClockFixture, AudioBuffersHoldTheBlockAndAreRefilledAtEachBlock) {
    ReferenceHost s(*lib, quiet, options());
    s.create(true, false);
    s.start(false);
    Pin* audio = s.findPin("Audio");
    ASSERT_NE(audio, nullptr);
    s.feedAudio(*audio, Signal::ramp(0, 64, 64), StateStreaming); // sample t holds t
    s.sendMidi(4, 0x90);
    s.sendMidi(12, 0x90);
    std::size_t from = s.requests().size();
    s.advance(16);
    std::vector<float> firstSamples;
    for (std::size_t i = from; i < s.requests().size(); ++i)
        if (s.requests()[i].op == 100) firstSamples.push_back(s.requests()[i].opt);
    EXPECT_EQ(firstSamples, (std::vector<float>{0, 4, 8, 12}));
    // The pin-state event of the feed reached the module.
    bool stateSeen = false;
    for (const Request& r : s.requests()) stateSeen = stateSeen || (r.op == 103 && r.index == 0 && r.value == 2);
    EXPECT_TRUE(stateSeen);
}

TEST_F(ClockFixture, CallsScheduledWithoutEndAtOneSampleStopTheSession) {
    ReferenceHost s(*lib, quiet, options());
    s.create(true, false);
    s.start(false);
    s.sendMidi(0, 0xB0);
    EXPECT_THROW(s.advance(8), HostError);
}

TEST_F(ClockFixture, TheClockDoesNotRunBackwardsOrPast32Bits) {
    ReferenceHost s(*lib, quiet, options());
    s.create(true, false);
    s.start(false);
    EXPECT_THROW(s.advance(-1), HostError);
    EXPECT_THROW(s.advanceTo(0x80000000ll), HostError);
    // An event past the clock's end would wrap to a time long past and
    // come due at once.
    s.advance(1);
    Pin* audio = s.findPin("Audio");
    ASSERT_NE(audio, nullptr);
    EXPECT_THROW(s.sendMidi(0x80000000ll, 0x90), HostError);
    std::size_t before = s.requests().size();
    EXPECT_THROW(s.sendMidi(s.clock() + 0x7FFFFFFF, 0x90), HostError);
    s.advance(0);
    EXPECT_EQ(timeline(s, before), "");
    EXPECT_NO_THROW(s.sendMidi(0x7FFFFFFF, 0x90)); // the last sample the clock reaches
    EXPECT_THROW(s.setSampleRate(INFINITY), HostError);
    EXPECT_THROW(s.setSampleRate(NAN), HostError);
}

// The core alone, as a layer drives it: a block that grows while it runs
// (a host that sets a larger block size, as the validator does) hands the
// module every sample of it, each from the feed, never a read past the
// buffer.
TEST_F(ClockFixture, ABlockThatGrowsWhileItRunsHandsOverAllItsSamples) {
    struct Kept : Hooks {
        std::vector<Request> requests;
        HostWord request(Instance& core, Request& r, void* ptr) override {
            core.answer(r, ptr);
            requests.push_back(r);
            return r.result;
        }
    } kept;
    std::unique_ptr<Canvas> canvas = Canvas::create();
    Instance core(*lib, *canvas, kept);
    core.openDsp({44100.0f, 4});
    Pin* audio = core.dspPin(0);
    ASSERT_NE(audio, nullptr);
    core.feed(*audio, [](std::int64_t t) { return static_cast<float>(t); }); // sample t holds t
    core.advanceTo(2);
    core.setBlockSize(16);
    kept.requests.clear();
    core.advanceTo(6);
    core.advanceTo(12);
    std::vector<std::pair<HostWord, float>> stretches; // (offset, the sample there)
    for (const Request& r : kept.requests)
        if (r.op == 100) stretches.emplace_back(r.index, r.opt);
    EXPECT_EQ(stretches, (std::vector<std::pair<HostWord, float>>{{2, 2.0f}, {6, 6.0f}}));
    core.close(Half::Dsp);
}

} // namespace
} // namespace qem::host
