// Every deliverable entered the way hosts of the field enter it: with
// floating-point control words of their own (exceptions unmasked, rounding
// toward zero, flush-to-zero, other x87 precisions), and answering its
// requests with handlers that count on finding their own words there, or
// that come back with other words still set. Whatever the caller's words,
// the module shows and hands over exactly what it does under the usual
// words; the host's handlers run in the words the host entered the module
// with; the caller gets its control words back after every call, and no
// x87 exception is left pending for it to trip over.
#include "deliverable_files.h"
#include "framework/host_interface.h"
#include "tests/support/fake_host.h"
#include "host/core/fp_words.h"
#include "tests/support/halves.h"
#include "tests/support/plugin_library.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qem {
namespace {

using test::DspHalf;
using test::FakeHost;
using host::FpWords;
using test::PanelHalf;
using test::PluginLibrary;

struct CallerState {
    const char* name;
    FpWords words;
};

// The usual words: what the test process runs with.
const FpWords kUsual = host::readFpWords();

const CallerState kCallerStates[] = {
    {"invalid, zero-divide and overflow unmasked", {0x1900, 0x1332}},
    {"rounding toward zero", {0x7F80, 0x0E7F}},
    {"flush-to-zero and denormals-are-zero", {0x9FC0, 0x027F}},
    {"x87 precision of 24 bits", {0x1F80, 0x007F}},
    {"x87 precision of 64 bits", {0x1F80, 0x037F}},
    {"all of it at once", {0xF940, 0x1E72}}, // FTZ, DAZ, toward zero, three unmasked; x87 likewise at 24 bits
};

std::string hex(std::uint32_t v) {
    char s[16];
    std::snprintf(s, sizeof s, "0x%X", v);
    return s;
}

// How the host's request handlers treat the words.
enum class Handler {
    Honest,           // give back the words they found
    LeavesTowardZero, // come back with rounding toward zero set, in SSE and x87
};

// Plays the host with the given words around every call into the module,
// and checks the words its handlers run in.
class Caller {
public:
    explicit Caller(FpWords words, Handler handler = Handler::Honest) : words_(words), handler_(handler) {}

    template <class Call>
    void call(const char* what, Call&& c) {
        const FpWords saved = host::readFpWords();
        host::writeFpWords(words_);
        before_ = host::readFpWords(); // as the processor keeps them (x87 bit 6 reads as 1)
        c();
        const FpWords after = host::readFpWords();
        const std::uint16_t status = host::readX87Status();
        host::writeFpWords(saved);
        const std::uint32_t controls = ~std::uint32_t{0x3F};
        if ((after.mxcsr & controls) != (before_.mxcsr & controls))
            problems.push_back(std::string(what) + ": MXCSR " + hex(after.mxcsr) + " handed back for " +
                               hex(before_.mxcsr));
        if (after.x87 != before_.x87)
            problems.push_back(std::string(what) + ": x87 control word " + hex(after.x87) + " handed back for " +
                               hex(before_.x87));
        if ((status & ~before_.x87 & 0x3F) != 0)
            problems.push_back(std::string(what) + ": x87 exception pending, status " + hex(status));
    }

    // Called as a request handler starts: the host's own words, exactly as
    // it entered the module.
    void handlerStarts(std::int32_t op) {
        const FpWords inside = host::readFpWords();
        if (!host::sameControls(inside, before_))
            problems.push_back("inside request " + std::to_string(op) + ": MXCSR " + hex(inside.mxcsr) + ", x87 " +
                               hex(inside.x87) + " for the host's " + hex(before_.mxcsr) + ", " + hex(before_.x87));
    }
    // Called as a request handler returns.
    void handlerReturns() {
        if (handler_ == Handler::LeavesTowardZero) {
            const FpWords now = host::readFpWords();
            host::restoreFpWords({now.mxcsr | 0x6000, static_cast<std::uint16_t>(now.x87 | 0x0C00)});
        }
    }
    // A host answering the module's requests in these words.
    template <class Answer>
    auto handler(Answer answer) {
        return [this, answer](const test::Request& r) -> std::optional<HostWord> {
            handlerStarts(r.op);
            std::optional<HostWord> a = answer(r);
            handlerReturns();
            return a;
        };
    }

