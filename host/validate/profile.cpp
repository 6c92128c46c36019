#include "host/validate/profile.h"

#include "host/validate/text_model.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace qem::validate {
namespace {

constexpr std::int32_t kListType = 0, kTextType = 1, kBoolType = 4, kFloatType = 6, kIntType = 8;

constexpr const char* kDefaultChoices =
    "Zero=0,One,Two,Three,Four,Five,Six,Seven,Eight,Nine,Ten,Twenty=20,Fifty=50,One Hundred=100";

struct Row {
    const char* name;
    Kind kind;
    bool reverse;
};

constexpr Row kRows[] = {
    {"QEM Show Float", Kind::Float, false},      {"QEM Show Int", Kind::Int, false},
    {"QEM Show Bool", Kind::Bool, false},        {"QEM Show Text", Kind::Text, false},
    {"QEM Show Volts", Kind::Volts, false},      {"QEM Show List", Kind::List, false},
    {"QEM Show MIDI", Kind::Midi, false},        {"QEM Show GuiFloat", Kind::GuiFloat, false},
    {"QEM Show RGuiFloat", Kind::GuiFloat, true}, {"QEM Show GuiInt", Kind::GuiInt, false},
    {"QEM Show RGuiInt", Kind::GuiInt, true},    {"QEM Show GuiBool", Kind::GuiBool, false},
    {"QEM Show RGuiBool", Kind::GuiBool, true},  {"QEM Show GuiText", Kind::GuiText, false},
    {"QEM Show RGuiText", Kind::GuiText, true},  {"QEM Show GuiList", Kind::GuiList, false},
    {"QEM Show RGuiList", Kind::GuiList, true},
};

float asFloat(std::int32_t bits) { return std::bit_cast<float>(bits); }

// The shown text of a value of the profile's type.
std::string valueText(Kind kind, const PinView& pin) {
    switch (kind) {
    case Kind::Float:
    case Kind::Volts:
    case Kind::GuiFloat: return modelFloatText(asFloat(pin.bits));
    case Kind::Int:
    case Kind::GuiInt: return modelIntText(pin.bits);
    case Kind::Bool:
    case Kind::GuiBool: return modelBoolText(pin.bits);
    case Kind::Text:
    case Kind::GuiText: return pin.text.substr(0, pin.text.find('\0'));
    default: return {};
    }
}

// The key a list panel looks its value up by: the value kept as a 32-bit
// float, then truncated back (saturating where the float leaves the range).
std::int32_t listKey(std::int32_t value) {
    const float kept = static_cast<float>(value);
    if (kept >= 2147483648.0f) return INT32_MAX;
    return static_cast<std::int32_t>(kept);
}

std::string numberAndName(std::int32_t value, const std::string& choices) {
    return modelIntText(value) + modelChoiceSuffix(choicesAsRead(choices), listKey(value));
}

const PinView* at(const std::vector<PinView>& pins, std::size_t i) { return i < pins.size() ? &pins[i] : nullptr; }

// The MIDI panel's own filter, by the running mode it reads from its pin 2.
bool midiPanelShows(std::int32_t mode, std::int32_t message) {
    const std::uint8_t status = static_cast<std::uint8_t>(message & 0xFF);
    if (mode == 1) return (status & 0xF8) != 0xF8;
    if (mode == 2) return (status & 0xF0) != 0xF0;
    return true;
}

} // namespace

Profile profileOf(const std::string& moduleName) {
    for (const Row& r : kRows)
        if (moduleName == r.name) return Profile{r.kind, r.reverse, moduleName};
    return Profile{Kind::Unknown, false, moduleName};
}

std::int32_t Profile::valueType() const {
    switch (kind) {
    case Kind::Float:
    case Kind::Volts:
    case Kind::GuiFloat: return kFloatType;
    case Kind::Int:
    case Kind::GuiInt:
    case Kind::Midi: return kIntType;
    case Kind::Bool:
    case Kind::GuiBool: return kBoolType;
    case Kind::Text:
    case Kind::GuiText: return kTextType;
    case Kind::List:
    case Kind::GuiList: return kListType;
    default: return -1;
    }
}

const char* Profile::version() const { return kind == Kind::Midi || kind == Kind::Volts ? "1.0.3" : "1.0.2"; }

