/*
 * Drives a module's DSP and panel halves through an Instance core and keeps a bounded, numbered
 * log of the requests the module makes. ReferenceHost checks each command and throws HostError
 * before anything reaches the core. Calls must come in order: halves are created, the block size
 * is set, then start opens the DSP half and starts the panel; audio is fed only after that.
 * advance, reopenPanel and the core's hooks all end in settle or noticeDue, which deliver due
 * notifications and, with autoPaint, repaint a panel that asked for it. The trace reads the core's
 * clock from construction until destruction.
 */
#include "host/reference/reference_host.h"

#include "host/core/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qem::host {
namespace {

// Given to the core as InstanceOptions::textBound by coreOptions below.
constexpr std::size_t kTextBound = 65536; // texts a module hands over (pin texts, list choices)

} // namespace

// ---------------------------------------------------------------------------
// The request log
// ---------------------------------------------------------------------------

const Request& RequestLog::operator[](std::size_t n) const {
    // n is an absolute request number: numbers below first_ were forgotten, and slot takes the
    // offset from the oldest kept request.
    if (n < first_ || n >= size())
        throw HostError("request " + std::to_string(n) + " is not kept (the log holds " + std::to_string(first_) +
                        " to " + std::to_string(size()) + ", at most " + std::to_string(limit_) + ")");
    return slot(n - first_);
}

void RequestLog::add(Request&& r) {
    // At the limit the oldest request goes first, so the log never holds more than limit_
    // requests.
    if (count_ >= limit_) forgetBefore(first_ + 1);
    // Room grows 16, 32, 64 and so on, always a power of two, which lets mask_ wrap slot positions
    // with a bit-and instead of a modulo.
    if (count_ == room_) { // full: twice the room, the kept in order from slot 0
        std::vector<Request> grown(room_ == 0 ? 16 : 2 * room_);
        for (std::size_t k = 0; k < count_; ++k) grown[k] = std::move(slot(k));
        ring_ = std::move(grown);
        room_ = ring_.size();
        mask_ = room_ - 1;
        start_ = 0;
    }
    // texts_ counts kept requests that carry a text, so forgetBefore can stop scanning once none
    // are left.
    if (r.text) ++texts_;
    slot(count_++) = std::move(r);
}

void RequestLog::forgetBefore(std::size_t n) {
    // With first_ = 10 and count_ = 5, n = 12 forgets 2 requests and n = 30 forgets all 5; n at or
    // below first_ forgets none.
    const std::size_t gone = std::min(n > first_ ? n - first_ : 0, count_);
    if (gone == 0) return;
    // Their texts go now, the slots when they are used again.
    for (std::size_t k = 0; k < gone && texts_ > 0; ++k)
        if (slot(k).text) {
            slot(k).text.reset();
            --texts_;
        }
    // first_ grows by the same amount, so the numbers of the requests that remain do not change.
    start_ = (start_ + gone) & mask_;
    count_ -= gone;
    first_ += gone;
}

// ---------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------

namespace {
// Only the text bound and the panel colour come from the host's options; everything else is the
// InstanceOptions default.
InstanceOptions coreOptions(const HostOptions& options) {
    InstanceOptions o;
    o.textBound = kTextBound;
    o.panelColour = options.panelColour;
    return o;
}
} // namespace

// core_ is built on *canvas_, so canvas_ must come first in the member order. The trace's clock
// reads the core so that every trace line carries the current sample.
ReferenceHost::ReferenceHost(const Library& library, Trace& trace, HostOptions options)
    : library_(library), trace_(trace), options_(options), canvas_(Canvas::create()),
      core_(library, *canvas_, *this, coreOptions(options)), calls_(trace), requests_(options.requestLogLimit) {
    core_.setBackground(options_.background);
    trace_.setClock([this] { return core_.clock(); });
}

// A destructor must not throw, so failures while closing are dropped; the trace clock is cleared
// because its lambda captures this.
ReferenceHost::~ReferenceHost() {
    try {
        closeAll();
    } catch (...) {
    }
    trace_.setClock(nullptr);
}

// A half that already exists is kept, so calling this twice makes nothing new.
void ReferenceHost::create(bool dsp, bool panel) {
    if (started_) throw HostError("the halves are created before start");
    if (dsp && !core_.hasDsp()) core_.make(Half::Dsp);
    if (panel && !core_.hasPanel()) core_.make(Half::Panel);
}

void ReferenceHost::start(bool pinsExist) {
    if (started_) throw HostError("already started (reopen starts a new panel instance)");
    // If no half was created beforehand, both are made.
    if (!core_.hasDsp() && !core_.hasPanel()) create(true, true);
    started_ = true;
    if (core_.hasDsp()) core_.openDsp({options_.sampleRate, options_.blockSize});
    if (core_.hasPanel()) core_.startPanel(pinsExist ? 1 : 0);
    else if (!core_.described()) core_.describePins();
    core_.deliverDue();
    if (options_.autoPaint && core_.hasPanel()) paint();
}

// The panel restarts with 1 (its pins exist), and settle delivers what came due for it before the
// optional paint.
void ReferenceHost::reopenPanel() {
    if (!started_) throw HostError("reopen needs a started session");
    closePanel();
    core_.startPanel(1);
    settle();
    if (options_.autoPaint && core_.hasPanel()) paint();
}

