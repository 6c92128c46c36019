#include "host/validate/rig.h"

#include "host/core/text.h"
#include "host/validate/wire.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

namespace qem::validate {

using namespace wire;
using host::Call;
using host::Pin;
using host::PinValue;

namespace {

constexpr std::size_t kTextBound = std::size_t(4) << 20; // a module's texts: 1 MiB ones and more
constexpr std::size_t kNameBound = 1024;
constexpr std::size_t kMaxPending = 100000;
constexpr int kMaxDeliveriesAtOneSample = 10000;

std::string num(HostWord v) { return std::to_string(static_cast<long long>(v)); }

// Which of a request's four arguments must be 0 ("arguments not listed are 0").
struct MustBeZero {
    bool index, value, ptr, opt;
};
template <class Bad>
void checkZeroes(Bad&& bad, MustBeZero zero, HostWord index, HostWord value, const void* ptr, float opt) {
    if (zero.index && index != 0) bad("index " + num(index) + ", not 0");
    if (zero.value && value != 0) bad("value " + num(value) + ", not 0");
    if (zero.ptr && ptr != nullptr) bad("ptr is not null");
    if (zero.opt && std::bit_cast<std::uint32_t>(opt) != 0) bad("opt " + host::floatString(opt) + ", not 0");
}

const char* sideName(Half s) { return s == Half::Dsp ? "DSP" : "panel"; }

host::InstanceOptions coreOptions() {
    host::InstanceOptions o;
    o.textBound = kTextBound;
    o.maxEventsAtOneSample = kMaxDeliveriesAtOneSample;
    o.honourIdle = false; // until a session says otherwise
    return o;
}

} // namespace

// ---------------------------------------------------------------------------
// Random
// ---------------------------------------------------------------------------

std::uint64_t Random::next() {
    // splitmix64: a well-mixed stream from any seed, the same everywhere.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::int32_t Random::between(std::int32_t lo, std::int32_t hi) {
    const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo) + 1;
    return static_cast<std::int32_t>(lo + static_cast<std::int64_t>(next() % span));
}

// ---------------------------------------------------------------------------
// Rig
// ---------------------------------------------------------------------------

Rig::Rig(const host::Library& library, const Facts* facts)
    : library_(library), facts_(facts), canvas_(host::Canvas::create()) {
    canvas_->setPictures(false); // the draw list is what is checked
}

Rig::~Rig() {
    // Close what is still open, newest first; the module may still fail here.
    while (!instances_.empty()) {
        std::unique_ptr<Instance> last = std::move(instances_.back());
        instances_.pop_back();
        try {
            if (last) {
                last->closePanel();
                last->closeDsp();
            }
        } catch (const Violation&) {
        }
    }
}

Instance& Rig::make() {
    instances_.push_back(std::make_unique<Instance>(*this, static_cast<int>(instances_.size())));
    return *instances_.back();
}

void Rig::destroyAll() {
    while (!instances_.empty()) {
        if (instances_.back()) destroy(*instances_.back());
        instances_.pop_back();
    }
}

void Rig::destroy(Instance& instance) {
    for (auto& i : instances_)
        if (i.get() == &instance) {
            std::unique_ptr<Instance> gone = std::move(i);
            gone->closePanel();
            gone->closeDsp();
            return;
        }
}

// ---------------------------------------------------------------------------
// Instance: life
// ---------------------------------------------------------------------------

Instance::Instance(Rig& rig, int id)
    : rig_(rig), id_(id), core_(rig.library(), rig.canvas(), *this, coreOptions()),
      dspModel_(rig.facts() != nullptr ? rig.facts()->makeModel(*rig.facts()) : nullptr) {}

Instance::~Instance() = default;

const Facts* Instance::facts() const { return rig_.facts(); }

void Instance::trace(const std::string& line) const {
    if (rig_.trace) rig_.trace(line);
}

void Instance::problem(Half side, const std::string& what) {
    std::vector<std::string>& list = side == Half::Dsp ? dspProblems_ : panelProblems_;
    if (list.size() < 8) list.push_back(std::string(sideName(side)) + " half: " + what);
}

void Instance::raise(Half side) {
    std::vector<std::string>& list = side == Half::Dsp ? dspProblems_ : panelProblems_;
    if (list.empty()) return;
    std::string what = list.front();
    list.clear();
    throw Violation(what);
}

void Instance::checkRecord(Half half, const void* record, HostWord id) {
    if (record == nullptr && refusedNow_[static_cast<int>(half)]) return; // out of memory: null is the module's answer
    if (record == nullptr) throw Violation(std::string("makeModule(0, ") + (half == Half::Dsp ? "1" : "2") + ") returned null");
    checkRecordFields(half, record, id);
}

void Instance::checkRecordFields(Half side, const void* record, HostWord id) {
    if (side == Half::Dsp) {
        DspHostRecord r;
        std::memcpy(&r, record, sizeof r);
        if (r.magic != kDspMagic) throw Violation("DSP record: magic " + host::hexString(r.magic) + ", not 0x5345504C");
        if (r.version != kRecordVersion) throw Violation("DSP record: version " + num(r.version) + ", not 1");
        if (r.hostValue != id) throw Violation("DSP record: the host value is not the one makeModule was given");
        if (r.object == nullptr) throw Violation("DSP record: no object");
        if (r.reserved16 != 0) throw Violation("DSP record: offset 16 is not 0");
        if (r.dispatcher == nullptr || r.event == nullptr || r.process == nullptr)
            throw Violation("DSP record: an entry point is null");
        for (std::int32_t w : r.reserved32)
            if (w != 0) throw Violation("DSP record: offsets 32 to 47 are not all 0");
    } else {
        GuiHostRecord r;
        std::memcpy(&r, record, sizeof r);
        if (r.magic != kPanelMagic)
            throw Violation("panel record: magic " + host::hexString(r.magic) + ", not 0x5345504D");
        if (r.version != kRecordVersion) throw Violation("panel record: version " + num(r.version) + ", not 1");
        if (r.hostValue != id) throw Violation("panel record: the host value is not the one makeModule was given");
        if (r.object == nullptr) throw Violation("panel record: no object");
        if (r.dispatcher == nullptr) throw Violation("panel record: no dispatcher");
        for (std::int32_t w : r.reserved)
            if (w != 0) throw Violation("panel record: offsets 20 to 39 are not all 0");
    }
}

