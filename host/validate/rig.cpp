/*
 * Drives modules under test and checks every call made into them. Rig owns the instances, a shared
 * canvas and the module's row of facts. Each CheckedInstance wraps a host core that calls the
 * module's DSP and panel halves, and it is also the core's observer, so beforeCall, invoke and
 * afterCall run around each call. Requests and problems are gathered per half, cleared when a call
 * begins, checked once it returns, and thrown as a single Violation. For a module with a row, a
 * DspModel predicts each call's effects in advance, and expected_ holds the text the panel must
 * next paint.
 */
#include "host/validate/rig.h"

#include "host/core/text.h"
#include "host/validate/rig_internal.h"
#include "host/validate/wire.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

namespace qem::validate {

using namespace wire;
using namespace rig;
using host::Call;
using host::Pin;
using host::PinValue;

namespace {

// 4 << 20 is 4,194,304 bytes, so the one-megabyte hostile texts, and texts a few times larger, fit
// within the core's text bound.
constexpr std::size_t kTextBound = std::size_t(4) << 20; // a module's texts: 1 MiB ones and more

// Every instance's core starts with these options; events at one sample are capped at
// kMaxDeliveriesAtOneSample, and the module's idle requests are not honoured unless a session
// turns that on.
host::InstanceOptions coreOptions() {
    host::InstanceOptions o;
    o.textBound = kTextBound;
    o.maxEventsAtOneSample = kMaxDeliveriesAtOneSample;
    o.honourIdle = false; // until a session says otherwise
    return o;
}

} // namespace

// ---------------------------------------------------------------------------
// Rig
// ---------------------------------------------------------------------------

Rig::Rig(const host::Library& library, const Facts* facts)
    : library_(library), facts_(facts), canvas_(host::Canvas::create()) {
    canvas_->setPictures(false); // the draw list is what is checked
}

// Unlike destroyAll, this swallows a Violation from a closing half, so destruction never throws
// and every remaining instance still gets closed.
Rig::~Rig() {
    // Close what is still open, newest first; the module may still fail here.
    while (!instances_.empty()) {
        // Moved out and popped before closing, so the loop moves on even when a close throws; the
        // instance is freed at the end of each pass.
        std::unique_ptr<CheckedInstance> last = std::move(instances_.back());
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

// The id is the vector's size at creation. destroy leaves an empty slot rather than erasing, so
// ids stay distinct until destroyAll empties the vector, after which they count from 0 again.
CheckedInstance& Rig::make() {
    instances_.push_back(std::make_unique<CheckedInstance>(*this, static_cast<int>(instances_.size())));
    return *instances_.back();
}

// Closes newest first and skips slots that destroy already emptied; a Violation from a close
// reaches the caller.
void Rig::destroyAll() {
    while (!instances_.empty()) {
        if (instances_.back()) destroy(*instances_.back());
        instances_.pop_back();
    }
}

// Looks the instance up by address; one not held here is ignored. Its slot stays in the vector,
// empty, and the instance is freed when this returns, even if a close throws.
void Rig::destroy(CheckedInstance& instance) {
    for (auto& i : instances_)
        if (i.get() == &instance) {
            std::unique_ptr<CheckedInstance> gone = std::move(i);
            gone->closePanel();
            gone->closeDsp();
            return;
        }
}

// ---------------------------------------------------------------------------
// CheckedInstance: life
// ---------------------------------------------------------------------------

CheckedInstance::CheckedInstance(Rig& rig, int id)
    : rig_(rig), id_(id), core_(rig.library(), rig.canvas(), *this, coreOptions()), dspTrace_(rig.trace),
      panelTrace_(rig.trace),
      dspModel_(rig.facts() != nullptr ? rig.facts()->makeModel(*rig.facts()) : nullptr) {
    // The panel half's trace reads panelClock_ while crossThread_ is set, and the core's sample
    // clock otherwise.
    dspTrace_.setClock([this] { return traceClock(Half::Dsp); });
    panelTrace_.setClock([this] { return traceClock(Half::Panel); });
}

CheckedInstance::~CheckedInstance() = default;

const Facts* CheckedInstance::facts() const { return rig_.facts(); }

std::int64_t CheckedInstance::traceClock(Half half) const {
    return half == Half::Panel && crossThread_ ? panelClock_ : core_.clock();
}

// A problem is queued only if the rig holds that check, and at most 8 per half are kept. Each is
// prefixed with its half's name, for example "DSP half: op 6 made a request".
void CheckedInstance::problem(Half side, CheckId check, const std::string& what) {
    std::vector<Violation>& list = side == Half::Dsp ? dspProblems_ : panelProblems_;
    if (rig_.holds(check) && list.size() < 8) list.emplace_back(check, std::string(sideName(side)) + " half: " + what);
}

void CheckedInstance::fail(CheckId check, const std::string& what) const { rig_.fail(check, what); }

// Throws only the first queued problem and drops the rest; with none queued it simply returns.
void CheckedInstance::raise(Half side) {
    std::vector<Violation>& list = side == Half::Dsp ? dspProblems_ : panelProblems_;
    if (list.empty()) return;
    Violation first = list.front();
    list.clear();
    throw first;
}

void CheckedInstance::checkRecord(Half half, const void* record, HostWord id) {
    // A null record passes only when this very makeModule call ran out of memory. A null from
    // earlier or with memory to spare fails the Records check.
    if (record == nullptr && refusedNow_[static_cast<int>(half)]) return; // out of memory: null is the module's answer
    if (record == nullptr) fail(CheckId::Records, std::string("makeModule(0, ") + (half == Half::Dsp ? "1" : "2") + ") returned null");
    checkRecordFields(half, record, id);
}

// The record is copied into the host's struct with memcpy rather than read through a cast of the
// module's pointer. Each field is checked on its own, so the first failure is the one reported.
void CheckedInstance::checkRecordFields(Half side, const void* record, HostWord id) {
    if (side == Half::Dsp) {
        DspHostRecord r;
        std::memcpy(&r, record, sizeof r);
        if (r.magic != kDspMagic) fail(CheckId::Records, "DSP record: magic " + host::hexString(r.magic) + ", not 0x5345504C");
        if (r.version != kRecordVersion) fail(CheckId::Records, "DSP record: version " + num(r.version) + ", not 1");
        if (r.hostValue != id) fail(CheckId::Records, "DSP record: the host value is not the one makeModule was given");
        if (r.object == nullptr) fail(CheckId::Records, "DSP record: no object");
        if (r.reserved16 != 0) fail(CheckId::Records, "DSP record: offset 16 is not 0");
        if (r.dispatcher == nullptr || r.event == nullptr || r.process == nullptr)
            fail(CheckId::Records, "DSP record: an entry point is null");
        for (std::int32_t w : r.reserved32)
            if (w != 0) fail(CheckId::Records, "DSP record: offsets 32 to 47 are not all 0");
    } else {
        GuiHostRecord r;
        std::memcpy(&r, record, sizeof r);
        if (r.magic != kPanelMagic)
            fail(CheckId::Records, "panel record: magic " + host::hexString(r.magic) + ", not 0x5345504D");
        if (r.version != kRecordVersion) fail(CheckId::Records, "panel record: version " + num(r.version) + ", not 1");
        if (r.hostValue != id) fail(CheckId::Records, "panel record: the host value is not the one makeModule was given");
        if (r.object == nullptr) fail(CheckId::Records, "panel record: no object");
        if (r.dispatcher == nullptr) fail(CheckId::Records, "panel record: no dispatcher");
        for (std::int32_t w : r.reserved)
            if (w != 0) fail(CheckId::Records, "panel record: offsets 20 to 39 are not all 0");
    }
}

bool CheckedInstance::memoryRanOut() {
    // Both flags are read and reset together, so a shortage is reported once however many times
    // this is asked.
    const bool dsp = std::exchange(ranOut_[0], false), panel = std::exchange(ranOut_[1], false);
    return dsp || panel;
}

// Does nothing if a DSP half already exists. A HostError is swallowed only when makeModule ran out
// of memory in this call, which leaves the instance without a DSP half.
void CheckedInstance::makeDsp() {
    if (core_.hasDsp()) return;
    dspPinless_ = false;
    try {
        core_.make(Half::Dsp);
    } catch (const host::HostError&) {
        if (refusedNow_[static_cast<int>(Half::Dsp)]) return; // makeModule found no memory and said so: no half
        throw;
    }
    // beginCall cleared the list at makeModule, so any request here was made by the constructor.
    if (!dspRequests_.empty()) problem(Half::Dsp, CheckId::DspConstruction, "made a request while being constructed");
    dspRequests_.clear();
    raise(Half::Dsp);
    core_.describePins(); // at once: a host shows a module's pins when it is placed
}

// The order matters: [11, 3, 4] passes, while [11, 4] or [3, 11, 4] fails. The message then lists
// what was seen, for example "[11, 4]".
void CheckedInstance::makePanel() {
    if (core_.hasPanel()) return;
    try {
        core_.make(Half::Panel);
    } catch (const host::HostError&) {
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
        fail(CheckId::PanelConstruction, "panel half: construction made requests [" + seen + "], not [11, 3, 4]");
    }
    // Before start the panel must show its row's construction text: "0.00" for GuiFloat, or ""
    // where the row sets none.
    expected_ = facts() != nullptr ? std::optional<std::string>(facts()->construction) : std::nullopt;
    if (!core_.described()) core_.describePins();
}

// A later description must give as many pins as the first one did; op 6 itself may make no
// request.
void CheckedInstance::checkDescriptions(const std::vector<Pin>& pins) {
    if (!dspRequests_.empty()) problem(Half::Dsp, CheckId::DspConstruction, "op 6 made a request");
    dspRequests_.clear();
    raise(Half::Dsp);
    if (core_.described() && pins.size() != core_.describedPins().size())
        fail(CheckId::PinDescriptions, "DSP half: describes " + num(static_cast<HostWord>(pins.size())) + " pins now, " +
                        num(static_cast<HostWord>(core_.describedPins().size())) + " before");
}

void CheckedInstance::setSampleRate(float rate) {
    if (core_.hasDsp()) core_.setSampleRate(rate);
}

void CheckedInstance::setBlockSize(std::int32_t size) {
    if (core_.hasDsp()) core_.setBlockSize(size);
}

// Opens once only. The core's held-pin count is overridden by reportedOverride_, and the model's
// prediction is worked out under ComputeAsModule so its float arithmetic matches the module's.
void CheckedInstance::openDsp(host::DspOpening opening) {
    if (!core_.hasDsp() || core_.dspOpen()) return;
    opening.heldPins = reportedOverride_;
    core_.openDsp(opening);
    if (countOps(Half::Dsp, kReqPinCount) != 1)
        fail(CheckId::PinCount, "DSP half: open asked for the number of pins " + num(countOps(Half::Dsp, kReqPinCount)) +
                        " times, not once");
    // dspPinless_ stays set until the next makeDsp, and checkEffects skips its comparison
    // meanwhile.
    if (refusedNow_[0]) dspPinless_ = true; // its pin array may be missing: it binds nothing
    if (DspModel* m = model()) {
        std::vector<Effect> expected;
        {
            ComputeAsModule as(rig_.caller());
            expected = m->opened(core_.sampleRate());
        }
        checkEffects("open", std::move(expected));
    }
}

void CheckedInstance::startPanel(bool pinsExist) {
    if (!core_.hasPanel()) return;
    const Facts* f = facts();
    // Any index but 1 means a fresh start.
    static const HostWord fresh[] = {0, 2, -1, 0, 0x7FFFFFFF};
    // The ++ runs only on fresh starts. Instance 1's first fresh start uses slot 1 and so index 2;
    // its second uses slot 2 and so index -1.
    core_.startPanel(pinsExist ? 1 : fresh[static_cast<std::size_t>(id_ + panelStarts_++) % 5]);
    if (countOps(Half::Panel, kReqRepaint) != 0) fail(CheckId::StartNoRepaint, "panel half: start asked for a repaint");
    if (f != nullptr) {
        std::vector<RegisteredPin> want = f->registered;
        std::vector<std::string> names;
        std::vector<RegisteredPin> got;
        int writes = 0;
        // An add-pin request carries its name at ptr, its data type in index and its direction in
        // value; value and text writes are counted for the check below.
        for (const host::Request& r : panelRequests_) {
            if (r.op == kReqAddPin) {
                names.push_back(host::boundedText(reinterpret_cast<const char*>(r.ptr), kNameBound));
                got.push_back({nullptr, static_cast<std::int32_t>(r.index), static_cast<std::int32_t>(r.value)});
            }
            if (r.op == kReqSetValue || r.op == kReqSetText) ++writes;
        }
        if (pinsExist && f->panelOnly && (!got.empty() || writes != 0))
            fail(CheckId::StartPins, "panel half: a start with the pins existing registered or wrote a pin");
        if (!pinsExist) {
            // A panel with both halves must register nothing on a fresh start; only panel-only
            // rows list pins to register.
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
                fail(CheckId::StartPins, "panel half: a fresh start registered [" + seen + "]");
            }
            // And wrote the zero of each pin's type (GuiList: the default choices too).
            if (f->panelOnly) {
                // Only pin 0 is checked here. GuiList's choices are checked afterwards, by
                // checkChoicesHandedOver.
                const Pin* value = core_.panelPin(0);
                if (value != nullptr && (value->panelValue.bits != 0 || !value->panelValue.text.empty()))
                    fail(CheckId::StartPins, "panel half: a fresh start left its pin at something other than zero");
            }
        }
    }
    expected_ = f != nullptr ? startedText(*f, views()) : std::nullopt;
    // After a memory refusal in the panel half, the text it shows is no longer the model's to
    // predict.
    if (unsure_) expected_ = std::nullopt;
    checkChoicesHandedOver("started without handing \"List Choices\" to its list pin");
    paintToCheck();
}

// A panel that makes its "List Choices" text its list's choices has done so.
void CheckedInstance::checkChoicesHandedOver(const char* what) {
    // Only rows with a choicesPin are checked, which here is GuiList with list pin 0 and text pin
    // 1. The list's choices must equal the text up to its first NUL; "A,B\0junk" must give "A,B".
    const Facts* f = facts();
    if (f == nullptr || f->choicesPin < 0 || unsure_) return;
    const std::vector<PinView> pins = views();
    const auto list = static_cast<std::size_t>(f->listPin), text = static_cast<std::size_t>(f->choicesPin);
    // The check is skipped when the panel holds too few pins to include both.
    if (pins.size() <= std::max(list, text)) return;
    if (pins[list].choices != pins[text].text.substr(0, pins[text].text.find('\0')))
        fail(CheckId::ListChoices, std::string("panel half: ") + what);
}

void CheckedInstance::paintToCheck() {
    if (!core_.hasPanel()) return;
    // Seeding with the id means each instance's check paint draws the same values on every run.
    Random quiet(static_cast<std::uint64_t>(id_));
    paint(300, -1, quiet);
}

void CheckedInstance::closeDsp() {
    if (!core_.hasDsp()) return;
    dspClosing_ = true;
    dspEffects_.clear();
    std::vector<Effect> expected;
    // The prediction comes only from an open half and is made before the close; MidiModel, for
    // example, expects a report of 0.
    if (DspModel* m = model(); m != nullptr && core_.dspOpen()) {
        ComputeAsModule as(rig_.caller());
        expected = m->closed();
    }
    HostWord r = core_.close(Half::Dsp);
    // dspClosing_ is true only while op 1 runs.
    dspClosing_ = false;
    if (r != 1) fail(CheckId::Close, "DSP half: op 1 answered " + num(r) + ", not 1");
    checkEffects("close", expected);
}

void CheckedInstance::closePanel() {
    if (!core_.hasPanel()) return;
    HostWord r = core_.close(Half::Panel);
    if (r != 1) fail(CheckId::Close, "panel half: op 1 answered " + num(r) + ", not 1");
    // Closing, like starting, must not ask for a repaint.
    if (countOps(Half::Panel, kReqRepaint) != 0) fail(CheckId::Close, "panel half: closing asked for a repaint");
}

void CheckedInstance::reopenPanel() {
    closePanel();
    makePanel();
    // Passing true uses index 1, so a reopened panel must find its pins and neither register nor
    // write any.
    startPanel(true);
}

std::vector<PinView> CheckedInstance::views() {
    std::vector<PinView> v;
    for (int i = 0; i < core_.panelPinCount(); ++i) {
        const Pin& p = *core_.panelPin(i);
        // Choices are held as wide text and converted to ANSI here, because the profile's rules
        // read narrow text.
        v.push_back({p.panelValue.bits, p.panelValue.text, host::wideToAnsiText(p.choices)});
    }
    return v;
}

// Counts only requests made since the half's list was last cleared, which happens when a call
// begins.
int CheckedInstance::countOps(Half side, std::int32_t op) const {
    const std::vector<host::Request>& list = side == Half::Dsp ? dspRequests_ : panelRequests_;
    return static_cast<int>(std::count_if(list.begin(), list.end(), [op](const host::Request& r) { return r.op == op; }));
}

// ---------------------------------------------------------------------------
// Calls: counted, traced, their problems raised once they return
// ---------------------------------------------------------------------------

void CheckedInstance::beforeCall(Call& c) {
    beginCall(c);
    calls(c.half).begin(core_, c);
    // The audio thread: from here to the module's return.
    if (c.kind == Call::Kind::Event || c.kind == Call::Kind::Process) watchBegin();
}

void CheckedInstance::beginCall(Call& c) {
    // Describing calls, which read the pins, are counted but leave the request lists and effects
    // untouched.
    if (c.describing) { // reading the pins: counted
        rig_.countCall();
        return;
    }
    switch (c.kind) {
    case Call::Kind::MakeModule:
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
            // Requests are cleared only at depth 0, so a call nested inside another DSP call adds
            // to the outer call's list instead of wiping it.
            if (core_.dspDepth() == 0) dspRequests_.clear();
            if (c.op == kDspOpen || c.op == kDspClose) dspEffects_.clear(); // the model's say on them
            if (c.op == kDspOpen) dspOpening_ = true;
        } else {
            panelRequests_.clear();
            // Any panel call except paint ends unsure_; invoke sets it again if that call itself
            // ran out of memory.
            if (c.op != kPanelPaint) unsure_ = false;
        }
        rig_.countCall();
        return;
    case Call::Kind::Event:
        // The model runs before the module does, on the input values the module is about to read.
        expectedEffects_ = expectedOf(c);
        if (core_.dspDepth() == 0) dspRequests_.clear();
        dspEffects_.clear();
        rig_.countCall();
        return;
    case Call::Kind::Process:
        // The processing entry must match what the core recorded; any change must come through
        // request 22.
        if (core_.dspRecord()->process != core_.processEntry())
            fail(CheckId::ProcessFunction, "DSP half: the processing function at offset 24 changed without request 22");
        expectedEffects_ = expectedOf(c);
        dspRequests_.clear();
        dspEffects_.clear();
        rig_.countCall();
        return;
    }
}

// Every call into the module is made as the caller makes it (its words, its
// stack), the module's allocations counted from its entry to its return.
HostWord CheckedInstance::invoke(Call& c, host::CallBody body) {
    const int half = static_cast<int>(c.half);
    const bool refusedBefore = memoryRefused();
    moduleCallBegin();
    const HostWord result = rig_.caller().call(c, body, wordsProblem_[half]);
    moduleCallEnd();
    // True only when the refusal began during this call. A refusal already in force before the
    // call leaves it false.
    refusedNow_[half] = !refusedBefore && memoryRefused();
    if (refusedNow_[half]) {
        ranOut_[half] = true;
        if (c.half == Half::Panel) unsure_ = true; // its text is not the model's to say
    }
    return result;
}

void CheckedInstance::raiseWords(const Call& c) {
    // The caller reports trouble with the words it was given through this string; exchange clears
    // it so each problem fails only once.
    std::string& wordsProblem = wordsProblem_[static_cast<int>(c.half)];
    if (wordsProblem.empty()) return;
    const std::string problem = std::exchange(wordsProblem, std::string());
    fail(CheckId::CallerWords, std::string(sideName(c.half)) + " half: " + callText(c) + " " + problem + ", called with " +
                    rig_.caller().describe());
}

std::string CheckedInstance::callText(const Call& c) { return host::callText(core_, c, calls(c.half).names()); }

void CheckedInstance::afterCall(const Call& c) {
    // For events and processing, the real-time counts are read first, so allocations by the host's
    // own bookkeeping below are not charged to the module.
    const RealtimeCounts counts = c.kind == Call::Kind::Event || c.kind == Call::Kind::Process
                                      ? watchEnd() // before the trace and the messages below allocate
                                      : RealtimeCounts{};
    calls(c.half).end(core_, c);
    if (c.kind == Call::Kind::Event || c.kind == Call::Kind::Process) {
        raiseWords(c);
        const bool event = c.kind == Call::Kind::Event;
        realtimeProblems(counts, callText(c));
        raise(Half::Dsp);
        const std::int32_t type = event ? c.event->type : -1;
        // expectedEffects_ was filled by expectedOf in beginCall and is moved out here, so each
        // prediction is used only once.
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
            // An answer of 0 means there is no pin at this index, and so no description to check.
            if (c.result == 0) return;
            const auto& props = *static_cast<const PinProperties*>(c.ptr);
            const std::string i = num(c.index);
            if (c.result != 1) problem(Half::Dsp, CheckId::PinDescriptions, "op 6 answered " + num(c.result) + ", not 1 or 0");
            if (props.name == nullptr) problem(Half::Dsp, CheckId::PinDescriptions, "pin " + i + " has no name");
            if (props.reserved != 0) problem(Half::Dsp, CheckId::PinDescriptions, "pin " + i + " wrote offset 28 of its description");
            // Only a MIDI pin may have no variable; every other data type must point at one.
            if (props.variable == nullptr && props.dataType != kMidi)
                problem(Half::Dsp, CheckId::PinDescriptions, "pin " + i + " (\"" + host::boundedText(props.name, kNameBound) + "\") has no variable");
            return;
        }
        // The close of a half made only to read the pins: its requests are
        // not looked at.
        dspRequests_.clear();
        // Problems from that close are discarded as well, but its answer must still be 1.
        dspProblems_.clear();
        if (c.result != 1) fail(CheckId::Close, "DSP half: op 1 answered " + num(c.result) + ", not 1");
        return;
    }
    if (c.half == Half::Dsp && c.kind == Call::Kind::Dispatcher) {
        if (c.op == kDspOpen) dspOpening_ = false;
        // Setting the sample rate or block size (ops kDspSampleRate and kDspBlockSize) must not
        // make a request.
        if ((c.op == kDspSampleRate || c.op == kDspBlockSize) && !dspRequests_.empty())
            problem(Half::Dsp, CheckId::DspConstruction, "op " + num(c.op) + " made a request");
    }
    raise(c.half);
}

