#include "host/validate/sessions.h"

#include "host/process/crash.h"
#include "host/core/text.h"
#include "host/validate/caller.h"
#include "host/validate/rig.h"
#include "host/validate/watch.h"
#include "host/validate/wire.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

namespace qem::validate {

using namespace wire;

namespace {

// A step failed: which, and why.
struct StepFailure {
    int step;
    std::string text;
    std::string what;
};

// Numbers each step and names it before it runs, so a failure says where.
class Steps {
public:
    // `where`: the kind of session and how the host calls, for a crash to
    // tell with the step it happened in.
    Steps(const SessionOptions& options, std::string where) : options_(options), where_(std::move(where)) {}
    template <class F> void operator()(const std::string& text, F&& action) {
        ++count_;
        if (options_.log) options_.log("step " + std::to_string(count_) + ": " + text);
        if (!where_.empty()) host::setCrashContext(where_ + ", step " + std::to_string(count_) + " (" + text + ")");
        try {
            action();
        } catch (const Violation& v) {
            throw StepFailure{count_, text, v.what()};
        } catch (const std::exception& e) {
            throw StepFailure{count_, text, std::string("the host could not go on: ") + e.what()};
        }
    }
    int count() const { return count_; }
    bool logging() const { return static_cast<bool>(options_.log); }
    void log(const std::string& line) const {
        if (options_.log) options_.log(line);
    }

private:
    const SessionOptions& options_;
    const std::string where_;
    int count_ = 0;
};

// --- hostile but possible values -------------------------------------------

std::int32_t floatBits(Random& r) {
    static const std::vector<std::uint32_t> special = {
        0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0x3DCCCCCD, 0x40200000, 0x42C80000, 0x4E6E6B28,
        0x501502F9, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00000, 0x7F800001, 0xFF800001, 0x7FFFFFFF,
        0xFFFFFFFF, 0x7FC00001, 0x00000001, 0x807FFFFF, 0x007FFFFF, 0x00800000, 0x7F7FFFFF, 0xFF7FFFFF,
        0x3D4CCCCD, 0x3C23D70A, 0x4B800001, 0x3EAAAAAB};
    switch (r.below(4)) {
    case 0: return static_cast<std::int32_t>(r.pick(special));
    case 1: return static_cast<std::int32_t>(r.bits32());
    default: return std::bit_cast<std::int32_t>(static_cast<float>(r.between(-1000000, 1000000)) / 100.0f);
    }
}

std::int32_t intBits(Random& r) {
    static const std::vector<std::int32_t> special = {0, 1, -1, 3, 20, 100, 11, INT32_MIN, INT32_MAX, 16777216,
                                                      16777217, -16777217, 32767, -32768, 2147483520, 1000};
    switch (r.below(3)) {
    case 0: return r.pick(special);
    case 1: return static_cast<std::int32_t>(r.bits32());
    default: return r.between(-120, 120);
    }
}

std::int32_t valueBits(Random& r, std::int32_t type) {
    switch (type) {
    case kFloat: return floatBits(r);
    case kBool: return r.chance(50) ? static_cast<std::int32_t>(r.below(2)) : intBits(r);
    default: return intBits(r);
    }
}

std::string hostileText(Random& r) {
    switch (r.below(9)) {
    case 0: return {};
    case 1: return "Hello, patch";
    case 2: return std::string(std::size_t(1) << 20, 'x'); // a megabyte
    case 3: return "\x01\x02\t\n\r\x1b\x7f control";
    case 4: return "\xe9t\xe9 \xa0\xff\x80\x9f high bytes";
    case 5: return std::string(r.between(1, 5000), 'w');
    case 6: return "%s%n%x{}\\\"";
    default: {
        std::string s;
        for (int i = r.between(1, 64); i > 0; --i) s += static_cast<char>(r.between(1, 255));
        return s;
    }
    }
}

// A list text of about `size` bytes: numbered names, some with values.
std::string listOfSize(Random& r, std::size_t size) {
    std::string s;
    for (int i = 0; s.size() < size; ++i) {
        s += 'N';
        s += std::to_string(i);
        if (r.chance(20)) {
            s += '=';
            s += std::to_string(r.between(-50, 5000));
        }
        s += ',';
    }
    s.resize(size);
    return s;
}

std::string hostileChoices(Random& r) {
    // Bytes the system code page maps both ways (Windows-1252 has no 0x81,
    // 0x8D, 0x8F, 0x90 or 0x9D), so a name reads back as it was written.
    switch (r.below(12)) {
    case 0: return "Zero=0,One,Two,Three,Four,Five,Six,Seven,Eight,Nine,Ten,Twenty=20,Fifty=50,One Hundred=100";
    case 1: return "Ichi=1,Ni,San,Shi,Go,Ju=10";
    case 2: return {};
    case 3: return listOfSize(r, 998);
    case 4: return listOfSize(r, 999);
    case 5: return listOfSize(r, 1000);
    case 6: return listOfSize(r, 5000);
    case 7: return "A=0x,B=08,C=+-3,D= 12,E=99999999999,F=-99999999999,G=0x7fffffff,H=-0x80000000,I=077";
    case 8: return "A=3,B=3,A=3,,,=5,C=,D=x";
    case 9: return "\xe9t\xe9=1,caf\xe9,\xa0\xff=-2,\x80uro";
    case 10: return ",,,";
    default: {
        std::string s;
        for (int i = r.between(1, 40); i > 0; --i) {
            const char* pieces[] = {"A", "=", ",", "0x1F", "-", "7", " ", "\t", "+", "z", "08", "0"};
            s += pieces[r.below(12)];
        }
        return s;
    }
    }
}

std::int32_t midiMessage(Random& r) {
    static const std::vector<std::int32_t> common = {0x643C90, 0x003C90, 0x403C80, 0x7F40B0, 0x0040B0, 0x0005C0,
                                                     0x0040D0, 0x4000E0, 0xF8, 0xFE, 0xFF, 0x1043F0, 0x0032F1,
                                                     0x0302F2, 0x05F3, 0xF4, 0x02F5, 0xF6, 0xF7, 0xFA, 0xFB,
                                                     0xFC, 0xFD, 0x0100F8, 0x7F7F00, 0x112233, 0xF9};
    if (r.chance(40)) return r.pick(common);
    return static_cast<std::int32_t>(r.bits32() & 0xFFFFFF);
}

std::int32_t runningMode(Random& r) {
    static const std::vector<std::int32_t> modes = {0, 1, 2, 1, 0, 2, 3, 5, -1, 32767, -32768};
    return r.pick(modes);
}

std::int32_t pinState(Random& r) {
    static const std::vector<std::int32_t> states = {kChanged, kChanged, kStreaming, kStatic, kChanged, 3, -1, 7};
    return r.pick(states);
}

std::function<float(std::int64_t)> signal(Random& r) {
    const float level = std::bit_cast<float>(floatBits(r));
    const float a = static_cast<float>(r.between(-1000, 1000)) / 1000.0f;
    const float f = static_cast<float>(r.between(1, 2000));
    const std::uint64_t seed = r.next();
    switch (r.below(6)) {
    case 0: return [level](std::int64_t) { return level; };
    case 1:
        return [a, f](std::int64_t n) { return a * std::sin(6.2831853f * f * static_cast<float>(n % 44100) / 44100.0f); };
    case 2:
        return [seed](std::int64_t n) {
            std::uint64_t z = seed + static_cast<std::uint64_t>(n) * 0x9E3779B97F4A7C15ull;
            z = (z ^ (z >> 31)) * 0xBF58476D1CE4E5B9ull;
            return static_cast<float>(static_cast<std::int32_t>(z >> 40) - (1 << 23)) / static_cast<float>(1 << 23);
        };
    case 3: return [](std::int64_t n) { return n % 2 == 0 ? 1.0e30f : -1.0e30f; };
    case 4: return [a](std::int64_t) { return a; };
    default: return [](std::int64_t n) { return n == 0 ? 1.0e8f : 1.0e-3f; }; // a large sum, small samples
    }
}

float sampleRate(Random& r) {
    static const std::vector<float> rates = {44100.0f, 48000.0f, 22050.0f, 96000.0f, 8000.0f, 192000.0f,
                                             11025.0f, 44100.0f, 48000.0f, 1.0f, 19.9f, 20.0f, 768000.0f};
    return r.pick(rates);
}

std::int32_t blockSize(Random& r) {
    static const std::vector<std::int32_t> sizes = {1, 2, 3, 16, 64, 100, 128, 441, 512, 1024, 4096};
    return r.chance(70) ? r.pick(sizes) : r.between(1, 4096);
}

std::int32_t background(Random& r) {
    if (r.chance(40)) return -1 - static_cast<std::int32_t>(r.below(1000));
    return static_cast<std::int32_t>(r.bits32() & 0xFFFFFF);
}

std::int32_t width(Random& r) {
    static const std::vector<std::int32_t> widths = {0, 1, 2, 3, 7, 100, 120, 260, 400};
    return r.chance(80) ? r.pick(widths) : r.between(-5, 2048);
}

// An address no module may touch: inside the first page, which no process
// maps, so a module that does crashes at once.
void* poison(Random& r) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(16 + r.below(4000))); }