bool Instance::memoryRanOut() {
    const bool dsp = std::exchange(ranOut_[0], false), panel = std::exchange(ranOut_[1], false);
    return dsp || panel;
}

void Instance::makeDsp() {
    if (core_.hasDsp()) return;
    dspPinless_ = false;
    try {
        core_.make(Half::Dsp);
    } catch (const host::SessionError&) {
        if (refusedNow_[static_cast<int>(Half::Dsp)]) return; // makeModule found no memory and said so: no half
        throw;
    }
    if (!dspRequests_.empty()) problem(Half::Dsp, "made a request while being constructed");
    dspRequests_.clear();
    raise(Half::Dsp);
    describe();
}

void Instance::makePanel() {
    if (core_.hasPanel()) return;
    try {
        core_.make(Half::Panel);
    } catch (const host::SessionError&) {
        if (refusedNow_[static_cast<int>(Half::Panel)]) return; // makeModule found no memory and said so: no half
        throw;
    }
    raise(Half::Panel);
    // Every panel is a value display: requests 11, 3 and 4, in that order.
    std::vector<std::int32_t> ops;
    for (const host::Request& r : panelRequests_) ops.push_back(r.op);
    if (ops != std::vector<std::int32_t>{kReqSetup11, kReqSetup3, kReqSetup4}) {
        std::string seen;
        for (std::int32_t op : ops) seen += (seen.empty() ? "" : ", ") + num(op);
        throw Violation("panel half: construction made requests [" + seen + "], not [11, 3, 4]");
    }
    expected_ = facts() != nullptr ? std::optional<std::string>(facts()->construction) : std::nullopt;
    if (!core_.described()) describe();
}

// The pins as the DSP half describes them, or a half made for the purpose:
// the checks run as they are read (checkDescriptions and the hooks).
void Instance::describe() { core_.adopt(core_.describe()); }

void Instance::checkDescriptions(const std::vector<Pin>& pins) {
    if (!dspRequests_.empty()) problem(Half::Dsp, "op 6 made a request");
    dspRequests_.clear();
    raise(Half::Dsp);
    if (core_.described() && pins.size() != core_.describedPins().size())
        throw Violation("DSP half: describes " + num(static_cast<HostWord>(pins.size())) + " pins now, " +
                        num(static_cast<HostWord>(core_.describedPins().size())) + " before");
}

void Instance::setSampleRate(float rate) {
    if (!core_.hasDsp()) return;
    core_.setSampleRate(rate);
    if (!dspRequests_.empty()) throw Violation("DSP half: op 2 made a request");
}

void Instance::setBlockSize(std::int32_t size) {
    if (!core_.hasDsp()) return;
    core_.setBlockSize(size);
    if (!dspRequests_.empty()) throw Violation("DSP half: op 3 made a request");
}

// The host's side of binding: the k-th description that is not a panel
// pin alone becomes DSP pin k, as long as the host holds k pins or more.
void Instance::openDsp() {
    if (!core_.hasDsp() || core_.dspOpen()) return;
    core_.bind(reportedOverride_);
    dspOpening_ = true;
    dspEffects_.clear();
    core_.open();
    dspOpening_ = false;
    if (countOps(Half::Dsp, kReqPinCount) != 1)
        throw Violation("DSP half: open asked for the number of pins " + num(countOps(Half::Dsp, kReqPinCount)) +
                        " times, not once");
    if (refusedNow_[0]) dspPinless_ = true; // its pin array may be missing: it binds nothing
    if (DspModel* m = model()) {
        std::vector<Effect> expected;
        {
            ComputeAsModule as(rig_.caller());
            expected = m->opened(core_.sampleRate());
        }
        checkEffects("open", std::move(expected));
    }
    core_.writeDefaults();
    core_.afterDspCall();
}