    std::vector<std::string> problems;

private:
    FpWords words_;
    Handler handler_;
    FpWords before_;
};

// A line of what the module did, for comparing two runs.
class Transcript {
public:
    void add(const std::string& line) { lines.push_back(line); }
    std::vector<std::string> lines;
};

// Hostile values of each kind a pin carries.
const std::uint32_t kFloatBits[] = {0x7F800001, 0xFF800001, 0x7FBFFFFF, 0xFFC00000, 0x3DCCCCCD, 0x00000001};
const std::int32_t kInts[] = {INT32_MIN, -2147483647, -1, 16777217, 16777219};

// A list naming the two keys the rounding mode would choose between for
// -2147483647 (-2147483648 to nearest, -2147483520 toward zero) and for
// 16777219 (16777220 to nearest, 16777218 toward zero).
#define QEM_EDGE_CHOICES "Min=-2147483648,Near=-2147483520,Zero=0,A=16777218,B=16777220"
constexpr char kEdgeChoices[] = QEM_EDGE_CHOICES;
constexpr char16_t kEdgeChoicesWide[] = u"" QEM_EDGE_CHOICES;

void runDsp(const PluginLibrary& lib, Caller& caller, Transcript& t, float sampleRate) {
    FakeHost host(FakeHost::Half::Dsp);
    std::vector<PinProperties> pins;
    // What the half handed over since the last line: the requests it made,
    // with the out variable's four bytes as the host reads them at request
    // 0 (the half may be gone right after), or the text of request 21.
    std::string heard;
    host.answer = caller.handler([&](const test::Request& r) -> std::optional<HostWord> {
        heard += " " + std::to_string(r.op);
        if (r.op == DspReqPinState && !pins.empty() && pins[0].variable != nullptr) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, pins[0].variable, pins[0].dataType == DataBool ? 1 : 4);
            heard += "=" + hex(bits);
        }
        if (r.op == DspReqSendText) heard += "='" + r.text + "'";
        return std::nullopt;
    });
    void* record = nullptr;
    caller.call("makeModule(0, 1)", [&] { record = lib.makeModule(0, ModuleTypeDsp, host.callback(), 5); });
    if (record == nullptr) return;
    DspHalf dsp(record);
    caller.call("op 2", [&] { dsp.op(DspOpSetSampleRate, 0, 0, nullptr, sampleRate); });
    caller.call("op 3", [&] { dsp.op(DspOpSetBlockSize, 0, 64); });

    // The pins, and where the module's input sits on the DSP side.
    for (std::int32_t i = 0;; ++i) {
        PinProperties p{};
        bool described = false;
        caller.call("op 6", [&] { described = dsp.describe(i, p); });
        if (!described) break;
        pins.push_back(p);
    }
    std::int32_t bound = 0, inputDsp = -1;
    const PinProperties* input = nullptr;
    for (const PinProperties& p : pins) {
        const bool panelOnly = (p.flags & PinFlagPanel) != 0 && (p.flags & PinFlagPanelAndDsp) == 0;
        if (panelOnly) continue;
        if (p.flags == PinFlagsInput && p.direction == DirIn) {
            input = &p;
            inputDsp = bound;
        }
        ++bound;
    }
    host.pinCount = bound;
    host.sampleClock = 1000;
    caller.call("op 0", [&] { dsp.open(); });

    const std::string rate = std::to_string(static_cast<int>(sampleRate)) + " ";
    auto handedOver = [&](const std::string& after) {
        t.add(rate + after + ":" + heard);
        heard.clear();
        host.clear();
    };
    handedOver("open");
    if (input == nullptr) {
        caller.call("process", [&] { dsp.process(0, 64); });
        handedOver("process");
    } else if (input->dataType == DataFloat) {
        for (std::uint32_t bits : kFloatBits) {
            std::memcpy(input->variable, &bits, 4);
            caller.call("pin-state event", [&] { dsp.pinEvent(inputDsp, StateChanged, 1000); });
            handedOver("float " + hex(bits));
        }
    } else if (input->dataType == DataInt || input->dataType == DataList || input->dataType == DataBool) {
        for (std::int32_t v : kInts) {
            const std::size_t size = input->dataType == DataInt ? 4 : input->dataType == DataList ? 2 : 1;
            std::memcpy(input->variable, &v, size);
            caller.call("pin-state event", [&] { dsp.pinEvent(inputDsp, StateChanged, 1000); });
            handedOver("value " + std::to_string(v));
        }
    } else if (input->dataType == DataText) {
        *static_cast<const char**>(input->variable) = kEdgeChoices;
        caller.call("pin-state event", [&] { dsp.pinEvent(inputDsp, StateChanged, 1000); });
        handedOver("text");
    } else if (input->dataType == DataMidi) {
        for (std::int32_t m : {0x643C90, 0xF8, 0x7F40E3}) {
            caller.call("MIDI event", [&] { dsp.midi(m); });
            handedOver("midi " + hex(static_cast<std::uint32_t>(m)));
        }
    } else if (input->dataType == DataAudio) {
        // Audio whose mean depends on the rounding of every addition, then
        // sums that overflow, meet inf - inf, and signalling NaNs.
        std::vector<float> block(64);
        *static_cast<const float**>(input->variable) = block.data();
        auto stream = [&](const char* name, auto sample) {
            caller.call("pin-state event", [&] { dsp.pinEvent(inputDsp, StateStreaming, host.sampleClock); });
            for (int b = 0; b < 40; ++b) {
                for (int i = 0; i < 64; ++i) block[static_cast<std::size_t>(i)] = sample(b * 64 + i);
                caller.call("process", [&] { dsp.process(0, 64); });
                host.sampleClock += 64;
                for (const DspEvent& e : host.takeDue(host.sampleClock))
                    caller.call("scheduled call", [&] { dsp.deliver(e); });
            }
            handedOver(name);
        };
        stream("mean of thirds", [](int i) { return static_cast<float>(i % 7) / 3.0f + 0.1f; });
        stream("overflow", [](int) { return 3.0e38f; });
        stream("inf - inf", [](int i) { return i % 2 == 0 ? std::bit_cast<float>(0x7F800000u) : std::bit_cast<float>(0xFF800000u); });
        stream("signalling NaN", [](int) { return std::bit_cast<float>(0x7F800001u); });
        caller.call("pin-state event", [&] { dsp.pinEvent(inputDsp, StateStatic, host.sampleClock); });
        caller.call("process", [&] { dsp.process(0, 64); });
        handedOver("static");
    }
    caller.call("op 1", [&] { dsp.close(); });
    handedOver("close");
}