std::string Profile::description() const {
    switch (kind) {
    case Kind::Float:
    case Kind::GuiFloat: return "Shows value of incoming floats.";
    case Kind::Int:
    case Kind::GuiInt: return "Shows value of incoming integers.";
    case Kind::Bool:
    case Kind::GuiBool: return "Shows value of incoming booleans.";
    case Kind::Text:
    case Kind::GuiText: return "Shows value of incoming text.";
    case Kind::Volts: return "Shows average value of incoming voltage, updating at a 20hz rate.";
    case Kind::Midi:
        return "Shows value of incoming MIDI messages, with the option to strip out timing or all system messages.";
    case Kind::List:
        return "Shows value of incoming list choices.\n\nDue to the nature of DSP List pins, the list provided is "
               "static. However, incoming list choices will show their values, even if they are not among the list "
               "choices in this module.";
    case Kind::GuiList:
        if (reverse) return "Shows value of incoming list choices.";
        return "Shows value of incoming list choices.\n\nYou can enter your own list in the 'List Choices' field. "
               "The format is 'word=value,word=value', etc. For example, you could put 'Ichi=1,Ni,San,Shi,Go,Ju=10' "
               "to count from 1 to 5, and 10, in Japanese. If no value is noted, then the value increases by one "
               "for each number, as shown in the example.";
    default: return {};
    }
}

std::vector<RegisteredPin> registeredPins(const Profile& p) {
    switch (p.kind) {
    case Kind::GuiFloat: return {{"Float", kFloatType, p.direction()}};
    case Kind::GuiInt: return {{"Int", kIntType, p.direction()}};
    case Kind::GuiBool: return {{"Bool", kBoolType, p.direction()}};
    case Kind::GuiText: return {{"Text", kTextType, p.direction()}};
    case Kind::GuiList:
        if (p.reverse) return {{"List", kListType, 1}};
        return {{"List", kListType, 0}, {"List Choices", kTextType, 3}};
    default: return {};
    }
}

std::string choicesAsRead(const std::string& choices) {
    std::string text = choices.substr(0, choices.find('\0'));
    if (text.size() > 999) text.resize(999);
    return text;
}

std::optional<std::string> constructionText(const Profile& p) {
    switch (p.kind) {
    case Kind::Unknown: return std::nullopt;
    case Kind::GuiFloat: return std::string("0.00");
    case Kind::GuiInt: return std::string("0");
    case Kind::GuiBool: return std::string("False");
    case Kind::GuiText: return std::string();
    case Kind::GuiList: return std::string(p.reverse ? "0" : "0.00");
    default: return std::string(); // the panels of the modules with both halves start empty
    }
}

std::optional<std::string> startedText(const Profile& p, const std::vector<PinView>& pins) {
    switch (p.kind) {
    case Kind::Float:
    case Kind::Volts: return std::string("0.");
    case Kind::Int: return std::string("0");
    case Kind::Bool: return std::string("FALSE");
    case Kind::Text: return std::string();
    case Kind::Midi: return std::string("No Input");
    case Kind::List:
        if (const PinView* list = at(pins, 2)) return numberAndName(0, list->choices);
        return std::nullopt;
    case Kind::GuiFloat:
    case Kind::GuiInt:
    case Kind::GuiBool:
    case Kind::GuiText:
        if (const PinView* value = at(pins, 0)) return valueText(p.kind, *value);
        return std::nullopt;
    case Kind::GuiList:
        if (const PinView* list = at(pins, 0)) return numberAndName(list->bits, list->choices);
        return std::nullopt;
    default: return std::nullopt;
    }
}

std::optional<std::string> goneText(const Profile& p, const std::vector<PinView>& pins) {
    switch (p.kind) {
    case Kind::Float:
    case Kind::Volts:
    case Kind::GuiFloat: return std::string("0.");
    case Kind::Int:
    case Kind::GuiInt: return std::string("0");
    case Kind::Bool:
    case Kind::GuiBool: return std::string("FALSE");
    case Kind::Text:
    case Kind::GuiText: return std::string();
    case Kind::Midi: return std::string("No Input");
    case Kind::List:
        if (const PinView* list = at(pins, 2)) return numberAndName(0, list->choices);
        return std::nullopt;
    case Kind::GuiList:
        if (const PinView* list = at(pins, 0)) return numberAndName(0, list->choices);
        return std::nullopt;
    default: return std::nullopt;
    }
}