// What the model says the DSP half must do in the call about to be made,
// worked out with the arithmetic the module runs with.
std::vector<Effect> CheckedInstance::expectedOf(const Call& c) {
    DspModel* m = model();
    if (m == nullptr) return {};
    ComputeAsModule as(rig_.caller());
    if (c.kind == Call::Kind::Process) return m->processed(c.offset, c.count, voltsInput() != nullptr ? core_.audioNow(*voltsInput()) : nullptr);
    const DspEvent& event = *c.event;
    if (event.type == kPinStateEvent) {
        // A pin-state event for a pin index outside the held pins is expected to do nothing.
        if (event.value3 < 0 || event.value3 >= core_.heldPins()) return {};
        // The module's input is its third pin ("Float", "Int", ...), as it
        // sees it: 0 when the host binds none.
        std::int32_t bits = 0;
        std::string text;
        if (described().size() > 2 && described()[2].dsp >= 0) {
            bits = described()[2].dspValue.bits;
            text = described()[2].dspValue.text;
        }
        // Example: host bits 0x101 reach the module as 1, and 0x100 as 0.
        if (facts()->valueType == kBool) bits &= 0xFF; // a DSP boolean variable is one byte
        return m->pinState(static_cast<int>(event.value3), event.value1, bits, text, firstSample());
    }
    if (event.type == kMidiEvent) {
        // Among bound list setting pins, the last one found gives the mode.
        std::int32_t mode = 1; // the running mode a module holds until the host writes one
        for (const Pin& p : described())
            if (p.dsp >= 0 && p.direction == kSetting && p.dataType == kList) mode = p.dspValue.bits;
        return m->midi(event.value1, mode);
    }
    if (event.type == kCallEvent) return m->called(core_.clock(), firstSample());
    return {};
}

