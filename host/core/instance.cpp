/*
 * Drives one module instance through its two halves, DSP and panel, and answers the module's
 * requests to the host. Each half that is made gets a fresh host value in a process-wide map, and
 * the static entry finds the instance and the half through that value. A per-thread cache holds
 * the last two look-ups and stays valid only until some half is let go. Opening the DSP half makes
 * it, sets the block size and sample rate in the order asked for, describes and binds the pins,
 * writes their defaults and opens it. Pin values move between the halves through setValue, take,
 * writeDsp and the hooks' handOver, and events are queued against the DSP clock.
 */
#include "host/core/instance.h"

#include "host/core/fp_words.h"
#include "host/core/host_work.h"
#include "host/core/instance_calls.h"
#include "host/core/text.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

namespace qem::host {
namespace {

// Bound passed to boundedText for every pin name read in describe.
constexpr std::size_t kNameBound = 1024; // pin names
// describe stops asking for pin properties after this many pins, even if the module keeps
// answering.
constexpr int kMaxDescribedPins = 256;
// Names are matched exactly in adopt, which gives these two pins the first panel indexes, before
// any other panel pin.
constexpr const char* kDspToGuiOut = "DSP 2 GUI - Out";
constexpr const char* kDspToGuiIn = "DSP 2 GUI - In";

// Every half an instance made, by the host value it was given: the request
// entry finds the instance through the host value in the half's record.
// Halves of one instance may be driven from two threads.
struct HalfEntry {
    // The instance this half belongs to; it is not owned here, and the instance's destructor
    // removes the entry.
    Instance* instance;
    // entry rejects a request whose record magic names the other half.
    Half half;
    bool transient; // a DSP half made only to read the pin descriptions
};
// Guards both the map returned by halves() and g_lastHostValue.
std::mutex g_halvesMutex;
// A function-local static, so the map is constructed on first use.
std::map<HostWord, HalfEntry>& halves() {
    static std::map<HostWord, HalfEntry> all;
    return all;
}
// enrol pre-increments this, so a host value handed out is never the value itself, and 0 never
// appears.
HostWord g_lastHostValue = 0x51E0;

// Moved on by every half let go: a thread's remembered look-ups (below)
// are trusted only while it stays where it was.
std::atomic<std::uint64_t> g_halvesLetGo{0};

// Hands out the next host value under the lock and records which instance and half own it.
HostWord enrol(Instance* instance, Half half, bool transient) {
    std::lock_guard lock(g_halvesMutex);
    const HostWord id = ++g_lastHostValue;
    halves()[id] = {instance, half, transient};
    return id;
}

// Id 0 stands for a half never made or already forgotten, so the destructor and forget can call
// this unconditionally. The counter is moved on after the erase, so no thread can later answer a
// request through a cached copy of the erased entry.
void unenrol(HostWord id) {
    if (id == 0) return;
    std::lock_guard lock(g_halvesMutex);
    halves().erase(id);
    g_halvesLetGo.fetch_add(1, std::memory_order_acq_rel);
}

// The halves this thread found last (a call's requests come from one half,
// the road of a value from two): found again without the lock.
struct Remembered {
    // All ones can never equal the counter as it starts at 0, so a thread's first look-up always
    // goes to the map.
    std::uint64_t letGo = ~std::uint64_t{0};
    HostWord id[2] = {};
    HalfEntry entry[2] = {};
    // The slot to overwrite next: the two slots alternate, so the last two ids found stay cached.
    int next = 0;
};
thread_local Remembered t_remembered;

// A cache hit needs both an unchanged let-go count and a non-zero id. Otherwise the map is
// searched under the lock, and a miss returns nullopt without touching the cache. For example,
// finding A, then B, then C leaves B and C cached, with C in A's old slot.
std::optional<HalfEntry> lookup(HostWord id) {
    Remembered& r = t_remembered;
    const std::uint64_t letGo = g_halvesLetGo.load(std::memory_order_acquire);
    if (r.letGo == letGo && id != 0) {
        if (r.id[0] == id) return r.entry[0];
        if (r.id[1] == id) return r.entry[1];
    }
    std::optional<HalfEntry> found;
    {
        std::lock_guard lock(g_halvesMutex);
        auto it = halves().find(id);
        if (it == halves().end()) return std::nullopt;
        found = it->second;
    }
    // The cache is reset with the count read before the lock. If a half is let go in between, the
    // next look-up sees a newer count and goes back to the map.
    if (r.letGo != letGo) r = Remembered{letGo};
    r.id[r.next] = id;
    r.entry[r.next] = *found;
    r.next ^= 1;
    return found;
}


// The host's own floating-point words, as the program started with them.
const FpWords kHostWords = readFpWords();

// A described default as the pin's 32-bit value.
std::int32_t defaultBits(std::int32_t type, const std::string& text) {
    // A float default is parsed whole first. Failing that, its leading run of number characters is
    // parsed as a double and narrowed: for "0.5 dB" that run is "0.5".
    if (type == DataFloat) {
        if (auto f = parseFloat(text)) return std::bit_cast<std::int32_t>(*f);
        // "0." and the like: read as far as a number goes.
        if (auto d = parseDouble(text.substr(0, text.find_first_not_of("+-0123456789.eE"))))
            return std::bit_cast<std::int32_t>(static_cast<float>(*d));
        // A text with no leading number gives bits 0, the pattern of +0.0f.
        return 0;
    }
    // For the other types, only these two spellings mean true; otherwise the text is read as an
    // integer truncated to 32 bits, or 0.
    if (text == "true" || text == "TRUE") return 1;
    if (auto i = parseInteger(text)) return static_cast<std::int32_t>(*i);
    return 0;
}

// A pin without a default text gets a default-constructed PinValue; a text pin keeps the text
// itself, and every other pin gets its 32-bit form.
PinValue defaultValue(const Pin& pin) {
    PinValue v;
    if (!pin.defaultText) return v;
    if (pin.dataType == DataText) v.text = *pin.defaultText;
    else v.bits = defaultBits(pin.dataType, *pin.defaultText);
    return v;
}

} // namespace

// One per thread; callUnderWay hands out a copy of the calling thread's value.
thread_local UnderWay t_underWay;

UnderWay callUnderWay() { return t_underWay; }

// Lays a call out as the machine words it passes, in argument order, and returns how many it
// filled: 4 for makeModule, 6 for a dispatcher call, 2 for an event and 3 for process. The float
// opt goes in as its bit pattern. For an unknown kind it returns 0 and leaves words unchanged.
int callWords(const Call& c, std::uintptr_t (&words)[6]) {
    const auto word = [](auto v) { return static_cast<std::uintptr_t>(v); };
    const auto address = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
    switch (c.kind) {
    case Call::Kind::MakeModule:
        words[0] = 0, words[1] = word(c.op), words[2] = address(reinterpret_cast<const void*>(Instance::callback()));
        words[3] = word(c.index);
        return 4;
    case Call::Kind::Dispatcher:
        words[0] = address(c.target), words[1] = word(c.op), words[2] = word(c.index), words[3] = word(c.value);
        words[4] = address(c.ptr), words[5] = std::bit_cast<std::uint32_t>(c.opt);
        return 6;
    case Call::Kind::Event: words[0] = address(c.target), words[1] = address(c.event); return 2;
    case Call::Kind::Process: words[0] = address(c.target), words[1] = word(c.offset), words[2] = word(c.count); return 3;
    }
    return 0;
}

// For example, sample 480 with limit 1000 gives "... at sample 480 (more than 1000 events at one
// sample)".
Runaway::Runaway(std::int64_t sample, int limit)
    : HostError("the module keeps scheduling calls at sample " + std::to_string(sample) + " (more than " +
                   std::to_string(limit) + " events at one sample)"),
      sample_(sample) {}

// These hooks only pass each call back to the instance; entry calls request, while take and route
// call handOver.
HostWord Hooks::request(Instance& instance, Request& r, void* ptr) { return instance.answer(r, ptr); }
void Hooks::handOver(Instance& instance, const PanelUpdate& update) { instance.receive(update); }
void Hooks::noticeDue(Instance& instance, int index) { instance.notifyPanel(index); }

// Only references are kept, so the library, canvas and hooks must outlive the instance. No half
// exists until openDsp or startPanel makes one.
Instance::Instance(const Library& library, Canvas& canvas, Hooks& hooks, InstanceOptions options)
    : library_(library), canvas_(canvas), hooks_(hooks), options_(options) {}

// Removes both halves from the map (an id of 0 is skipped), so no later request finds this
// instance. Neither half is closed here.
Instance::~Instance() {
    unenrol(dspId_);
    unenrol(panelId_);
}

// ---------------------------------------------------------------------------
// The life
// ---------------------------------------------------------------------------

void Instance::openDsp(const DspOpening& opening) {
    // A new DSP half is made only when none exists, for example after close has forgotten the old
    // one.
    if (dsp_ == nullptr) make(Half::Dsp);
    // The block size is set exactly once, before or after the sample rate, as the opening asks.
    if (opening.blockSizeFirst) setBlockSize(opening.blockSize);
    setSampleRate(opening.sampleRate);
    if (!opening.blockSizeFirst) setBlockSize(opening.blockSize);
    // forget clears dspDescribed_, so each new DSP half describes the pins again; adopt then only
    // refreshes the variables and defaults.
    if (!dspDescribed_) describePins();
    bind(opening.heldPins);
    // Defaults are written and beginBlock runs before DspOpOpen, so the module's variables already
    // hold their values when it opens.
    writeDefaults();
    beginBlock();
    open();
}

void Instance::startPanel(HostWord index) {
    if (panel_ == nullptr) make(Half::Panel);
    // When no DSP half exists, describe reads the pins through a transient DSP half, which gives
    // the panel its indexes.
    if (!described()) describePins();
    // Only a start with index 1 keeps the pins registered before it.
    if (index != 1) forgetRegisteredPins(); // a fresh panel holds no pins yet
    start(index);
}

void Instance::setValue(Pin& pin, const PinValue& value, Half side, std::optional<std::int32_t> state,
                        std::int64_t delay) {
    // An event is raised only when a state is given, the pin is bound on the DSP side, and the
    // step reaches that side, either from the DSP half or through a shared pin.
    const bool event = state && pin.dsp >= 0 && (side == Half::Dsp || pin.shared());
    // The clock is the DSP side's: read only where the step reaches that
    // side (a layer on two threads sets a panel value on the panel's).
    const auto eventAt = [&](std::int64_t time) {
        // A delayed step without an event still needs its time in the queue, so it carries kind -1
        // and state 0.
        return DspEvent{static_cast<std::int32_t>(time), event ? PinStateEvent : -1, event ? *state : 0, 0, pin.dsp, 0};
    };
    if (delay > 0) { // the whole step when its time comes
        // For example, clock 1000 with delay 64 queues the step at 1064, with its own copy of the
        // value.
        enqueueEntry(Queued{eventAt(clock_ + delay), 0, &pin, side, std::make_unique<PinValue>(value)});
        return;
    }
    // An immediate step is applied now; its event is queued only if a DSP half exists to receive
    // it.
    take(pin, value, side);
    if (event && dsp_ != nullptr) enqueue(eventAt(clock_));
}

// From the DSP side, the value goes to the DSP variable and, through handOver, to the panel's
// copy; a notice is asked for only for settings. From the panel side, panelValue takes it, a
// shared pin also writes the DSP variable, and a started panel is told of the change.
void Instance::take(Pin& pin, const PinValue& value, Half side) {
    if (side == Half::Dsp) {
        if (pin.dsp >= 0) writeDsp(pin, value);
        // The panel's side: it hears of settings; an input of the DSP side
        // reaches it through the DSP half.
        if (pin.panel >= 0) hooks_.handOver(*this, {pin.panel, value, pin.direction == DirSetting, clock_});
        return;
    }
    pin.panelValue.assign(value);
    if (pin.shared()) writeDsp(pin, value);
    if (panelStarted_ && pin.panel >= 0) notifyPanel(pin.panel);
}

// ---------------------------------------------------------------------------
// Halves
// ---------------------------------------------------------------------------

std::string recordProblem(Half half, const void* record, HostWord hostValue) {
    // Returns the rest of a sentence about the record, or an empty string when it passes. The
    // checks run in order: magic, version 1, then host value and entries, so only the first
    // failure is reported. Once the magic and version match, a whole record is copied, so the
    // memory must hold one.
    std::uint32_t magic;
    std::int32_t version;
    std::memcpy(&magic, record, sizeof magic);
    std::memcpy(&version, static_cast<const char*>(record) + 4, sizeof version);
    const std::uint32_t want = half == Half::Dsp ? kDspRecordMagic : kPanelRecordMagic;
    if (magic != want) return "has the magic " + hexString(magic) + " (" + hexString(want) + " expected)";
    if (version != 1) return "is of version " + std::to_string(version) + " (1 expected)";
    if (half == Half::Dsp) {
        DspHostRecord r;
        std::memcpy(&r, record, sizeof r);
        if (r.hostValue != hostValue) return "does not keep the host value it was given";
        if (r.dispatcher == nullptr) return "has no dispatcher";
        if (r.event == nullptr) return "has no event entry";
    } else {
        GuiHostRecord r;
        std::memcpy(&r, record, sizeof r);
        if (r.hostValue != hostValue) return "does not keep the host value it was given";
        if (r.dispatcher == nullptr) return "has no dispatcher";
    }
    return {};
}

// The public overload always makes a lasting half.
void* Instance::make(Half half) { return make(half, false); }

// The half is enrolled before makeModule runs, so the module's requests during that call already
// find the instance. If the call fails in any way, the id is removed and nothing is kept. A
// transient record is returned without being stored, and describe is responsible for removing it.
void* Instance::make(Half half, bool transient) {
    const HostWord id = enrol(this, half, transient);
    const std::int32_t type = half == Half::Dsp ? ModuleTypeDsp : ModuleTypePanel;
    void* record = nullptr;
    try {
        Call call{.kind = Call::Kind::MakeModule, .half = half, .op = type, .index = id, .describing = transient,
                  .entry = reinterpret_cast<const void*>(library_.makeModule())};
        record = reinterpret_cast<void*>(
            run(call, [&] { return reinterpret_cast<HostWord>(library_.makeModule()(0, type, &Instance::entry, id)); }));
        hooks_.checkRecord(half, record, id);
        if (record == nullptr) throw HostError("makeModule(0, " + std::to_string(type) + ") returned null");
    } catch (...) {
        unenrol(id); // nothing of a record that is not one is called, not even its close
        throw;
    }
    if (transient) return record;
    if (half == Half::Dsp) {
        dsp_ = static_cast<DspHostRecord*>(record);
        dspId_ = id;
        // The process entry is read once here, when the half is made.
        process_ = dsp_->process;
    } else {
        panel_ = static_cast<GuiHostRecord*>(record);
        panelId_ = id;
    }
    return record;
}

// Drops everything tied to the half's record without calling it. Pin variables pointed into the
// DSP record, so they are set to null; writeDsp then only updates dspValue.
void Instance::forget(Half half) {
    if (half == Half::Dsp) {
        dsp_ = nullptr;
        dspOpen_ = false;
        dspDescribed_ = false;
        unenrol(dspId_);
        dspId_ = 0;
        queue_.clear(); // every queued event was for the DSP half
        if (described_)
            for (Pin& p : *described_) p.variable = nullptr;
    } else {
        panel_ = nullptr;
        panelStarted_ = false;
        repaintPending_ = false;
        unenrol(panelId_);
        panelId_ = 0;
    }
}

// Returns 0 without any call when the half does not exist. The Forget guard runs whether the
// dispatcher returns or throws, so after close the half is always gone.
HostWord Instance::close(Half half) {
    if (half == Half::Dsp ? dsp_ == nullptr : panel_ == nullptr) return 0;
    // The record is gone once the call returns, whatever the hooks say of it.
    struct Forget {
        Instance* instance;
        Half half;
        ~Forget() { instance->forget(half); }
    } forget{this, half};
    return half == Half::Dsp ? callDsp(DspOpClose, 0, 0, nullptr, 0.0f) : callPanel(PanelOpClose, 0, 0, nullptr, 0.0f);
}

void Instance::open() {
    callDsp(DspOpOpen, 0, 0, nullptr, 0.0f);
    // Set only if the DSP half still exists once the call returns.
    dspOpen_ = dsp_ != nullptr;
}

void Instance::start(HostWord index) {
    callPanel(PanelOpStart, index, 0, nullptr, 0.0f);
    panelStarted_ = panel_ != nullptr;
}

template <class Record>
HostWord Instance::dispatch(Half half, Record* record, std::int32_t op, HostWord index, HostWord value, void* ptr,
                            float opt) {
    // A missing record gives 0 without a call. Every call into the module goes through run,
    // described by a Call.
    if (record == nullptr) return 0;
    Call call{.kind = Call::Kind::Dispatcher, .half = half, .op = op, .index = index, .value = value, .ptr = ptr,
              .opt = opt, .entry = reinterpret_cast<const void*>(record->dispatcher), .target = record};
    return run(call, [&] { return record->dispatcher(record, op, index, value, ptr, opt); });
}

HostWord Instance::callDsp(std::int32_t op, HostWord index, HostWord value, void* ptr, float opt) {
    return dispatch(Half::Dsp, dsp_, op, index, value, ptr, opt);
}

HostWord Instance::callPanel(std::int32_t op, HostWord index, HostWord value, void* ptr, float opt) {
    return dispatch(Half::Panel, panel_, op, index, value, ptr, opt);
}

// The rate is kept even when no DSP half exists; in that case callDsp makes no call.
void Instance::setSampleRate(float rate) {
    sampleRate_ = rate;
    callDsp(DspOpSetSampleRate, 0, 0, nullptr, rate);
}

void Instance::setBlockSize(std::int32_t size) {
    blockSize_ = size;
    callDsp(DspOpSetBlockSize, 0, size, nullptr, 0.0f);
}

// ---------------------------------------------------------------------------
// Pins
// ---------------------------------------------------------------------------

void Instance::describePins() {
    // A LoadError is swallowed only when no DSP half exists. The pins then stay empty and the
    // panel registers the pins it needs.
    std::vector<Pin> pins;
    try {
        pins = describe();
    } catch (const LoadError&) {
        if (dsp_ != nullptr) throw;
        // No DSP half can be made to read them from: the panel registers
        // what it needs.
    }
    adopt(std::move(pins));
    // Marked as described only for a lasting DSP half, so a transient description does not stop
    // the next opened half from describing.
    dspDescribed_ = dsp_ != nullptr;
}

std::vector<Pin> Instance::describe() {
    DspHostRecord* record = dsp_;
    const bool transient = record == nullptr;
    // A panel alone still needs the pin table: read it from a DSP half made
    // for the purpose, as a host reads a module's pins once. That half is
    // forgotten whatever happens; it is closed once its pins have passed.
    if (transient) record = static_cast<DspHostRecord*>(make(Half::Dsp, true));
    // The guard removes the transient id on every exit. When there is no transient half its id is
    // 0, which unenrol skips.
    struct Forget {
        HostWord id;
        ~Forget() { unenrol(id); }
    } forget{transient ? record->hostValue : 0};
    std::vector<Pin> pins;
    // Asks for pin i until the dispatcher returns 0 or the limit is reached; described records the
    // index the module answered for.
    for (int i = 0; i < kMaxDescribedPins; ++i) {
        PinProperties props{};
        Call call{.op = DspOpGetPinProperties, .index = i, .ptr = &props, .describing = true,
                  .entry = reinterpret_cast<const void*>(record->dispatcher), .target = record};
        if (run(call, [&] { return record->dispatcher(record, DspOpGetPinProperties, i, 0, &props, 0.0f); }) == 0)
            break;
        Pin pin;
        pin.name = boundedText(props.name, kNameBound);
        pin.direction = props.direction;
        pin.dataType = props.dataType;
        pin.flags = props.flags;
        if (props.defaultValue != nullptr)
            pin.defaultText = moduleText(props.defaultValue, [&] { return "the default of pin \"" + pin.name + "\""; });
        if (props.listChoices != nullptr)
            pin.listChoices = moduleText(props.listChoices, [&] { return "the choices of pin \"" + pin.name + "\""; });
        pin.raw = props;
        pin.described = i;
        pin.variable = transient ? nullptr : props.variable; // that half's members are about to go
        pins.push_back(std::move(pin));
    }
    // The checks run before the transient half is closed, while its pointers are still valid.
    hooks_.checkDescriptions(pins);
    if (transient) {
        Call call{.op = DspOpClose, .describing = true, .entry = reinterpret_cast<const void*>(record->dispatcher),
                  .target = record};
        run(call, [&] { return record->dispatcher(record, DspOpClose, 0, 0, nullptr, 0.0f); });
    }
    return pins;
}

// The first description fixes the pin table and the panel indexes. Later descriptions refresh only
// raw, variable and dspValue, matched by position, up to the shorter table; panelValue is left as
// it is.
void Instance::adopt(std::vector<Pin> pins) {
    if (described_) {
        // Described again by a new DSP half: its variables and the defaults.
        for (std::size_t i = 0; i < pins.size() && i < described_->size(); ++i) {
            Pin& p = (*described_)[i];
            p.raw = pins[i].raw;
            p.variable = pins[i].variable;
            p.dspValue = defaultValue(p);
        }
        return;
    }
    described_ = std::move(pins);
    // Panel indexes: the two hand-over pins first, then panel and list pins.
    std::vector<Pin*> panel;
    // For example, pins [Gain, DSP 2 GUI - In, Label with the panel flag, DSP 2 GUI - Out] give
    // Out index 0, In index 1 and Label index 2. Only the first pin with each name is taken.
    for (const char* name : {kDspToGuiOut, kDspToGuiIn})
        for (Pin& p : *described_)
            if (p.panel < 0 && p.name == name) {
                p.panel = static_cast<int>(panel.size());
                panel.push_back(&p);
                break;
            }
    for (Pin& p : *described_) {
        if (p.panel >= 0) continue;
        if ((p.flags & PinFlagPanel) != 0 || p.dataType == DataList) {
            p.panel = static_cast<int>(panel.size());
            panel.push_back(&p);
        }
    }
    // Pins the panel registered before it was described follow.
    for (Pin& p : registered_) {
        p.panel = static_cast<int>(panel.size());
        panel.push_back(&p);
    }
    panelPins_ = std::move(panel);
    // Initial values: the described defaults, and list choices as UTF-16.
    for (Pin& p : *described_) {
        // Both sides start from the same described default.
        p.dspValue = p.panelValue = defaultValue(p);
        if (p.listChoices) p.choices = ansiToWide(*p.listChoices);
    }
    bind();
}

// DSP indexes count only pins that are not panel-only, and a negative held means all of them. For
// example, held 2 over A, B (panel-only), C and D gives A 0, C 1 and D -1.
void Instance::bind(int held) {
    int bindable = 0;
    for (const Pin& p : describedPins())
        if (!p.panelOnly()) ++bindable;
    held_ = held >= 0 ? held : bindable;
    dspPins_.clear();
    int k = 0;
    for (Pin& p : describedPins()) {
        p.dsp = -1;
        if (p.panelOnly()) continue;
        if (k < held_) {
            p.dsp = k;
            dspPins_.push_back(&p);
        }
        ++k;
    }
}

// Skips pins without a variable, outputs, and audio and MIDI pins, which have no single value to
// write.
void Instance::writeDefaults() {
    for (Pin* p : dspPins_) {
        if (p->variable == nullptr || p->direction == DirOut) continue;
        if (p->dataType == DataAudio || p->dataType == DataMidi) continue;
        writeDsp(*p, p->dspValue);
    }
}

// Described pins come first, then registered pins, in the same order as their panel indexes are
// handed out.
std::vector<Pin*> Instance::pins() {
    std::vector<Pin*> all;
    for (Pin& p : describedPins()) all.push_back(&p);
    for (Pin& p : registered_) all.push_back(&p);
    return all;
}

Pin* Instance::dspPin(HostWord index) {
    // A negative or out-of-range index gives null.
    if (index < 0 || index >= static_cast<HostWord>(dspPins_.size())) return nullptr;
    return dspPins_[static_cast<std::size_t>(index)];
}

Pin* Instance::panelPin(HostWord index) {
    if (index < 0 || index >= static_cast<HostWord>(panelPins_.size())) return nullptr;
    return panelPins_[static_cast<std::size_t>(index)];
}

Pin* Instance::namedPin(Half half, HostWord index, const char* asked) {
    Pin* pin = half == Half::Dsp ? dspPin(index) : panelPin(index);
    // For example, "<asked> DSP pin 7, which does not exist".
    if (pin == nullptr)
        note(std::string(asked) + (half == Half::Dsp ? " DSP pin " : " panel pin ") + std::to_string(index) +
             ", which does not exist");
    return pin;
}

// The pin takes the next panel index after every existing panel pin.
Pin* Instance::registerPanelPin(Pin pin) {
    pin.panel = static_cast<int>(panelPins_.size());
    registered_.push_back(std::move(pin));
    panelPins_.push_back(&registered_.back());
    return &registered_.back();
}

void Instance::forgetRegisteredPins() {
    // Each registered pin's address must be in panelPins_. The described pins keep their indexes
    // because the registered pins follow them.
    for (const Pin& p : registered_) panelPins_.erase(std::find(panelPins_.begin(), panelPins_.end(), &p));
    registered_.clear();
}

// dspValue is updated even for an unbound pin. A list value keeps its low 16 bits as a signed
// value, so 70000 becomes 4464. A bool keeps its low byte. A text pin gets a pointer to the copy
// in dspTexts_, not to value's own text.
void Instance::writeDsp(Pin& p, const PinValue& value) {
    p.dspValue.assign(value);
    if (p.dataType == DataList) p.dspValue.bits = static_cast<std::int16_t>(value.bits); // what the variable holds
    if (p.dsp < 0 || p.variable == nullptr) return;
    switch (p.dataType) {
    case DataFloat:
    case DataInt: std::memcpy(p.variable, &value.bits, 4); break;
    case DataBool: *static_cast<std::uint8_t*>(p.variable) = static_cast<std::uint8_t>(value.bits & 0xFF); break;
    case DataList: {
        auto v = static_cast<std::int16_t>(value.bits);
        std::memcpy(p.variable, &v, sizeof v);
        break;
    }
    case DataText: {
        const char* data = dspTexts_.insert(value.text).first->c_str();
        std::memcpy(p.variable, &data, sizeof data);
        break;
    }
    default: break;
    }
}

PinValue Instance::readVariable(const Pin& p) const {
    // Starts from dspValue, so a pin without a variable reads as its last written value.
    PinValue v = p.dspValue;
    readInto(p, v);
    return v;
}

void Instance::readVariableInto(Pin& p) const { readInto(p, p.dspValue); }

// A bool reads as its byte value, from 0 to 255. A list reads as a sign-extended 16-bit value. A
// text goes through moduleText, naming the pin in any note.
void Instance::readInto(const Pin& p, PinValue& v) const {
    if (p.variable == nullptr) return;
    switch (p.dataType) {
    case DataFloat:
    case DataInt: std::memcpy(&v.bits, p.variable, 4); break;
    case DataBool: v.bits = *static_cast<const std::uint8_t*>(p.variable); break;
    case DataList: {
        std::int16_t s;
        std::memcpy(&s, p.variable, sizeof s);
        v.bits = s;
        break;
    }
    case DataText: {
        const char* text;
        std::memcpy(&text, p.variable, sizeof text);
        v.text = moduleText(text, [&] { return "pin \"" + p.name + "\""; });
        break;
    }
    default: break;
    }
}

void Instance::noteCut(const std::string& what) const {
    // For example, with a bound of 256: "the text of pin \"X\" is longer than 256 characters: cut
    // there".
    hooks_.note("the text of " + what + " is longer than " + std::to_string(options_.textBound) +
                " characters: cut there");
}

// A panel write to a pin both halves see: the DSP variable takes the value
// and, once the DSP half is open, hears of it with a pin-state event.
void Instance::forwardToDsp(Pin& pin) {
    writeDsp(pin, pin.dspValue);
    if (!dspOpen_) return;
    // The event is stamped with the current clock. Before the DSP half opens, only the variable
    // changes.
    enqueue({static_cast<std::int32_t>(clock_), PinStateEvent, StateChanged, 0, pin.dsp, 0});
}

// ---------------------------------------------------------------------------
// The panel
// ---------------------------------------------------------------------------

void Instance::route(const Pin& out, const PinValue& value) {
    // An output reaches the panel under its panel index. The value of the pin at DSP index 0 also
    // goes to panel index 1, with a notice asked for; adopt puts DSP 2 GUI - In there when DSP 2
    // GUI - Out exists too.
    if (out.panel >= 0) hooks_.handOver(*this, {out.panel, value, false, clock_});
    if (out.dsp == 0) hooks_.handOver(*this, {1, value, true, clock_});
}

void Instance::receive(const PanelUpdate& update) {
    Pin* p = panelPin(update.index);
    if (p == nullptr) return; // a module without "DSP 2 GUI - In": nothing to hear of
    p->panelValue.assign(update.value);
    // Noticed indexes are only collected here; the panel is not called from this method.
    if (update.notice) notices_.push_back(update.index);
}

void Instance::notifyPanel(HostWord index) { callPanel(PanelOpPinValueChanged, index, 0, nullptr, 0.0f); }

void Instance::inputGone(HostWord index) { callPanel(PanelOpInputGone, index, 0, nullptr, 0.0f); }

void Instance::paint(PaintInfo& info) {
    if (panel_ == nullptr) return;
    repaintPending_ = false;
    GuiHostRecord* record = panel_;
    // The width is clamped to 1..4096, so a width of 0 paints on a canvas 1 wide.
    const HostWord dc = canvas_.begin(std::clamp<int>(info.width, 1, 4096), canvasHeight_, options_.panelColour);
    Call call{.half = Half::Panel, .op = PanelOpPaint, .index = dc, .ptr = &info,
              .entry = reinterpret_cast<const void*>(record->dispatcher), .target = record};
    // The closure ends the canvas, counts the paint and collects the shown text. If anything
    // throws before it ran, the canvas is ended below instead, so each begin gets exactly one end.
    bool ended = false;
    try {
        run(
            call, [&] { return record->dispatcher(record, PanelOpPaint, dc, 0, &info, 0.0f); },
            [&] {
                canvas_.end();
                ended = true;
                ++paints_;
                shown_ = host::shownText(canvas_.ops());
            });
    } catch (...) {
        if (!ended) canvas_.end();
        throw;
    }
}

// ---------------------------------------------------------------------------
// Requests
// ---------------------------------------------------------------------------

HostCallback Instance::callback() { return &Instance::entry; }

HostWord QEM_CDECL Instance::entry(void* record, std::int32_t op, HostWord index, HostWord value, void* ptr,
                                   float opt) {
    // A non-null record is read as starting with a magic. An unknown magic, an unknown id or a
    // wrong half gives 0. The floating-point scope and HostWork end on every return, including the
    // one from the catch.
    if (record == nullptr) return 0;
    // The host's work inside a request runs in the host's own words,
    // whatever the module runs in; the module gets its own back after.
    FpWordsScope hostWords(kHostWords);
    HostWork work;
    try {
        std::uint32_t magic;
        std::memcpy(&magic, record, sizeof magic);
        HostWord id = 0;
        Half half;
        if (magic == kDspRecordMagic) {
            id = static_cast<DspHostRecord*>(record)->hostValue;
            half = Half::Dsp;
        } else if (magic == kPanelRecordMagic) {
            id = static_cast<GuiHostRecord*>(record)->hostValue;
            half = Half::Panel;
        } else {
            return 0;
        }
        std::optional<HalfEntry> entry = lookup(id);
        if (!entry || entry->half != half) return 0;
        // The transient flag goes with the request, so the hooks can tell requests made while pins
        // are described through a transient half.
        Request r(half, op, index, value, reinterpret_cast<HostWord>(ptr), opt, record, entry->transient);
        return entry->instance->hooks_.request(*entry->instance, r, ptr);
    } catch (...) {
        return 0; // nothing is thrown into the module
    }
}

} // namespace qem::host
