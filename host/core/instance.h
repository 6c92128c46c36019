// One module instance as a host drives it: the host core (instance.cpp;
// its clock, the queue and the processing calls in clock.cpp).
//
// An Instance makes the halves of a deliverable (makeModule), holds their
// records, reads the pins the DSP half describes and numbers them for both
// halves, holds every pin's value (the DSP half's variables, the panel's
// pins and their list choices), runs the sample clock in blocks with the
// event queue, carries what the DSP half hands over to the panel, answers
// every request from the one table of requests.cpp, and paints the panel
// onto a canvas.
//
// It owns the life of a module instance: a layer takes whole steps (open
// the DSP half, start the panel, set a value on either side, close), each
// in the one order written under "The life" below, and the panel hears of
// what the DSP half handed over once the outermost DSP call has returned,
// inside every step. Every tool is a thin layer on it that chooses which
// steps to take and when: the reference host (reference/reference_host.h)
// adds the trace, the request log and autopaint; the validator
// (validate/rig.h) checks every call and request against its own wire
// numbers and models, answers stingily now and then, runs the halves on two
// threads and tries the orders hosts of the field take (validate/caller.h).
// A layer hooks around each call into the module and each request out of
// it through Hooks.
//
// Panel pin numbering of a module with both halves: "DSP 2 GUI - Out" is
// panel pin 0 and "DSP 2 GUI - In" panel pin 1; then, in pin-table order,
// every further described pin that carries PinFlagPanel or is a DataList pin
// gets the next index. Pins a panel registers (request 8) follow, in the
// order registered: in a panel-only module they start at 0. DSP pin k is
// the k-th described pin that is not the panel's alone, while the host holds
// k pins or more (request 14).
//
// Threads: the DSP-side members (the DSP record, the variables, the clock,
// the queue) are touched only by the thread that drives the DSP half, the
// panel-side members (the panel record, the panel pins, the canvas) only by
// the panel's. What the DSP side hands the panel goes through
// Hooks::handOver, which a layer that runs the halves on two threads takes
// across. The described pins are fixed once described, before the halves
// run.
#pragma once

#include "framework/host_interface.h"
#include "host/core/canvas.h"
#include "host/core/library.h"
#include "host/core/text.h"
#include "host/core/trace.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qem::host {

enum class Half { Dsp, Panel };

// Something the host cannot do (a step on a half that does not exist, a
// time past the 32-bit clock). what() is one line.
class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// More events at one sample than the host delivers: a module that keeps
// scheduling calls for the sample it is at.
class Runaway : public HostError {
public:
    Runaway(std::int64_t sample, int limit);
    std::int64_t sample() const { return sample_; }

private:
    std::int64_t sample_;
};

// A pin value as the host holds it: the 32-bit slot (float bits, integer,
// boolean, list value) or the text of a text pin.
struct PinValue {
    std::int32_t bits = 0;
    std::string text;
    bool operator==(const PinValue&) const = default;
    // The same as assignment, without touching the text of a value that
    // has none (most values: it is on the host's every road).
    void assign(const PinValue& other) {
        bits = other.bits;
        if (!text.empty() || !other.text.empty()) text = other.text;
    }
};

// A pin of the module: described by the DSP half (op 6) or registered by the
// panel (request 8), with its index on each half and the values the host
// holds for it.
struct Pin {
    std::string name;
    std::int32_t direction = DirIn;
    std::int32_t dataType = DataFloat;
    std::int32_t flags = 0;
    std::optional<std::string> defaultText;
    std::optional<std::string> listChoices; // as described (8-bit)
    PinProperties raw{};                    // as op 6 filled a zeroed record
    int described = -1; // index of its description; -1 for a registered panel pin
    int dsp = -1;       // DSP pin index, or -1
    int panel = -1;     // panel pin index, or -1

    // The DSP side [dsp].
    void* variable = nullptr;  // the DSP half's member (null when it has none or the half is gone)
    PinValue dspValue;         // what the host last wrote into or read from the variable
    std::vector<float> audio;  // audio: two blocks, handed over in turn
    int audioBlock = 0;        // the one handed over now
    std::function<float(std::int64_t)> feed; // audio input: the sample at each clock