// The block size and clock are refreshed on every use, so VoltsModel schedules from the current
// sample and counts down by the current block.
DspModel* CheckedInstance::model() {
    if (!dspModel_) return nullptr;
    dspModel_->setBlockSize(core_.blockSize());
    dspModel_->setClock(core_.clock());
    return dspModel_.get();
}

void CheckedInstance::realtimeProblems(const RealtimeCounts& c, const std::string& what) {
    if (c.allocations != 0) problem(Half::Dsp, CheckId::Realtime, what + " allocated memory (on the audio thread)");
    if (c.blockingCalls != 0) problem(Half::Dsp, CheckId::Realtime, what + " made a call that may block");
}

void CheckedInstance::checkEffects(const char* what, std::vector<Effect> expected) {
    // No comparison is made without a model or a row, after a DSP memory refusal in this call, or
    // while the half is pinless; effects already gathered are dropped.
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
    // The message gives the sample and both effect lists, for example "did [idle request], the
    // model expects [report 0 (as a float 0.000000), idle request]".
    fail(CheckId::DspModel, std::string("DSP half: ") + what + " at sample " + num(core_.clock()) + " did " + list(got) +
                    ", the model expects " + list(expected));
}

// The audio input the model follows: the first bound one.
const Pin* CheckedInstance::voltsInput() {
    // Only the first bound audio input counts; later ones are ignored.
    for (const Pin& p : described())
        if (p.dataType == kAudio && p.direction == kIn && p.dsp >= 0) return &p;
    return nullptr;
}