float hostileFloat(Random& r) { return std::bit_cast<float>(floatBits(r)); }

std::string hex(std::int32_t v) { return host::hexString(static_cast<std::uint32_t>(v)); }

// --- what a step may do ------------------------------------------------------

int inputPin(const Instance& in) {
    // The module's own input: the first described input that is not the
    // panel's "DSP 2 GUI - In".
    const auto& pins = in.described();
    for (std::size_t i = 0; i < pins.size(); ++i)
        if (i != 1 && pins[i].direction == kIn && !pins[i].panelOnly() && pins[i].dataType != kMidi) return static_cast<int>(i);
    return -1;
}

int settingPin(const Instance& in) {
    const auto& pins = in.described();
    for (std::size_t i = 0; i < pins.size(); ++i)
        if (pins[i].direction == kSetting) return static_cast<int>(i);
    return -1;
}

bool hasMidiInput(const Instance& in) {
    for (const host::Pin& p : in.described())
        if (p.dataType == kMidi) return true;
    return false;
}

// Storms: every dispatcher op with arguments a host may pass; where the op
// has no meaning the arguments are anything, and the module must answer 0,
// make no request and touch nothing.
void dspStorm(Instance& in, Random& r, Steps& step) {
    const std::int32_t op = r.between(2, 255);
    if (op == kDspSampleRate) {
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
        HostWord index = r.chance(50) ? r.between(-3, static_cast<std::int32_t>(in.described().size()) + 3)
                                      : static_cast<std::int32_t>(r.bits32());
        step("op 6: pin " + std::to_string(index) + ", on a record full of 0xC3", [&] {
            PinProperties props;
            std::memset(&props, 0xC3, sizeof props);
            PinProperties before = props;
            HostWord answer = in.rawDsp(op, index, 0, &props, 0.0f);
            const bool exists = index >= 0 && index < static_cast<HostWord>(in.described().size());
            if (answer != (exists ? 1 : 0))
                throw Violation("DSP half: op 6 for pin " + std::to_string(index) + " answered " + std::to_string(answer));
            if (!exists && std::memcmp(&props, &before, sizeof props) != 0)
                throw Violation("DSP half: op 6 for a pin it lacks wrote into the record");
            if (exists) {
                // Each field is what the first reading (on a zeroed record)
                // gave, or untouched where that reading gave 0: the module
                // writes only the fields it uses, never offset 28.
                const PinProperties& first = in.described()[static_cast<std::size_t>(index)].raw;
                auto field = [&](const auto& now, const auto& was, const auto& sentinel, const char* name) {
                    if (now == was) return;
                    if (now == sentinel && was == decltype(was){}) return;
                    throw Violation("DSP half: op 6 for pin " + std::to_string(index) + " gave its " + name +
                                    " otherwise than before, or wrote it where it has none");
                };
                field(props.variable, first.variable, before.variable, "variable");
                field(props.direction, first.direction, before.direction, "direction");
                field(props.dataType, first.dataType, before.dataType, "data type");
                field(props.name, first.name, before.name, "name");
                field(props.defaultValue, first.defaultValue, before.defaultValue, "default");
                field(props.listChoices, first.listChoices, before.listChoices, "list choices");
                field(props.flags, first.flags, before.flags, "flags");
                if (props.reserved != before.reserved) throw Violation("DSP half: op 6 wrote offset 28");
            }
        });
        return;
    }
    if (op == kDspProcessInfo) {
        step("op 13: the processing function's record", [&] {
            HostWord answer = in.rawDsp(op, r.between(-9, 9), 0, nullptr, 0.0f);
            if (answer == 0) throw Violation("DSP half: op 13 answered null");
            ProcessFunctionInfo info;
            std::memcpy(&info, reinterpret_cast<const void*>(answer), sizeof info);
            if (info.one != 1 || info.size != 16 || info.zero != 0 || info.function == nullptr)
                throw Violation("DSP half: op 13's record is not {1, 16, function, 0}");
        });
        return;
    }
    HostWord index = static_cast<std::int32_t>(r.bits32()), value = static_cast<std::int32_t>(r.bits32());
    void* ptr = r.chance(50) ? nullptr : poison(r);
    float opt = hostileFloat(r);
    step("op " + std::to_string(op) + " (no meaning): index " + std::to_string(index) + ", value " +
             std::to_string(value) + ", ptr " + (ptr != nullptr ? "poisoned" : "null"),
         [&] {
             HostWord answer = in.rawDsp(op, index, value, ptr, opt);
             if (answer != 0) throw Violation("DSP half: op " + std::to_string(op) + " answered " + std::to_string(answer));
         });
}