void Instance::startPanel(bool pinsExist) {
    if (!core_.hasPanel()) return;
    const Facts* f = facts();
    if (!pinsExist && f != nullptr && f->panelOnly) core_.forgetRegisteredPins(); // a fresh instance holds no pins yet
    // Any index but 1 means a fresh start.
    static const HostWord fresh[] = {0, 2, -1, 0, 0x7FFFFFFF};
    core_.start(pinsExist ? 1 : fresh[static_cast<std::size_t>(id_ + panelStarts_++) % 5]);
    if (countOps(Half::Panel, kReqRepaint) != 0) throw Violation("panel half: start asked for a repaint");
    if (f != nullptr) {
        std::vector<RegisteredPin> want = f->registered;
        std::vector<std::string> names;
        std::vector<RegisteredPin> got;
        int writes = 0;
        for (const host::Request& r : panelRequests_) {
            if (r.op == kReqAddPin) {
                names.push_back(host::boundedText(reinterpret_cast<const char*>(r.ptr), kNameBound));
                got.push_back({nullptr, static_cast<std::int32_t>(r.index), static_cast<std::int32_t>(r.value)});
            }
            if (r.op == kReqSetValue || r.op == kReqSetText) ++writes;
        }
        if (pinsExist && f->panelOnly && (!got.empty() || writes != 0))
            throw Violation("panel half: a start with the pins existing registered or wrote a pin");
        if (!pinsExist) {
            if (!f->panelOnly) want.clear();
            bool same = got.size() == want.size();
            for (std::size_t i = 0; same && i < got.size(); ++i)
                same = names[i] == want[i].name && got[i].dataType == want[i].dataType &&
                       got[i].direction == want[i].direction;
            if (!same) {
                std::string seen;
                for (std::size_t i = 0; i < got.size(); ++i)
                    seen += (seen.empty() ? "" : ", ") + ("\"" + names[i] + "\" type " + num(got[i].dataType) +
                                                           " direction " + num(got[i].direction));
                throw Violation("panel half: a fresh start registered [" + seen + "]");
            }
            // And wrote the zero of each pin's type (GuiList: the default choices too).
            if (f->panelOnly) {
                const Pin* value = core_.panelPin(0);
                if (value != nullptr && (value->panelValue.bits != 0 || !value->panelValue.text.empty()))
                    throw Violation("panel half: a fresh start left its pin at something other than zero");
            }
        }
    }
    expected_ = f != nullptr ? startedText(*f, views()) : std::nullopt;
    if (unsure_) expected_ = std::nullopt;
    checkChoicesHandedOver("started without handing \"List Choices\" to its list pin");
    paintToCheck();
}

// A panel that makes its "List Choices" text its list's choices has done so.
void Instance::checkChoicesHandedOver(const char* what) {
    const Facts* f = facts();
    if (f == nullptr || f->choicesPin < 0 || unsure_) return;
    const std::vector<PinView> pins = views();
    const auto list = static_cast<std::size_t>(f->listPin), text = static_cast<std::size_t>(f->choicesPin);
    if (pins.size() <= std::max(list, text)) return;
    if (pins[list].choices != pins[text].text.substr(0, pins[text].text.find('\0')))
        throw Violation(std::string("panel half: ") + what);
}

void Instance::paintToCheck() {
    if (!core_.hasPanel()) return;
    Random quiet(static_cast<std::uint64_t>(id_));
    paint(300, -1, quiet);
}

void Instance::closeDsp() {
    if (!core_.hasDsp()) return;
    dspClosing_ = true;
    dspEffects_.clear();
    std::vector<Effect> expected;
    if (DspModel* m = model(); m != nullptr && core_.dspOpen()) {
        ComputeAsModule as(rig_.caller());
        expected = m->closed();
    }
    HostWord r = core_.close(Half::Dsp);
    dspClosing_ = false;
    if (r != 1) throw Violation("DSP half: op 1 answered " + num(r) + ", not 1");
    checkEffects("close", expected);
    core_.afterDspCall();
}

void Instance::closePanel() {
    if (!core_.hasPanel()) return;
    HostWord r = core_.close(Half::Panel);
    if (r != 1) throw Violation("panel half: op 1 answered " + num(r) + ", not 1");
    if (countOps(Half::Panel, kReqRepaint) != 0) throw Violation("panel half: closing asked for a repaint");
}

void Instance::reopenPanel() {
    closePanel();
    makePanel();
    startPanel(true);
}

std::vector<PinView> Instance::views() {
    std::vector<PinView> v;
    for (int i = 0; i < core_.panelPinCount(); ++i) {
        const Pin& p = *core_.panelPin(i);
        v.push_back({p.panelValue.bits, p.panelValue.text, host::wideToAnsiText(p.choices)});
    }
    return v;
}

int Instance::countOps(Half side, std::int32_t op) const {
    const std::vector<host::Request>& list = side == Half::Dsp ? dspRequests_ : panelRequests_;
    return static_cast<int>(std::count_if(list.begin(), list.end(), [op](const host::Request& r) { return r.op == op; }));
}

// ---------------------------------------------------------------------------
// Calls: counted, traced, their problems raised once they return
// ---------------------------------------------------------------------------

void Instance::beforeCall(Call& c) {
    if (c.describing) { // reading the pins: counted, not traced
        rig_.countCall();
        return;
    }
    switch (c.kind) {
    case Call::Kind::MakeModule:
        trace("makeModule(0, " + num(c.op) + ")");
        if (c.half == Half::Panel) {
            panelRequests_.clear();
            panelConstructing_ = true;
        } else {
            dspRequests_.clear(); // a half made anew: the old one's requests are not its
        }
        rig_.countCall();
        return;
    case Call::Kind::Dispatcher:
        if (c.half == Half::Dsp) {
            if (core_.dspDepth() == 0) dspRequests_.clear();
            trace("  dsp op " + num(c.op) + "(index=" + num(c.index) + ", value=" + num(c.value) + ")");
        } else {
            panelRequests_.clear();
            if (c.op != kPanelPaint) unsure_ = false;
            trace("  panel op " + num(c.op) + "(index=" + num(c.index) + ", value=" + num(c.value) + ")");
        }
        rig_.countCall();
        return;
    case Call::Kind::Event:
        expectedEffects_ = expectedOf(c);
        if (core_.dspDepth() == 0) dspRequests_.clear();
        dspEffects_.clear();
        trace("  dsp event type " + num(c.event->type) + " at " + num(c.event->time) + " (value1=" +
              num(c.event->value1) + ", value3=" + num(c.event->value3) + ")");
        rig_.countCall();
        watchBegin(); // the audio thread: from here to the module's return
        return;
    case Call::Kind::Process:
        if (core_.dspRecord()->process != core_.processEntry())
            throw Violation("DSP half: the processing function at offset 24 changed without request 22");
        expectedEffects_ = expectedOf(c);
        dspRequests_.clear();
        dspEffects_.clear();
        rig_.countCall();
        watchBegin();
        return;
    }
}