NoticeOutcome noticeOutcome(const Profile& p, std::int64_t index, const std::vector<PinView>& pins,
                            const std::optional<std::string>& shownBefore) {
    switch (p.kind) {
    case Kind::Float:
    case Kind::Volts:
    case Kind::Int:
    case Kind::Bool:
    case Kind::Text:
        // Whichever pin the host names, the panel reads "DSP 2 GUI - In".
        if (const PinView* in = at(pins, 1)) return {valueText(p.kind, *in), 1};
        return {std::nullopt, 1};
    case Kind::List:
        if (at(pins, 1) != nullptr && at(pins, 2) != nullptr) return {numberAndName(pins[1].bits, pins[2].choices), 1};
        return {std::nullopt, 1};
    case Kind::Midi: {
        const PinView* in = at(pins, 1);
        const PinView* mode = at(pins, 2);
        if (in == nullptr || mode == nullptr) return {std::nullopt, 1};
        if (in->bits == 0) return {std::string("No Input"), 1};
        if (midiPanelShows(mode->bits, in->bits)) return {modelMidiText(in->bits), 1};
        return {shownBefore, 1}; // hidden: the text stays
    }
    case Kind::GuiFloat:
    case Kind::GuiInt:
    case Kind::GuiBool:
    case Kind::GuiText:
        if (const PinView* value = at(pins, 0)) return {valueText(p.kind, *value), 1};
        return {std::nullopt, 1};
    case Kind::GuiList:
        if (index != 0 && index != 1) return {shownBefore, 0}; // not a pin of the panel
        if (const PinView* list = at(pins, 0)) return {numberAndName(list->bits, list->choices), 1};
        return {std::nullopt, 1};
    default: return {};
    }
}

std::string describeEffect(const Effect& e) {
    switch (e.type) {
    case Effect::Report:
        return !e.textual ? "report " + std::to_string(e.bits) + " (as a float " +
                                std::to_string(std::bit_cast<float>(e.bits)) + ")"
                          : "report of a text of " + std::to_string(e.text.size()) + " bytes";
    case Effect::Idle: return "idle request";
    case Effect::Schedule: return "call scheduled at " + std::to_string(e.bits);
    }
    return "?";
}

std::int32_t voltsReportPeriod(float sampleRate) {
    const float period = sampleRate * 0.05f;
    // Rates that make no period tick every sample rather than never; rates
    // beyond the clock's range saturate.
    if (!(period >= 1.0f)) return 1;
    if (period >= 2147483648.0f) return INT32_MAX;
    return static_cast<std::int32_t>(period);
}