float CheckedInstance::firstSample() {
    const Pin* in = voltsInput();
    const float* block = in != nullptr ? core_.audioNow(*in) : nullptr;
    // Gives 0 when there is no bound input or its buffer is null, matching the 0 the model's
    // pinState is told to expect.
    return block != nullptr ? block[0] : 0.0f;
}

// ---------------------------------------------------------------------------
// Values and time
// ---------------------------------------------------------------------------

void CheckedInstance::setDspValue(int describedIndex, std::int32_t bits, const std::string* text, std::int32_t state) {
    Pin& p = core_.describedPins()[static_cast<std::size_t>(describedIndex)];
    // A null text keeps the pin's current DSP text. Afterwards, anything due at the current sample
    // is delivered.
    core_.setValue(p, PinValue{bits, text != nullptr ? *text : p.dspValue.text}, Half::Dsp, state);
    deliverDue();
}

void CheckedInstance::setAudio(int describedIndex, std::function<float(std::int64_t)> signal, std::int32_t state) {
    Pin& p = core_.describedPins()[static_cast<std::size_t>(describedIndex)];
    core_.feed(p, std::move(signal));
    // A pin-state event is sent only for a bound pin of an open half, stamped with the current
    // sample.
    if (p.dsp >= 0 && core_.dspOpen()) core_.deliver({static_cast<std::int32_t>(core_.clock()), kPinStateEvent, state, 0, p.dsp, 0});
}