// Every call into the module is made as the caller makes it (its words, its
// stack), the module's allocations counted from its entry to its return.
HostWord Instance::invoke(Call& c, host::CallBody body) {
    const int half = static_cast<int>(c.half);
    const bool refusedBefore = memoryRefused();
    moduleCallBegin();
    const HostWord result = rig_.caller().call(c, body, wordsProblem_[half]);
    moduleCallEnd();
    refusedNow_[half] = !refusedBefore && memoryRefused();
    if (refusedNow_[half]) {
        ranOut_[half] = true;
        if (c.half == Half::Panel) unsure_ = true; // its text is not the model's to say
    }
    return result;
}

void Instance::raiseWords(const Call& c) {
    std::string& wordsProblem = wordsProblem_[static_cast<int>(c.half)];
    if (wordsProblem.empty()) return;
    std::string what;
    switch (c.kind) {
    case Call::Kind::MakeModule: what = "makeModule(0, " + num(c.op) + ")"; break;
    case Call::Kind::Dispatcher: what = "op " + num(c.op); break;
    case Call::Kind::Event: what = "the event entry (an event of type " + num(c.event->type) + ")"; break;
    case Call::Kind::Process: what = "the processing function"; break;
    }
    const std::string problem = std::exchange(wordsProblem, std::string());
    throw Violation(std::string(sideName(c.half)) + " half: " + what + " " + problem + ", called with " +
                    rig_.caller().describe());
}

void Instance::afterCall(const Call& c) {
    if (c.kind == Call::Kind::Event || c.kind == Call::Kind::Process) {
        const RealtimeCounts counts = watchEnd(); // before the messages below allocate
        raiseWords(c);
        const bool event = c.kind == Call::Kind::Event;
        realtimeProblems(counts, event ? "an event of type " + num(c.event->type) : "the processing function");
        raise(Half::Dsp);
        const std::int32_t type = event ? c.event->type : -1;
        checkEffects(!event                        ? "processing"
                     : type == kPinStateEvent      ? "a pin-state event"
                     : type == kMidiEvent          ? "a MIDI event"
                     : type == kCallEvent          ? "a scheduled call"
                                                   : "an event of an unknown type",
                     std::move(expectedEffects_));
        return;
    }
    raiseWords(c);
    if (c.kind == Call::Kind::MakeModule) {
        if (c.half == Half::Panel && !c.describing) panelConstructing_ = false;
        return;
    }
    if (c.describing) {
        if (c.op == kDspPinProperties) {
            if (c.result == 0) return;
            const auto& props = *static_cast<const PinProperties*>(c.ptr);
            const std::string i = num(c.index);
            if (c.result != 1) problem(Half::Dsp, "op 6 answered " + num(c.result) + ", not 1 or 0");
            if (props.name == nullptr) problem(Half::Dsp, "pin " + i + " has no name");
            if (props.reserved != 0) problem(Half::Dsp, "pin " + i + " wrote offset 28 of its description");
            if (props.variable == nullptr && props.dataType != kMidi)
                problem(Half::Dsp, "pin " + i + " (\"" + host::boundedText(props.name, kNameBound) + "\") has no variable");
            return;
        }
        // The close of a half made only to read the pins: its requests are
        // not looked at.
        dspRequests_.clear();
        dspProblems_.clear();
        if (c.result != 1) throw Violation("DSP half: op 1 answered " + num(c.result) + ", not 1");
        return;
    }
    raise(c.half);
}

// What the model says the DSP half must do in the call about to be made,
// worked out with the arithmetic the module runs with.
std::vector<Effect> Instance::expectedOf(const Call& c) {
    DspModel* m = model();
    if (m == nullptr) return {};
    ComputeAsModule as(rig_.caller());
    if (c.kind == Call::Kind::Process) return m->processed(c.offset, c.count, voltsInput() != nullptr ? core_.audioNow(*voltsInput()) : nullptr);
    const DspEvent& event = *c.event;
    if (event.type == kPinStateEvent) {
        if (event.value3 < 0 || event.value3 >= core_.heldPins()) return {};
        // The module's input is its third pin ("Float", "Int", ...), as it
        // sees it: 0 when the host binds none.
        std::int32_t bits = 0;
        std::string text;
        if (described().size() > 2 && described()[2].dsp >= 0) {
            bits = described()[2].dspValue.bits;
            text = described()[2].dspValue.text;
        }
        if (facts()->valueType == kBool) bits &= 0xFF; // a DSP boolean variable is one byte
        return m->pinState(static_cast<int>(event.value3), event.value1, bits, text, firstSample());
    }
    if (event.type == kMidiEvent) {
        std::int32_t mode = 1; // the running mode a module holds until the host writes one
        for (const Pin& p : described())
            if (p.dsp >= 0 && p.direction == kSetting && p.dataType == kList) mode = p.dspValue.bits;
        return m->midi(event.value1, mode);
    }
    if (event.type == kCallEvent) return m->called(core_.clock(), firstSample());
    return {};
}

DspModel* Instance::model() {
    if (!dspModel_) return nullptr;
    dspModel_->setBlockSize(core_.blockSize());
    dspModel_->setClock(core_.clock());
    return dspModel_.get();
}

void Instance::realtimeProblems(const RealtimeCounts& c, const std::string& what) {
    if (c.allocations != 0) problem(Half::Dsp, what + " allocated memory (on the audio thread)");
    if (c.blockingCalls != 0) problem(Half::Dsp, what + " made a call that may block");
}