namespace {

Effect report(std::int32_t bits) { return Effect{Effect::Report, bits, false, {}}; }
Effect reportFloat(float v) { return report(std::bit_cast<std::int32_t>(v)); }
Effect idle() { return Effect{Effect::Idle, 0, false, {}}; }
Effect scheduleAt(std::int64_t time) { return Effect{Effect::Schedule, static_cast<std::int32_t>(time), false, {}}; }

// Float, Int, Bool, List and Text: every pin-state event hands the input
// over; processing only asks to be left idle.
class ForwardingModel final : public DspModel {
public:
    explicit ForwardingModel(Kind kind) : kind_(kind) {}
    std::vector<Effect> opened(float) override { return {}; }
    std::vector<Effect> pinState(int, std::int32_t, std::int32_t bits, const std::string& text, float) override {
        if (kind_ == Kind::Text) return {Effect{Effect::Report, 0, true, text}};
        return {report(bits)};
    }
    std::vector<Effect> midi(std::int32_t, std::int32_t) override { return {}; }
    std::vector<Effect> processed(std::int32_t, std::int32_t, const float*) override { return {idle()}; }
    std::vector<Effect> called(std::int64_t, float) override { return {}; }
    std::vector<Effect> closed() override { return {}; }

private:
    Kind kind_;
};

// The panel-only modules' bare DSP half: idle whenever processed.
class BareModel final : public DspModel {
public:
    std::vector<Effect> opened(float) override { return {}; }
    std::vector<Effect> pinState(int, std::int32_t, std::int32_t, const std::string&, float) override { return {}; }
    std::vector<Effect> midi(std::int32_t, std::int32_t) override { return {}; }
    std::vector<Effect> processed(std::int32_t, std::int32_t, const float*) override { return {idle()}; }
    std::vector<Effect> called(std::int64_t, float) override { return {}; }
    std::vector<Effect> closed() override { return {}; }
};

// The MIDI monitor's DSP half: 0 at open and at close, every message its
// running mode lets through; processing does nothing at all.
class MidiModel final : public DspModel {
public:
    std::vector<Effect> opened(float) override { return {report(0)}; }
    std::vector<Effect> pinState(int, std::int32_t, std::int32_t, const std::string&, float) override { return {}; }
    std::vector<Effect> midi(std::int32_t message, std::int32_t mode) override {
        if (mode == 1 && message == 0xF8) return {};
        if (mode == 2 && (message & 0xF0) == 0xF0) return {};
        return {report(message)};
    }
    std::vector<Effect> processed(std::int32_t, std::int32_t, const float*) override { return {}; }
    std::vector<Effect> called(std::int64_t, float) override { return {}; }
    std::vector<Effect> closed() override { return {report(0)}; }
};

// The voltage monitor: sums its input in single precision and reports the
// mean times ten on a chain of scheduled calls while the input streams, the
// first sample times ten when it stops and once more a block later.
class VoltsModel final : public DspModel {
public:
    std::vector<Effect> opened(float sampleRate) override {
        accumulating_ = false;
        count_ = 0;
        sum_ = 0.0f;
        timerIdle_ = true;
        period_ = voltsReportPeriod(sampleRate);
        countdown_ = 0;
        return {};
    }

    std::vector<Effect> pinState(int pin, std::int32_t state, std::int32_t, const std::string&, float first) override {
        if (pin != 1) return {};
        if (state == 2) {
            accumulating_ = true;
            if (!timerIdle_) return {};
            timerIdle_ = false;
            return {scheduleAt(clock_ + period_)};
        }
        countdown_ = blockSize_;
        accumulating_ = false;
        return {reportFloat(first * 10.0f)};
    }

    std::vector<Effect> midi(std::int32_t, std::int32_t) override { return {}; }

    std::vector<Effect> processed(std::int32_t offset, std::int32_t count, const float* samples) override {
        if (samples != nullptr && count > 0) {
            float sum = sum_;
            for (std::int32_t i = 0; i < count; ++i) sum = sum + samples[offset + i];
            sum_ = sum;
            count_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(count_) + static_cast<std::uint32_t>(count));
        }
        if (accumulating_) return {};
        countdown_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(countdown_) - static_cast<std::uint32_t>(count));
        if (countdown_ > 0) return {};
        countdown_ = blockSize_;
        timerIdle_ = true;
        return {reportFloat((samples != nullptr ? samples[0] : 0.0f) * 10.0f), idle()};
    }

    std::vector<Effect> called(std::int64_t clock, float first) override {
        std::vector<Effect> effects;
        effects.push_back(reportFloat(count_ > 0 ? (sum_ / static_cast<float>(count_)) * 10.0f : first * 10.0f));
        count_ = 0;
        sum_ = 0.0f;
        if (!timerIdle_) effects.push_back(scheduleAt(clock + period_));
        else effects.push_back(idle());
        return effects;
    }

    std::vector<Effect> closed() override { return {}; }

private:
    bool accumulating_ = false;
    std::int32_t count_ = 0;
    float sum_ = 0.0f;
    bool timerIdle_ = true;
    std::int32_t period_ = 2205;
    std::int32_t countdown_ = 0;
};

} // namespace

std::unique_ptr<DspModel> makeDspModel(const Profile& p) {
    switch (p.kind) {
    case Kind::Float:
    case Kind::Int:
    case Kind::Bool:
    case Kind::Text:
    case Kind::List: return std::make_unique<ForwardingModel>(p.kind);
    case Kind::Volts: return std::make_unique<VoltsModel>();
    case Kind::Midi: return std::make_unique<MidiModel>();
    case Kind::Unknown: return nullptr;
    default: return std::make_unique<BareModel>();
    }
}

} // namespace qem::validate