// When the host acts on what the panel asks: later, or at once from inside
// the request (a repaint paints, a pin the panel writes is reported changed),
// so entering the panel again while it is in a call.
enum class Acting { Later, AtOnce };

void runPanel(const PluginLibrary& lib, Caller& caller, Transcript& t, Acting acting) {
    FakeHost host;
    const PaintInfo info{100, 0, 0, {}};
    PanelHalf* reentered = nullptr;
    host.answer = caller.handler([&](const test::Request& r) -> std::optional<HostWord> {
        if (acting == Acting::AtOnce && reentered != nullptr) {
            PanelHalf* panel = std::exchange(reentered, nullptr); // no deeper than once
            if (r.op == PanelReqRepaint) panel->paint(0, &info);
            if (r.op == PanelReqSetValue || r.op == PanelReqSetText) {
                if (r.op == PanelReqSetText) host.texts[static_cast<std::int32_t>(r.index)] = r.text;
                else host.values[static_cast<std::int32_t>(r.index)] = static_cast<std::int32_t>(r.value);
                panel->changed(static_cast<std::int32_t>(r.index));
            }
            reentered = panel;
        }
        return std::nullopt;
    });
    void* record = nullptr;
    caller.call("makeModule(0, 2)", [&] { record = lib.makeModule(0, ModuleTypePanel, host.callback(), 5); });
    if (record == nullptr) return;
    PanelHalf panel(record);
    reentered = &panel;
    auto shown = [&](const std::string& after) {
        caller.call("op 2", [&] { panel.paint(0, &info); });
        t.add(after + ": '" + panel.text() + "'");
    };
    shown("construction");
    caller.call("op 0", [&] { panel.start(); });
    shown("start");

    // Panel-only modules register their value pin as pin 0; the others
    // read "DSP 2 GUI - In", pin 1. A list's names: pin 0's choices, or
    // the "List" pin 2 of the list monitor.
    std::int32_t valueType = -1, valuePin = 1;
    for (const test::Request& r : host.requests)
        if (r.op == PanelReqAddPin && valueType < 0) valueType = static_cast<std::int32_t>(r.index), valuePin = 0;
    const bool hasChoicesPin = host.texts.count(1) != 0 && valuePin == 0;
    if (hasChoicesPin) {
        host.texts[1] = kEdgeChoices; // the user's "List Choices"
        caller.call("op 7", [&] { panel.changed(1); });
    } else {
        host.choices[valuePin == 0 ? 0 : 2] = kEdgeChoicesWide;
    }

    for (std::uint32_t bits : kFloatBits) {
        host.values[valuePin] = static_cast<std::int32_t>(bits);
        caller.call("op 7", [&] { panel.changed(valuePin); });
        shown("bits " + hex(bits));
    }
    for (std::int32_t v : kInts) {
        host.values[valuePin] = v;
        caller.call("op 7", [&] { panel.changed(valuePin); });
        shown("value " + std::to_string(v));
    }
    host.texts[valuePin] = "a text";
    caller.call("op 7", [&] { panel.changed(valuePin); });
    shown("text");
    caller.call("op 12", [&] { panel.gone(); });
    shown("input gone");
    reentered = nullptr;
    caller.call("op 1", [&] { panel.close(); });
}