    // The panel side [panel].
    PinValue panelValue;
    std::u16string choices;

    // The panel's alone: the DSP half binds it not.
    bool panelOnly() const { return (flags & PinFlagPanel) != 0 && (flags & PinFlagPanelAndDsp) == 0; }
    // Both halves see it, and a write on one side reaches the other.
    bool shared() const { return dsp >= 0 && panel >= 0 && direction != DirOut; }
};

// One request a half made.
struct Request {
    Request() = default;
    // As the request entry takes it (each member set once: the entry is on
    // the host's every road).
    Request(Half half, std::int32_t op, HostWord index, HostWord value, HostWord ptr, float opt, const void* record,
            bool transient)
        : half(half), op(op), index(index), value(value), ptr(ptr), opt(opt), record(record), transient(transient) {}

    Half half = Half::Dsp;
    std::int32_t op = 0;
    HostWord index = 0, value = 0, ptr = 0;
    float opt = 0;
    const void* record = nullptr;    // the record it came with
    bool transient = false;          // from a DSP half made only to read the pin descriptions
    std::optional<std::string> text; // the text it passed (ptr, or value for the font request)
    std::int32_t eventTime = 0;      // request 19: the time of the event
    HostWord result = 0;
    std::int64_t clock = 0;          // the sample clock, where a layer keeps it
};

// One call into the module, as the hooks see it.
struct Call {
    enum class Kind {
        MakeModule, // op: the module type; result: the record
        Dispatcher, // op, index, value, ptr, opt as passed
        Event,      // event: the DspEvent handed over
        Process,    // offset and count of the stretch
    };
    Kind kind = Kind::Dispatcher;
    Half half = Half::Dsp;
    std::int32_t op = 0;
    HostWord index = 0, value = 0;
    void* ptr = nullptr;
    float opt = 0;
    const DspEvent* event = nullptr;
    std::int32_t offset = 0, count = 0;
    // Part of reading the pin descriptions: op 6, and the making and the
    // closing of a DSP half made only for that.
    bool describing = false;
    HostWord result = 0;
    // The entry point called, and the record (dispatcher calls) or object
    // (event entry, processing function) it is called with; makeModule's
    // host value is in index. callWords gives the arguments as they go on
    // the stack, for a layer that makes the call itself (Hooks::invoke).
    const void* entry = nullptr;
    const void* target = nullptr;
};

// The arguments of a call as 32-bit x86's calling convention passes them on
// the stack (opt by its bits): makeModule's four, a dispatcher's six, the
// event entry's two, a processing function's three. Returns how many.
int callWords(const Call& call, std::uintptr_t (&words)[6]);

// The call into the module as the host's own code makes it: what
// Hooks::invoke runs by default. A light reference to the core's code,
// valid during the call.
class CallBody {
public:
    template <class F>
    explicit CallBody(F& f) : call_([](void* body) { return (*static_cast<F*>(body))(); }), body_(&f) {}
    HostWord operator()() const { return call_(body_); }

private:
    HostWord (*call_)(void*);
    void* body_;
};

// A change of panel pin `index` that the DSP side made: the value of
// "DSP 2 GUI - Out" routed to "DSP 2 GUI - In" (the panel hears of it), or
// a described pin's value the panel sees too. The value is the DSP side's,
// valid during the hand-over: a layer that carries it further copies it.
struct PanelUpdate {
    int index;
    const PinValue& value;
    bool notice;        // the panel hears of it (op 7)
    std::int64_t clock; // the sample the DSP side handed it over at
};

class Instance;