void CheckedInstance::sendPinState(int dspIndex, std::int32_t state) {
    core_.deliver({static_cast<std::int32_t>(core_.clock()), kPinStateEvent, state, 0, dspIndex, 0});
}

void CheckedInstance::sendMidi(std::int32_t message, std::int16_t extra) {
    // extra is widened through uint16, so -1 arrives in the event as 65535 rather than -1.
    core_.deliver({static_cast<std::int32_t>(core_.clock()), kMidiEvent, message, static_cast<std::uint16_t>(extra), 0, 0});
}

void CheckedInstance::sendUnknownEvent(std::int32_t type, std::int32_t v1, std::int32_t v2) {
    // An event type the module does not know, sent with 0x1234 as its third value, must not make
    // the module issue any request.
    core_.deliver({static_cast<std::int32_t>(core_.clock()), type, v1, v2, 0x1234, 0});
    if (!dspRequests_.empty()) fail(CheckId::OpsWithoutMeaning, "DSP half: an event of type " + num(type) + " made a request");
}

void CheckedInstance::advance(std::int64_t samples) {
    try {
        // A runaway chain of scheduled calls becomes a ScheduledCalls failure naming the sample
        // where it happened.
        core_.advanceTo(core_.clock() + samples);
    } catch (const host::Runaway& e) {
        fail(CheckId::ScheduledCalls, "DSP half: more than " + num(kMaxDeliveriesAtOneSample) + " scheduled calls at sample " +
                        num(e.sample()));
    }
    deliverDue(); // what is due at the sample reached
}