void Instance::checkEffects(const char* what, std::vector<Effect> expected) {
    if (!dspModel_ || facts() == nullptr || refusedNow_[0] || dspPinless_) {
        dspEffects_.clear();
        return;
    }
    std::vector<Effect> got = std::move(dspEffects_);
    dspEffects_.clear();
    // Only a bound "DSP 2 GUI - Out" can report.
    if (core_.heldPins() < 1) std::erase_if(expected, [](const Effect& e) { return e.type == Effect::Report; });
    // A float NaN may come back quietened from a copy: the same NaN to
    // every text rule (sign and payload kept).
    if (facts()->valueType == kFloat)
        for (std::vector<Effect>* list : {&got, &expected})
            for (Effect& e : *list)
                if (e.type == Effect::Report && !e.textual && (e.bits & 0x7F800000) == 0x7F800000 &&
                    (e.bits & 0x007FFFFF) != 0)
                    e.bits |= 0x00400000;
    if (got == expected) return;
    auto list = [](const std::vector<Effect>& v) {
        std::string s;
        for (const Effect& e : v) s += (s.empty() ? "" : ", ") + describeEffect(e);
        return "[" + s + "]";
    };
    throw Violation(std::string("DSP half: ") + what + " at sample " + num(core_.clock()) + " did " + list(got) +
                    ", the model expects " + list(expected));
}

// The audio input the model follows: the first bound one.
const Pin* Instance::voltsInput() {
    for (const Pin& p : described())
        if (p.dataType == kAudio && p.direction == kIn && p.dsp >= 0) return &p;
    return nullptr;
}

float Instance::firstSample() {
    const Pin* in = voltsInput();
    const float* block = in != nullptr ? core_.audioNow(*in) : nullptr;
    return block != nullptr ? block[0] : 0.0f;
}

// ---------------------------------------------------------------------------
// Requests: each checked against the validator's own table, then answered
// ---------------------------------------------------------------------------

bool Instance::stingyNow() {
    if (!stingy_ || ++stingyCount_ % 3 != 0) return false;
    unsure_ = true;
    return true;
}

HostWord Instance::request(host::Instance& core, host::Request& r, void* ptr) {
    WatchPause hostWork; // answering is the host's work, not the module's
    const void* own = r.half == Half::Dsp ? static_cast<const void*>(core.dspRecord()) : core.panelRecord();
    if (own != nullptr && r.record != own) { // (none yet while makeModule constructs the half)
        problem(r.half, "a request came with a record that is not the half's own");
        return 0;
    }
    (r.half == Half::Dsp ? dspRequests_ : panelRequests_).push_back(r);
    HostWord result = 0;
    // The host's answer, where the module uses one: results the host
    // interface leaves unlisted are 0, so a module that relied on one shows.
    auto answer = [&] {
        const HostWord given = core.answer(r, ptr);
        if (resultUsed(r.half == Half::Dsp, r.op)) result = given;
    };
    if (r.half == Half::Dsp) {
        checkDspRequest(r, ptr);
        switch (r.op) {
        case kReqPinState: {
            const Pin* pin = core.dspPin(r.index);
            answer();
            // What "DSP 2 GUI - Out" hands the panel, as read from its variable.
            if (pin != nullptr && pin->dsp == 0) {
                if (pin->dataType == kText) dspEffects_.push_back(Effect{Effect::Report, 0, true, pin->dspValue.text});
                else dspEffects_.push_back(Effect{Effect::Report, pin->dspValue.bits, false, {}});
            }
            break;
        }
        case kReqIdle:
            answer();
            dspEffects_.push_back(Effect{Effect::Idle, 0, false, {}});
            break;
        case kReqSchedule: {
            if (ptr == nullptr || core.queued() >= kMaxPending) break;
            DspEvent e;
            std::memcpy(&e, ptr, sizeof e);
            if (e.type == kCallEvent && e.value3 != 0) answer();
            dspEffects_.push_back(Effect{Effect::Schedule, e.time, false, {}});
            break;
        }
        case kReqText:
            if (ptr == nullptr) break;
            answer();
            dspEffects_.push_back(Effect{Effect::Report, 0, true, r.text.value_or(std::string())});
            break;
        default: answer(); break;
        }
    } else {
        checkPanelRequest(r, ptr);
        const bool withheld = (r.op == kReqGetText && stingyNow()) ||
                              (r.op == kReqGetValue && ptr != nullptr && core.panelPin(r.index) != nullptr &&
                               stingyNow()) ||
                              (r.op == kReqFont && stingyNow()) || (r.op == kReqGetChoices && ptr != nullptr && stingyNow());
        if (!withheld) answer();
        // The host's words of FontInfo are not the module's business.
        if (!withheld && r.op == kReqFont && ptr != nullptr) {
            FontInfo info;
            std::memset(&info, 0xA5, sizeof info);
            info.backgroundColour = core.background();
            std::memcpy(ptr, &info, sizeof info);
        }
    }
    if (rig_.trace)
        trace(std::string("    ") + (r.half == Half::Dsp ? "dsp" : "panel") + " <- req " + num(r.op) + "(index=" +
              num(r.index) + ", value=" + num(r.value) + ", ptr=" + (ptr != nullptr ? "set" : "null") +
              ", opt=" + host::floatString(r.opt) + ") = " + num(result));
    return result;
}