// What a layer adds around the core. Every hook has the core's own
// behaviour, or nothing, as its default.
class Hooks {
public:
    virtual ~Hooks() = default;
    // Around every call into the module. What beforeCall throws refuses the
    // call (nothing is called); what afterCall throws reaches the caller of
    // the instance. Nothing may be thrown into the module.
    virtual void beforeCall(Call&) {}
    virtual void afterCall(const Call&) {}
    // Makes the call into the module, between the two above: by default
    // `body`. A layer may set the processor's state around it, or make the
    // call itself from call.entry and callWords(call). It must not throw.
    virtual HostWord invoke(Call&, CallBody body) { return body(); }
    // makeModule returned `record` (null or not) for a half: throw to refuse
    // it; the half is then forgotten and nothing in the record is called.
    virtual void checkRecord(Half, const void* /*record*/, HostWord /*hostValue*/) {}
    // The pins a DSP half described, read before a half made only for that
    // is closed: throw to refuse them (that half is then left as it is).
    virtual void checkDescriptions(const std::vector<Pin>& /*pins*/) {}
    // Every request of a half: the layer answers it, normally from the one
    // table (Instance::answer), and may look at it before and after. It must
    // not throw.
    virtual HostWord request(Instance& instance, Request& r, void* ptr);
    // The DSP side changed a panel pin: by default the panel pin takes the
    // value at once and, with `notice`, the panel hears of it after the DSP
    // call (Instance::receive). A layer that runs the halves on two threads
    // carries it across and calls receive() on the panel's thread.
    virtual void handOver(Instance& instance, const PanelUpdate& update);
    // After the outermost DSP call, the panel is to hear of pin `index`:
    // by default op 7 (Instance::notifyPanel).
    virtual void noticeDue(Instance& instance, int index);
    // The clock is about to begin a new block (not the first).
    virtual void blockEnds() {}
    // Something doubtful the module did (a request for an unknown pin ...).
    virtual void note(const std::string&) {}
};

// One host request a half may make: what the host answers and how the trace
// shows it. requestTable() holds a row for every request the host knows; a
// new request is a new row. A request not in the table is answered 0 and
// noted.
struct RequestKind {
    Half half;
    std::int32_t op;
    const char* name; // as scenarios and the trace name it
    // Answers the request; may keep what it passed in r.text or r.eventTime.
    HostWord (*answer)(Instance& instance, Request& r, void* ptr);
    // What the trace shows after "req N name(": the arguments, then ") = "
    // and the result (r.result is set by then).
    std::string (*describe)(Instance& instance, const Request& r, void* ptr, TraceNames& names);
};

// How a host opens a DSP half (Instance::openDsp).
struct DspOpening {
    float sampleRate = 44100.0f; // op 2
    std::int32_t blockSize = 1024; // op 3
    int heldPins = -1; // the pins the host holds for the half (request 14); -1: as many as it binds
    // A variation of the order that hosts of the field take: the block size
    // (op 3) before the sample rate (op 2).
    bool blockSizeFirst = false;
};

struct InstanceOptions {
    std::size_t textBound = 65536;    // texts read from the module (pin texts, list choices)
    int maxEventsAtOneSample = 100000; // deliveries at one sample before Runaway
    bool honourIdle = true;            // the idle request stops processing until the next event
    std::uint32_t panelColour = 0x303030; // the host's panel behind the module's drawing (COLORREF)
};

class Instance {
public:
    Instance(const Library& library, Canvas& canvas, Hooks& hooks, InstanceOptions options = {});
    ~Instance(); // forgets its halves; the layer closes them first
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    const InstanceOptions& options() const { return options_; }