Transcript session(const std::string& path, Caller& caller, Acting acting = Acting::Later) {
    PluginLibrary lib(path);
    Transcript t;
    EXPECT_TRUE(lib.loaded()) << path;
    if (!lib.loaded()) return t;
    ModuleProperties props{};
    std::int32_t answered = 0;
    caller.call("getModuleProperties(0)", [&] { answered = lib.getModuleProperties(0, &props); });
    t.add("properties " + std::to_string(answered) + " " + (props.name != nullptr ? props.name : ""));
    for (float rate : {44100.0f, 48000.0f}) runDsp(lib, caller, t, rate);
    runPanel(lib, caller, t, acting);
    return t;
}

std::vector<std::string> linesWith(const Transcript& t, const std::string& part) {
    std::vector<std::string> out;
    for (const std::string& l : t.lines)
        if (l.find(part) != std::string::npos) out.push_back(l);
    return out;
}

TEST(CallerState, EveryDeliverableRunsInItsOwnStateAndHandsTheCallersBack) {
    if (!host::kHaveFpWords) GTEST_SKIP() << "no x86 control words on this processor";
    for (const DeliverableFile& file : kDeliverableFiles) {
        SCOPED_TRACE(file.target);
        Caller usual(kUsual);
        const Transcript reference = session(file.path, usual);
        EXPECT_TRUE(usual.problems.empty()) << usual.problems.front();
        for (Handler handler : {Handler::Honest, Handler::LeavesTowardZero}) {
            SCOPED_TRACE(handler == Handler::Honest ? "honest handlers" : "handlers leaving rounding toward zero");
            for (const CallerState& state : kCallerStates) {
                SCOPED_TRACE(state.name);
                Caller caller(state.words, handler);
                const Transcript t = session(file.path, caller);
                EXPECT_EQ(t.lines, reference.lines);
                EXPECT_TRUE(caller.problems.empty()) << caller.problems.size() << " problems, the first: "
                                                     << caller.problems.front();
            }
            Caller usualWords(kUsual, handler);
            EXPECT_EQ(session(file.path, usualWords).lines, reference.lines);
            EXPECT_TRUE(usualWords.problems.empty()) << usualWords.problems.front();
        }
    }
}