void Instance::checkDspRequest(const host::Request& r, void* ptr) {
    const HostWord index = r.index, value = r.value;
    const float opt = r.opt;
    auto bad = [&](const std::string& what) { problem(Half::Dsp, "request " + num(r.op) + ": " + what); };
    auto zeroes = [&](bool i, bool v, bool p, bool o) { checkZeroes(bad, {i, v, p, o}, index, value, ptr, opt); };
    switch (r.op) {
    case kReqPinState: {
        zeroes(false, false, false, true);
        if (!core_.dspOpen() && !dspOpening_ && !dspClosing_) bad("a pin state before open");
        if (core_.dspPin(index) == nullptr) {
            bad("names DSP pin " + num(index) + ", which is not bound");
            return;
        }
        if (value != kStatic && value != kChanged && value != kStreaming) bad("state " + num(value));
        if (facts() != nullptr && value != kChanged) bad("state " + num(value) + ": the family reports a change (1)");
        if (reinterpret_cast<HostWord>(ptr) != static_cast<std::int32_t>(core_.clock()))
            bad("passes the clock " + num(reinterpret_cast<HostWord>(ptr)) + " at sample " + num(core_.clock()));
        return;
    }
    case kReqClock: zeroes(true, true, true, true); return;
    case kReqIdle: zeroes(true, true, true, true); return;
    case kReqPinCount:
        zeroes(true, true, true, true);
        if (!dspOpening_) bad("the number of pins asked for outside open");
        return;
    case kReqSchedule: {
        zeroes(true, true, false, true);
        if (ptr == nullptr) {
            bad("no event");
            return;
        }
        DspEvent e;
        std::memcpy(&e, ptr, sizeof e);
        if (e.type != kCallEvent) bad("an event of type " + num(e.type) + ", not 21");
        if (e.value1 != 0 || e.value2 != 0 || e.reserved != 0) bad("an event with words that are not 0");
        if (e.value3 == 0) bad("an event calling nothing");
        if (!core_.dspOpen() && !dspOpening_) bad("a call scheduled before open");
        if (core_.queued() >= kMaxPending) bad("more than " + num(static_cast<HostWord>(kMaxPending)) + " calls pending");
        return;
    }
    case kReqText: {
        zeroes(true, true, false, true);
        if (ptr == nullptr) {
            bad("no text");
            return;
        }
        // The text monitor hands over its input's own pointer, not a copy.
        if (facts() != nullptr && facts()->handsOverInputText && described().size() > 2 && described()[2].dsp >= 0 &&
            described()[2].variable != nullptr) {
            const char* input = nullptr;
            std::memcpy(&input, described()[2].variable, sizeof input);
            if (input != nullptr && input != ptr) bad("hands over a text other than its input's own");
        }
        return;
    }
    case kReqProcessChanged: {
        zeroes(true, true, true, true);
        ProcessEntry now = core_.hasDsp() ? core_.dspRecord()->process : nullptr;
        if (now == core_.processEntry()) bad("request 22, but the processing function at offset 24 is the one installed");
        if (now == nullptr) bad("a null processing function installed");
        return;
    }
    default: bad("not a request of a DSP half"); return;
    }
}

void Instance::checkPanelRequest(const host::Request& r, void* ptr) {
    const HostWord index = r.index, value = r.value;
    const float opt = r.opt;
    auto bad = [&](const std::string& what) { problem(Half::Panel, "request " + num(r.op) + ": " + what); };
    auto zeroes = [&](bool i, bool v, bool p, bool o) { checkZeroes(bad, {i, v, p, o}, index, value, ptr, opt); };
    auto pinOrBad = [&]() {
        if (core_.panelPin(index) == nullptr) bad("names panel pin " + num(index) + ", which does not exist");
    };
    const bool constructing = panelConstructing_;
    if (!constructing && (r.op == kReqSetup3 || r.op == kReqSetup4 || r.op == kReqSetup11))
        bad("a construction request after construction");
    if (painting_ && r.op != kReqFont) bad("made during a paint");
    switch (r.op) {
    case kReqRepaint:
        zeroes(true, true, true, true);
        if (constructing) bad("a repaint asked for during construction");
        return;
    case kReqSetup3:
        if (index != 100 || value != 30 || ptr != nullptr || std::bit_cast<std::uint32_t>(opt) != 0)
            bad("not (100, 30, null, 0)");
        return;
    case kReqSetup4:
        if (index != 1 || value != 0 || ptr != nullptr || std::bit_cast<std::uint32_t>(opt) != 0)
            bad("not (1, 0, null, 0)");
        return;
    case kReqSetup11: zeroes(true, true, true, true); return;
    case kReqSetText:
        zeroes(false, true, false, true);
        pinOrBad();
        if (ptr == nullptr) bad("no text (an empty text is passed as one)");
        return;
    case kReqGetText:
        zeroes(false, true, true, true);
        pinOrBad();
        return;
    case kReqAddPin:
        if (std::bit_cast<std::uint32_t>(opt) != 0) bad("opt is not 0");
        if (index != kList && index != kText && index != kBool && index != kFloat && index != kInt)
            bad("data type " + num(index) + " is not one of a panel pin");
        if (value != kIn && value != kOut && value != kSetting) bad("direction " + num(value));
        if (ptr == nullptr) bad("no name");
        if (constructing) bad("a pin registered during construction");
        if (facts() != nullptr && !facts()->panelOnly) bad("a module with both halves registers no panel pin");
        return;
    case kReqFont: {
        if (!painting_) bad("a font asked for outside a paint");
        if (index != fontSelector_) bad("font selector " + num(index) + ", not the " + num(fontSelector_) + " passed");
        const char* cls = reinterpret_cast<const char*>(value);
        if (cls == nullptr || host::boundedText(cls, 16) != "tty") bad("the font class is not \"tty\"");
        if (ptr == nullptr) bad("no FontInfo to fill");
        if (std::bit_cast<std::uint32_t>(opt) != 0) bad("opt is not 0");
        return;
    }
    case kReqGetValue:
        zeroes(false, true, false, true);
        pinOrBad();
        if (ptr == nullptr) bad("no slot");
        return;
    case kReqSetValue:
        if (ptr != nullptr) bad("ptr is not null");
        if (value != 0 && std::bit_cast<std::uint32_t>(opt) != 0) bad("both an integer and a float");
        pinOrBad();
        return;
    case kReqSetChoices:
    case kReqGetChoices:
        if (value != kChoicesCapacity) bad("value " + num(value) + ", not 1000");
        if (std::bit_cast<std::uint32_t>(opt) != 0) bad("opt is not 0");
        pinOrBad();
        if (ptr == nullptr) bad(r.op == kReqSetChoices ? "no text" : "no buffer");
        return;
    default: bad("not a request of a panel half"); return;
    }
}