void CheckedInstance::deliverDue() {
    try {
        core_.deliverDue();
    } catch (const host::Runaway& e) {
        fail(CheckId::ScheduledCalls, "DSP half: more than " + num(kMaxDeliveriesAtOneSample) + " scheduled calls at sample " +
                        num(e.sample()));
    }
}

void CheckedInstance::setPanelValue(int panelIndex, std::int32_t bits, const std::string* text) {
    Pin* p = core_.panelPin(panelIndex);
    if (p == nullptr) return;
    // As the user edits it: the panel hears of it at once; a pin both
    // halves see writes the DSP variable too, without an event.
    core_.setValue(*p, PinValue{bits, text != nullptr ? *text : p->panelValue.text}, Half::Panel, std::nullopt);
    // The module gets no notice before start; once started, its notice is checked at once.
    if (core_.hasPanel() && core_.panelStarted()) checkNotice(panelIndex);
}

void CheckedInstance::setPanelChoices(int panelIndex, const std::string& choices) {
    // Choices arrive as ANSI text and are stored wide, the reverse of views().
    if (Pin* p = core_.panelPin(panelIndex)) core_.setChoices(*p, host::ansiToWide(choices));
}

void CheckedInstance::notifyPanel(HostWord index) { noticeNow(static_cast<int>(index)); }

