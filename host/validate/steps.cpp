/*
 * Builds the single random steps a session takes, on the DSP half, on the panel half, or on the
 * exports. Each function draws its choices from `Random` before calling `step`, so the step's text
 * can name the exact values, and passes `step` that text with a lambda that makes the calls.
 * Failed checks go through `in.fail` or `rig.fail` under a `CheckId`. `inputPin`, `settingPin` and
 * `hasMidiInput` read the pins the instance described, and `dspStep` and `panelStep` use them to
 * pick only steps that fit the module. Ops without meaning are probed with random arguments and
 * must answer 0.
 */
#include "host/validate/steps.h"

#include "host/core/text.h"
#include "host/process/crash.h"
#include "host/validate/wire.h"

#include <cstring>

namespace qem::validate {

using namespace wire;
using namespace hostile;

namespace {

// Formats the word's unsigned bits, so negative values print as their full 32-bit pattern rather
// than with a minus sign.
std::string hex(std::int32_t v) { return host::hexString(static_cast<std::uint32_t>(v)); }

} // namespace

// Returns the index of the first described pin that is an input, not panel-only and not MIDI,
// always passing over index 1; returns -1 when no pin qualifies, and callers then skip input
// steps.
int inputPin(const CheckedInstance& in) {
    // The module's own input: the first described input that is not the
    // panel's "DSP 2 GUI - In".
    const auto& pins = in.described();
    for (std::size_t i = 0; i < pins.size(); ++i)
        if (i != 1 && pins[i].direction == kIn && !pins[i].panelOnly() && pins[i].dataType != kMidi) return static_cast<int>(i);
    return -1;
}

namespace {

// Returns the first pin whose direction is setting, or -1; `dspStep` uses it to send running
// modes.
int settingPin(const CheckedInstance& in) {
    const auto& pins = in.described();
    for (std::size_t i = 0; i < pins.size(); ++i)
        if (pins[i].direction == kSetting) return static_cast<int>(i);
    return -1;
}

} // namespace

// True when any described pin carries MIDI, whatever its direction.
bool hasMidiInput(const CheckedInstance& in) {
    for (const host::Pin& p : in.described())
        if (p.dataType == kMidi) return true;
    return false;
}

// Storms: every dispatcher op with arguments a host may pass; where the op
// has no meaning the arguments are anything, and the module must answer 0,
// make no request and touch nothing.
void dspStorm(CheckedInstance& in, Random& r, Steps& step) {
    // Ops 0 and 1 are never drawn. The four ops with a meaning get their own checks; every other
    // op takes the path below, where it must answer 0.
    const std::int32_t op = r.between(2, 255);
    if (op == kDspSampleRate) {
        // Half the time a plausible rate, otherwise a hostile float.
        float rate = r.chance(50) ? sampleRate(r) : hostileFloat(r);
        step("op 2: sample rate " + host::floatString(rate), [&] { in.setSampleRate(rate); });
        return;
    }
    if (op == kDspBlockSize) {
        std::int32_t size = blockSize(r);
        step("op 3: block size " + std::to_string(size), [&] { in.setBlockSize(size); });
        return;
    }
    if (op == kDspPinProperties) {
        // Half the time the index lies within three of either end of the described range, so
        // neighbours of valid pins are probed; with 4 described pins that range is -3 to 7.
        // Otherwise the index is any 32-bit value.
        HostWord index = r.chance(50) ? r.between(-3, static_cast<std::int32_t>(in.described().size()) + 3)
                                      : static_cast<std::int32_t>(r.bits32());
        step("op 6: pin " + std::to_string(index) + ", on a record full of 0xC3", [&] {
            PinProperties props;
            // The 0xC3 fill marks every byte, so comparison with `before` reveals exactly which
            // fields the module wrote.
            std::memset(&props, 0xC3, sizeof props);
            PinProperties before = props;
            HostWord answer = in.rawDsp(op, index, 0, &props, 0.0f);
            // Only indices 0 to size-1 exist. An existing pin must answer 1 and a missing one 0,
            // and a missing pin must leave the record byte for byte as filled.
            const bool exists = index >= 0 && index < static_cast<HostWord>(in.described().size());
            if (answer != (exists ? 1 : 0))
                in.fail(CheckId::PinDescriptions,
                        "DSP half: op 6 for pin " + std::to_string(index) + " answered " + std::to_string(answer));
            if (!exists && std::memcmp(&props, &before, sizeof props) != 0)
                in.fail(CheckId::PinDescriptions, "DSP half: op 6 for a pin it lacks wrote into the record");
            if (exists) {
                // Each field is what the first reading (on a zeroed record)
                // gave, or untouched where that reading gave 0: the module
                // writes only the fields it uses, never offset 28.
                const PinProperties& first = in.described()[static_cast<std::size_t>(index)].raw;
                // A field passes if it equals the first reading, or if it still holds the 0xC3
                // fill where the first reading gave a zero value. For example, flags first read as
                // 0 and now still 0xC3C3C3C3 pass, while flags first read as 0 and now 5 fail.
                auto field = [&](const auto& now, const auto& was, const auto& sentinel, const char* name) {
                    if (now == was) return;
                    if (now == sentinel && was == decltype(was){}) return;
                    in.fail(CheckId::PinDescriptions, "DSP half: op 6 for pin " + std::to_string(index) + " gave its " + name +
                                    " otherwise than before, or wrote it where it has none");
                };
                field(props.variable, first.variable, before.variable, "variable");
                field(props.direction, first.direction, before.direction, "direction");
                field(props.dataType, first.dataType, before.dataType, "data type");
                field(props.name, first.name, before.name, "name");
                field(props.defaultValue, first.defaultValue, before.defaultValue, "default");
                field(props.listChoices, first.listChoices, before.listChoices, "list choices");
                field(props.flags, first.flags, before.flags, "flags");
                // The reserved field must keep its fill whatever the first reading held.
                if (props.reserved != before.reserved) in.fail(CheckId::PinDescriptions, "DSP half: op 6 wrote offset 28");
            }
        });
        return;
    }
    if (op == kDspProcessInfo) {
        step("op 13: the processing function's record", [&] {
            // The index is random in -9 to 9. Whatever it is, the answer must be a non-null
            // address.
            HostWord answer = in.rawDsp(op, r.between(-9, 9), 0, nullptr, 0.0f);
            if (answer == 0) return in.fail(CheckId::ProcessInfo, "DSP half: op 13 answered null");
            ProcessFunctionInfo info;
            // The answer is taken as the address of a record and copied out before its fields are
            // checked.
            std::memcpy(&info, reinterpret_cast<const void*>(answer), sizeof info);
            if (info.one != 1 || info.size != 16 || info.zero != 0 || info.function == nullptr)
                in.fail(CheckId::ProcessInfo, "DSP half: op 13's record is not {1, 16, function, 0}");
        });
        return;
    }
    // For an op without meaning, index and value are arbitrary words. The pointer is null or
    // poisoned with even odds, and the float is hostile.
    HostWord index = static_cast<std::int32_t>(r.bits32()), value = static_cast<std::int32_t>(r.bits32());
    void* ptr = r.chance(50) ? nullptr : poison(r);
    float opt = hostileFloat(r);
    step("op " + std::to_string(op) + " (no meaning): index " + std::to_string(index) + ", value " +
             std::to_string(value) + ", ptr " + (ptr != nullptr ? "poisoned" : "null"),
         [&] {
             HostWord answer = in.rawDsp(op, index, value, ptr, opt);
             if (answer != 0)
                 in.fail(CheckId::OpsWithoutMeaning, "DSP half: op " + std::to_string(op) + " answered " + std::to_string(answer));
         });
}

namespace {

void panelStorm(CheckedInstance& in, Random& r, Steps& step) {
    std::int32_t op = r.between(3, 255);
    // The two panel ops with a meaning are redirected to 11, so every op this storm sends is one
    // the step text calls meaningless; 11 is drawn more often as a result.
    if (op == kPanelPinChanged || op == kPanelInputGone) op = 11;
    HostWord index = static_cast<std::int32_t>(r.bits32()), value = static_cast<std::int32_t>(r.bits32());
    void* ptr = r.chance(50) ? nullptr : poison(r);
    float opt = hostileFloat(r);
    step("panel op " + std::to_string(op) + " (no meaning to these panels): index " + std::to_string(index) +
             ", ptr " + (ptr != nullptr ? "poisoned" : "null"),
         [&] {
             HostWord answer = in.rawPanel(op, index, value, ptr, opt);
             if (answer != 0)
                 in.fail(CheckId::OpsWithoutMeaning, "panel half: op " + std::to_string(op) + " answered " + std::to_string(answer));
         });
}

} // namespace

void paintStep(CheckedInstance& in, Random& r, Steps& step) {
    // A negative background stands for none, which the step text prints as "none".
    std::int32_t w = width(r), bg = background(r);
    step("paint, width " + std::to_string(w) + ", background " + (bg < 0 ? std::string("none") : hex(bg)),
         [&] { in.paint(w, bg, r); });
}

// One step of the DSP side: a value, MIDI, audio, time, a storm.
void dspStep(CheckedInstance& in, Random& r, Steps& step) {
    const int input = inputPin(in);
    const int setting = settingPin(in);
    // Twelve equal outcomes: input data 3/12, the setting pin 1/12, time 3/12, a pin-state storm
    // 1/12, an unknown event 1/12, a dispatcher storm 2/12 and a processing switch 1/12 (the
    // default case, outcome 11).
    switch (r.below(12)) {
    case 0:
    case 1:
    case 2:
        // MIDI takes precedence whenever any pin carries it. Otherwise the input pin gets audio or
        // a typed value, and with neither the step does nothing.
        if (hasMidiInput(in)) {
            std::int32_t m = midiMessage(r);
            auto extra = static_cast<std::int16_t>(r.bits32());
            step("MIDI " + hex(m), [&] { in.sendMidi(m, extra); });
        } else if (input >= 0 && in.described()[static_cast<std::size_t>(input)].dataType == kAudio) {
            auto s = signal(r);
            // The audio arrives with the streaming state 60% of the time, otherwise with a random
            // pin state.
            std::int32_t state = r.chance(60) ? kStreaming : pinState(r);
            step("audio on pin " + std::to_string(input) + ", state " + std::to_string(state),
                 [&] { in.setAudio(input, s, state); });
        } else if (input >= 0) {
            const std::int32_t type = in.described()[static_cast<std::size_t>(input)].dataType;
            std::int32_t state = pinState(r);
            if (type == kText) {
                std::string t = hostileText(r);
                step("text of " + std::to_string(t.size()) + " bytes, state " + std::to_string(state),
                     [&] { in.setDspValue(input, 0, &t, state); });
            } else {
                std::int32_t bits = valueBits(r, type);
                step("value " + hex(bits) + " on pin " + std::to_string(input) + ", state " + std::to_string(state),
                     [&] { in.setDspValue(input, bits, nullptr, state); });
            }
        }
        return;
    case 3:
        if (setting >= 0) {
            std::int32_t mode = runningMode(r);
            step("setting pin " + std::to_string(setting) + " to " + std::to_string(mode),
                 [&] { in.setDspValue(setting, mode, nullptr, kChanged); });
        }
        return;
    case 4:
    case 5:
    case 6: {
        // 30% of advances are 1 to 3 samples, to test the smallest steps; the rest are up to
        // 20000.
        std::int64_t n = r.chance(30) ? r.between(1, 3) : r.between(1, 20000);
        step("advance " + std::to_string(n) + " samples", [&] { in.advance(n); });
        return;
    }
    case 7: {
        // A storm of pin states on the pins the host holds (blanks beyond the
        // described ones included).
        const int bound = in.reportedPins();
        // The bound is the count the host reports, which can exceed the described pins, so indices
        // of blank pins are drawn too. A bound of zero or less skips the step without recording
        // it.
        if (bound <= 0) return;
        int n = r.between(2, 40);
        step("a storm of " + std::to_string(n) + " pin states", [&] {
            for (int i = 0; i < n; ++i) {
                int pin = r.between(0, bound - 1);
                // A drawn pin equal to the DSP index of described pin 0 is skipped when more than
                // one pin is described, so `n` is an upper bound on the states actually sent.
                if (in.described().size() > 1 && pin >= 0 && in.described()[0].dsp == pin) continue; // an output
                in.sendPinState(pin, pinState(r));
            }
        });
        return;
    }
    case 8: {
        std::int32_t type = r.between(3, 400);
        // Types are drawn from 3 to 400. The two known event types are remapped to 99, so every
        // event sent is of an unknown type.
        if (type == kCallEvent || type == kMidiEvent) type = 99;
        step("an event of the unknown type " + std::to_string(type),
             [&] { in.sendUnknownEvent(type, static_cast<std::int32_t>(r.bits32()), static_cast<std::int32_t>(r.bits32())); });
        return;
    }
    case 9:
    case 10: dspStorm(in, r, step); return;
    default: {
        // Processing is switched on 70% of the time.
        bool on = r.chance(70);
        step(std::string("processing ") + (on ? "on" : "off"), [&] { in.setProcessing(on); });
        return;
    }
    }
}

// One step of the panel side.
void panelStep(CheckedInstance& in, Random& r, Steps& step) {
    const Facts* f = in.facts();
    // Without facts the module is treated as not panel-only.
    const bool panelOnly = f != nullptr && f->panelOnly;
    // Ten outcomes: paint 2/10, change notice, input gone, panel pin 0 value 2/10, list choices,
    // reopen, and a panel storm 2/10 (outcomes 8 and 9).
    switch (r.below(10)) {
    case 0:
    case 1: paintStep(in, r, step); return;
    case 2: {
        // A change notice: the panel's own pins, or any index.
        HostWord index = r.chance(70) ? r.between(0, 3) : static_cast<std::int32_t>(r.bits32());
        // The index the facts mark as never notified is replaced by 0, so that notice is never
        // sent.
        if (f != nullptr && f->unsentNotice >= 0 && index == f->unsentNotice) index = 0;
        step("change notice for panel pin " + std::to_string(index), [&] { in.notifyPanel(index); });
        return;
    }
    case 3: {
        HostWord index = r.chance(50) ? 0 : static_cast<std::int32_t>(r.bits32());
        step("input gone (index " + std::to_string(index) + ")", [&] { in.inputGone(index); });
        return;
    }
    case 4:
    case 5:
        // Only panel-only modules with at least one panel pin get this step, and it always writes
        // panel pin 0.
        if (panelOnly && in.panelPinCount() > 0) {
            const host::Pin& pin = *in.panelPin(0);
            if (pin.dataType == kText) {
                std::string t = hostileText(r);
                step("panel pin 0 set to a text of " + std::to_string(t.size()) + " bytes",
                     [&] { in.setPanelValue(0, 0, &t); });
            } else {
                std::int32_t bits = valueBits(r, pin.dataType);
                step("panel pin 0 set to " + hex(bits), [&] { in.setPanelValue(0, bits, nullptr); });
            }
        }
        return;
    case 6:
        // The first branch needs the facts' choices pin to be within the panel pins. The second
        // reads `f->listPin` safely because `panelOnly` is true only when `f` is non-null.
        if (f != nullptr && f->choicesPin >= 0 && in.panelPinCount() > f->choicesPin) {
            std::string choices = hostileChoices(r);
            step("\"List Choices\" edited to " + std::to_string(choices.size()) + " bytes",
                 [&] { in.setPanelValue(f->choicesPin, 0, &choices); });
        } else if (panelOnly && f->listPin >= 0 && in.panelPinCount() > 0) {
            std::string choices = hostileChoices(r);
            step("the host's list choices for pin " + std::to_string(f->listPin) + " become " +
                     std::to_string(choices.size()) + " bytes, then a notice",
                 [&] {
                     // The host's choices change first and the notice follows, so the panel reads
                     // the new list when it is notified.
                     in.setPanelChoices(f->listPin, choices);
                     in.notifyPanel(f->listPin);
                 });
        }
        return;
    case 7:
        // Only 30% of this outcome reopens, making reopening rarer than the other panel steps.
        if (r.chance(30)) step("panel reopened, the pins existing", [&] { in.reopenPanel(); });
        return;
    default: panelStorm(in, r, step); return;
    }
}

namespace {

// An export's call as the caller makes it; a broken promise about its
// words is a violation.
std::int32_t properties(const Rig& rig, std::int32_t index, ModuleProperties* props) {
    std::string problem;
    // `problem` is filled when the call broke a promise about the caller's floating-point words.
    // The answer is still returned, so the contract checks continue after a caller violation.
    const std::int32_t answer = rig.caller().getModuleProperties(rig.library().getModuleProperties(), index, props, problem);
    if (!problem.empty())
        rig.fail(CheckId::CallerWords, "getModuleProperties(" + std::to_string(index) + ") " + problem + ", called with " +
                        rig.caller().describe());
    return answer;
}

void* makeModuleRaw(const Rig& rig, std::int32_t index, std::int32_t type) {
    std::string problem;
    // The last two arguments are always null and 0 here, since these calls only test which index
    // and type pairs make a half.
    void* record = rig.caller().makeModule(rig.library().makeModule(), index, type, nullptr, 0, problem);
    if (!problem.empty())
        rig.fail(CheckId::CallerWords, "makeModule(" + std::to_string(index) + ", " + std::to_string(type) + ") " + problem +
                        ", called with " + rig.caller().describe());
    return record;
}

} // namespace

// The exports: every index and type a host may try.
void contractSteps(const Rig& rig, Random& r, Steps& step) {
    const Facts* facts = rig.facts();
    // Index 0 must answer 1 and fill in name, about text and version, leaving the host's reserved
    // field as filled.
    step("getModuleProperties(0) on a record full of 0xC3", [&] {
        ModuleProperties props;
        std::memset(&props, 0xC3, sizeof props);
        const ModuleProperties before = props;
        std::int32_t answer = properties(rig, 0, &props);
        if (answer != 1) rig.fail(CheckId::Properties, "getModuleProperties(0) answered " + std::to_string(answer));
        if (props.name == nullptr || props.about == nullptr) {
            rig.fail(CheckId::Properties, "getModuleProperties(0): no name or about text");
            // Both texts are read below, so a null one ends this step before they are
            // dereferenced.
            return; // nothing more to read
        }
        if (props.interfaceVersion != kInterfaceVersion)
            rig.fail(CheckId::Properties, "getModuleProperties(0): interface version " + std::to_string(props.interfaceVersion));
        if (props.hostReserved != before.hostReserved) rig.fail(CheckId::Properties, "getModuleProperties(0) wrote offset 16");
        // Without facts the module has no profile row, and only the generic checks above run.
        if (facts == nullptr) return;
        if (props.identifier != props.name) rig.fail(CheckId::Description, "getModuleProperties(0): the identifier is not the name");
        // `kFlagsUntouched` means the module must leave flags as the fill wrote them.
        const std::int32_t flags = facts->flags == kFlagsUntouched ? before.flags : facts->flags;
        if (props.flags != flags) rig.fail(CheckId::Description, "getModuleProperties(0): flags " + hex(props.flags));
        // The about text is read up to 65536 bytes.
        const std::string about = host::boundedText(props.about, 65536);
        // With name "Gain" and version "1.0", the about text must begin with "Gain - v1.0\n" and
        // end with two newlines followed by the description.
        const std::string title = std::string(facts->name) + " - v" + facts->version + "\n";
        if (about.compare(0, title.size(), title) != 0)
            rig.fail(CheckId::Description, "the about text does not begin with " + host::quoteText(title));
        const std::string tail = std::string("\n\n") + facts->description;
        if (about.size() < tail.size() || about.compare(about.size() - tail.size(), tail.size(), tail) != 0)
            rig.fail(CheckId::Description, "the about text does not end with its description");
    });
    // Every index other than 0 must answer 0. Here that is 1, -1, 2 and one random word (which can
    // also come out as 0, in which case the step expects 0 and fails).
    std::vector<std::int32_t> indices = {1, -1, 2, static_cast<std::int32_t>(r.bits32())};
    for (std::int32_t index : indices)
        step("getModuleProperties(" + std::to_string(index) + ")", [&] {
            ModuleProperties props;
            std::memset(&props, 0xC3, sizeof props);
            ModuleProperties before = props;
            std::int32_t answer = properties(rig, index, &props);
            if (answer != 0)
                rig.fail(CheckId::Properties, "getModuleProperties(" + std::to_string(index) + ") answered " + std::to_string(answer));
            // Modules whose facts say they write the version for any index are allowed that one
            // write. Every other byte must keep its fill.
            if (facts != nullptr && facts->versionForAnyIndex) before.interfaceVersion = kInterfaceVersion;
            if (facts != nullptr && std::memcmp(&props, &before, sizeof props) != 0)
                rig.fail(CheckId::Description, "getModuleProperties(" + std::to_string(index) + ") wrote into the record");
        });
    std::vector<std::pair<std::int32_t, std::int32_t>> nulls = {
        {1, kTypeDsp}, {1, kTypePanel}, {0, 0}, {0, 3}, {-1, kTypeDsp}, {0, static_cast<std::int32_t>(r.bits32() | 4)}};
    for (auto [index, type] : nulls)
        step("makeModule(" + std::to_string(index) + ", " + std::to_string(type) + ")", [&] {
            void* record = makeModuleRaw(rig, index, type);
            if (record != nullptr)
                rig.fail(CheckId::MakeModule, "makeModule(" + std::to_string(index) + ", " + std::to_string(type) + ") made a half");
        });
}

} // namespace qem::validate
