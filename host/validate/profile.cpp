#include "host/validate/profile.h"

#include "host/validate/text_model.h"
#include "host/validate/wire.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace qem::validate {

using namespace wire;

namespace {

const PinView* at(const std::vector<PinView>& pins, int i) {
    return i >= 0 && static_cast<std::size_t>(i) < pins.size() ? &pins[static_cast<std::size_t>(i)] : nullptr;
}

// --- how each value shows ---------------------------------------------------

using Shown = std::optional<std::string>;
using Pins = std::vector<PinView>;
using Before = std::optional<std::string>;

Shown floatRule(const Facts&, const PinView& v, const Pins&, const Before&) {
    return modelFloatText(std::bit_cast<float>(v.bits));
}
Shown intRule(const Facts&, const PinView& v, const Pins&, const Before&) { return modelIntText(v.bits); }
Shown boolRule(const Facts&, const PinView& v, const Pins&, const Before&) { return modelBoolText(v.bits); }
Shown textRule(const Facts&, const PinView& v, const Pins&, const Before&) { return v.text.substr(0, v.text.find('\0')); }

// The key a list panel looks its value up by: the value kept as a 32-bit
// float, then truncated back (saturating where the float leaves the range).
std::int32_t listKey(std::int32_t value) {
    const float kept = static_cast<float>(value);
    if (kept >= 2147483648.0f) return INT32_MAX;
    return static_cast<std::int32_t>(kept);
}

// The number and the name the list pin's choices give it.
Shown listRule(const Facts& f, const PinView& v, const Pins& pins, const Before&) {
    const PinView* list = at(pins, f.listPin);
    if (list == nullptr) return std::nullopt;
    return modelIntText(v.bits) + modelChoiceSuffix(choicesAsRead(list->choices), listKey(v.bits));
}

// The MIDI panel: "No Input" for none, else the message its own filter lets
// through by the running mode it reads; a hidden message leaves the text.
Shown midiRule(const Facts& f, const PinView& v, const Pins& pins, const Before& before) {
    if (v.bits == 0) return std::string("No Input");
    const PinView* mode = at(pins, f.modePin);
    if (mode == nullptr) return std::nullopt;
    const std::uint8_t status = static_cast<std::uint8_t>(v.bits & 0xFF);
    const bool shows = mode->bits == 1 ? (status & 0xF8) != 0xF8 : mode->bits == 2 ? (status & 0xF0) != 0xF0 : true;
    return shows ? Shown(modelMidiText(v.bits)) : before;
}

// --- what each DSP half does ---------------------------------------------------

Effect report(std::int32_t bits) { return Effect{Effect::Report, bits, false, {}}; }
Effect reportFloat(float v) { return report(std::bit_cast<std::int32_t>(v)); }
Effect idle() { return Effect{Effect::Idle, 0, false, {}}; }
Effect scheduleAt(std::int64_t time) { return Effect{Effect::Schedule, static_cast<std::int32_t>(time), false, {}}; }

// Float, Int, Bool, List and Text: every pin-state event hands the input
// over; processing only asks to be left idle.
class ForwardingModel final : public DspModel {
public:
    explicit ForwardingModel(bool textual) : textual_(textual) {}
    std::vector<Effect> opened(float) override { return {}; }
    std::vector<Effect> pinState(int, std::int32_t, std::int32_t bits, const std::string& text, float) override {
        if (textual_) return {Effect{Effect::Report, 0, true, text}};
        return {report(bits)};
    }
    std::vector<Effect> midi(std::int32_t, std::int32_t) override { return {}; }
    std::vector<Effect> processed(std::int32_t, std::int32_t, const float*) override { return {idle()}; }
    std::vector<Effect> called(std::int64_t, float) override { return {}; }
    std::vector<Effect> closed() override { return {}; }

private:
    bool textual_;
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

std::unique_ptr<DspModel> forwarding(const Facts& f) { return std::make_unique<ForwardingModel>(f.valueType == kText); }
std::unique_ptr<DspModel> bare(const Facts&) { return std::make_unique<BareModel>(); }
std::unique_ptr<DspModel> midi(const Facts&) { return std::make_unique<MidiModel>(); }
std::unique_ptr<DspModel> volts(const Facts&) { return std::make_unique<VoltsModel>(); }

// --- the family: one row a deliverable ---------------------------------------

constexpr const char* kFloats = "Shows value of incoming floats.";
constexpr const char* kIntegers = "Shows value of incoming integers.";
constexpr const char* kBooleans = "Shows value of incoming booleans.";
constexpr const char* kTexts = "Shows value of incoming text.";
constexpr const char* kLists = "Shows value of incoming list choices.";

// A monitor with both halves shows what its DSP half hands to "DSP 2 GUI -
// In" (panel pin 1); a panel-only one the pin it registers, an input (Gui)
// or an output (RGui).
const std::vector<Facts>& family() {
    static const std::vector<Facts> rows = {
        {.name = "QEM Show Float", .description = kFloats, .valueType = kFloat, .rule = &floatRule,
         .makeModel = &forwarding},
        {.name = "QEM Show Int", .description = kIntegers, .valueType = kInt, .rule = &intRule,
         .makeModel = &forwarding},
        {.name = "QEM Show Bool", .description = kBooleans, .versionForAnyIndex = true, .valueType = kBool,
         .rule = &boolRule, .makeModel = &forwarding},
        {.name = "QEM Show Text", .description = kTexts, .valueType = kText, .rule = &textRule,
         .handsOverInputText = true, .makeModel = &forwarding},
        {.name = "QEM Show Volts", .version = "1.0.3",
         .description = "Shows average value of incoming voltage, updating at a 20hz rate.", .flags = kVoltsFlag,
         .valueType = kFloat, .rule = &floatRule, .makeModel = &volts},
        {.name = "QEM Show List",
         .description = "Shows value of incoming list choices.\n\nDue to the nature of DSP List pins, the list "
                        "provided is static. However, incoming list choices will show their values, even if they "
                        "are not among the list choices in this module.",
         .valueType = kList, .rule = &listRule, .listPin = 2, .makeModel = &forwarding},
        {.name = "QEM Show MIDI", .version = "1.0.3",
         .description = "Shows value of incoming MIDI messages, with the option to strip out timing or all system "
                        "messages.",
         .valueType = kInt, .rule = &midiRule, .modePin = 2, .makeModel = &midi},
        {.name = "QEM Show GuiFloat", .panelOnly = true, .description = kFloats, .valueType = kFloat,
         .rule = &floatRule, .valuePin = 0, .construction = "0.00", .registered = {{"Float", kFloat, kIn}},
         .makeModel = &bare},
        {.name = "QEM Show RGuiFloat", .panelOnly = true, .description = kFloats, .valueType = kFloat,
         .rule = &floatRule, .valuePin = 0, .construction = "0.00", .registered = {{"Float", kFloat, kOut}},
         .makeModel = &bare},
        {.name = "QEM Show GuiInt", .panelOnly = true, .description = kIntegers, .valueType = kInt, .rule = &intRule,
         .valuePin = 0, .construction = "0", .registered = {{"Int", kInt, kIn}}, .makeModel = &bare},
        {.name = "QEM Show RGuiInt", .panelOnly = true, .description = kIntegers, .valueType = kInt, .rule = &intRule,
         .valuePin = 0, .construction = "0", .registered = {{"Int", kInt, kOut}}, .makeModel = &bare},
        {.name = "QEM Show GuiBool", .panelOnly = true, .description = kBooleans, .valueType = kBool,
         .rule = &boolRule, .valuePin = 0, .construction = "False", .registered = {{"Bool", kBool, kIn}},
         .makeModel = &bare},
        {.name = "QEM Show RGuiBool", .panelOnly = true, .description = kBooleans, .valueType = kBool,
         .rule = &boolRule, .valuePin = 0, .construction = "False", .registered = {{"Bool", kBool, kOut}},
         .makeModel = &bare},
        {.name = "QEM Show GuiText", .panelOnly = true, .description = kTexts, .valueType = kText, .rule = &textRule,
         .valuePin = 0, .registered = {{"Text", kText, kIn}}, .makeModel = &bare},
        {.name = "QEM Show RGuiText", .panelOnly = true, .description = kTexts, .valueType = kText,
         .rule = &textRule, .valuePin = 0, .registered = {{"Text", kText, kOut}}, .makeModel = &bare},
        // The list pin and "List Choices" are its pins; a notice of any
        // other is none of its.
        {.name = "QEM Show GuiList", .panelOnly = true,
         .description = "Shows value of incoming list choices.\n\nYou can enter your own list in the 'List Choices' "
                        "field. The format is 'word=value,word=value', etc. For example, you could put "
                        "'Ichi=1,Ni,San,Shi,Go,Ju=10' to count from 1 to 5, and 10, in Japanese. If no value is "
                        "noted, then the value increases by one for each number, as shown in the example.",
         .valueType = kList, .rule = &listRule, .valuePin = 0, .listPin = 0, .choicesPin = 1, .noticePins = 0b11,
         .construction = "0.00", .registered = {{"List", kList, kIn}, {"List Choices", kText, kSetting}},
         .makeModel = &bare},
        {.name = "QEM Show RGuiList", .panelOnly = true, .description = kLists, .valueType = kList,
         .rule = &listRule, .valuePin = 0, .listPin = 0, .noticePins = 0b11, .unsentNotice = 1,
         .construction = "0", .registered = {{"List", kList, kOut}}, .makeModel = &bare},
    };
    return rows;
}

} // namespace

const Facts* factsOf(const std::string& moduleName) {
    for (const Facts& f : family())
        if (moduleName == f.name) return &f;
    return nullptr;
}

std::string choicesAsRead(const std::string& choices) {
    std::string text = choices.substr(0, choices.find('\0'));
    if (text.size() > 999) text.resize(999);
    return text;
}

// Started fresh, a monitor with both halves shows its value rule's zero; a
// panel-only one the value its pin holds (zero, or what it held before).
std::optional<std::string> startedText(const Facts& f, const std::vector<PinView>& pins) {
    if (!f.panelOnly) return f.rule(f, PinView{}, pins, std::nullopt);
    const PinView* value = at(pins, f.valuePin);
    return value != nullptr ? f.rule(f, *value, pins, std::nullopt) : std::nullopt;
}

// The input gone, every panel shows its value rule's zero.
std::optional<std::string> goneText(const Facts& f, const std::vector<PinView>& pins) {
    return f.rule(f, PinView{}, pins, std::nullopt);
}

// Whichever pin a notice names, the panel reads its value pin; a panel that
// knows which pins are its own ignores the others.
NoticeOutcome noticeOutcome(const Facts& f, std::int64_t index, const std::vector<PinView>& pins,
                            const std::optional<std::string>& shownBefore) {
    if (f.noticePins != 0 && (index < 0 || index > 31 || ((f.noticePins >> index) & 1) == 0)) return {shownBefore, 0};
    const PinView* value = at(pins, f.valuePin);
    if (value == nullptr) return {std::nullopt, 1};
    return {f.rule(f, *value, pins, shownBefore), 1};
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

} // namespace qem::validate