void ReferenceHost::closeDsp() {
    // Only the DSP close checks for the half first; closePanel always calls the core.
    if (!core_.hasDsp()) return;
    core_.close(Half::Dsp);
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
    // !(rate > 0) also rejects NaN, and isfinite rejects infinity. Before start the rate is only
    // stored, and start passes it to openDsp.
    if (!(rate > 0) || !std::isfinite(rate)) throw HostError("the sample rate must be a finite number above 0");
    options_.sampleRate = rate;
    if (started_ && core_.hasDsp()) {
        core_.setSampleRate(rate);
    }
}

void ReferenceHost::setBlockSize(int size) {
    if (started_) throw HostError("the block size is set before start");
    // 1 << 20 is 1048576, the bound named in the message.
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
    // "dsp#3" asks the core for DSP pin 3. A text that does not parse, or a negative number, finds
    // nothing; any other reference is looked up by name, and the first match wins.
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
    // A live DSP variable is read only when the pin has a DSP index and a DSP half exists;
    // otherwise the stored value is returned.
    if (side == Half::Dsp) return pin.dsp >= 0 && core_.hasDsp() ? core_.readVariable(pin) : pin.dspValue;
    return pin.panelValue;
}

// Event times are 32-bit samples: a time past the clock's end would wrap
// and come due at once.
void ReferenceHost::checkTime(std::int64_t time) const {
    // 0x7FFFFFFF is 2147483647, the largest time a 32-bit event can hold.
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
    // The panel's own pins and settings are set on the panel (the panel
    // hears of them at once), the DSP half's inputs on the DSP side (the
    // panel hears of them through the DSP half).
    const bool panelSide = pin.panel >= 0 && (pin.dsp < 0 || pin.direction == DirSetting);
    core_.setValue(pin, value, panelSide ? Half::Panel : Half::Dsp, state, delay);
}

void ReferenceHost::setChoices(Pin& pin, std::string_view ansi) {
    if (pin.panel < 0) throw HostError(quoteText(pin.name) + " is not a panel pin");
    core_.setChoices(pin, ansiToWide(ansi));
}

void ReferenceHost::feedAudio(Pin& pin, Signal signal, std::optional<std::int32_t> state) {
    if (pin.dataType != DataAudio) throw HostError(quoteText(pin.name) + " is not an audio pin");
    if (pin.dsp < 0) throw HostError(quoteText(pin.name) + " is not a DSP pin");
    if (!started_) throw HostError("audio is fed after start");
    // Sample t of the signal is read relative to the current clock. The description is built only
    // while tracing, and the callback owns the signal through the shared pointer.
    signal.startAt(clock());
    const std::string what = trace_.on() ? signal.describe() : std::string();
    auto shared = std::make_shared<const Signal>(std::move(signal));
    core_.feed(pin, [shared](std::int64_t t) { return shared->at(t); });
    trace_.line("host ", "audio " + quoteText(pin.name) + " " + what);
    // The state change is queued as an event on the DSP pin at the current sample, the same sample
    // the audio starts at.
    if (state && core_.hasDsp())
        core_.enqueue({static_cast<std::int32_t>(clock()), PinStateEvent, *state, 0, pin.dsp, 0});
}

// ---------------------------------------------------------------------------
// Time and events
// ---------------------------------------------------------------------------

void ReferenceHost::sendMidi(std::int64_t time, std::int32_t message, std::int16_t extra) {
    if (!core_.hasDsp()) throw HostError("MIDI needs a DSP half");
    // A time in the past is moved to now: a request at sample 100 when the clock reads 250 is sent
    // at 250.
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
    // The paint happens only when the panel has started and has asked for a repaint.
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
    // The label reads "makeModule(0, N)", where N is the module type of the half, and it starts
    // both error messages.
    std::string make = "makeModule(0, ";
    make += std::to_string(half == Half::Dsp ? ModuleTypeDsp : ModuleTypePanel) + ")";
    if (record == nullptr)
        throw LoadError(library_.path(), make + " returned null: no " + (half == Half::Dsp ? "DSP" : "panel") + " half");
    if (std::string problem = recordProblem(half, record, hostValue); !problem.empty())
        throw LoadError(library_.path(), make + " returned " + (half == Half::Dsp ? "a DSP" : "a panel") +
                                             " record that " + problem);
}

void ReferenceHost::beforeCall(Call& call) { calls_.begin(core_, call); }

void ReferenceHost::afterCall(const Call& call) { calls_.end(core_, call); }

HostWord ReferenceHost::request(Instance& core, Request& r, void* ptr) {
    // A transient request is answered with 0 and is neither traced nor logged. Any other request
    // is stamped with the clock, answered and traced; its result is read before the request is
    // moved into the log.
    if (r.transient) return 0; // the half that only describes the pins
    r.clock = core.clock();
    core.answer(r, ptr);
    calls_.request(core, r, ptr);
    const HostWord result = r.result;
    requests_.add(std::move(r));
    return result;
}

// After a DSP call, the panel hears of the pins the DSP half changed (a host
// hands them to its panel thread the same way, after the audio call).
void ReferenceHost::noticeDue(Instance& core, int index) {
    // The panel hears of the change first. With a listener set, a pending repaint is painted
    // before the listener runs.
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