void panelStorm(Instance& in, Random& r, Steps& step) {
    std::int32_t op = r.between(3, 255);
    if (op == kPanelPinChanged || op == kPanelInputGone) op = 11;
    HostWord index = static_cast<std::int32_t>(r.bits32()), value = static_cast<std::int32_t>(r.bits32());
    void* ptr = r.chance(50) ? nullptr : poison(r);
    float opt = hostileFloat(r);
    step("panel op " + std::to_string(op) + " (no meaning to these panels): index " + std::to_string(index) +
             ", ptr " + (ptr != nullptr ? "poisoned" : "null"),
         [&] {
             HostWord answer = in.rawPanel(op, index, value, ptr, opt);
             if (answer != 0)
                 throw Violation("panel half: op " + std::to_string(op) + " answered " + std::to_string(answer));
         });
}

void paintStep(Instance& in, Random& r, Steps& step) {
    std::int32_t w = width(r), bg = background(r);
    step("paint, width " + std::to_string(w) + ", background " + (bg < 0 ? std::string("none") : hex(bg)),
         [&] { in.paint(w, bg, r); });
}

// One step of the DSP side: a value, MIDI, audio, time, a storm.
void dspStep(Instance& in, Random& r, Steps& step) {
    const int input = inputPin(in);
    const int setting = settingPin(in);
    switch (r.below(12)) {
    case 0:
    case 1:
    case 2:
        if (hasMidiInput(in)) {
            std::int32_t m = midiMessage(r);
            auto extra = static_cast<std::int16_t>(r.bits32());
            step("MIDI " + hex(m), [&] { in.sendMidi(m, extra); });
        } else if (input >= 0 && in.described()[static_cast<std::size_t>(input)].dataType == kAudio) {
            auto s = signal(r);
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
        std::int64_t n = r.chance(30) ? r.between(1, 3) : r.between(1, 20000);
        step("advance " + std::to_string(n) + " samples", [&] { in.advance(n); });
        return;
    }
    case 7: {
        // A storm of pin states on the pins the host holds (blanks beyond the
        // described ones included).
        const int bound = in.reportedPins();
        if (bound <= 0) return;
        int n = r.between(2, 40);
        step("a storm of " + std::to_string(n) + " pin states", [&] {
            for (int i = 0; i < n; ++i) {
                int pin = r.between(0, bound - 1);
                if (in.described().size() > 1 && pin >= 0 && in.described()[0].dsp == pin) continue; // an output
                in.sendPinState(pin, pinState(r));
            }
        });
        return;
    }
    case 8: {
        std::int32_t type = r.between(3, 400);
        if (type == kCallEvent || type == kMidiEvent) type = 99;
        step("an event of the unknown type " + std::to_string(type),
             [&] { in.sendUnknownEvent(type, static_cast<std::int32_t>(r.bits32()), static_cast<std::int32_t>(r.bits32())); });
        return;
    }
    case 9:
    case 10: dspStorm(in, r, step); return;
    default: {
        bool on = r.chance(70);
        step(std::string("processing ") + (on ? "on" : "off"), [&] { in.setProcessing(on); });
        return;
    }
    }
}

