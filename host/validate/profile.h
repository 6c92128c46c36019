// What the validator expects of each member of the family: one row a
// deliverable, known by its module name (profile.cpp).
//
// This is the validator's own model, written from the family's documented
// behaviour with the rules of text_model.h; it never calls the framework's
// or the modules' code. A module the table does not know (a test plug-in,
// somebody else's module) has no row and still gets every generic check:
// requests, paint, objects, memory, real-time safety.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qem::validate {

// The host's panel pins as the model reads them: value bits, text, choices.
struct PinView {
    std::int32_t bits = 0;
    std::string text;
    std::string choices;
};

// A panel pin a panel-only module registers at a fresh start.
struct RegisteredPin {
    const char* name;
    std::int32_t dataType, direction;
};

class DspModel;
struct Facts;

// How a panel turns the value it reads into its text, given the pins the
// host holds and what it showed before; nullopt where the model cannot know.
using ValueRule = std::optional<std::string> (*)(const Facts& facts, const PinView& value,
                                                 const std::vector<PinView>& pins,
                                                 const std::optional<std::string>& before);

inline constexpr std::int32_t kFlagsUntouched = -1;

// One deliverable's row; what most rows share is the default.
struct Facts {
    const char* name;                 // the module name, as getModuleProperties gives it
    bool panelOnly = false;           // a panel-only module (its DSP half binds no pins)
    const char* version = "1.0.2";    // as the about text's title line gives it
    const char* description;          // the sentences the about text ends with
    std::int32_t flags = kFlagsUntouched; // what getModuleProperties writes at offset 12
    // getModuleProperties of any index writes the interface version before
    // it answers 0.
    bool versionForAnyIndex = false;
    std::int32_t valueType;           // the data type of the value it shows
    ValueRule rule;                   // how it shows that value
    int valuePin = 1;                 // the panel pin the panel reads its value from
    int listPin = -1;                 // the panel pin whose list choices name the value
    int modePin = -1;                 // the panel pin of the MIDI running mode
    int choicesPin = -1;              // the text pin whose text the panel makes its list's choices
    std::uint32_t noticePins = 0;     // bit i: a notice of pin i is acted on (0: a notice of any pin)
    // A notice the sessions do not send: the panel would read a pin it lacks
    // ("List Choices" of the RGui list panel).
    int unsentNotice = -1;
    const char* construction = "";    // the text before start
    std::vector<RegisteredPin> registered = {}; // the pins a fresh start registers, in order
    bool handsOverInputText = false;  // request 21 passes the input's own text pointer
    std::unique_ptr<DspModel> (*makeModel)(const Facts& facts); // what the DSP half does
};

// The row of a module name, or null.
const Facts* factsOf(const std::string& moduleName);

// The texts of a panel, from what the host holds.
std::optional<std::string> startedText(const Facts& f, const std::vector<PinView>& pins);
std::optional<std::string> goneText(const Facts& f, const std::vector<PinView>& pins);

// What a change notice (panel op 7 naming `index`) must do.
struct NoticeOutcome {
    std::optional<std::string> text; // the text after it (nullopt: not known)
    int repaints = -1;               // requests for a repaint it makes (-1: not known)
};
NoticeOutcome noticeOutcome(const Facts& f, std::int64_t index, const std::vector<PinView>& pins,
                            const std::optional<std::string>& shownBefore);

// The list choices text as a module sees it: up to its first terminator and
// at most 999 bytes.
std::string choicesAsRead(const std::string& choices);

// --- the DSP half ---------------------------------------------------------

// What the DSP half must have done, in order; the rig compares them with
// the requests it saw.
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

// The report period of the voltage monitor at a sample rate.
std::int32_t voltsReportPeriod(float sampleRate);

} // namespace qem::validate
