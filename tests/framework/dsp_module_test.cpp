/*
 * Tests the DSP-half base class by driving it only through its host record's dispatcher and event
 * entry points, as a host would, while a FakeHost records every request the module sends back.
 * HookDsp serves a pin table chosen per test and logs each hook call as a string, so the order and
 * arguments of dispatch can be compared in one check. The fixture creates the module with new and
 * closes it through the dispatcher in TearDown, because DspOpClose destroys the object. Pins exist
 * only after DspOpOpen, which sizes them from the host's pin count, so pin events are sent after
 * opening.
 */
#include "framework/dsp_module.h"
#include "tests/support/fake_host.h"

#include <gtest/gtest.h>

#include <vector>

namespace qem {
namespace {

using test::FakeHost;

// A DSP half that describes a chosen pin table and records its hooks.
class HookDsp : public DspModule {
public:
    // One pin-table row, handed back unchanged by getPinProperties for its index.
    struct Described {
        std::int32_t flags;
        void* variable;
    };
    std::vector<Described> table;
    std::vector<std::string> calls;
    // Stays -1 until a pin event reaches the hook; PinStateEvents compares it with the pin's own
    // state afterwards, which can differ once a one-off change has fallen back to static.
    std::int32_t stateSeen = -1;
    // Static because the module deletes itself on close and cannot be inspected afterwards; tests
    // compare it with the value read before closing.
    static inline int destroyed = 0;

    using DspModule::DspModule;
    ~HookDsp() override { ++destroyed; }