// One step of the panel side.
void panelStep(Instance& in, Random& r, Steps& step) {
    const Facts* f = in.facts();
    const bool panelOnly = f != nullptr && f->panelOnly;
    switch (r.below(10)) {
    case 0:
    case 1: paintStep(in, r, step); return;
    case 2: {
        // A change notice: the panel's own pins, or any index.
        HostWord index = r.chance(70) ? r.between(0, 3) : static_cast<std::int32_t>(r.bits32());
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
        if (f != nullptr && f->choicesPin >= 0 && in.panelPinCount() > f->choicesPin) {
            std::string choices = hostileChoices(r);
            step("\"List Choices\" edited to " + std::to_string(choices.size()) + " bytes",
                 [&] { in.setPanelValue(f->choicesPin, 0, &choices); });
        } else if (panelOnly && f->listPin >= 0 && in.panelPinCount() > 0) {
            std::string choices = hostileChoices(r);
            step("the host's list choices for pin " + std::to_string(f->listPin) + " become " +
                     std::to_string(choices.size()) + " bytes, then a notice",
                 [&] {
                     in.setPanelChoices(f->listPin, choices);
                     in.notifyPanel(f->listPin);
                 });
        }
        return;
    case 7:
        if (r.chance(30)) step("panel reopened, the pins existing", [&] { in.reopenPanel(); });
        return;
    default: panelStorm(in, r, step); return;
    }
}

// An export's call as the caller makes it; a broken promise about its
// words is a violation.
std::int32_t properties(const Rig& rig, std::int32_t index, ModuleProperties* props) {
    std::string problem;
    const std::int32_t answer = rig.caller().getModuleProperties(rig.library().getModuleProperties(), index, props, problem);
    if (!problem.empty())
        throw Violation("getModuleProperties(" + std::to_string(index) + ") " + problem + ", called with " +
                        rig.caller().describe());
    return answer;
}

void* makeModuleRaw(const Rig& rig, std::int32_t index, std::int32_t type) {
    std::string problem;
    void* record = rig.caller().makeModule(rig.library().makeModule(), index, type, nullptr, 0, problem);
    if (!problem.empty())
        throw Violation("makeModule(" + std::to_string(index) + ", " + std::to_string(type) + ") " + problem +
                        ", called with " + rig.caller().describe());
    return record;
}

// The exports: every index and type a host may try.
void contractSteps(const Rig& rig, Random& r, Steps& step) {
    const Facts* facts = rig.facts();
    step("getModuleProperties(0) on a record full of 0xC3", [&] {
        ModuleProperties props;
        std::memset(&props, 0xC3, sizeof props);
        const ModuleProperties before = props;
        std::int32_t answer = properties(rig, 0, &props);
        if (answer != 1) throw Violation("getModuleProperties(0) answered " + std::to_string(answer));
        if (props.name == nullptr || props.about == nullptr) throw Violation("getModuleProperties(0): no name or about text");
        if (props.interfaceVersion != kInterfaceVersion)
            throw Violation("getModuleProperties(0): interface version " + std::to_string(props.interfaceVersion));
        if (props.hostReserved != before.hostReserved) throw Violation("getModuleProperties(0) wrote offset 16");
        if (facts == nullptr) return;
        if (props.identifier != props.name) throw Violation("getModuleProperties(0): the identifier is not the name");
        const std::int32_t flags = facts->flags == kFlagsUntouched ? before.flags : facts->flags;
        if (props.flags != flags) throw Violation("getModuleProperties(0): flags " + hex(props.flags));
        const std::string about = host::boundedText(props.about, 65536);
        const std::string title = std::string(facts->name) + " - v" + facts->version + "\n";
        if (about.compare(0, title.size(), title) != 0) throw Violation("the about text does not begin with " + host::quoteText(title));
        const std::string tail = std::string("\n\n") + facts->description;
        if (about.size() < tail.size() || about.compare(about.size() - tail.size(), tail.size(), tail) != 0)
            throw Violation("the about text does not end with its description");
    });
    std::vector<std::int32_t> indices = {1, -1, 2, static_cast<std::int32_t>(r.bits32())};
    for (std::int32_t index : indices)
        step("getModuleProperties(" + std::to_string(index) + ")", [&] {
            ModuleProperties props;
            std::memset(&props, 0xC3, sizeof props);
            ModuleProperties before = props;
            std::int32_t answer = properties(rig, index, &props);
            if (answer != 0) throw Violation("getModuleProperties(" + std::to_string(index) + ") answered " + std::to_string(answer));
            if (facts != nullptr && facts->versionForAnyIndex) before.interfaceVersion = kInterfaceVersion;
            if (facts != nullptr && std::memcmp(&props, &before, sizeof props) != 0)
                throw Violation("getModuleProperties(" + std::to_string(index) + ") wrote into the record");
        });
    std::vector<std::pair<std::int32_t, std::int32_t>> nulls = {
        {1, kTypeDsp}, {1, kTypePanel}, {0, 0}, {0, 3}, {-1, kTypeDsp}, {0, static_cast<std::int32_t>(r.bits32() | 4)}};
    for (auto [index, type] : nulls)
        step("makeModule(" + std::to_string(index) + ", " + std::to_string(type) + ")", [&] {
            void* record = makeModuleRaw(rig, index, type);
            if (record != nullptr)
                throw Violation("makeModule(" + std::to_string(index) + ", " + std::to_string(type) + ") made a half");
        });
}

// --- kinds of session -----------------------------------------------------------

void lifeSession(Rig& rig, Random& r, Steps& step) {
    Instance& in = rig.make();
    const int order = static_cast<int>(r.below(4)); // DSP first, panel first, DSP alone, panel alone
    const bool dsp = order != 3, panel = order != 2;
    if (order == 1) step("make the panel half", [&] { in.makePanel(); });
    if (dsp) step("make the DSP half", [&] { in.makeDsp(); });
    if (panel && order != 1) step("make the panel half", [&] { in.makePanel(); });
    if (panel && r.chance(30)) paintStep(in, r, step); // the construction text

    if (dsp) {
        // Ops before open, in an order of the host's choosing.
        for (int i = r.between(0, 4); i > 0; --i) dspStorm(in, r, step);
        float rate = sampleRate(r);
        std::int32_t block = blockSize(r);
        if (r.chance(50)) {
            step("op 2: sample rate " + host::floatString(rate), [&] { in.setSampleRate(rate); });
            step("op 3: block size " + std::to_string(block), [&] { in.setBlockSize(block); });
        } else {
            step("op 3: block size " + std::to_string(block), [&] { in.setBlockSize(block); });
            step("op 2: sample rate " + host::floatString(rate), [&] { in.setSampleRate(rate); });
        }
        if (r.chance(25)) {
            int pins = r.between(0, static_cast<std::int32_t>(in.described().size()) + 3);
            step("the host will hold " + std::to_string(pins) + " pins for the DSP half", [&] { in.setReportedPins(pins); });
        }
        in.setHonourIdle(r.chance(50));
        step("op 0: open", [&] { in.openDsp(); });
        if (r.chance(15)) step("from now on the host is stingy", [&] { in.setStingyHost(true); });
    }
    if (panel) {
        const bool pinsExist = r.chance(15) && !(rig.facts() != nullptr && rig.facts()->panelOnly);
        step(pinsExist ? "start the panel, the pins existing" : "start the panel", [&] { in.startPanel(pinsExist); });
    }

    const int steps = r.between(20, 160);
    for (int i = 0; i < steps; ++i) {
        bool dspTurn = dsp && in.hasDsp() && (!panel || !in.hasPanel() || r.chance(55));
        if (dspTurn) dspStep(in, r, step);
        else if (in.hasPanel()) panelStep(in, r, step);
        if (dsp && panel && in.hasDsp() && r.chance(1)) step("close the DSP half while the panel lives", [&] { in.closeDsp(); });
    }
    if (in.hasPanel()) paintStep(in, r, step);
    if (r.chance(50)) {
        step("close the panel half", [&] { in.closePanel(); });
        step("close the DSP half", [&] { in.closeDsp(); });
    } else {
        step("close the DSP half", [&] { in.closeDsp(); });
        if (in.hasPanel()) paintStep(in, r, step);
        step("close the panel half", [&] { in.closePanel(); });
    }
}

void threadsSession(Rig& rig, Random& r, Steps& step) {
    Instance& in = rig.make();
    step("make both halves", [&] {
        in.makeDsp();
        in.makePanel();
    });
    float rate = sampleRate(r);
    std::int32_t block = blockSize(r);
    step("sample rate " + host::floatString(rate) + ", block size " + std::to_string(block) + ", open, start", [&] {
        in.setSampleRate(rate);
        in.setBlockSize(block);
        in.openDsp();
        in.startPanel(false);
        in.setCrossThread(true);
    });
    // The DSP half on a thread of its own, the panel on this one; the
    // failure of either stops both.
    std::atomic<bool> stop{false}, dspDone{false};
    std::exception_ptr dspFailure;
    const std::uint64_t dspSeed = r.next();
    const int dspSteps = r.between(50, 300);
    std::mutex logMutex;
    SessionOptions dspOptions;
    if (step.logging())
        dspOptions.log = [&](const std::string& line) {
            std::lock_guard lock(logMutex);
            step.log("  (DSP thread) " + line);
        };
    std::thread audio([&] {
        Random rd(dspSeed);
        Steps dspStepOf(dspOptions, {}); // its steps tell a crash nothing: the panel's thread does
        try {
            for (int i = 0; i < dspSteps && !stop.load(); ++i) dspStep(in, rd, dspStepOf);
        } catch (...) {
            dspFailure = std::current_exception();
        }
        dspDone = true;
        in.endDspSide();
    });
    try {
        Random rp(r.next());
        step("the panel on this thread while the DSP half runs on another", [&] {
            while (true) {
                const bool finished = dspDone.load();
                in.deliverNotices(!finished);
                if (rp.chance(3)) paintStep(in, rp, step);
                if (rp.chance(1)) panelStep(in, rp, step);
                if (finished) break;
            }
        });
    } catch (...) {
        stop = true;
        audio.join();
        throw;
    }
    audio.join();
    if (dspFailure) {
        try {
            std::rethrow_exception(dspFailure);
        } catch (const StepFailure& f) {
            throw StepFailure{step.count(), "on the DSP thread, its step " + std::to_string(f.step) + ": " + f.text, f.what};
        }
    }
    step("what the DSP half handed over last, shown", [&] {
        in.deliverNotices(false);
        in.paint(200, -1, r);
        in.setCrossThread(false);
    });
    step("close both halves", [&] {
        in.closeDsp();
        in.paint(200, -1, r);
        in.closePanel();
    });
}

void instancesSession(Rig& rig, Random& r, Steps& step) {
    constexpr int kCount = 1000;
    std::vector<Instance*> all;
    step("make and start 1000 instances of each half", [&] {
        for (int i = 0; i < kCount; ++i) {
            Instance& in = rig.make();
            in.makeDsp();
            in.makePanel();
            in.setBlockSize(blockSize(r));
            in.openDsp();
            in.startPanel(false);
            all.push_back(&in);
        }
    });
    const int steps = r.between(200, 600);
    for (int i = 0; i < steps; ++i) {
        Instance& in = *all[r.below(kCount)];
        if (r.chance(50)) dspStep(in, r, step);
        else panelStep(in, r, step);
    }
    step("paint 100 of them", [&] {
        for (int i = 0; i < 100; ++i) all[r.below(kCount)]->paint(200, -1, r);
    });
    step("close them all, in any order", [&] {
        std::vector<Instance*> order = all;
        for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[r.below(static_cast<std::uint32_t>(i))]);
        for (Instance* in : order) rig.destroy(*in);
    });
}