void CheckedInstance::inputGone(HostWord index) {
    if (!core_.hasPanel()) return;
    // The pins are captured before the input goes, and the text that must show afterwards is
    // worked out from those earlier values.
    std::vector<PinView> before = views();
    core_.inputGone(index);
    // Exactly one repaint is required, unless the panel ran out of memory in this call.
    if (!refusedNow_[1] && countOps(Half::Panel, kReqRepaint) != 1)
        fail(CheckId::Repaints, "panel half: the input gone asked for " + num(countOps(Half::Panel, kReqRepaint)) +
                        " repaints, not 1");
    if (facts() != nullptr) {
        for (const host::Request& r : panelRequests_)
            if (r.op == kReqSetValue || r.op == kReqSetText || r.op == kReqSetChoices || r.op == kReqAddPin)
                fail(CheckId::InputGone, "panel half: the input gone wrote a pin (request " + num(r.op) + ")");
        expected_ = unsure_ ? std::nullopt : goneText(*facts(), before);
    } else {
        expected_ = std::nullopt;
    }
    paintToCheck();
}

// ---------------------------------------------------------------------------
// Raw calls
// ---------------------------------------------------------------------------

HostWord CheckedInstance::rawDsp(std::int32_t op, HostWord index, HostWord value, void* ptr, float opt) {
    // The words are passed to the core unchanged, with no check of their own here; rawPanel does
    // the same for the panel half.
    return core_.callDsp(op, index, value, ptr, opt);
}

HostWord CheckedInstance::rawPanel(std::int32_t op, HostWord index, HostWord value, void* ptr, float opt) {
    return core_.callPanel(op, index, value, ptr, opt);
}

} // namespace qem::validate
