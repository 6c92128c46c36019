#include "host/reference/reference_host.h"

#include "host/core/text.h"

#include <cmath>
#include <cstring>

namespace qem::host {
namespace {

constexpr std::size_t kTextBound = 65536; // texts a module hands over (pin texts, list choices)

} // namespace

// ---------------------------------------------------------------------------
// The request log
// ---------------------------------------------------------------------------

const Request& RequestLog::operator[](std::size_t n) const {
    if (n < first_ || n >= size())
        throw HostError("request " + std::to_string(n) + " is not kept (the log holds " + std::to_string(first_) +
                           " to " + std::to_string(size()) + ", at most " + std::to_string(limit_) + ")");
    return kept_[n - first_];
}

void RequestLog::add(Request r) {
    if (kept_.size() >= limit_) forgetBefore(size() - limit_ + 1);
    kept_.push_back(std::move(r));
}

void RequestLog::forgetBefore(std::size_t n) {
    for (; first_ < n && !kept_.empty(); ++first_) kept_.pop_front();
}

// ---------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------

namespace {
InstanceOptions coreOptions(const HostOptions& options) {
    InstanceOptions o;
    o.textBound = kTextBound;
    o.panelColour = options.panelColour;
    return o;
}
} // namespace

ReferenceHost::ReferenceHost(const Library& library, Trace& trace, HostOptions options)
    : library_(library), trace_(trace), options_(options), canvas_(Canvas::create()),
      core_(library, *canvas_, *this, coreOptions(options)), requests_(options.requestLogLimit) {
    core_.setBackground(options_.background);
    trace_.setClock([this] { return core_.clock(); });
}

ReferenceHost::~ReferenceHost() {
    try {
        closeAll();
    } catch (...) {
    }
    trace_.setClock(nullptr);
}

void ReferenceHost::create(bool dsp, bool panel) {
    if (started_) throw HostError("the halves are created before start");
    if (dsp && !core_.hasDsp()) {
        core_.make(Half::Dsp);
        names_.function(reinterpret_cast<const void*>(core_.processEntry())); // fn#1 in the trace
    }
    if (panel && !core_.hasPanel()) core_.make(Half::Panel);
}

void ReferenceHost::describe() {
    if (described_) return;
    described_ = true;
    std::vector<Pin> pins;
    try {
        pins = core_.describe();
    } catch (const LoadError&) {
        // No DSP half to read them from: the panel registers what it needs.
    }
    core_.adopt(std::move(pins));
}

void ReferenceHost::start(bool pinsExist) {
    if (started_) throw HostError("already started (reopen starts a new panel instance)");
    if (!core_.hasDsp() && !core_.hasPanel()) create(true, true);
    started_ = true;
    if (core_.hasDsp()) {
        core_.setSampleRate(options_.sampleRate);
        core_.setBlockSize(options_.blockSize);
    }
    describe();
    if (core_.hasDsp()) {
        core_.writeDefaults();
        core_.beginBlock();
        core_.open();
        core_.afterDspCall();
    }
    if (core_.hasPanel()) core_.start(pinsExist ? 1 : 0);
    core_.deliverDue();
    if (options_.autoPaint && core_.hasPanel()) paint();
}

void ReferenceHost::reopenPanel() {
    if (!started_) throw HostError("reopen needs a started session");
    closePanel();
    core_.make(Half::Panel);
    core_.start(1);
    settle();
    if (options_.autoPaint && core_.hasPanel()) paint();
}

void ReferenceHost::closeDsp() {
    if (!core_.hasDsp()) return;
    core_.close(Half::Dsp);
    core_.afterDspCall();
}

void ReferenceHost::closePanel() { core_.close(Half::Panel); }

void ReferenceHost::closeAll() {
    closeDsp();
    closePanel();
}

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

void ReferenceHost::setSampleRate(float rate) {
    if (!(rate > 0) || !std::isfinite(rate)) throw HostError("the sample rate must be a finite number above 0");
    options_.sampleRate = rate;
    if (started_ && core_.hasDsp()) {
        core_.setSampleRate(rate);
        core_.afterDspCall();
    }
}

void ReferenceHost::setBlockSize(int size) {
    if (started_) throw HostError("the block size is set before start");
    if (size < 1 || size > 1 << 20) throw HostError("the block size must be 1 to 1048576");
    options_.blockSize = size;
}

void ReferenceHost::setWidth(int width) {
    if (width < 0 || width > 4096) throw HostError("the width must be 0 to 4096");
    options_.width = width;
}

void ReferenceHost::setBackground(std::int32_t colour) {
    options_.background = colour;
    core_.setBackground(colour);
}

// ---------------------------------------------------------------------------
// Pins
// ---------------------------------------------------------------------------

Pin* ReferenceHost::findPin(std::string_view ref) {
    auto indexed = [&](std::string_view prefix, Pin* (Instance::*byIndex)(HostWord)) -> Pin* {
        auto n = parseInteger(ref.substr(prefix.size()));
        if (!n || *n < 0) return nullptr; // -1 stands for "no index" in Pin
        return (core_.*byIndex)(static_cast<HostWord>(*n));
    };
    if (ref.substr(0, 4) == "dsp#") return indexed("dsp#", &Instance::dspPin);
    if (ref.substr(0, 6) == "panel#") return indexed("panel#", &Instance::panelPin);
    for (Pin* p : core_.pins())
        if (p->name == ref) return p;
    return nullptr;
}

PinValue ReferenceHost::readPin(const Pin& pin, Half side) {
    if (side == Half::Dsp) return pin.dsp >= 0 && core_.hasDsp() ? core_.readVariable(pin) : pin.dspValue;
    return pin.panelValue;
}

// Event times are 32-bit samples: a time past the clock's end would wrap
// and come due at once.
void ReferenceHost::checkTime(std::int64_t time) const {
    if (time > 0x7FFFFFFF)
        throw HostError("sample " + std::to_string(time) + " is past the end of the 32-bit sample clock (2147483647)");
}

void ReferenceHost::setValue(Pin& pin, const PinValue& value, std::optional<std::int32_t> state, std::int64_t delay) {
    if (pin.dataType == DataMidi || pin.dataType == DataAudio)
        throw HostError(quoteText(pin.name) + " is " + (pin.dataType == DataMidi ? "a MIDI" : "an audio") +
                           " pin: use " + (pin.dataType == DataMidi ? "midi" : "audio"));
    if (delay < 0) throw HostError("a value cannot be set in the past");
    checkTime(clock() + delay);
    if (pin.dsp < 0 && pin.panel < 0) throw HostError(quoteText(pin.name) + " is a pin of neither half");
    std::optional<std::int32_t> event = pin.dsp >= 0 ? state : std::nullopt;
    const DspEvent e{static_cast<std::int32_t>(clock() + delay), event ? PinStateEvent : -1, event.value_or(0), 0,
                     pin.dsp, 0};
    if (delay > 0) { // both sides take the value when its time comes
        core_.enqueue(e, &pin, value);
        return;
    }
    core_.applyValue(pin, value);
    if (event && core_.hasDsp()) core_.enqueue(e);
}

void ReferenceHost::setChoices(Pin& pin, std::string_view ansi) {
    if (pin.panel < 0) throw HostError(quoteText(pin.name) + " is not a panel pin");
    core_.setChoices(pin, ansiToWide(ansi));
}

void ReferenceHost::feedAudio(Pin& pin, Signal signal, std::optional<std::int32_t> state) {
    if (pin.dataType != DataAudio) throw HostError(quoteText(pin.name) + " is not an audio pin");
    if (pin.dsp < 0) throw HostError(quoteText(pin.name) + " is not a DSP pin");
    if (!started_) throw HostError("audio is fed after start");
    signal.startAt(clock());
    const std::string what = trace_.on() ? signal.describe() : std::string();
    auto shared = std::make_shared<const Signal>(std::move(signal));
    core_.feed(pin, [shared](std::int64_t t) { return shared->at(t); });
    trace_.line("host ", "audio " + quoteText(pin.name) + " " + what);
    if (state && core_.hasDsp())
        core_.enqueue({static_cast<std::int32_t>(clock()), PinStateEvent, *state, 0, pin.dsp, 0});
}

// ---------------------------------------------------------------------------
// Time and events
// ---------------------------------------------------------------------------

void ReferenceHost::sendMidi(std::int64_t time, std::int32_t message, std::int16_t extra) {
    if (!core_.hasDsp()) throw HostError("MIDI needs a DSP half");
    if (time < clock()) time = clock();
    checkTime(time);
    core_.enqueue({static_cast<std::int32_t>(time), MidiEvent, message, static_cast<std::uint16_t>(extra), 0, 0});
}

void ReferenceHost::advance(std::int64_t samples) {
    if (samples < 0) throw HostError("the clock does not run backwards");
    advanceTo(clock() + samples);
}

void ReferenceHost::advanceTo(std::int64_t target) {
    core_.advanceTo(target);
    settle();
}

void ReferenceHost::settle() {
    core_.deliverDue();
    if (options_.autoPaint && core_.repaintPending() && core_.panelStarted()) paint();
}

// ---------------------------------------------------------------------------
// Panel
// ---------------------------------------------------------------------------

void ReferenceHost::inputGone(HostWord index) {
    if (!core_.hasPanel()) throw HostError("there is no panel half");
    core_.inputGone(index);
}

void ReferenceHost::paint() {
    if (!core_.hasPanel()) throw HostError("there is no panel half to paint");
    PaintInfo info{};
    info.width = options_.width;
    info.fontSelector = 0;
    core_.paint(info);
}

// ---------------------------------------------------------------------------
// The hooks: trace, log, notes
// ---------------------------------------------------------------------------

// What makeModule returned is a record of the half: its magic, its version,
// the host value it was to keep, its entry points (the processing function
// may be null: open installs it).
void ReferenceHost::checkRecord(Half half, const void* record, HostWord hostValue) {
    std::string make = "makeModule(0, ";
    make += std::to_string(half == Half::Dsp ? ModuleTypeDsp : ModuleTypePanel) + ")";
    if (record == nullptr)
        throw LoadError(library_.path(), make + " returned null: no " + (half == Half::Dsp ? "DSP" : "panel") + " half");
    if (std::string problem = recordProblem(half, record, hostValue); !problem.empty())
        throw LoadError(library_.path(), make + " returned " + (half == Half::Dsp ? "a DSP" : "a panel") +
                                             " record that " + problem);
}

std::string ReferenceHost::callText(const Call& c) {
    const std::string index = std::to_string(c.index);
    switch (c.kind) {
    case Call::Kind::MakeModule: return "makeModule(0, " + std::to_string(c.op) + ")";
    case Call::Kind::Event: {
        const DspEvent& e = *c.event;
        switch (e.type) {
        case PinStateEvent:
            return "event pinState(time=" + std::to_string(e.time) + ", pin=" + std::to_string(e.value3) +
                   ", state=" + std::to_string(e.value1) + ")";
        case MidiEvent:
            return "event midi(time=" + std::to_string(e.time) + ", message=" +
                   hexString(static_cast<std::uint32_t>(e.value1), 6) + ", extra=" + std::to_string(e.value2) + ")";
        case CallEvent: return "event call(time=" + std::to_string(e.time) + ", " + names_.operation(e.value3) + ")";
        default: return "event type " + std::to_string(e.type);
        }
    }
    case Call::Kind::Process:
        return "process " + names_.function(reinterpret_cast<const void*>(core_.processEntry())) +
               "(offset=" + std::to_string(c.offset) + ", count=" + std::to_string(c.count) + ")";
    case Call::Kind::Dispatcher: break;
    }
    const char* name = dispatcherOpName(c.half, c.op);
    const std::string op = "op " + std::to_string(c.op) + (name != nullptr ? std::string(" ") + name : "");
    if (c.half == Half::Dsp) {
        switch (c.op) {
        case DspOpOpen:
        case DspOpClose: return op;
        case DspOpSetSampleRate: return op + "(opt=" + floatString(c.opt) + ")";
        case DspOpSetBlockSize: return op + "(value=" + std::to_string(c.value) + ")";
        default: break;
        }
    } else {
        switch (c.op) {
        case PanelOpStart: return op + "(index=" + (c.index == 1 ? "1: pins exist" : "0: fresh") + ")";
        case PanelOpClose: return op;
        case PanelOpPaint:
            return op + "(width=" + std::to_string(static_cast<const PaintInfo*>(c.ptr)->width) + ", font selector=0)";
        default: break;
        }
    }
    return op + "(index=" + index + ")";
}

void ReferenceHost::beforeCall(Call& call) {
    if (trace_.on()) trace_.begin(who(call.half), callText(call));
}

void ReferenceHost::afterCall(const Call& c) {
    if (!trace_.on()) return;
    switch (c.kind) {
    case Call::Kind::MakeModule:
        trace_.end(c.result != 0 ? (c.half == Half::Dsp ? "DSP record" : "panel record") : "null");
        return;
    case Call::Kind::Event:
    case Call::Kind::Process: trace_.end(""); return;
    case Call::Kind::Dispatcher: break;
    }
    if (c.half == Half::Dsp && c.op == DspOpGetPinProperties && c.describing) {
        if (c.result == 0) return trace_.end("0");
        const auto& props = *static_cast<const PinProperties*>(c.ptr);
        std::string summary = quoteText(boundedText(props.name, 1024)) + " " + directionName(props.direction) + " " +
                              dataTypeName(props.dataType) + " flags=" +
                              hexString(static_cast<std::uint32_t>(props.flags), 5);
        if (props.defaultValue != nullptr) summary += " default=" + quoteText(boundedText(props.defaultValue, kTextBound));
        if (props.listChoices != nullptr) summary += " choices=" + quoteText(boundedText(props.listChoices, kTextBound));
        if (props.variable == nullptr && props.dataType != DataMidi) summary += " no variable";
        return trace_.end("1 " + summary);
    }
    if (c.half == Half::Panel && c.op == PanelOpPaint) {
        for (const DrawOp& op : canvas_->ops()) trace_.line("draw", describeOp(op, canvas_->font()));
        if (canvas_->opsDropped() > 0)
            trace_.line("draw", std::string("(").append(std::to_string(canvas_->opsDropped())) + " more calls not recorded)");
    }
    trace_.end(std::to_string(c.result));
}

HostWord ReferenceHost::request(Instance& core, Request& r, void* ptr) {
    if (r.transient) return 0; // the half that only describes the pins
    r.clock = core.clock();
    const RequestKind* kind = findRequest(r.half, r.op);
    core.answer(r, ptr);
    if (trace_.on())
        trace_.line(who(r.half) + " <-", "req " + std::to_string(r.op) + " " + (kind != nullptr ? kind->name : "unknown") +
                                             "(" +
                                             (kind != nullptr ? kind->describe(core, r, ptr, names_) : plainArguments(r)));
    const HostWord result = r.result;
    requests_.add(std::move(r));
    return result;
}

// After a DSP call, the panel hears of the pins the DSP half changed (a host
// hands them to its panel thread the same way, after the audio call).
void ReferenceHost::noticeDue(Instance& core, int index) {
    core.notifyPanel(index);
    if (reportListener_) {
        if (options_.autoPaint && core.repaintPending()) paint();
        reportListener_();
    }
}

// A frame per block while the clock runs.
void ReferenceHost::blockEnds() {
    if (options_.autoPaint && core_.repaintPending() && core_.panelStarted()) paint();
}

void ReferenceHost::note(const std::string& text) {
    notes_.push_back(text);
    trace_.line("note:", text);
}

} // namespace qem::host