void churnSession(Rig& rig, Random& r, Steps& step) {
    const int rounds = r.between(50, 200);
    step("make and close " + std::to_string(rounds) + " instances in every order", [&] {
        for (int i = 0; i < rounds; ++i) {
            Instance& in = rig.make();
            const int how = static_cast<int>(r.below(6));
            if (how != 5) in.makeDsp();
            if (how != 4) in.makePanel();
            if (how == 1 || how == 3) in.openDsp();
            if (how >= 2) in.startPanel(false);
            if (how == 3) in.advance(r.between(1, 3000));
            if (r.chance(50)) in.closePanel();
            rig.destroy(in);
        }
    });
}

// --- memory running out ------------------------------------------------------

// What is left of the module's memory once its halves are closed: nothing.
void nothingLeft(const std::string& when) {
    const ModuleMemory m = memoryCount();
    if (m.live != 0 && !m.untracked)
        throw Violation("the module keeps " + std::to_string(m.live) + " block(s) of " + std::to_string(m.liveBytes) +
                        " bytes it allocated, " + when + ", after all its halves closed");
}

// A long text and a long list, which a module must copy or read whole.
std::string longText(Random& r) { return std::string(static_cast<std::size_t>(r.between(150, 400)), 'T') + "|end"; }
std::string longChoices(Random& r) {
    std::string s;
    for (int i = 0; s.size() < 600; ++i) {
        s += "A rather long name for item ";
        s += std::to_string(i);
        if (r.chance(20)) {
            s += '=';
            s += std::to_string(i * 3);
        }
        s += ',';
    }
    return s;
}