    // --- the life ---------------------------------------------------------
    // A host's whole steps, each in the one order this host takes:
    //
    //   open the DSP half: makeModule(0, 1) when there is none; op 2, the
    //     sample rate, and op 3, the block size (a host sets both, the half
    //     being made with 44100 and 1024); op 6 for every pin, the pin
    //     descriptions (unless read since the half was made); the described
    //     defaults of its inputs and settings into their variables; the
    //     first block; op 0, open, after which the processing function runs.
    //   start the panel: makeModule(0, 2) when there is none (the panel's
    //     construction requests 11, 3 and 4); the pin descriptions, once a
    //     module (from a DSP half made for the purpose when there is none);
    //     op 0, start, with index 1 when the pins exist (any other index is
    //     a fresh start, whose panel holds no pins it registered before).
    //     Then the panel paints (op 2), hears of changes (op 7) and of the
    //     input gone (op 12).
    //   set a value on either side: see setValue.
    //   close a half: op 1; its record is gone.
    //
    // Whatever a step calls, the panel hears of what the DSP half handed
    // over once the outermost DSP call has returned (afterDspCall).
    void openDsp(const DspOpening& opening = {});
    void startPanel(HostWord index);
    // A value set on one side, as a user or a wired module sets it:
    //  - Half::Dsp: the DSP variable takes it (a pin the DSP half binds),
    //    and the half hears of it with a pin-state event `state` (none: no
    //    event), queued at the current sample; a pin the panel sees too
    //    hands the panel its value (Hooks::handOver), and the panel hears
    //    of it when it is a setting, once the DSP call is over.
    //  - Half::Panel: the panel pin takes it and the panel hears of it at
    //    once (op 7); a pin both halves see writes the DSP variable too,
    //    with the event `state`, as a panel's own write does (request 15).
    // `delay`: the whole step that many samples from now, queued.
    void setValue(Pin& pin, const PinValue& value, Half side, std::optional<std::int32_t> state,
                  std::int64_t delay = 0);
    // Op 1: the half closes and its record is gone. Returns the answer.
    HostWord close(Half half);

    // --- halves -----------------------------------------------------------
    // makeModule(0, type) for a half: its record, once Hooks::checkRecord
    // has let it pass (null is HostError when the hook lets that pass).
    void* make(Half half);
    DspHostRecord* dspRecord() const { return dsp_; }
    GuiHostRecord* panelRecord() const { return panel_; }
    bool hasDsp() const { return dsp_ != nullptr; }
    bool hasPanel() const { return panel_ != nullptr; }
    bool dspOpen() const { return dspOpen_; }
    bool panelStarted() const { return panelStarted_; }

    // Calls into a half's dispatcher (nothing without the half).
    HostWord callDsp(std::int32_t op, HostWord index, HostWord value, void* ptr, float opt);
    HostWord callPanel(std::int32_t op, HostWord index, HostWord value, void* ptr, float opt);
    // Op 2 and op 3 of the DSP half, and what the host holds.
    void setSampleRate(float rate);
    void setBlockSize(std::int32_t size);
    float sampleRate() const { return sampleRate_; }
    std::int32_t blockSize() const { return blockSize_; }

    // --- pins -------------------------------------------------------------
    // The pin descriptions (op 6 for every pin) of the DSP half, or,
    // without one, of a DSP half made for the purpose (made, read and
    // closed, every call Call::describing). The first become the module's
    // pins: numbered for both halves, each value the described default, list
    // choices as UTF-16; read again from a new DSP half (as many pins), the
    // pins keep their panel side and take its variables and defaults.
    void describePins();
    bool described() const { return described_.has_value(); }
    int heldPins() const { return held_; } // the answer to request 14

    std::span<Pin> describedPins() { return described_ ? std::span<Pin>(*described_) : std::span<Pin>(); }
    std::span<const Pin> describedPins() const {
        return described_ ? std::span<const Pin>(*described_) : std::span<const Pin>();
    }
    // Every pin: the described ones, then the registered ones.
    std::vector<Pin*> pins();
    Pin* dspPin(HostWord index);
    Pin* panelPin(HostWord index);
    int panelPinCount() const { return static_cast<int>(panelPins_.size()); }

    // The DSP side [dsp]: the value into the variable (and dspValue).
    void writeDsp(Pin& pin, const PinValue& value);
    // The variable read afresh (dspValue when there is none).
    PinValue readVariable(const Pin& pin) const;
    // The same into dspValue.
    void readVariableInto(Pin& pin) const;
    // A text the module hands over, up to options().textBound characters;
    // a longer one is cut there, with a note that names what() (made only
    // then: texts travel on the host's every road).
    template <class What> std::string moduleText(const char* text, What what) const {
        std::string kept = boundedText(text, options_.textBound);
        if (text != nullptr && kept.size() == options_.textBound && text[options_.textBound] != '\0') noteCut(what());
        return kept;
    }
    // An audio input fed from the current sample on.
    void feed(Pin& pin, std::function<float(std::int64_t)> feed);
    // The block handed over now, or null before the first block.
    const float* audioNow(const Pin& pin) const;

