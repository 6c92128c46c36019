// What the validator expects of each member of the family, known by its
// module name: the texts its panel shows and what its DSP half hands over.
//
// This is the validator's own model, written from the family's documented
// behaviour with the rules of text_model.h; it never calls the framework's
// or the modules' code. A module the table does not know (a test plug-in,
// somebody else's module) still gets every generic check: requests, paint,
// objects, memory, real-time safety.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qem::validate {

enum class Kind {
    Unknown,
    Float, Int, Bool, Text, Volts, List, Midi,           // DSP and panel
    GuiFloat, GuiInt, GuiBool, GuiText, GuiList,         // panel only
};

struct Profile {
    Kind kind = Kind::Unknown;
    bool reverse = false; // the RGui form (pin registered as an output)
    std::string name;

    bool known() const { return kind != Kind::Unknown; }
    bool panelOnly() const { return kind >= Kind::GuiFloat; }
    // The value type of the panel's pin (GuiX) or of the DSP monitor's input.
    std::int32_t valueType() const;
    // The direction a panel-only module registers its value pin with.
    std::int32_t direction() const { return reverse ? 1 : 0; }
    // The version its about text's title line gives.
    const char* version() const;
    // The description sentence(s) its about text ends with.
    std::string description() const;
};

Profile profileOf(const std::string& moduleName);

// The panel pins a panel-only module registers at a fresh start, in order.
struct RegisteredPin {
    std::string name;
    std::int32_t dataType, direction;
};
std::vector<RegisteredPin> registeredPins(const Profile& p);

// --- the panel ------------------------------------------------------------

// The host's panel pins as the model reads them: value bits, text, choices.
struct PinView {
    std::int32_t bits = 0;
    std::string text;
    std::string choices;
};

// The texts of a panel, from what the host holds. nullopt: not known.
std::optional<std::string> constructionText(const Profile& p);
std::optional<std::string> startedText(const Profile& p, const std::vector<PinView>& pins);
std::optional<std::string> goneText(const Profile& p, const std::vector<PinView>& pins);

// What a change notice (panel op 7 naming `index`) must do.
struct NoticeOutcome {
    std::optional<std::string> text; // the text after it (nullopt: not known)
    int repaints = -1;               // requests for a repaint it makes (-1: not known)
};
NoticeOutcome noticeOutcome(const Profile& p, std::int64_t index, const std::vector<PinView>& pins,
                            const std::optional<std::string>& shownBefore);

// The list choices text as a module sees it: up to its first terminator and
// at most 999 bytes.
std::string choicesAsRead(const std::string& choices);

// --- the DSP half ---------------------------------------------------------

// What a DSP half does, told by the host call by call. Each call returns
// the effects the module must have had, in order; the rig compares them
// with the requests it saw.
struct Effect {
    enum Type { Report, Idle, Schedule } type;
    std::int32_t bits = 0; // Report: the value handed over (float bits, integer, byte); Schedule: the time
    bool textual = false;  // a Report of a text (request 21)
    std::string text;
    bool operator==(const Effect&) const = default;
};
std::string describeEffect(const Effect& e);

class DspModel {
public:
    virtual ~DspModel() = default;
    // After open, with the sample rate and block size the half had then.
    virtual std::vector<Effect> opened(float sampleRate) = 0;
    // A pin-state event for DSP pin `pin` (bound, or a blank of the array),
    // whose input holds `input` (bits, or the text); `first`: the first
    // sample of the audio input's buffer (0 with none).
    virtual std::vector<Effect> pinState(int pin, std::int32_t state, std::int32_t inputBits,
                                         const std::string& inputText, float first) = 0;
    virtual std::vector<Effect> midi(std::int32_t message, std::int32_t runningMode) = 0;
    // A processing call; `samples` null when the input has no buffer.
    virtual std::vector<Effect> processed(std::int32_t offset, std::int32_t count, const float* samples) = 0;
    // The scheduled call the module asked for, delivered at `clock`.
    virtual std::vector<Effect> called(std::int64_t clock, float first) = 0;
    virtual std::vector<Effect> closed() = 0;
    // Told before each call: the block size the half holds (op 3) and the
    // clock.
    void setBlockSize(std::int32_t size) { blockSize_ = size; }
    void setClock(std::int64_t clock) { clock_ = clock; }

protected:
    std::int32_t blockSize_ = 1024;
    std::int64_t clock_ = 0;
};

// Null for a profile whose DSP half the model does not know.
std::unique_ptr<DspModel> makeDspModel(const Profile& p);

// The report period of the voltage monitor at a sample rate.
std::int32_t voltsReportPeriod(float sampleRate);

} // namespace qem::validate