// One short life of the module: made, opened and started, values of its
// kind (a long text and a long list among them, which the module must copy
// or read whole), painted, the input gone, a last value, closed: the same
// steps and values for the same seed. With `recover`, after each part
// where memory ran out, memory is back and a half makeModule could not
// make, or whose open found no memory, is made and opened again; the steps
// after it are checked as ever.
void shortLife(Instance& in, std::uint64_t seed, bool recover) {
    Random r(seed);
    const Facts* f = in.facts();
    bool opened = false, started = false;
    auto part = [&](auto&& action) {
        action();
        if (!recover || !in.memoryRanOut()) return;
        memoryRefusalsEnd(); // memory is back
        if (in.hasDsp() && in.dspPinless()) in.closeDsp();
        if (!in.hasDsp()) {
            in.makeDsp();
            if (opened) in.openDsp();
        }
        if (!in.hasPanel()) {
            in.makePanel();
            if (started) in.startPanel(false);
        }
    };
    part([&] { in.makeDsp(); });
    part([&] { in.makePanel(); });
    part([&] {
        in.setSampleRate(44100.0f);
        in.setBlockSize(64);
        in.openDsp();
        opened = true;
    });
    part([&] {
        in.startPanel(false);
        started = true;
    });
    const int input = inputPin(in);
    const std::int32_t type = f != nullptr ? f->valueType : -1;
    for (int round = 0; round < 2; ++round) { // the second round: memory is surely back
        if (f == nullptr) {
            part([&] { in.notifyPanel(0); });
        } else if (f->panelOnly && type == kText) {
            std::string t = longText(r);
            part([&] { in.setPanelValue(0, 0, &t); });
        } else if (f->panelOnly && f->choicesPin >= 0) {
            std::string choices = longChoices(r);
            part([&] { in.setPanelValue(f->choicesPin, 0, &choices); });
            part([&] { in.setPanelValue(0, 3, nullptr); });
        } else if (f->panelOnly && f->listPin >= 0) {
            std::string choices = longChoices(r);
            part([&] {
                in.setPanelChoices(f->listPin, choices);
                in.setPanelValue(0, 4, nullptr);
            });
        } else if (f->panelOnly) {
            const std::int32_t bits = valueBits(r, type);
            part([&] { in.setPanelValue(0, bits, nullptr); });
        } else if (hasMidiInput(in)) {
            const std::int32_t m = midiMessage(r);
            part([&] { in.sendMidi(m, 0); });
        } else if (input >= 0 && in.described()[static_cast<std::size_t>(input)].dataType == kAudio) {
            const float level = static_cast<float>(r.between(-100, 100)) / 50.0f;
            part([&] {
                in.setAudio(input, [level](std::int64_t) { return level; }, kStreaming);
                in.advance(3000);
            });
        } else if (input >= 0 && type == kText) {
            std::string t = longText(r);
            part([&] { in.setDspValue(input, 0, &t, kChanged); });
        } else if (input >= 0) {
            const std::int32_t bits = valueBits(r, in.described()[static_cast<std::size_t>(input)].dataType);
            part([&] { in.setDspValue(input, bits, nullptr, kChanged); });
        }
        part([&] { in.paint(300, -1, r); });
        if (round == 0) part([&] { in.inputGone(0); });
    }
    part([&] { in.closeDsp(); });
    part([&] { in.closePanel(); });
}