    // The panel side [panel].
    void setChoices(Pin& pin, std::u16string choices) { pin.choices = std::move(choices); }

    // --- time and events [dsp] ---------------------------------------------
    std::int64_t clock() const { return clock_; }
    // An event into the event entry now.
    void deliver(DspEvent event);
    // An event due at event.time, after those queued before it.
    void enqueue(DspEvent event);
    std::size_t queued() const { return queue_.size(); }
    // Delivers what is due now, then the notices; Runaway when more than the
    // limit come due at once (a module that keeps scheduling calls for now).
    void deliverDue();
    // Runs the clock to `target`: blocks refilled at their start, events at
    // their sample in the order queued, the processing function for the
    // stretches between them. HostError past 2^31 - 1 or backwards.
    void advanceTo(std::int64_t target);
    void setProcessing(bool on) { processing_ = on; }
    void setHonourIdle(bool on) { options_.honourIdle = on; }
    bool asleep() const { return asleep_; }
    // The processing function the host knows (offset 24 at make, or at the
    // last request 22).
    ProcessEntry processEntry() const { return process_; }
    int dspDepth() const { return dspDepth_; }

    // --- the panel [panel] -------------------------------------------------
    // A value the DSP side handed over, taken at once: the panel pin takes
    // it and, with `notice`, the panel hears of it after the DSP call (a pin
    // the panel lacks takes nothing).
    void receive(const PanelUpdate& update);
    // Op 7 naming `index`.
    void notifyPanel(HostWord index);
    // Op 12 naming `index`.
    void inputGone(HostWord index);
    // Op 2 onto a fresh canvas of info.width by the panel's height; the host's
    // font and background for request 10.
    void paint(PaintInfo& info);
    void setBackground(std::int32_t colour) { background_ = colour; }
    std::int32_t background() const { return background_; }
    bool repaintPending() const { return repaintPending_; }
    int paints() const { return paints_; }
    const std::string& shownText() const { return shown_; }
    Canvas& canvas() { return canvas_; }

    // --- requests -----------------------------------------------------------
    // The host's answer to a request, from the one table (requests.cpp).
    HostWord answer(Request& r, void* ptr);
    // The one table: a row for every request the host knows.
    static std::span<const RequestKind> requestTable();
    // The request entry the halves are given.
    static HostCallback callback();
    void note(const std::string& text) { hooks_.note(text); }
    void noteCut(const std::string& what) const;

private:
    struct Queued {
        DspEvent event{};           // delivered unless its type is negative
        std::uint64_t sequence = 0; // queued in this order
        // A value set (setValue) on `side` of `pin` as the entry comes due.
        Pin* pin = nullptr;
        Half side = Half::Dsp;
        std::unique_ptr<PinValue> value;
        // The heap's order: the earliest time first, then the first queued.
        static bool later(const Queued& a, const Queued& b) {
            return a.event.time != b.event.time ? a.event.time > b.event.time : a.sequence > b.sequence;
        }
    };

    void open();
    void start(HostWord index);
    // The pins a DSP half describes (see describePins).
    std::vector<Pin> describe();
    void adopt(std::vector<Pin> described);
    // DSP indices for the first `held` pins the DSP half binds (-1: all).
    void bind(int held = -1);
    // The defaults of the bound inputs and settings into their variables.
    void writeDefaults();
    // A new block at the current sample: audio inputs filled, their
    // variables pointed at it.
    void beginBlock();
    void readInto(const Pin& pin, PinValue& value) const;
    // The value on its side, and what the other side sees of it (setValue).
    void take(Pin& pin, const PinValue& value, Half side);
    // After the outermost DSP call: the panel hears of what was handed over.
    void afterDspCall();
    // A fresh panel holds no pins yet.
    void forgetRegisteredPins();