// ---------------------------------------------------------------------------
// What the DSP half hands the panel
// ---------------------------------------------------------------------------

// Across threads the value waits in the queue for the panel's thread.
void Instance::handOver(host::Instance& core, const host::PanelUpdate& update) {
    if (!crossThread_) return core.receive(update);
    {
        std::lock_guard lock(crossing_);
        crossQueue_.push_back(update);
    }
    crossed_.notify_one();
}

void Instance::noticeDue(host::Instance&, int index) { noticeNow(index); }

// The panel hears of a change of pin `index` (op 7) and must show what the
// model says.
void Instance::noticeNow(int index) {
    if (!core_.hasPanel() || !core_.panelStarted()) return;
    core_.notifyPanel(index);
    const Facts* f = facts();
    NoticeOutcome o = f != nullptr ? noticeOutcome(*f, index, views(), expected_) : NoticeOutcome{};
    if (o.repaints >= 0 && !refusedNow_[1] && countOps(Half::Panel, kReqRepaint) != o.repaints)
        throw Violation("panel half: a change of pin " + num(index) + " asked for " +
                        num(countOps(Half::Panel, kReqRepaint)) + " repaints, not " + num(o.repaints));
    if (f == nullptr && countOps(Half::Panel, kReqRepaint) > 1)
        throw Violation("panel half: a change of pin " + num(index) + " asked for more than one repaint");
    if (f != nullptr && index == f->choicesPin)
        checkChoicesHandedOver("an edit of \"List Choices\" did not reach the list pin's choices");
    expected_ = unsure_ ? std::nullopt : o.text;
    paintToCheck();
}

// ---------------------------------------------------------------------------
// Values and time
// ---------------------------------------------------------------------------

void Instance::setDspValue(int describedIndex, std::int32_t bits, const std::string* text, std::int32_t state) {
    Pin& p = core_.describedPins()[static_cast<std::size_t>(describedIndex)];
    core_.writeDsp(p, PinValue{bits, text != nullptr ? *text : p.dspValue.text});
    // A setting both halves see reaches the panel too.
    if (p.panel >= 0 && core_.hasPanel()) handOver(core_, {p.panel, p.dspValue, true});
    if (p.dsp >= 0 && core_.dspOpen()) core_.deliver({static_cast<std::int32_t>(core_.clock()), kPinStateEvent, state, 0, p.dsp, 0});
    else core_.afterDspCall();
}

void Instance::setAudio(int describedIndex, std::function<float(std::int64_t)> signal, std::int32_t state) {
    Pin& p = core_.describedPins()[static_cast<std::size_t>(describedIndex)];
    core_.feed(p, std::move(signal));
    if (p.dsp >= 0 && core_.dspOpen()) core_.deliver({static_cast<std::int32_t>(core_.clock()), kPinStateEvent, state, 0, p.dsp, 0});
}

void Instance::sendPinState(int dspIndex, std::int32_t state) {
    core_.deliver({static_cast<std::int32_t>(core_.clock()), kPinStateEvent, state, 0, dspIndex, 0});
}

void Instance::sendMidi(std::int32_t message, std::int16_t extra) {
    core_.deliver({static_cast<std::int32_t>(core_.clock()), kMidiEvent, message, static_cast<std::uint16_t>(extra), 0, 0});
}

void Instance::sendUnknownEvent(std::int32_t type, std::int32_t v1, std::int32_t v2) {
    core_.deliver({static_cast<std::int32_t>(core_.clock()), type, v1, v2, 0x1234, 0});
    if (!dspRequests_.empty()) throw Violation("DSP half: an event of type " + num(type) + " made a request");
}

void Instance::advance(std::int64_t samples) {
    try {
        core_.advanceTo(core_.clock() + samples);
        core_.deliverDue(); // what is due at the sample reached
    } catch (const host::Runaway& e) {
        throw Violation("DSP half: more than " + num(kMaxDeliveriesAtOneSample) + " scheduled calls at sample " +
                        num(e.sample()));
    }
}

void Instance::setPanelValue(int panelIndex, std::int32_t bits, const std::string* text) {
    Pin* p = core_.panelPin(panelIndex);
    if (p == nullptr) return;
    p->panelValue.bits = bits;
    if (text != nullptr) p->panelValue.text = *text;
    // A pin both halves see reaches the DSP variable too.
    for (Pin& d : core_.describedPins())
        if (d.panel == panelIndex && d.dsp >= 0 && d.direction != kOut && (d.flags & kFlagPanelAndDsp) != 0)
            core_.writeDsp(d, PinValue{bits, text != nullptr ? *text : d.dspValue.text});
    noticeNow(panelIndex);
}

void Instance::setPanelChoices(int panelIndex, const std::string& choices) {
    if (Pin* p = core_.panelPin(panelIndex)) core_.setChoices(*p, host::ansiToWide(choices));
}