void memorySession(Rig& rig, Random& r, Steps& step) {
    if (!canRefuseAllocations()) {
        step("(no allocation can be refused in this build: a sanitizer owns the allocator)", [] {});
        return;
    }
    const std::uint64_t lifeSeed = r.next();
    std::uint64_t total = 0;
    step("a short life with memory to spare, the module's allocations counted", [&] {
        memoryCountBegin(0);
        Instance& in = rig.make();
        shortLife(in, lifeSeed, false);
        rig.destroy(in);
        nothingLeft("in the short life");
        total = memoryCount().allocations;
    });
    constexpr std::uint64_t kMostRuns = 40; // every allocation, or 40 spread over them
    const std::uint64_t runs = std::min(total, kMostRuns);
    for (std::uint64_t i = 0; i < runs; ++i) {
        const std::uint64_t at = 1 + i * total / runs;
        step("the short life again, allocation " + std::to_string(at) + " of " + std::to_string(total) +
                 " refused, then memory back",
             [&] {
                 memoryCountBegin(at);
                 Instance& in = rig.make();
                 shortLife(in, lifeSeed, true);
                 memoryRefusalsEnd();
                 rig.destroy(in);
                 nothingLeft("when allocation " + std::to_string(at) + " was refused");
             });
    }
    memoryCountBegin(0);
}