    static HostWord QEM_CDECL entry(void* record, std::int32_t op, HostWord index, HostWord value, void* ptr,
                                    float opt);
    // One call into the module: the hooks around it, `done` (the host's
    // own work on what the call left) right after it, before afterCall.
    template <class Body, class Done = void (*)()> HostWord run(Call& call, Body&& body, Done&& done = [] {});
    template <class Record>
    HostWord dispatch(Half half, Record* record, std::int32_t op, HostWord index, HostWord value, void* ptr, float opt);
    // A pin the half named, or null with a note of what it asked.
    Pin* namedPin(Half half, HostWord index, const char* asked);
    void* make(Half half, bool transient);
    void enqueueEntry(Queued&& q);
    void forget(Half half);
    void deliverNow(const Queued& q);
    void ensureBlock();
    // The processing function for `count` samples from `offset` of the block
    // (nothing while the half is idle, unprocessed or closed).
    void process(std::int32_t offset, std::int32_t count);
    void fillAudio(Pin& pin, std::int64_t from);
    void fitAudio(std::int64_t end);
    std::int32_t blockLength() const;
    void route(const Pin& out, const PinValue& value);
    void forwardToDsp(Pin& pin);
    Pin* registerPanelPin(Pin pin);

    const Library& library_;
    Canvas& canvas_;
    Hooks& hooks_;
    InstanceOptions options_;

    // The DSP side [dsp].
    DspHostRecord* dsp_ = nullptr;
    HostWord dspId_ = 0;
    bool dspOpen_ = false;
    float sampleRate_ = 44100.0f;
    std::int32_t blockSize_ = 1024;
    ProcessEntry process_ = nullptr;
    bool asleep_ = false;
    bool processing_ = true;
    int dspDepth_ = 0;
    int held_ = 0;
    std::vector<Pin*> dspPins_;
    // Every text a DSP text variable was given: a module may keep the
    // pointer (the text monitor hands it on), so none is freed while the
    // instance lives.
    std::set<std::string> dspTexts_;
    std::int64_t clock_ = 0;
    std::int64_t blockStart_ = 0;
    bool blockBegun_ = false;
    std::vector<Queued> queue_; // a heap (Queued::later)
    std::uint64_t sequence_ = 0;
    std::vector<int> notices_; // panel pins the panel is to hear of
    bool draining_ = false;    // the panel is hearing of them
    bool dspDescribed_ = false; // the DSP half's pins read since it was made

    // The panel side [panel].
    GuiHostRecord* panel_ = nullptr;
    HostWord panelId_ = 0;
    bool panelStarted_ = false;
    std::deque<Pin> registered_;
    std::vector<Pin*> panelPins_;
    int canvasHeight_ = 30;
    std::int32_t background_ = -1;
    bool repaintPending_ = false;
    int paints_ = 0;
    std::string shown_;

    // Fixed once described.
    std::optional<std::vector<Pin>> described_;
};

// The call into the module under way on this thread and the instance that
// makes it, both null between calls: what a report of a crash inside the
// module names (host/process/crash.h). Nested calls restore the outer one.
struct UnderWay {
    const Call* call = nullptr;
    const Instance* instance = nullptr;
};
UnderWay callUnderWay();

// The name of a dispatcher op of a half ("open", "paint", ...), or null for
// one without a name.
const char* dispatcherOpName(Half half, std::int32_t op);

// What is wrong with a record makeModule returned for a half: its magic,
// its version, the host value it was to keep, an entry point left null (the
// processing function may be: open installs it). Empty when it is sound.
std::string recordProblem(Half half, const void* record, HostWord hostValue);

const RequestKind* findRequest(Half half, std::int32_t op);
const RequestKind* findRequest(std::string_view name);
// The arguments a request passed that are not 0: "index=1, ptr) = result".
std::string plainArguments(const Request& r);

const char* dataTypeName(std::int32_t type);
const char* directionName(std::int32_t direction);
std::string pinValueText(const Pin& pin, const PinValue& value);

} // namespace qem::host