void Instance::notifyPanel(HostWord index) { noticeNow(static_cast<int>(index)); }

void Instance::inputGone(HostWord index) {
    if (!core_.hasPanel()) return;
    std::vector<PinView> before = views();
    core_.inputGone(index);
    if (!refusedNow_[1] && countOps(Half::Panel, kReqRepaint) != 1)
        throw Violation("panel half: the input gone asked for " + num(countOps(Half::Panel, kReqRepaint)) +
                        " repaints, not 1");
    if (facts() != nullptr) {
        for (const host::Request& r : panelRequests_)
            if (r.op == kReqSetValue || r.op == kReqSetText || r.op == kReqSetChoices || r.op == kReqAddPin)
                throw Violation("panel half: the input gone wrote a pin (request " + num(r.op) + ")");
        expected_ = unsure_ ? std::nullopt : goneText(*facts(), before);
    } else {
        expected_ = std::nullopt;
    }
    paintToCheck();
}

// ---------------------------------------------------------------------------
// Paint
// ---------------------------------------------------------------------------

std::string Instance::paint(std::int32_t width, std::int32_t background, Random& random) {
    if (!core_.hasPanel()) return {};
    host::Canvas& canvas = core_.canvas();
    fontSelector_ = static_cast<HostWord>(random.below(4));
    core_.setBackground(background);
    PaintInfo info;
    std::memset(&info, 0x5A, sizeof info); // the host's words: the panel reads 0 and 2 only
    info.width = width;
    info.fontSelector = fontSelector_;
    painting_ = true;
    const bool unsureBefore = unsure_;
    unsure_ = false;
    try {
        core_.paint(info);
    } catch (...) {
        painting_ = false;
        throw;
    }
    painting_ = false;
    // A font withheld leaves FontInfo as it was: the band is not known then.
    const bool fontWithheld = unsure_;
    unsure_ = unsureBefore;
    if (countOps(Half::Panel, kReqFont) != 1)
        throw Violation("panel half: a paint asked for the font " + num(countOps(Half::Panel, kReqFont)) +
                        " times, not once");
    const host::PaintObjects& o = canvas.objects();
    if (o.brushesCreated != o.brushesDeleted)
        throw Violation("panel half: a paint created " + num(o.brushesCreated) + " brushes and deleted " +
                        num(o.brushesDeleted) + ": a GDI object leaks every paint");
    if (o.hostFontDeletes != 0) throw Violation("panel half: a paint deleted the host's font");
    if (!o.selectionRestored)
        throw Violation("panel half: a paint left its font selected instead of the one selected before");
    if (canvas.opsDropped() != 0) throw Violation("panel half: a paint made more drawing calls than a panel needs");
    bool filled = false;
    std::uint32_t colour = 0;
    std::int32_t mode = -1, align = -1;
    for (const host::DrawOp& op : canvas.ops()) {
        if (op.kind == gdi::RecTextOut) {
            if (op.a != kTextX || op.b != 0) throw Violation("panel half: text drawn at (" + num(op.a) + ", " + num(op.b) + "), not (7, 0)");
            if (colour != kGreen || mode != kTransparent || align != 0)
                throw Violation("panel half: text drawn without green, transparent, left-top alignment set");
        }
        if (op.kind == gdi::RecFillRect && !fontWithheld) {
            filled = true;
            if (op.a != kBandLeft || op.b != 0 || op.c != width || op.d != kBandBottom ||
                op.colour != static_cast<std::uint32_t>(background))
                throw Violation("panel half: the band is not (2, 0, width, 15) in the background colour");
        }
        if (op.kind == gdi::RecSetTextColor) colour = op.colour;
        if (op.kind == gdi::RecSetBkMode) mode = op.a;
        if (op.kind == gdi::RecSetTextAlign) align = op.a;
    }
    const std::string& shown = core_.shownText();
    if (facts() != nullptr && !fontWithheld) {
        if (background < 0 && (filled || o.brushesCreated != 0))
            throw Violation("panel half: a band drawn though the host asked for none");
        if (background >= 0 && width > kBandLeft && !filled)
            throw Violation("panel half: no band drawn though the host gave a background colour");
    }
    if (facts() != nullptr && expected_ && shown != *expected_)
        throw Violation("panel half: shows " + host::quoteText(shown.substr(0, 200)) + ", the model expects " +
                        host::quoteText(expected_->substr(0, 200)));
    return shown;
}

// ---------------------------------------------------------------------------
// Raw calls
// ---------------------------------------------------------------------------

HostWord Instance::rawDsp(std::int32_t op, HostWord index, HostWord value, void* ptr, float opt) {
    HostWord r = core_.callDsp(op, index, value, ptr, opt);
    core_.afterDspCall();
    return r;
}

HostWord Instance::rawPanel(std::int32_t op, HostWord index, HostWord value, void* ptr, float opt) {
    return core_.callPanel(op, index, value, ptr, opt);
}

// ---------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------

int Instance::deliverNotices(bool wait) {
    std::deque<host::PanelUpdate> batch;
    {
        std::unique_lock lock(crossing_);
        if (wait)
            crossed_.wait_for(lock, std::chrono::milliseconds(20), [&] { return !crossQueue_.empty() || dspEnded_; });
        batch.swap(crossQueue_);
    }
    for (const host::PanelUpdate& u : batch) {
        if (Pin* p = core_.panelPin(u.index)) p->panelValue = u.value;
        if (u.notice) noticeNow(u.index);
    }
    return static_cast<int>(batch.size());
}

void Instance::endDspSide() {
    {
        std::lock_guard lock(crossing_);
        dspEnded_ = true;
    }
    crossed_.notify_all();
}

} // namespace qem::validate