// A host that acts at once from inside a request enters the panel again
// while it is in a call: the inner call runs in the module's words and gives
// the handler its own back, and the outer call goes on in the module's and
// makes its next requests in the host's.
TEST(CallerState, EntriesFromInsideARequestKeepTheirWords) {
    if (!host::kHaveFpWords) GTEST_SKIP() << "no x86 control words on this processor";
    for (const DeliverableFile& file : kDeliverableFiles) {
        SCOPED_TRACE(file.target);
        Caller usual(kUsual);
        const Transcript reference = session(file.path, usual);
        for (Handler handler : {Handler::Honest, Handler::LeavesTowardZero}) {
            for (const CallerState& state : {kCallerStates[0], kCallerStates[1], kCallerStates[5]}) {
                SCOPED_TRACE(state.name);
                Caller caller(state.words, handler);
                EXPECT_EQ(session(file.path, caller, Acting::AtOnce).lines, reference.lines);
                EXPECT_TRUE(caller.problems.empty()) << caller.problems.front();
            }
        }
    }
}

// The mean the Volts monitor reports at its first tick of the pattern in
// runDsp: the samples up to that tick, summed to nearest in single
// precision, over their count, times ten.
std::string voltsMeanBits(int samples) {
    float sum = 0;
    for (int i = 0; i < samples; ++i) sum += static_cast<float>(i % 7) / 3.0f + 0.1f;
    return "0=" + hex(std::bit_cast<std::uint32_t>(sum / static_cast<float>(samples) * 10.0f));
}

// The cases that failed before the guard, or before it was transparent to
// the host's handlers, by what they show: under the caller's hostile words,
// and under handlers that come back with rounding toward zero set.
TEST(CallerState, SignallingNaNsShowAndRoundingIsToNearest) {
    if (!host::kHaveFpWords) GTEST_SKIP() << "no x86 control words on this processor";
    const CallerState& unmasked = kCallerStates[0];
    const CallerState& towardZero = kCallerStates[1];
    for (const DeliverableFile& file : kDeliverableFiles) {
        const std::string target = file.target;
        SCOPED_TRACE(target);
        const bool list = target == "qem_show_l" || target == "qem_show_gl" || target == "qem_show_rgl";
        Caller hostile(list || target == "qem_show_v" ? towardZero.words : unmasked.words);
        Caller leavesTowardZero(kUsual, Handler::LeavesTowardZero);
        for (Caller* caller : {&hostile, &leavesTowardZero}) {
            SCOPED_TRACE(caller == &hostile ? "hostile caller" : "handlers leaving rounding toward zero");
            const Transcript t = session(file.path, *caller);
            if (target == "qem_show_f" || target == "qem_show_gf" || target == "qem_show_rgf" ||
                target == "qem_show_v") {
                EXPECT_EQ(linesWith(t, "bits 0x7F800001:"), std::vector<std::string>{"bits 0x7F800001: '1.#QNAN'"});
                EXPECT_EQ(linesWith(t, "bits 0xFF800001:"), std::vector<std::string>{"bits 0xFF800001: '-1.#QNAN'"});
                EXPECT_EQ(linesWith(t, "bits 0xFFC00000:"), std::vector<std::string>{"bits 0xFFC00000: '-1.#IND'"});
            }
            if (target == "qem_show_f") {
                // The DSP half hands the signalling NaN over bit for bit.
                EXPECT_EQ(linesWith(t, "float 0x7F800001:"),
                          (std::vector<std::string>{"44100 float 0x7F800001: 3 0=0x7F800001",
                                                    "48000 float 0x7F800001: 3 0=0x7F800001"}));
            }
            if (list) {
                EXPECT_EQ(linesWith(t, "value -2147483647: '"),
                          std::vector<std::string>{"value -2147483647: '-2147483647 - Min'"});
                EXPECT_EQ(linesWith(t, "value 16777219: '"),
                          std::vector<std::string>{"value 16777219: '16777219 - B'"});
            }
            if (target == "qem_show_v") {
                // The stream starts at sample 1000; the first tick is due
                // 2205 samples later at 44100 Hz and comes after the 35th
                // block of 64, 2400 later at 48000 Hz, after the 38th.
                const std::vector<std::string> lines = linesWith(t, "mean of thirds:");
                ASSERT_EQ(lines.size(), 2u);
                EXPECT_NE(lines[0].find(voltsMeanBits(35 * 64)), std::string::npos) << lines[0];
                EXPECT_NE(lines[1].find(voltsMeanBits(38 * 64)), std::string::npos) << lines[1];
            }
            EXPECT_TRUE(caller->problems.empty()) << caller->problems.front();
        }
    }
}

} // namespace
} // namespace qem