    // An index outside the table answers false, which the dispatcher returns as 0; index == size
    // is how a host learns where the table ends.
    bool getPinProperties(std::int32_t index, PinProperties* p) override {
        if (index < 0 || index >= static_cast<std::int32_t>(table.size())) return false;
        p->flags = table[index].flags;
        p->variable = table[index].variable;
        p->name = "pin";
        return true;
    }
    void onPinStateChanged(DspPin& pin) override {
        stateSeen = pin.state;
        calls.push_back("pin " + std::to_string(pin.index));
    }
    // DspOpHook8 always reaches onDspOp8; a nonzero index also reaches onDspOp8Index, so index 3
    // logs "op8" then "op8 3".
    void onDspOp8() override { calls.push_back("op8"); }
    void onDspOp8Index(HostWord i) override { calls.push_back("op8 " + std::to_string(i)); }
    void onMidiEvent(std::int32_t time, std::int32_t message, std::int16_t extra) override {
        calls.push_back("midi " + std::to_string(time) + " " + std::to_string(message) + " " + std::to_string(extra));
    }
    // Logs value before index: DspOpHook12 with index 5 and value 9 gives "op12 9 5".
    void onDspOp12(HostWord value, HostWord index, void*) override {
        calls.push_back("op12 " + std::to_string(value) + " " + std::to_string(index));
    }
    void close() override { calls.push_back("close"); }
    // Not an override: it is reached only through a CallEvent built by operationFor and handed
    // back by the host.
    void tick() { calls.push_back("tick"); }
};

// Goes through the record's function pointer with the record as first argument, the same path a
// host takes, not through a member call.
HostWord dispatchTo(DspModule& m, std::int32_t op, HostWord index = 0, HostWord value = 0, void* ptr = nullptr,
                    float opt = 0) {
    DspHostRecord* r = m.record();
    return r->dispatcher(r, op, index, value, ptr, opt);
}

// The event is passed by the address of this local copy, valid only for the duration of the call.
void sendEvent(DspModule& m, DspEvent event) { m.record()->event(m.record()->object, &event); }

struct DspFixture : ::testing::Test {
    FakeHost host{FakeHost::Half::Dsp};
    // Raw new since DspOpClose frees the module; 77 is the host value the record must echo.
    HookDsp* dsp = new HookDsp(host.callback(), 77);
    void TearDown() override {
        if (dsp != nullptr) dispatchTo(*dsp, DspOpClose);
    }
};

TEST_F(DspFixture, RecordAndDefaultsAfterConstruction) {
    const DspHostRecord& r = *dsp->record();
    EXPECT_EQ(r.magic, 0x5345504Cu);
    EXPECT_EQ(r.version, 1);
    EXPECT_EQ(r.hostValue, 77);
    EXPECT_EQ(r.object, static_cast<DspModule*>(dsp));
    EXPECT_EQ(r.reserved16, 0);
    for (std::int32_t w : r.reserved32) EXPECT_EQ(w, 0);
    EXPECT_NE(r.dispatcher, nullptr);
    EXPECT_NE(r.event, nullptr);
    // A new module starts on the empty process function and sends nothing while being constructed.
    EXPECT_EQ(r.process, DspModule::emptyProcess().entry);
    EXPECT_EQ(dsp->getSampleRate(), 44100.0f);
    EXPECT_EQ(dsp->getBlockSize(), 1024);
    EXPECT_TRUE(host.requests.empty());

    EXPECT_EQ(dispatchTo(*dsp, DspOpSetSampleRate, 0, 0, nullptr, 48000.0f), 0);
    EXPECT_EQ(dispatchTo(*dsp, DspOpSetBlockSize, 0, 256), 0);
    EXPECT_EQ(dsp->getSampleRate(), 48000.0f);
    EXPECT_EQ(dsp->getBlockSize(), 256);
}

TEST_F(DspFixture, DispatcherOpsAndResults) {
    dsp->table = {{0, nullptr}};
    PinProperties props{};
    EXPECT_EQ(dispatchTo(*dsp, DspOpGetPinProperties, 0, 0, &props), 1);
    EXPECT_EQ(dispatchTo(*dsp, DspOpGetPinProperties, 1, 0, &props), 0); // past the last pin

    dispatchTo(*dsp, DspOpHook8, 0);
    dispatchTo(*dsp, DspOpHook8, 3);
    dispatchTo(*dsp, DspOpHook12, 5, 9);
    EXPECT_EQ(dsp->calls, (std::vector<std::string>{"op8", "op8", "op8 3", "op12 9 5"}));

    // Ops the dispatcher does not handle answer 0 whatever their arguments, negative and
    // out-of-range ops included.
    for (std::int32_t op : {4, 5, 7, 9, 10, 11, 14, 99, -1}) EXPECT_EQ(dispatchTo(*dsp, op, 1, 1), 0) << op;

    // The answer is a pointer carried in the HostWord, describing the current process function.
    auto* info = reinterpret_cast<const ProcessFunctionInfo*>(dispatchTo(*dsp, DspOpProcessInfo));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->one, 1);
    EXPECT_EQ(info->size, 16);
    EXPECT_EQ(info->function, &dsp->processFunction());
    EXPECT_EQ(info->zero, 0);
}

TEST_F(DspFixture, CloseRunsCloseThenDestroys) {
    int before = HookDsp::destroyed;
    EXPECT_EQ(dispatchTo(*dsp, DspOpClose), 1);
    // Nulled so TearDown does not close an object that is already destroyed.
    dsp = nullptr;
    EXPECT_EQ(HookDsp::destroyed, before + 1);
}

TEST_F(DspFixture, OpenBindsAllButPanelOnlyPins) {
    float v0 = 0, v1 = 0, v2 = 0, v3 = 0;
    // The DspToGuiIn row is skipped, so rows 0, 2 and 3 fill slots 0 to 2 in table order; with a
    // host count of 4, slot 3 stays blank.
    dsp->table = {{PinFlagsDspToGuiOut, &v0}, {PinFlagsDspToGuiIn, &v1}, {PinFlagsInput, &v2}, {PinFlagsSetting, &v3}};
    host.pinCount = 4;
    dispatchTo(*dsp, DspOpOpen);
    EXPECT_EQ(host.count(DspReqPinCount), 1);
    ASSERT_EQ(dsp->pinCount(), 4);
    EXPECT_EQ(dsp->pinAt(0).variable, &v0);
    EXPECT_EQ(dsp->pinAt(1).variable, &v2); // the panel-only pin takes no place
    EXPECT_EQ(dsp->pinAt(2).variable, &v3); // panel and DSP: bound
    EXPECT_EQ(dsp->pinAt(2).index, 2);
    EXPECT_EQ(dsp->pinAt(2).module, dsp);
    EXPECT_EQ(dsp->pinAt(3).module, nullptr); // the host holds one more than the module binds
    EXPECT_EQ(dsp->pinAt(3).variable, nullptr);
}

TEST_F(DspFixture, OpenStopsAtTheHostsPinCount) {
    float v[3] = {};
    dsp->table = {{0, &v[0]}, {0, &v[1]}, {0, &v[2]}};
    // A host count below the table size cuts binding off: row 2 is never asked about.
    host.pinCount = 2;
    dispatchTo(*dsp, DspOpOpen);
    EXPECT_EQ(dsp->pinCount(), 2);
    EXPECT_EQ(dsp->pinAt(1).variable, &v[1]);
}

TEST_F(DspFixture, OpenBindsHoweverManyPinsTheHostHolds) {
    float v[2] = {};
    dsp->table = {{0, &v[0]}, {0, &v[1]}};
    // The pin array follows the host count, not the table: slots 2 to 99999 are blank, yet an
    // event for pin 1 still reaches the hook.
    host.pinCount = 100000;
    dispatchTo(*dsp, DspOpOpen);
    ASSERT_EQ(dsp->pinCount(), 100000);
    EXPECT_EQ(dsp->pinAt(1).variable, &v[1]);
    EXPECT_EQ(dsp->pinAt(99999).module, nullptr); // blank
    sendEvent(*dsp, {0, PinStateEvent, StateChanged, 0, 1, 0});
    EXPECT_EQ(dsp->calls, std::vector<std::string>{"pin 1"});
}

TEST_F(DspFixture, PinStateEvents) {
    float v[2] = {};
    dsp->table = {{0, &v[0]}, {0, &v[1]}};
    host.pinCount = 2;
    dispatchTo(*dsp, DspOpOpen);

    sendEvent(*dsp, {0, PinStateEvent, StateChanged, 0, 1, 0});
    EXPECT_EQ(dsp->stateSeen, StateChanged);
    EXPECT_EQ(dsp->pinAt(1).state, StateStatic); // a one-off change falls back to static

    sendEvent(*dsp, {0, PinStateEvent, StateStreaming, 0, 1, 0});
    EXPECT_EQ(dsp->pinAt(1).state, StateStreaming);

    // Events naming a pin the array does not hold are ignored.
    dsp->calls.clear();
    // 2 equals the pin count, so it is one past the end; -1 and 1000000 are out of range as well,
    // and none reaches the hook.
    for (HostWord stray : {HostWord(2), HostWord(-1), HostWord(1000000)})
        sendEvent(*dsp, {0, PinStateEvent, StateChanged, 0, stray, 0});
    sendEvent(*dsp, {0, 7, 1, 2, 0, 0}); // unknown type
    EXPECT_TRUE(dsp->calls.empty());
}

TEST_F(DspFixture, EventsWithoutPinsAreIgnored) {
    host.pinCount = 0;
    dispatchTo(*dsp, DspOpOpen);
    sendEvent(*dsp, {0, PinStateEvent, StateChanged, 0, 0, 0});
    EXPECT_TRUE(dsp->calls.empty());
    // With no pins, pinAt(0) still gives a blank pin, and sending its state makes no request.
    dsp->pinAt(0).sendState(5, StateChanged); // a blank pin reports nothing
    EXPECT_EQ(host.count(DspReqPinState), 0);
}

TEST_F(DspFixture, MidiEventPassesTheLow16BitsOfValue2) {
    // The message word passes whole (0x643C90 is 6569104); only the low 16 bits of value2 arrive,
    // as a signed short: 0x5678 is 22136 and 0xFFFF is -1.
    sendEvent(*dsp, {12, MidiEvent, 0x643C90, 0x12345678, 0, 0});
    sendEvent(*dsp, {13, MidiEvent, 0xF8, 0xFFFF, 0, 0});
    EXPECT_EQ(dsp->calls, (std::vector<std::string>{"midi 12 6569104 22136", "midi 13 248 -1"}));
}

TEST_F(DspFixture, RequestsOfTheBase) {
    float v = 0;
    dsp->table = {{0, &v}};
    host.pinCount = 1;
    host.sampleClock = 4410;
    dispatchTo(*dsp, DspOpOpen);
    host.clear();

    EXPECT_EQ(dsp->getSampleClock(), 4410);
    // The sample time travels in the request's pointer word; requests[0] comes from the
    // getSampleClock call above.
    dsp->pinAt(0).sendState(4410, StateChanged);
    ASSERT_EQ(host.requests.size(), 2u);
    EXPECT_TRUE(host.requests[0].is(DspReqSampleClock, 0, 0));
    EXPECT_TRUE(host.requests[1].is(DspReqPinState, 0, StateChanged));
    EXPECT_EQ(reinterpret_cast<HostWord>(host.requests[1].ptr), 4410);
    EXPECT_EQ(host.requests[1].record, dsp->record());

    host.clear();
    // operationFor packs the member into a CallEvent; returning the event unchanged makes the base
    // call tick.
    dsp->scheduleCall(5000, DspModule::operationFor<HookDsp, &HookDsp::tick>());
    ASSERT_EQ(host.scheduled.size(), 1u);
    DspEvent e = host.scheduled[0];
    EXPECT_EQ(e.time, 5000);
    EXPECT_EQ(e.type, CallEvent);
    EXPECT_EQ(e.value1, 0);
    EXPECT_EQ(e.value2, 0);
    EXPECT_EQ(e.reserved, 0);
    EXPECT_TRUE(host.requests[0].is(DspReqScheduleCall, 0, 0));
    dsp->calls.clear();
    sendEvent(*dsp, e); // the host hands it back at its time
    EXPECT_EQ(dsp->calls, std::vector<std::string>{"tick"});

    // A call event without a code address calls nothing.
    dsp->calls.clear();
    host.clear();
    // A CallEvent whose code word is zero calls nothing and sends nothing.
    sendEvent(*dsp, {5000, CallEvent, 0, 0, 0, 0});
    EXPECT_TRUE(dsp->calls.empty());
    EXPECT_TRUE(host.requests.empty());
}

TEST_F(DspFixture, SetProcessFunctionTellsTheHostOnlyOfChanges) {
    // The empty process is already installed, so nothing is reported.
    dsp->setProcessFunction(DspModule::emptyProcess());
    EXPECT_EQ(host.count(DspReqProcessChanged), 0);

    dsp->setProcessFunction(DspModule::idleProcess());
    EXPECT_EQ(host.count(DspReqProcessChanged), 1);
    EXPECT_EQ(dsp->record()->process, DspModule::idleProcess().entry);
    dsp->setProcessFunction(DspModule::idleProcess());
    EXPECT_EQ(host.count(DspReqProcessChanged), 1);

    ProcessFunction tagged = DspModule::idleProcess();
    // The comparison covers every word of the process function, not just its entry.
    tagged.word2 = 5; // same code, other words: a change
    dsp->setProcessFunction(tagged);
    EXPECT_EQ(host.count(DspReqProcessChanged), 2);
}

TEST_F(DspFixture, IdleAndEmptyProcessing) {
    // Entries take the module, an offset and a count; the empty one does nothing, the idle one
    // sends DspReqIdle with a null pointer.
    DspModule::emptyProcess().entry(dsp, 0, 64);
    EXPECT_TRUE(host.requests.empty());
    DspModule::idleProcess().entry(dsp, 0, 64);
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_TRUE(host.requests[0].is(DspReqIdle, 0, 0));
    EXPECT_EQ(host.requests[0].ptr, nullptr);
}

// Without a callback, open learns no pin count and binds nothing, the clock reads 0, and every
// request is dropped, yet close still returns 1 and destroys the module.
TEST(DspModule, WithoutCallbackNothingIsSentAndNoPinIsBound) {
    float v = 0;
    auto* dsp = new HookDsp(nullptr, 0);
    dsp->table = {{0, &v}};
    dispatchTo(*dsp, DspOpOpen);
    EXPECT_EQ(dsp->pinCount(), 0);
    EXPECT_EQ(dsp->getSampleClock(), 0);
    dsp->pinAt(0).sendState(0, StateChanged);
    dsp->scheduleCall(1, DspModule::operationFor<HookDsp, &HookDsp::tick>());
    dsp->setProcessFunction(DspModule::idleProcess());
    DspModule::idleProcess().entry(dsp, 0, 1);
    EXPECT_EQ(dispatchTo(*dsp, DspOpClose), 1);
}

// BareDsp answers no pin properties and installs the idle process at open, reporting that change
// before asking for the pin count.
TEST(BareDsp, DescribesNoPinsAndIdles) {
    FakeHost host{FakeHost::Half::Dsp};
    host.pinCount = 3;
    auto* dsp = new BareDsp(host.callback(), 0);
    PinProperties props{};
    EXPECT_EQ(dispatchTo(*dsp, DspOpGetPinProperties, 0, 0, &props), 0);
    dispatchTo(*dsp, DspOpOpen);
    EXPECT_EQ(dsp->record()->process, DspModule::idleProcess().entry);
    EXPECT_EQ(host.ops(), (std::vector<std::int32_t>{DspReqProcessChanged, DspReqPinCount}));
    EXPECT_EQ(dsp->pinAt(0).module, nullptr);
    dispatchTo(*dsp, DspOpClose);
}

} // namespace
} // namespace qem
