#include "host/validate/rig.h"

#include "host/core/text.h"
#include "host/validate/wire.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace qem::validate {

using namespace wire;

namespace {

constexpr std::size_t kTextBound = std::size_t(4) << 20; // a module's texts: 1 MiB ones and more
constexpr std::size_t kNameBound = 1024;
constexpr int kMaxDescribed = 256;
constexpr std::size_t kMaxPending = 100000;
constexpr int kMaxDeliveriesAtOneSample = 10000;

// Every half the validator made, by the host value it was given.
struct HalfRef {
    Instance* instance;
    Side side;
};
std::mutex g_registryMutex;
std::map<HostWord, HalfRef>& registry() {
    static std::map<HostWord, HalfRef> halves;
    return halves;
}
HostWord g_nextToken = 0x7A1D0000;

HostWord enrol(Instance* instance, Side side) {
    std::lock_guard lock(g_registryMutex);
    HostWord token = ++g_nextToken;
    registry()[token] = {instance, side};
    return token;
}
void unenrol(HostWord token) {
    std::lock_guard lock(g_registryMutex);
    registry().erase(token);
}
std::optional<HalfRef> lookup(HostWord token) {
    std::lock_guard lock(g_registryMutex);
    auto it = registry().find(token);
    if (it == registry().end()) return std::nullopt;
    return it->second;
}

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

const char* sideName(Side s) { return s == Side::Dsp ? "DSP" : "panel"; }

std::int32_t defaultBits(std::int32_t type, const std::optional<std::string>& text) {
    if (!text) return 0;
    if (type == kFloat) {
        if (auto d = host::parseDouble(text->substr(0, text->find_first_not_of("+-0123456789.eE"))))
            return std::bit_cast<std::int32_t>(static_cast<float>(*d));
        return 0;
    }
    if (auto i = host::parseInteger(*text)) return static_cast<std::int32_t>(*i);
    return 0;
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

Rig::Rig(const host::Library& library, Profile profile)
    : library_(library), profile_(std::move(profile)), canvas_(host::Canvas::create()) {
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

void Rig::destroy(Instance& instance) {
    for (auto& i : instances_)
        if (i.get() == &instance) {
            std::unique_ptr<Instance> gone = std::move(i);
            gone->closePanel();
            gone->closeDsp();
            return;
        }
}

HostWord QEM_CDECL Rig::entry(void* record, std::int32_t op, HostWord index, HostWord value, void* ptr, float opt) {
    if (record == nullptr) return 0;
    WatchPause hostWork; // answering is the host's work, not the module's
    std::uint32_t magic = 0;
    std::memcpy(&magic, record, sizeof magic);
    HostWord token = 0;
    if (magic == kDspMagic) token = static_cast<DspHostRecord*>(record)->hostValue;
    else if (magic == kPanelMagic) token = static_cast<GuiHostRecord*>(record)->hostValue;
    else return 0;
    std::optional<HalfRef> ref = lookup(token);
    if (!ref) return 0;
    Instance& instance = *ref->instance;
    const void* own = ref->side == Side::Dsp ? static_cast<const void*>(instance.dsp_) : instance.panel_;
    if (own != nullptr && record != own) { // (none yet while makeModule constructs the half)
        instance.problem(ref->side, "a request came with a record that is not the half's own");
        return 0;
    }
    return instance.onRequest(ref->side, op, index, value, ptr, opt);
}

// ---------------------------------------------------------------------------
// Instance: life
// ---------------------------------------------------------------------------

Instance::Instance(Rig& rig, int id) : rig_(rig), id_(id), dspModel_(makeDspModel(rig.profile())) {}

Instance::~Instance() {
    if (dspId_ != 0) unenrol(dspId_);
    if (panelId_ != 0) unenrol(panelId_);
}

const Profile& Instance::profile() const { return rig_.profile(); }

void Instance::trace(const std::string& line) const {
    if (rig_.trace) rig_.trace(line);
}

void Instance::problem(Side side, const std::string& what) {
    std::vector<std::string>& list = side == Side::Dsp ? dspProblems_ : panelProblems_;
    if (list.size() < 8) list.push_back(std::string(sideName(side)) + " half: " + what);
}

void Instance::raise(Side side) {
    std::vector<std::string>& list = side == Side::Dsp ? dspProblems_ : panelProblems_;
    if (list.empty()) return;
    std::string what = list.front();
    list.clear();
    throw Violation(what);
}

void Instance::checkRecord(Side side, const void* record, HostWord id) {
    if (side == Side::Dsp) {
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

void Instance::makeDsp() {
    if (dsp_ != nullptr) return;
    dspId_ = enrol(this, Side::Dsp);
    trace("makeModule(0, 1)");
    rig_.countCall();
    void* record = rig_.library().makeModule()(0, kTypeDsp, &Rig::entry, dspId_);
    if (record == nullptr) throw Violation("makeModule(0, 1) returned null");
    checkRecord(Side::Dsp, record, dspId_);
    dsp_ = static_cast<DspHostRecord*>(record);
    process_ = dsp_->process;
    if (!dspRequests_.empty()) problem(Side::Dsp, "made a request while being constructed");
    dspRequests_.clear();
    raise(Side::Dsp);
    readDescriptions(dsp_);
}

void Instance::makePanel() {
    if (panel_ != nullptr) return;
    panelId_ = enrol(this, Side::Panel);
    trace("makeModule(0, 2)");
    panelRequests_.clear();
    panelConstructing_ = true;
    rig_.countCall();
    void* record = rig_.library().makeModule()(0, kTypePanel, &Rig::entry, panelId_);
    panelConstructing_ = false;
    if (record == nullptr) throw Violation("makeModule(0, 2) returned null");
    checkRecord(Side::Panel, record, panelId_);
    panel_ = static_cast<GuiHostRecord*>(record);
    raise(Side::Panel);
    // Every panel is a value display: requests 11, 3 and 4, in that order.
    std::vector<std::int32_t> ops;
    for (const Request& r : panelRequests_) ops.push_back(r.op);
    if (ops != std::vector<std::int32_t>{kReqSetup11, kReqSetup3, kReqSetup4}) {
        std::string seen;
        for (std::int32_t op : ops) seen += (seen.empty() ? "" : ", ") + num(op);
        throw Violation("panel half: construction made requests [" + seen + "], not [11, 3, 4]");
    }
    panelStarted_ = false;
    expected_ = constructionText(profile());
    if (!haveDescriptions_) describe();
}

void Instance::describe() {
    if (dsp_ != nullptr) {
        readDescriptions(dsp_);
        return;
    }
    // A panel alone still needs the pin table: a host reads it from a DSP
    // half made for the purpose.
    HostWord token = enrol(this, Side::Dsp);
    rig_.countCall();
    void* record = rig_.library().makeModule()(0, kTypeDsp, &Rig::entry, token);
    if (record == nullptr) {
        unenrol(token);
        throw Violation("makeModule(0, 1) returned null");
    }
    checkRecord(Side::Dsp, record, token);
    auto* r = static_cast<DspHostRecord*>(record);
    readDescriptions(r);
    for (DescribedPin& p : described_) p.variable = nullptr; // that half's members, about to go
    rig_.countCall();
    HostWord closed = r->dispatcher(r, kDspClose, 0, 0, nullptr, 0.0f);
    unenrol(token);
    dspRequests_.clear();
    dspProblems_.clear(); // requests of a half made only to read its pins are not looked at
    if (closed != 1) throw Violation("DSP half: op 1 answered " + num(closed) + ", not 1");
}

void Instance::readDescriptions(DspHostRecord* record) {
    std::vector<DescribedPin> pins;
    for (int i = 0; i < kMaxDescribed; ++i) {
        PinProperties props{};
        rig_.countCall();
        HostWord ok = record->dispatcher(record, kDspPinProperties, i, 0, &props, 0.0f);
        if (ok == 0) break;
        if (ok != 1) problem(Side::Dsp, "op 6 answered " + num(ok) + ", not 1 or 0");
        if (props.name == nullptr) problem(Side::Dsp, "pin " + num(i) + " has no name");
        if (props.reserved != 0) problem(Side::Dsp, "pin " + num(i) + " wrote offset 28 of its description");
        DescribedPin p;
        p.name = host::boundedText(props.name, kNameBound);
        p.direction = props.direction;
        p.dataType = props.dataType;
        p.flags = props.flags;
        if (props.defaultValue != nullptr) p.defaultText = host::boundedText(props.defaultValue, kTextBound);
        if (props.listChoices != nullptr) p.listChoices = host::boundedText(props.listChoices, kTextBound);
        p.variable = props.variable;
        p.raw = props;
        if (p.variable == nullptr && p.dataType != kMidi)
            problem(Side::Dsp, "pin " + num(i) + " (\"" + p.name + "\") has no variable");
        pins.push_back(std::move(p));
    }
    if (!dspRequests_.empty()) problem(Side::Dsp, "op 6 made a request");
    dspRequests_.clear();
    raise(Side::Dsp);
    if (haveDescriptions_ && pins.size() != described_.size())
        throw Violation("DSP half: describes " + num(static_cast<HostWord>(pins.size())) + " pins now, " +
                        num(static_cast<HostWord>(described_.size())) + " before");
    // The panel sees "DSP 2 GUI - Out" as its pin 0 and "DSP 2 GUI - In" as
    // pin 1, then every further pin of the panel or of the list type.
    int panel = 0;
    for (std::size_t i = 0; i < pins.size(); ++i) {
        DescribedPin& p = pins[i];
        if (i < 2 || (p.flags & kFlagPanel) != 0 || p.dataType == kList) p.panel = panel++;
        p.bits = defaultBits(p.dataType, p.defaultText);
    }
    haveDescriptions_ = true;
    described_ = std::move(pins);
    // The host's panel pins of a module with both halves come from the table.
    if (panelPins_.empty())
        for (const DescribedPin& p : described_) {
            if (p.panel < 0) continue;
            PanelPinState s;
            s.name = p.name;
            s.dataType = p.dataType;
            s.direction = p.direction;
            s.bits = p.bits;
            if (p.dataType == kText && p.defaultText) s.text = *p.defaultText;
            if (p.listChoices) s.choices = *p.listChoices;
            s.described = static_cast<int>(&p - described_.data());
            panelPins_.push_back(std::move(s));
        }
}

void Instance::setSampleRate(float rate) {
    if (dsp_ == nullptr) return;
    rate_ = rate;
    dspCall(kDspSampleRate, 0, 0, nullptr, rate);
    if (!dspRequests_.empty()) throw Violation("DSP half: op 2 made a request");
}

void Instance::setBlockSize(std::int32_t size) {
    if (dsp_ == nullptr) return;
    blockSize_ = size;
    dspCall(kDspBlockSize, 0, size, nullptr, 0.0f);
    if (!dspRequests_.empty()) throw Violation("DSP half: op 3 made a request");
}

// The host's side of binding: the k-th description that is not a panel
// pin alone becomes DSP pin k, as long as the host holds k pins or more.
void Instance::bindPins() {
    int bindable = 0;
    for (const DescribedPin& p : described_)
        if (!p.panelOnly()) ++bindable;
    reported_ = reportedOverride_ >= 0 ? reportedOverride_ : bindable;
    int k = 0;
    for (DescribedPin& p : described_) {
        p.dsp = -1;
        if (p.panelOnly()) continue;
        if (k < reported_) p.dsp = k;
        ++k;
    }
    volts_ = -1;
    for (std::size_t i = 0; i < described_.size(); ++i)
        if (described_[i].dataType == kAudio && described_[i].direction == kIn && described_[i].dsp >= 0 && volts_ < 0)
            volts_ = static_cast<int>(i);
}

void Instance::openDsp() {
    if (dsp_ == nullptr || dspOpen_) return;
    bindPins();
    dspOpening_ = true;
    dspEffects_.clear();
    dspCall(kDspOpen, 0, 0, nullptr, 0.0f);
    dspOpening_ = false;
    dspOpen_ = true;
    if (countOps(Side::Dsp, kReqPinCount) != 1)
        throw Violation("DSP half: open asked for the number of pins " +
                        num(countOps(Side::Dsp, kReqPinCount)) + " times, not once");
    if (DspModel* m = model()) checkEffects("open", m->opened(rate_));
    writeDefaults();
    afterDspCall();
}

void Instance::writeDefaults() {
    for (DescribedPin& p : described_) {
        if (p.dsp < 0 || p.variable == nullptr || p.direction == kOut) continue;
        if (p.dataType == kAudio || p.dataType == kMidi) continue;
        if (p.dataType == kText) {
            std::string text = p.defaultText.value_or(std::string());
            writeVariable(p, 0, &text);
        } else {
            writeVariable(p, p.bits, nullptr);
        }
    }
}

void Instance::writeVariable(DescribedPin& p, std::int32_t bits, const std::string* text) {
    p.bits = bits;
    if (text != nullptr) p.text = *text;
    if (p.dsp < 0 || p.variable == nullptr) return;
    switch (p.dataType) {
    case kText: {
        dspTexts_.push_back(text != nullptr ? *text : std::string());
        const char* c = dspTexts_.back().c_str();
        std::memcpy(p.variable, &c, sizeof c);
        break;
    }
    case kBool: {
        auto b = static_cast<std::uint8_t>(bits);
        std::memcpy(p.variable, &b, 1);
        break;
    }
    case kList: {
        auto v = static_cast<std::int16_t>(bits);
        std::memcpy(p.variable, &v, 2);
        p.bits = v;
        break;
    }
    case kFloat:
    case kInt: std::memcpy(p.variable, &bits, 4); break;
    default: break;
    }
}

void Instance::startPanel(bool pinsExist) {
    if (panel_ == nullptr) return;
    if (!pinsExist && profile().panelOnly()) panelPins_.clear(); // a fresh instance holds no pins yet
    // Any index but 1 means a fresh start.
    static const HostWord fresh[] = {0, 2, -1, 0, 0x7FFFFFFF};
    panelCall(kPanelStart, pinsExist ? 1 : fresh[static_cast<std::size_t>(id_ + panelStarts_++) % 5], 0, nullptr, 0.0f);
    panelStarted_ = true;
    if (countOps(Side::Panel, kReqRepaint) != 0) throw Violation("panel half: start asked for a repaint");
    if (profile().known()) {
        std::vector<RegisteredPin> want = registeredPins(profile());
        std::vector<RegisteredPin> got;
        int writes = 0;
        for (const Request& r : panelRequests_) {
            if (r.op == kReqAddPin)
                got.push_back({host::boundedText(reinterpret_cast<const char*>(r.ptr), kNameBound),
                               static_cast<std::int32_t>(r.index), static_cast<std::int32_t>(r.value)});
            if (r.op == kReqSetValue || r.op == kReqSetText) ++writes;
        }
        if (pinsExist && profile().panelOnly() && (!got.empty() || writes != 0))
            throw Violation("panel half: a start with the pins existing registered or wrote a pin");
        if (!pinsExist) {
            if (!profile().panelOnly()) want.clear();
            bool same = got.size() == want.size();
            for (std::size_t i = 0; same && i < got.size(); ++i)
                same = got[i].name == want[i].name && got[i].dataType == want[i].dataType &&
                       got[i].direction == want[i].direction;
            if (!same) {
                std::string seen;
                for (const RegisteredPin& g : got)
                    seen += (seen.empty() ? "" : ", ") + ("\"" + g.name + "\" type " + num(g.dataType) + " direction " +
                                                           num(g.direction));
                throw Violation("panel half: a fresh start registered [" + seen + "]");
            }
            // And wrote the zero of each pin's type (GuiList: the default choices too).
            if (profile().panelOnly()) {
                const PanelPinState& value = panelPins_.at(0);
                if (value.bits != 0 || !value.text.empty())
                    throw Violation("panel half: a fresh start left its pin at something other than zero");
            }
        }
    }
    expected_ = startedText(profile(), views());
    if (unsure_) expected_ = std::nullopt;
    if (profile().kind == Kind::GuiList && !profile().reverse && !unsure_ && panelPins_.size() >= 2 &&
        panelPins_[0].choices != panelPins_[1].text.substr(0, panelPins_[1].text.find('\0')))
        throw Violation("panel half: started without handing \"List Choices\" to its list pin");
    paintToCheck();
}

void Instance::paintToCheck() {
    if (panel_ == nullptr) return;
    Random quiet(static_cast<std::uint64_t>(id_));
    paint(300, -1, quiet);
}

void Instance::closeDsp() {
    if (dsp_ == nullptr) return;
    dspClosing_ = true;
    dspEffects_.clear();
    std::vector<Effect> expected;
    if (DspModel* m = model(); m != nullptr && dspOpen_) expected = m->closed();
    HostWord r = dspCall(kDspClose, 0, 0, nullptr, 0.0f);
    dsp_ = nullptr;
    dspOpen_ = false;
    dspClosing_ = false;
    unenrol(dspId_);
    dspId_ = 0;
    if (r != 1) throw Violation("DSP half: op 1 answered " + num(r) + ", not 1");
    checkEffects("close", expected);
    afterDspCall();
}

void Instance::closePanel() {
    if (panel_ == nullptr) return;
    HostWord r = panelCall(kPanelClose, 0, 0, nullptr, 0.0f);
    panel_ = nullptr;
    panelStarted_ = false;
    unenrol(panelId_);
    panelId_ = 0;
    if (r != 1) throw Violation("panel half: op 1 answered " + num(r) + ", not 1");
    if (countOps(Side::Panel, kReqRepaint) != 0) throw Violation("panel half: closing asked for a repaint");
}

void Instance::reopenPanel() {
    closePanel();
    makePanel();
    startPanel(true);
}

std::vector<PinView> Instance::views() const {
    std::vector<PinView> v;
    for (const PanelPinState& p : panelPins_) v.push_back({p.bits, p.text, p.choices});
    return v;
}

int Instance::countOps(Side side, std::int32_t op) const {
    const std::vector<Request>& list = side == Side::Dsp ? dspRequests_ : panelRequests_;
    return static_cast<int>(std::count_if(list.begin(), list.end(), [op](const Request& r) { return r.op == op; }));
}

// ---------------------------------------------------------------------------
// Requests
// ---------------------------------------------------------------------------

HostWord Instance::onRequest(Side side, std::int32_t op, HostWord index, HostWord value, void* ptr, float opt) {
    Request r{side, op, index, value, reinterpret_cast<HostWord>(ptr), opt};
    (side == Side::Dsp ? dspRequests_ : panelRequests_).push_back(r);
    HostWord result = side == Side::Dsp ? dspRequest(op, index, value, ptr, opt)
                                        : panelRequest(op, index, value, ptr, opt);
    if (rig_.trace)
        trace(std::string("    ") + (side == Side::Dsp ? "dsp" : "panel") + " <- req " + num(op) + "(index=" +
              num(index) + ", value=" + num(value) + ", ptr=" + (ptr != nullptr ? "set" : "null") +
              ", opt=" + host::floatString(opt) + ") = " + num(result));
    return result;
}

HostWord Instance::dspRequest(std::int32_t op, HostWord index, HostWord value, void* ptr, float opt) {
    auto bad = [&](const std::string& what) { problem(Side::Dsp, "request " + num(op) + ": " + what); };
    auto zeroes = [&](bool i, bool v, bool p, bool o) { checkZeroes(bad, {i, v, p, o}, index, value, ptr, opt); };
    switch (op) {
    case kReqPinState: {
        zeroes(false, false, false, true);
        if (!dspOpen_ && !dspOpening_ && !dspClosing_) bad("a pin state before open");
        const DescribedPin* pin = nullptr;
        for (const DescribedPin& p : described_)
            if (p.dsp >= 0 && p.dsp == index) pin = &p;
        if (pin == nullptr) {
            bad("names DSP pin " + num(index) + ", which is not bound");
            return 0;
        }
        if (value != kStatic && value != kChanged && value != kStreaming) bad("state " + num(value));
        if (profile().known() && value != kChanged) bad("state " + num(value) + ": the family reports a change (1)");
        if (reinterpret_cast<HostWord>(ptr) != static_cast<std::int32_t>(clock_))
            bad("passes the clock " + num(reinterpret_cast<HostWord>(ptr)) + " at sample " + num(clock_));
        if (pin->panel == 0) routeToPanel(*pin);
        return 0;
    }
    case kReqClock: zeroes(true, true, true, true); return static_cast<std::int32_t>(clock_);
    case kReqIdle:
        zeroes(true, true, true, true);
        asleep_ = true;
        dspEffects_.push_back(Effect{Effect::Idle, 0, false, {}});
        return 0;
    case kReqPinCount:
        zeroes(true, true, true, true);
        if (!dspOpening_) bad("the number of pins asked for outside open");
        return reported_;
    case kReqSchedule: {
        zeroes(true, true, false, true);
        if (ptr == nullptr) {
            bad("no event");
            return 0;
        }
        DspEvent e;
        std::memcpy(&e, ptr, sizeof e);
        if (e.type != kCallEvent) bad("an event of type " + num(e.type) + ", not 21");
        if (e.value1 != 0 || e.value2 != 0 || e.reserved != 0) bad("an event with words that are not 0");
        if (e.value3 == 0) bad("an event calling nothing");
        if (!dspOpen_ && !dspOpening_) bad("a call scheduled before open");
        if (queue_.size() >= kMaxPending) {
            bad("more than " + num(static_cast<HostWord>(kMaxPending)) + " calls pending");
            return 0;
        }
        if (e.type == kCallEvent && e.value3 != 0) queue_.emplace(std::make_pair(std::int64_t(e.time), sequence_++), e);
        dspEffects_.push_back(Effect{Effect::Schedule, e.time, false, {}});
        return 0;
    }
    case kReqText: {
        zeroes(true, true, false, true);
        if (ptr == nullptr) {
            bad("no text");
            return 0;
        }
        // The text monitor hands over its input's own pointer, not a copy.
        if (profile().kind == Kind::Text && described_.size() > 2 && described_[2].dsp >= 0 &&
            described_[2].variable != nullptr) {
            const char* input = nullptr;
            std::memcpy(&input, described_[2].variable, sizeof input);
            if (input != nullptr && input != ptr) bad("hands over a text other than its input's own");
        }
        std::string text = host::boundedText(static_cast<const char*>(ptr), kTextBound);
        dspEffects_.push_back(Effect{Effect::Report, 0, true, text});
        PanelPinState v;
        v.text = std::move(text);
        notice(1, v);
        return 0;
    }
    case kReqProcessChanged: {
        zeroes(true, true, true, true);
        ProcessEntry now = dsp_ != nullptr ? dsp_->process : nullptr;
        if (now == process_) bad("request 22, but the processing function at offset 24 is the one installed");
        if (now == nullptr) bad("a null processing function installed");
        process_ = now;
        return 0;
    }
    default: bad("not a request of a DSP half"); return 0;
    }
}

bool Instance::stingyNow() {
    if (!stingy_ || ++stingyCount_ % 3 != 0) return false;
    unsure_ = true;
    return true;
}

PanelPinState* Instance::panelPin(HostWord index) {
    if (index < 0 || index >= static_cast<HostWord>(panelPins_.size())) return nullptr;
    return &panelPins_[static_cast<std::size_t>(index)];
}

HostWord Instance::panelRequest(std::int32_t op, HostWord index, HostWord value, void* ptr, float opt) {
    auto bad = [&](const std::string& what) { problem(Side::Panel, "request " + num(op) + ": " + what); };
    auto zeroes = [&](bool i, bool v, bool p, bool o) { checkZeroes(bad, {i, v, p, o}, index, value, ptr, opt); };
    auto pinOrBad = [&]() -> PanelPinState* {
        PanelPinState* p = panelPin(index);
        if (p == nullptr) bad("names panel pin " + num(index) + ", which does not exist");
        return p;
    };
    const bool constructing = panelConstructing_;
    if (!constructing && (op == kReqSetup3 || op == kReqSetup4 || op == kReqSetup11))
        bad("a construction request after construction");
    if (painting_ && op != kReqFont) bad("made during a paint");
    switch (op) {
    case kReqRepaint:
        zeroes(true, true, true, true);
        if (constructing) bad("a repaint asked for during construction");
        return 0;
    case kReqSetup3:
        if (index != 100 || value != 30 || ptr != nullptr || std::bit_cast<std::uint32_t>(opt) != 0)
            bad("not (100, 30, null, 0)");
        return 0;
    case kReqSetup4:
        if (index != 1 || value != 0 || ptr != nullptr || std::bit_cast<std::uint32_t>(opt) != 0)
            bad("not (1, 0, null, 0)");
        return 0;
    case kReqSetup11: zeroes(true, true, true, true); return 0;
    case kReqSetText: {
        zeroes(false, true, false, true);
        PanelPinState* p = pinOrBad();
        if (ptr == nullptr) bad("no text (an empty text is passed as one)");
        if (p != nullptr && ptr != nullptr) p->text = host::boundedText(static_cast<const char*>(ptr), kTextBound);
        return 0;
    }
    case kReqGetText: {
        zeroes(false, true, true, true);
        PanelPinState* p = pinOrBad();
        if (stingyNow()) return 0;
        answerText_ = p != nullptr ? p->text : std::string();
        return reinterpret_cast<HostWord>(answerText_.c_str());
    }
    case kReqAddPin: {
        if (std::bit_cast<std::uint32_t>(opt) != 0) bad("opt is not 0");
        if (index != kList && index != kText && index != kBool && index != kFloat && index != kInt)
            bad("data type " + num(index) + " is not one of a panel pin");
        if (value != kIn && value != kOut && value != kSetting) bad("direction " + num(value));
        if (ptr == nullptr) bad("no name");
        if (constructing) bad("a pin registered during construction");
        if (profile().known() && !profile().panelOnly()) bad("a module with both halves registers no panel pin");
        PanelPinState s;
        s.name = host::boundedText(static_cast<const char*>(ptr), kNameBound);
        s.dataType = static_cast<std::int32_t>(index);
        s.direction = static_cast<std::int32_t>(value);
        panelPins_.push_back(std::move(s));
        return 0;
    }
    case kReqFont: {
        if (!painting_) bad("a font asked for outside a paint");
        if (index != fontSelector_) bad("font selector " + num(index) + ", not the " + num(fontSelector_) + " passed");
        const char* cls = reinterpret_cast<const char*>(value);
        if (cls == nullptr || host::boundedText(cls, 16) != "tty") bad("the font class is not \"tty\"");
        if (ptr == nullptr) bad("no FontInfo to fill");
        if (std::bit_cast<std::uint32_t>(opt) != 0) bad("opt is not 0");
        if (stingyNow()) return 0; // no font, and FontInfo left as it was
        if (ptr != nullptr) {
            FontInfo info;
            std::memset(&info, 0xA5, sizeof info); // the host's words: not the module's business
            info.backgroundColour = background_;
            std::memcpy(ptr, &info, sizeof info);
        }
        return rig_.canvas().font();
    }
    case kReqGetValue: {
        zeroes(false, true, false, true);
        PanelPinState* p = pinOrBad();
        if (ptr == nullptr) bad("no slot");
        else if (p != nullptr && !stingyNow()) std::memcpy(ptr, &p->bits, 4);
        return 0;
    }
    case kReqSetValue: {
        if (ptr != nullptr) bad("ptr is not null");
        if (value != 0 && std::bit_cast<std::uint32_t>(opt) != 0) bad("both an integer and a float");
        PanelPinState* p = pinOrBad();
        if (p != nullptr) p->bits = p->dataType == kFloat ? std::bit_cast<std::int32_t>(opt)
                                                          : static_cast<std::int32_t>(value);
        return 0;
    }
    case kReqSetChoices: {
        if (value != kChoicesCapacity) bad("value " + num(value) + ", not 1000");
        if (std::bit_cast<std::uint32_t>(opt) != 0) bad("opt is not 0");
        PanelPinState* p = pinOrBad();
        if (ptr == nullptr) bad("no text");
        if (p != nullptr && ptr != nullptr) p->choices = host::boundedText(static_cast<const char*>(ptr), kTextBound);
        return 0;
    }
    case kReqGetChoices: {
        if (value != kChoicesCapacity) bad("value " + num(value) + ", not 1000");
        if (std::bit_cast<std::uint32_t>(opt) != 0) bad("opt is not 0");
        PanelPinState* p = pinOrBad();
        if (ptr == nullptr) {
            bad("no buffer");
            return 0;
        }
        if (stingyNow()) return 0; // the buffer left as the panel gave it
        std::u16string wide = host::ansiToWide(p != nullptr ? p->choices.substr(0, p->choices.find('\0')) : "");
        std::size_t n = std::min<std::size_t>(wide.size(), kChoicesCapacity - 1);
        std::memcpy(ptr, wide.data(), n * sizeof(char16_t));
        static_cast<char16_t*>(ptr)[n] = 0;
        return 0;
    }
    default: bad("not a request of a panel half"); return 0;
    }
}

// ---------------------------------------------------------------------------
// Calls into the halves
// ---------------------------------------------------------------------------

HostWord Instance::dspCall(std::int32_t op, HostWord index, HostWord value, void* ptr, float opt) {
    if (dsp_ == nullptr) return 0;
    if (dspDepth_ == 0) dspRequests_.clear();
    ++dspDepth_;
    if (rig_.trace) trace("  dsp op " + num(op) + "(index=" + num(index) + ", value=" + num(value) + ")");
    rig_.countCall();
    HostWord r = dsp_->dispatcher(dsp_, op, index, value, ptr, opt);
    --dspDepth_;
    raise(Side::Dsp);
    return r;
}

HostWord Instance::panelCall(std::int32_t op, HostWord index, HostWord value, void* ptr, float opt) {
    if (panel_ == nullptr) return 0;
    panelRequests_.clear();
    if (op != kPanelPaint) unsure_ = false;
    if (rig_.trace) trace("  panel op " + num(op) + "(index=" + num(index) + ", value=" + num(value) + ")");
    rig_.countCall();
    HostWord r = panel_->dispatcher(panel_, op, index, value, ptr, opt);
    raise(Side::Panel);
    return r;
}

DspModel* Instance::model() {
    if (!dspModel_) return nullptr;
    dspModel_->setBlockSize(blockSize_);
    dspModel_->setClock(clock_);
    return dspModel_.get();
}

void Instance::realtimeProblems(const RealtimeCounts& c, const std::string& what) {
    if (c.allocations != 0) problem(Side::Dsp, what + " allocated memory (on the audio thread)");
    if (c.blockingCalls != 0) problem(Side::Dsp, what + " made a call that may block");
}

void Instance::checkEffects(const char* what, std::vector<Effect> expected) {
    if (!dspModel_ || !profile().known()) {
        dspEffects_.clear();
        return;
    }
    std::vector<Effect> got = std::move(dspEffects_);
    dspEffects_.clear();
    // Only a bound "DSP 2 GUI - Out" can report.
    if (reported_ < 1) std::erase_if(expected, [](const Effect& e) { return e.type == Effect::Report; });
    // A float NaN may come back quietened from a copy: the same NaN to
    // every text rule (sign and payload kept).
    if (profile().valueType() == kFloat)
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
    throw Violation(std::string("DSP half: ") + what + " at sample " + num(clock_) + " did " + list(got) +
                    ", the model expects " + list(expected));
}

const float* Instance::audioBuffer() const {
    if (volts_ < 0) return nullptr;
    auto it = audio_.find(volts_);
    if (it == audio_.end() || !blockFilled_) return nullptr;
    return it->second.data() + audioHalf_ * 4096;
}

float Instance::firstSample() const {
    const float* b = audioBuffer();
    return b != nullptr ? b[0] : 0.0f;
}

void Instance::deliverEvent(DspEvent& event) {
    if (dsp_ == nullptr || !dspOpen_) return;
    std::vector<Effect> expected;
    if (DspModel* m = model()) {
        if (event.type == kPinStateEvent) {
            if (event.value3 >= 0 && event.value3 < reported_) {
                // The module's input is its third pin ("Float", "Int", ...),
                // as it sees it: 0 when the host binds none.
                std::int32_t bits = 0;
                std::string text;
                if (described_.size() > 2 && described_[2].dsp >= 0) {
                    bits = described_[2].bits;
                    text = described_[2].text;
                }
                if (profile().kind == Kind::Bool) bits &= 0xFF;
                expected = m->pinState(static_cast<int>(event.value3), event.value1, bits, text, firstSample());
            }
        } else if (event.type == kMidiEvent) {
            std::int32_t mode = 1; // the running mode a module holds until the host writes one
            for (const DescribedPin& p : described_)
                if (p.dsp >= 0 && p.direction == kSetting && p.dataType == kList) mode = p.bits;
            expected = m->midi(event.value1, mode);
        } else if (event.type == kCallEvent) {
            expected = m->called(clock_, firstSample());
        }
    }
    asleep_ = false;
    if (dspDepth_ == 0) dspRequests_.clear();
    dspEffects_.clear();
    ++dspDepth_;
    if (rig_.trace)
        trace("  dsp event type " + num(event.type) + " at " + num(event.time) + " (value1=" + num(event.value1) +
              ", value3=" + num(event.value3) + ")");
    rig_.countCall();
    watchBegin();
    dsp_->event(dsp_->object, &event);
    const RealtimeCounts counts = watchEnd(); // before the message below allocates
    realtimeProblems(counts, "an event of type " + num(event.type));
    --dspDepth_;
    raise(Side::Dsp);
    checkEffects(event.type == kPinStateEvent ? "a pin-state event"
                               : event.type == kMidiEvent   ? "a MIDI event"
                               : event.type == kCallEvent   ? "a scheduled call"
                                                            : "an event of an unknown type",
                               expected);
    afterDspCall();
}

void Instance::process(std::int32_t offset, std::int32_t count) {
    if (dsp_ == nullptr || !dspOpen_ || !processing_ || count <= 0) return;
    if (asleep_ && honourIdle_) return;
    if (dsp_->process != process_)
        throw Violation("DSP half: the processing function at offset 24 changed without request 22");
    if (process_ == nullptr) return;
    std::vector<Effect> expected;
    if (DspModel* m = model()) expected = m->processed(offset, count, audioBuffer());
    dspRequests_.clear();
    dspEffects_.clear();
    ++dspDepth_;
    rig_.countCall();
    watchBegin();
    process_(dsp_->object, offset, count);
    const RealtimeCounts counts = watchEnd(); // before the message below allocates
    realtimeProblems(counts, "the processing function");
    --dspDepth_;
    raise(Side::Dsp);
    checkEffects("processing", expected);
    afterDspCall();
}

// After the outermost call into the DSP half, the panel hears of what it
// handed over (a host hands values to its GUI thread the same way).
void Instance::afterDspCall() {
    if (dspDepth_ > 0 || crossThread_) return;
    std::vector<int> notices;
    notices.swap(pendingNotices_);
    for (int index : notices)
        if (panel_ != nullptr && panelStarted_) noticeNow(index);
}

void Instance::routeToPanel(const DescribedPin& out) {
    PanelPinState v;
    if (out.variable != nullptr) {
        switch (out.dataType) {
        case kBool: {
            std::uint8_t b;
            std::memcpy(&b, out.variable, 1);
            v.bits = b;
            break;
        }
        case kList: {
            std::int16_t s;
            std::memcpy(&s, out.variable, 2);
            v.bits = s;
            break;
        }
        case kText: {
            const char* c;
            std::memcpy(&c, out.variable, sizeof c);
            v.text = host::boundedText(c, kTextBound);
            break;
        }
        default: std::memcpy(&v.bits, out.variable, 4); break;
        }
    }
    if (out.dataType == kText) dspEffects_.push_back(Effect{Effect::Report, 0, true, v.text});
    else dspEffects_.push_back(Effect{Effect::Report, v.bits, false, {}});
    notice(1, v);
}

// A value for panel pin `index` from the DSP side.
void Instance::notice(int index, const PanelPinState& value) {
    if (crossThread_) {
        {
            std::lock_guard lock(crossing_);
            crossQueue_.push_back({index, value});
        }
        crossed_.notify_one();
        return;
    }
    if (PanelPinState* p = panelPin(index)) {
        p->bits = value.bits;
        p->text = value.text;
    }
    pendingNotices_.push_back(index);
}

// The panel hears of a change of pin `index` (op 7) and must show what the
// model says.
void Instance::noticeNow(int index) {
    if (panel_ == nullptr || !panelStarted_) return;
    panelCall(kPanelPinChanged, index, 0, nullptr, 0.0f);
    NoticeOutcome o = noticeOutcome(profile(), index, views(), expected_);
    if (o.repaints >= 0 && countOps(Side::Panel, kReqRepaint) != o.repaints)
        throw Violation("panel half: a change of pin " + num(index) + " asked for " +
                        num(countOps(Side::Panel, kReqRepaint)) + " repaints, not " + num(o.repaints));
    if (!profile().known() && countOps(Side::Panel, kReqRepaint) > 1)
        throw Violation("panel half: a change of pin " + num(index) + " asked for more than one repaint");
    if (profile().kind == Kind::GuiList && !profile().reverse && index == 1 && !unsure_ && panelPins_.size() >= 2 &&
        panelPins_[0].choices != panelPins_[1].text.substr(0, panelPins_[1].text.find('\0')))
        throw Violation("panel half: an edit of \"List Choices\" did not reach the list pin's choices");
    expected_ = unsure_ ? std::nullopt : o.text;
    paintToCheck();
}

// ---------------------------------------------------------------------------
// Values and time
// ---------------------------------------------------------------------------

void Instance::setDspValue(int describedIndex, std::int32_t bits, const std::string* text, std::int32_t state) {
    DescribedPin& p = described_.at(static_cast<std::size_t>(describedIndex));
    writeVariable(p, bits, text);
    // A setting both halves see reaches the panel too.
    if (p.panel >= 0 && panel_ != nullptr) {
        PanelPinState v;
        v.bits = p.bits;
        v.text = p.text;
        notice(p.panel, v);
    }
    if (p.dsp >= 0 && dspOpen_) {
        DspEvent e{static_cast<std::int32_t>(clock_), kPinStateEvent, state, 0, p.dsp, 0};
        deliverEvent(e);
    } else {
        afterDspCall();
    }
}

void Instance::setAudio(int describedIndex, std::function<float(std::int64_t)> signal, std::int32_t state) {
    signals_[describedIndex] = std::move(signal);
    std::vector<float>& buffer = audio_[describedIndex];
    buffer.assign(2 * 4096, 0.0f);
    if (blockFilled_) fillBlock(); // the new signal from this block on
    DescribedPin& p = described_.at(static_cast<std::size_t>(describedIndex));
    if (p.dsp >= 0 && dspOpen_) {
        DspEvent e{static_cast<std::int32_t>(clock_), kPinStateEvent, state, 0, p.dsp, 0};
        deliverEvent(e);
    }
}

void Instance::sendPinState(int dspIndex, std::int32_t state) {
    DspEvent e{static_cast<std::int32_t>(clock_), kPinStateEvent, state, 0, dspIndex, 0};
    deliverEvent(e);
}

void Instance::sendMidi(std::int32_t message, std::int16_t extra) {
    DspEvent e{static_cast<std::int32_t>(clock_), kMidiEvent, message, static_cast<std::uint16_t>(extra), 0, 0};
    deliverEvent(e);
}

void Instance::sendUnknownEvent(std::int32_t type, std::int32_t v1, std::int32_t v2) {
    DspEvent e{static_cast<std::int32_t>(clock_), type, v1, v2, 0x1234, 0};
    deliverEvent(e);
    if (!dspRequests_.empty()) throw Violation("DSP half: an event of type " + num(type) + " made a request");
}

void Instance::fillBlock() {
    blockFilled_ = true;
    audioHalf_ ^= 1;
    for (auto& [index, signal] : signals_) {
        float* block = audio_[index].data() + audioHalf_ * 4096;
        for (std::int32_t i = 0; i < std::min<std::int32_t>(blockSize_, 4096); ++i) block[i] = signal(blockStart_ + i);
        DescribedPin& p = described_.at(static_cast<std::size_t>(index));
        if (p.dsp >= 0 && p.variable != nullptr) {
            const float* data = block;
            std::memcpy(p.variable, &data, sizeof data);
        }
    }
}

void Instance::advance(std::int64_t samples) {
    const std::int64_t target = clock_ + samples;
    const std::int64_t block = std::clamp<std::int32_t>(blockSize_, 1, 4096);
    int atOneSample = 0;
    std::int64_t lastSample = -1;
    while (true) {
        // Events due now, in the order they were queued.
        while (!queue_.empty() && queue_.begin()->first.first <= clock_) {
            if (clock_ == lastSample && ++atOneSample > kMaxDeliveriesAtOneSample)
                throw Violation("DSP half: more than 10000 scheduled calls at sample " + num(clock_));
            if (clock_ != lastSample) {
                lastSample = clock_;
                atOneSample = 0;
            }
            DspEvent e = queue_.begin()->second;
            queue_.erase(queue_.begin());
            deliverEvent(e);
        }
        if (clock_ >= target) break;
        if (!blockFilled_ || clock_ >= blockStart_ + block) {
            blockStart_ = clock_;
            fillBlock();
        }
        std::int64_t end = std::min(target, blockStart_ + block);
        if (!queue_.empty()) end = std::min(end, std::max(queue_.begin()->first.first, clock_ + 1));
        process(static_cast<std::int32_t>(clock_ - blockStart_), static_cast<std::int32_t>(end - clock_));
        clock_ = end;
    }
}

void Instance::setPanelValue(int panelIndex, std::int32_t bits, const std::string* text) {
    PanelPinState* p = panelPin(panelIndex);
    if (p == nullptr) return;
    p->bits = bits;
    if (text != nullptr) p->text = *text;
    // A pin both halves see reaches the DSP variable too.
    for (DescribedPin& d : described_)
        if (d.panel == panelIndex && d.dsp >= 0 && d.direction != kOut && (d.flags & kFlagPanelAndDsp) != 0)
            writeVariable(d, bits, text);
    noticeNow(panelIndex);
}

void Instance::setPanelChoices(int panelIndex, const std::string& choices) {
    if (PanelPinState* p = panelPin(panelIndex)) p->choices = choices;
}

void Instance::notifyPanel(HostWord index) { noticeNow(static_cast<int>(index)); }

void Instance::inputGone(HostWord index) {
    if (panel_ == nullptr) return;
    std::vector<PinView> before = views();
    panelCall(kPanelInputGone, index, 0, nullptr, 0.0f);
    if (countOps(Side::Panel, kReqRepaint) != 1)
        throw Violation("panel half: the input gone asked for " + num(countOps(Side::Panel, kReqRepaint)) +
                        " repaints, not 1");
    if (profile().known()) {
        for (const Request& r : panelRequests_)
            if (r.op == kReqSetValue || r.op == kReqSetText || r.op == kReqSetChoices || r.op == kReqAddPin)
                throw Violation("panel half: the input gone wrote a pin (request " + num(r.op) + ")");
        expected_ = unsure_ ? std::nullopt : goneText(profile(), before);
    } else {
        expected_ = std::nullopt;
    }
    paintToCheck();
}

// ---------------------------------------------------------------------------
// Paint
// ---------------------------------------------------------------------------

std::string Instance::paint(std::int32_t width, std::int32_t background, Random& random) {
    if (panel_ == nullptr) return {};
    host::Canvas& canvas = rig_.canvas();
    fontSelector_ = static_cast<HostWord>(random.below(4));
    background_ = background;
    PaintInfo info;
    std::memset(&info, 0x5A, sizeof info); // the host's words: the panel reads 0 and 2 only
    info.width = width;
    info.fontSelector = fontSelector_;
    HostWord dc = canvas.begin(std::clamp(width, 1, 2048), 20, 0x303030);
    painting_ = true;
    const bool unsureBefore = unsure_;
    unsure_ = false;
    try {
        panelCall(kPanelPaint, dc, 0, &info, 0.0f);
    } catch (...) {
        painting_ = false;
        canvas.end();
        throw;
    }
    painting_ = false;
    canvas.end();
    // A font withheld leaves FontInfo as it was: the band is not known then.
    const bool fontWithheld = unsure_;
    unsure_ = unsureBefore;
    if (countOps(Side::Panel, kReqFont) != 1)
        throw Violation("panel half: a paint asked for the font " + num(countOps(Side::Panel, kReqFont)) +
                        " times, not once");
    const host::PaintObjects& o = canvas.objects();
    if (o.brushesCreated != o.brushesDeleted)
        throw Violation("panel half: a paint created " + num(o.brushesCreated) + " brushes and deleted " +
                        num(o.brushesDeleted) + ": a GDI object leaks every paint");
    if (o.hostFontDeletes != 0) throw Violation("panel half: a paint deleted the host's font");
    if (!o.selectionRestored)
        throw Violation("panel half: a paint left its font selected instead of the one selected before");
    if (canvas.opsDropped() != 0) throw Violation("panel half: a paint made more drawing calls than a panel needs");
    std::string shown;
    bool filled = false;
    std::uint32_t colour = 0;
    std::int32_t mode = -1, align = -1;
    for (const host::DrawOp& op : canvas.ops()) {
        if (op.kind == gdi::RecTextOut) {
            shown += op.text;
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
    if (profile().known() && !fontWithheld) {
        if (background < 0 && (filled || o.brushesCreated != 0))
            throw Violation("panel half: a band drawn though the host asked for none");
        if (background >= 0 && width > kBandLeft && !filled)
            throw Violation("panel half: no band drawn though the host gave a background colour");
    }
    if (profile().known()) {
        if (expected_ && shown != *expected_)
            throw Violation("panel half: shows " + host::quoteText(shown.substr(0, 200)) + ", the model expects " +
                            host::quoteText(expected_->substr(0, 200)));
    }
    return shown;
}

// ---------------------------------------------------------------------------
// Raw calls
// ---------------------------------------------------------------------------

HostWord Instance::rawDsp(std::int32_t op, HostWord index, HostWord value, void* ptr, float opt) {
    HostWord r = dspCall(op, index, value, ptr, opt);
    afterDspCall();
    return r;
}

HostWord Instance::rawPanel(std::int32_t op, HostWord index, HostWord value, void* ptr, float opt) {
    return panelCall(op, index, value, ptr, opt);
}

// ---------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------

int Instance::deliverNotices(bool wait) {
    std::deque<Notice> batch;
    {
        std::unique_lock lock(crossing_);
        if (wait)
            crossed_.wait_for(lock, std::chrono::milliseconds(20), [&] { return !crossQueue_.empty() || dspEnded_; });
        batch.swap(crossQueue_);
    }
    for (Notice& n : batch) {
        if (PanelPinState* p = panelPin(n.index)) {
            p->bits = n.value.bits;
            p->text = n.value.text;
        }
        noticeNow(n.index);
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