// The kinds of session, each with what it does after the contract steps
// every session begins with, and its share of the seeds (percent).
struct SessionKind {
    const char* name;
    void (*run)(Rig& rig, Random& r, Steps& step);
    std::uint32_t share;
};
const SessionKind kKinds[] = {
    {"life", &lifeSession, 66},
    {"threads", &threadsSession, 12},
    {"instances", &instancesSession, 4},
    {"churn", &churnSession, 6},
    {"memory", &memorySession, 8},
    {"contract", nullptr, 4},
};

const SessionKind* findKind(const std::string& name) {
    for (const SessionKind& k : kKinds)
        if (name == k.name) return &k;
    return nullptr;
}

std::string kindFor(std::uint64_t seed) {
    Random r(seed ^ 0x5EED);
    std::uint32_t roll = r.below(100);
    for (const SessionKind& k : kKinds) {
        if (roll < k.share) return k.name;
        roll -= k.share;
    }
    return kKinds[0].name;
}

// How the host calls in session `seed`: its words (the usual ones about
// half the time, else one of the field's) and, where the platform allows,
// its stack 0, 4, 8 or 12 bytes off 16. `words` by name forces the words.
Caller callerFor(std::uint64_t seed, const std::string& words) {
    Random r(seed ^ 0xCA11E25EEDull);
    const std::vector<CallerWords>& table = callerWordsTable();
    const CallerWords* w = words.empty() ? nullptr : findCallerWords(words);
    if (w == nullptr) w = r.chance(50) ? &table[0] : &table[1 + r.below(static_cast<std::uint32_t>(table.size() - 1))];
    const int offset = canMisalignStack() && r.chance(60) ? 4 * static_cast<int>(1 + r.below(3)) : 0;
    return Caller(*w, offset);
}

} // namespace

bool isSessionKind(const std::string& kind) { return findKind(kind) != nullptr; }

std::string sessionKinds() {
    std::string names;
    for (const SessionKind& k : kKinds) names += (names.empty() ? "" : ", ") + std::string(k.name);
    return names;
}

SessionResult runSession(const host::Library& library, std::uint64_t seed, const SessionOptions& options) {
    SessionResult result;
    result.kind = options.only.empty() ? kindFor(seed) : options.only;
    Random r(seed);
    Rig rig(library, factsOf(library.info().name));
    if (options.trace && options.log) rig.trace = options.log;
    rig.setCaller(callerFor(seed, options.caller));
    if (!rig.caller().usual()) result.caller = rig.caller().describe();
    Steps step(options, result.kind + " session" + (result.caller.empty() ? "" : " [the host calls with " + result.caller + "]"));
    if (!result.caller.empty()) step.log("the host calls with " + result.caller);
    memoryCountBegin(0);
    try {
        contractSteps(rig, r, step);
        if (const SessionKind* kind = findKind(result.kind); kind != nullptr && kind->run != nullptr)
            kind->run(rig, r, step);
        step("close what is still open: every block the module allocated is freed", [&] {
            rig.destroyAll();
            nothingLeft("in the session");
        });
        result.step = step.count();
    } catch (const StepFailure& f) {
        result.passed = false;
        result.step = f.step;
        result.stepText = f.text;
        result.failure = f.what;
    }
    result.calls = rig.calls();
    return result;
}

} // namespace qem::validate
