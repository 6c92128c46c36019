// Scenarios run: the table of steps and of expectations (what each takes,
// how it is checked when the script is read, what it does), and the runner
// that carries a script out on the reference host.
#include "host/reference/scenario.h"

#include "host/core/paths.h"
#include "host/core/text.h"
#include "host/media/sound_file.h"
#include "host/reference/scenario_steps.h"
#include "host/reference/signal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <set>

namespace qem::host {
using scenario::at;
using scenario::bad;
using scenario::hexDigit;
namespace {

// --- arguments ----------------------------------------------------------

std::int64_t integerArg(const Step& s, const Token& t, std::int64_t lo, std::int64_t hi, const char* what) {
    // parseInteger yields no value for text it cannot read, and the bounds are inclusive. bad
    // throws, so *v is read only for a number in range. For example, "block 0" with lo=1 and
    // hi=1<<20 reads "'0' is not a block size (1 to 1048576)".
    auto v = parseInteger(t.text);
    if (!v || *v < lo || *v > hi)
        bad(s, "'" + t.text + "' is not " + what + " (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
    return *v;
}

// Infinity and NaN are refused even if parseDouble reads them, so later arithmetic on a sample
// rate, ramp or sine gets only finite numbers.
double numberArg(const Step& s, const Token& t, const char* what) {
    auto v = parseDouble(t.text);
    if (!v || !std::isfinite(*v)) bad(s, "'" + t.text + "' is not " + std::string(what));
    return *v;
}

// parseColour gives the COLORREF, or a negative value for "none" (see HostOptions::background).
// The message lists the forms a script may write.
std::int32_t colourArg(const Step& s, const Token& t) {
    auto c = parseColour(t.text);
    if (!c) bad(s, "'" + t.text + "' is not a colour (#RRGGBB, 0x00BBGGRR or none)");
    return *c;
}

// `fallback` is what a step without state= gets. The read-time checks pass nullopt only to
// validate the option, while the actions pass their own default. "none" gives nullopt, which means
// no pin-state event is sent. Any other word must be a number in the full 32-bit signed range.
std::optional<std::int32_t> stateOption(const Step& s, std::optional<std::int32_t> fallback) {
    auto it = s.options.find("state");
    if (it == s.options.end()) return fallback;
    const std::string& v = it->second.text;
    if (v == "none") return std::nullopt;
    if (v == "static") return StateStatic;
    if (v == "changed") return StateChanged;
    if (v == "streaming") return StateStreaming;
    return static_cast<std::int32_t>(integerArg(s, it->second, -0x80000000ll, 0x7FFFFFFF, "a pin state"));
}

// "at=+100" is a delay of 100 samples from the current clock, and no option is a delay of 0. The
// '+' is required, so an absolute time cannot be mistaken for a delay. A Token without the '+' is
// built so that integerArg's message names only the number.
std::int64_t delayOption(const Step& s) {
    auto it = s.options.find("at");
    if (it == s.options.end()) return 0;
    std::string v = it->second.text;
    if (v.empty() || v[0] != '+') bad(s, "'at=" + v + "' needs a delay after now, as at=+100");
    Token delay;
    delay.text = delay.written = v.substr(1);
    return integerArg(s, delay, 0, 0x7FFFFFFF, "a delay in samples");
}

// The packed MIDI message: one hex number, or the status and data bytes.
std::int32_t midiMessage(const Step& s) {
    // Reads one hex value, with or without a 0x prefix. At most eight digits are allowed, so v*16
    // never overflows 32 bits. "0x" alone is not stripped, because size() > 2 fails, and its 'x'
    // is then refused as a digit.
    auto hexByte = [&](const Token& t, std::uint32_t max) {
        std::string h = t.text;
        if (h.size() > 2 && h[0] == '0' && (h[1] == 'x' || h[1] == 'X')) h = h.substr(2);
        if (h.empty() || h.size() > 8) bad(s, "'" + t.text + "' is not a hex MIDI value");
        std::uint32_t v = 0;
        for (char c : h) {
            int d = hexDigit(c);
            if (d < 0) bad(s, "'" + t.text + "' is not a hex MIDI value");
            v = v * 16 + static_cast<std::uint32_t>(d);
        }
        if (v > max) bad(s, "'" + t.text + "' is more than a byte");
        return v;
    };
    // A single argument is the whole packed message and may use all 32 bits.
    if (s.args.size() == 1) return static_cast<std::int32_t>(hexByte(s.args[0], 0xFFFFFFFFu));
    std::uint32_t m = 0;
    // With several arguments, each is one byte placed from the low end: "midi 90 3C 7F" packs 0x90
    // | 0x3C<<8 | 0x7F<<16 = 0x7F3C90. The verb takes at most three arguments, so the shift is at
    // most 16.
    for (std::size_t i = 0; i < s.args.size(); ++i) m |= hexByte(s.args[i], 0xFF) << (8 * i);
    return static_cast<std::int32_t>(m);
}

// --- running ------------------------------------------------------------

// One scenario run: the reference host of one module instance, and what
// the expectations look at.
class Run {
public:
    // The host shares the runner's Trace, so the load-time line the runner writes and every later
    // call land in one stream.
    Run(const Library& lib, const RunOptions& options, const Script& script, Trace& trace)
        : script_(script), host_(lib, trace, options.host) {}

    ReferenceHost& host() { return host_; }

    // Carries out one step; a step that cannot be carried out throws
    // ScriptError or HostError, a failed expectation is noted.
    void step(const Step& s);

    // A failed expectation is only recorded. The run goes on, unlike a ScriptError or HostError,
    // which ends it in ScenarioRunner::run.
    void fail(const Step& s, const std::string& message) { failures_.push_back(at(s) + message); }
    std::vector<std::string>& failures() { return failures_; }

    // The table of steps and the table of expectations (below).
    struct Verb;
    struct Expectation;
    static const std::vector<Verb>& verbs();
    static const std::vector<Expectation>& expectations();

private:
    // Steps that need pins or a clock call this at run time. Whether a session is started is
    // unknown while the script is read.
    void needStarted(const Step& s) {
        if (!host_.started()) bad(s, "'" + s.verb + "' needs a started session (start first)");
    }

    // Pins are known only once the module runs, so a name is resolved at run time. An unknown name
    // lists every pin the host has, to show what was meant.
    Pin& pinArg(const Step& s, const Token& t) {
        Pin* pin = host_.findPin(t.text);
        if (pin == nullptr) {
            std::string known;
            for (const Pin* p : host_.pins()) known += (known.empty() ? "" : ", ") + quoteText(p->name);
            bad(s, "no pin " + quoteText(t.text) + (known.empty() ? " (the module has no pins)" : " (pins: " + known + ")"));
        }
        return *pin;
    }

    // Turns a token into what the host stores for the pin's data type. A text is kept in the
    // module's code page. A float keeps its bit pattern in `bits`. A bool takes true/false in
    // either case, or any 32-bit integer. Every other type takes a 32-bit integer, and a list pin
    // with a DSP side must fit 16 bits: "40000" is refused there.
    PinValue valueFor(const Step& s, const Pin& pin, const Token& t) {
        PinValue v;
        auto wrong = [&](const char* what) {
            bad(s, "'" + t.text + "' is not " + what + " for pin " + quoteText(pin.name));
        };
        switch (pin.dataType) {
        case DataText: v.text = t.text; break;
        case DataFloat: {
            auto f = parseFloat(t.text);
            if (!f) wrong("a float");
            v.bits = std::bit_cast<std::int32_t>(*f);
            break;
        }
        case DataBool:
            if (t.text == "true" || t.text == "TRUE") v.bits = 1;
            else if (t.text == "false" || t.text == "FALSE") v.bits = 0;
            else v.bits = int32For(s, pin, t, "a boolean");
            break;
        default: {
            v.bits = int32For(s, pin, t, "a 32-bit integer");
            if (pin.dataType == DataList && pin.dsp >= 0 && (v.bits < -32768 || v.bits > 32767))
                wrong("a 16-bit list value");
        }
        }
        return v;
    }

    // A 32-bit value; a number beyond them is named, never wrapped.
    static std::int32_t int32For(const Step& s, const Pin& pin, const Token& t, const char* what) {
        if (auto v = parseInt32(t.text)) return *v;
        if (parseInteger(t.text))
            bad(s, "'" + t.text + "' is beyond 32 bits for pin " + quoteText(pin.name) +
                       " (-2147483648 to 2147483647, or 0x0 to 0xFFFFFFFF)");
        bad(s, "'" + t.text + "' is not " + what + " for pin " + quoteText(pin.name));
    }

    // Returns the number of the first request an expectation looks at. By default this is where
    // the last acting step began; with since=NAME it is where that mark was set. If the log has
    // already dropped requests past its limit, this throws instead of counting fewer and passing
    // or failing on partial evidence.
    std::size_t windowStart(const Step& s) {
        auto it = s.options.find("since");
        std::size_t from = window_;
        if (it != s.options.end()) {
            auto m = marks_.find(it->second.written);
            if (m == marks_.end()) bad(s, "no mark '" + it->second.written + "'");
            from = m->second;
        }
        const RequestLog& log = host_.requests();
        if (from < log.firstKept())
            throw HostError("the host keeps the last " + std::to_string(log.limit()) + " requests, and " +
                               std::to_string(log.size() - from) + " were made since " +
                               (it != s.options.end() ? "mark '" + it->second.written + "'" : "the last step began"));
        return from;
    }

    // Expectations look back to the last step's start or to a mark, never
    // further: the requests before both are let go.
    void forgetUnseenRequests() {
        // Keeps requests from the earliest point any expectation can still look back to: the
        // current window or the oldest mark. Marks are only ever added or overwritten, so an early
        // mark keeps the log growing until RequestLog's limit drops the oldest.
        std::size_t keep = window_;
        for (const auto& [name, at] : marks_) keep = std::min(keep, at);
        host_.forgetRequestsBefore(keep);
    }

    // The read-time check has already validated these arguments. So findRequest finds the name in
    // the else branch, and parseInteger succeeds for an unnamed op. For "expect no request ...",
    // args[0] is "no" and args[1] is "request", so the request starts one token later.
    void expectRequest(const Step& s, bool none) {
        const auto& a = s.args;
        std::size_t first = none ? 2 : 1;
        Half half;
        std::int32_t op;
        if (a[first].text == "dsp" || a[first].text == "panel") {
            half = a[first].text == "dsp" ? Half::Dsp : Half::Panel;
            const RequestKind* name = findRequest(a[first + 1].text);
            op = name != nullptr ? name->op : static_cast<std::int32_t>(*parseInteger(a[first + 1].text));
        } else {
            const RequestKind* name = findRequest(a[first].text);
            half = name->half;
            op = name->op;
        }
        auto num = [&](const char* key) -> std::optional<std::int64_t> {
            auto it = s.options.find(key);
            if (it == s.options.end()) return std::nullopt;
            return parseInteger(it->second.text);
        };
        auto index = num("index"), value = num("value"), time = num("time"), count = num("count");
        auto ptr = num("ptr");
        // clock= is another name for ptr=, matching the pin-state request's ptr, which the failure
        // list prints as clock.
        if (!ptr) ptr = num("clock");
        // opt is compared by bit pattern, so a value must be written exactly. The one exception is
        // that 0.0 and -0.0 count as equal.
        std::optional<float> opt;
        if (auto it = s.options.find("opt"); it != s.options.end()) opt = parseFloat(it->second.text);
        std::optional<std::string> text;
        if (auto it = s.options.find("text"); it != s.options.end()) text = it->second.text;

        std::size_t from = windowStart(s);
        const auto& rs = host_.requests();
        // sameOp counts requests of the right half and op whatever their arguments. It decides
        // whether the failure message lists what was actually seen.
        std::int64_t matches = 0, sameOp = 0;
        std::string seen;
        for (std::size_t i = from; i < rs.size(); ++i) {
            const Request& r = rs[i];
            if (r.half != half || r.op != op) continue;
            ++sameOp;
            // The list of same-op requests for the message stops growing once it passes about 600
            // characters, so a long run does not produce a huge failure.
            if (seen.size() < 600) {
                seen += "\n    index=" + std::to_string(r.index);
                // A panel font request's value is not printed.
                if (!(r.half == Half::Panel && r.op == PanelReqFont)) seen += " value=" + std::to_string(r.value);
                if (r.op == DspReqPinState && r.half == Half::Dsp) seen += " clock=" + std::to_string(r.ptr);
                if (r.op == DspReqScheduleCall && r.half == Half::Dsp) seen += " time=" + std::to_string(r.eventTime);
                if (r.opt != 0) seen += " opt=" + floatString(r.opt);
                if (r.text) seen += " text=" + quoteText(*r.text);
            }
            if (index && r.index != *index) continue;
            if (value && r.value != *value) continue;
            if (ptr && r.ptr != *ptr) continue;
            if (time && r.eventTime != *time) continue;
            if (opt && std::bit_cast<std::uint32_t>(r.opt) != std::bit_cast<std::uint32_t>(*opt) &&
                !(r.opt == 0 && *opt == 0))
                continue;
            if (text && r.text != *text) continue;
            ++matches;
        }
        // The message names the op by number, and also by its name when the request table knows
        // the pair.
        std::string name = std::string(half == Half::Dsp ? "dsp" : "panel") + " request " + std::to_string(op);
        if (const RequestKind* kind = findRequest(half, op)) name += " (" + std::string(kind->name) + ")";
        std::string since = s.options.count("since") ? " since mark '" + s.options.at("since").written + "'"
                                                     : " in the last step";
        // "no request" fails on any match, count= demands exactly that many matches, and otherwise
        // at least one match is needed.
        if (none) {
            if (matches != 0)
                fail(s, "expected no matching " + name + since + ", got " + std::to_string(matches) + ":" + seen);
        } else if (count) {
            if (matches != *count)
                fail(s, "expected " + std::to_string(*count) + " matching " + name + since + ", got " +
                            std::to_string(matches) + (sameOp ? ":" + seen : ""));
        } else if (matches == 0) {
            fail(s, "expected a matching " + name + since + ", got none" +
                        (sameOp ? " (" + std::to_string(sameOp) + " with other arguments:" + seen + ")" : ""));
        }
    }

    const Script& script_;
    ReferenceHost host_;
    // The request count when the last acting step began. Consecutive expectations share this
    // window because only acting steps move it.
    std::size_t window_ = 0;
    // Mark name to the request count when the mark was set. Setting the same name again moves it.
    std::map<std::string, std::size_t> marks_;
    std::vector<std::string> failures_;
};

// A step of the language: the one place that says what it takes, how it is
// checked when the script is read, and what it does. A new step is a new row.
struct Run::Verb {
    // Looked up by name with a linear search in findVerb. checkStep enforces minArgs, maxArgs and
    // options before calling check.
    const char* name;
    std::size_t minArgs, maxArgs;          // positional arguments
    std::set<std::string> options;         // key= options it takes
    void (*check)(const Step& s);          // when the script is read; the shape is checked before
    void (*action)(Run& run, const Step& s); // when it runs
    bool looks = false;                    // an expectation or a mark: looks, does not act
};

// An expectation ("expect WHAT ..."), the same way: its name ("no draw" for
// "expect no draw"), its check and what it compares.
struct Run::Expectation {
    const char* name;
    void (*check)(const Step& s, const std::string& what, std::size_t n);
    void (*action)(Run& run, const Step& s);
};

// Which row of the expectation table a step names: "expect no X" is "no X".
std::string expectationName(const Step& s) {
    // "expect no draw X" gives "no draw". A lone "expect no" gives "no", which no row matches.
    const auto& a = s.args;
    return a[0].text == "no" && a.size() > 1 ? "no " + a[1].text : a[0].text;
}

// Returns quietly on a match. Otherwise it fails, listing the accepted words in the order given.
void oneOf(const Step& s, const Token& t, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (t.text == w) return;
    std::string list;
    for (const char* w : words) list += std::string(list.empty() ? "" : ", ") + w;
    bad(s, "'" + t.text + "' is not one of " + list);
}

// Built once. Each check runs when the script is read, so the actions may dereference parse
// results without testing them again. `none` is the check for verbs whose arguments can only be
// judged at run time.
const std::vector<Run::Verb>& Run::verbs() {
    auto none = [](const Step&) {};
    static const std::vector<Verb> table = {
        {"create", 1, 1, {}, [](const Step& s) { oneOf(s, s.args[0], {"both", "dsp", "panel"}); },
         [](Run& r, const Step& s) { r.host_.create(s.args[0].text != "panel", s.args[0].text != "dsp"); }},
        {"rate", 1, 1, {},
         [](const Step& s) {
             // Checked first as a double, then as the float the module gets. "1e39" is a finite
             // double but an infinite float, and "1e-50" becomes 0 as a float, so both are
             // refused.
             double rate = numberArg(s, s.args[0], "a sample rate");
             if (!(rate > 0)) bad(s, "'" + s.args[0].text + "' is not above 0");
             // The module gets a 32-bit float.
             if (!std::isfinite(static_cast<float>(rate)) || !(static_cast<float>(rate) > 0))
                 bad(s, "'" + s.args[0].text + "' is not a sample rate a 32-bit float can hold");
         },
         [](Run& r, const Step& s) { r.host_.setSampleRate(static_cast<float>(*parseDouble(s.args[0].text))); }},
        {"block", 1, 1, {}, [](const Step& s) { integerArg(s, s.args[0], 1, 1 << 20, "a block size"); },
         [](Run& r, const Step& s) { r.host_.setBlockSize(static_cast<int>(*parseInteger(s.args[0].text))); }},
        {"width", 1, 1, {}, [](const Step& s) { integerArg(s, s.args[0], 0, 4096, "a width"); },
         [](Run& r, const Step& s) { r.host_.setWidth(static_cast<int>(*parseInteger(s.args[0].text))); }},
        {"background", 1, 1, {}, [](const Step& s) { colourArg(s, s.args[0]); },
         [](Run& r, const Step& s) { r.host_.setBackground(colourArg(s, s.args[0])); }},
        {"autopaint", 1, 1, {}, [](const Step& s) { oneOf(s, s.args[0], {"on", "off"}); },
         [](Run& r, const Step& s) { r.host_.setAutoPaint(s.args[0].text == "on"); }},
        {"processing", 1, 1, {}, [](const Step& s) { oneOf(s, s.args[0], {"on", "off"}); },
         [](Run& r, const Step& s) { r.host_.setProcessing(s.args[0].text == "on"); }},
        {"start", 0, 1, {},
         [](const Step& s) {
             // "fresh", or no argument, starts with pinsExist false.
             if (!s.args.empty()) oneOf(s, s.args[0], {"fresh", "pins-exist"});
         },
         [](Run& r, const Step& s) { r.host_.start(!s.args.empty() && s.args[0].text == "pins-exist"); }},
        {"reopen", 0, 0, {}, none, [](Run& r, const Step&) { r.host_.reopenPanel(); }},
        {"close", 1, 1, {}, [](const Step& s) { oneOf(s, s.args[0], {"both", "dsp", "panel"}); },
         [](Run& r, const Step& s) {
             // "both" closes the DSP half first, then the panel.
             if (s.args[0].text != "panel") r.host_.closeDsp();
             if (s.args[0].text != "dsp") r.host_.closePanel();
         }},
        {"set", 2, 2, {"state", "at"},
         [](const Step& s) {
             stateOption(s, std::nullopt);
             delayOption(s);
         },
         [](Run& r, const Step& s) {
             // The state defaults to StateChanged; state=none sends the value without a pin-state
             // event.
             r.needStarted(s);
             Pin& pin = r.pinArg(s, s.args[0]);
             r.host_.setValue(pin, r.valueFor(s, pin, s.args[1]), stateOption(s, StateChanged), delayOption(s));
         }},
        {"choices", 2, 2, {}, none,
         [](Run& r, const Step& s) {
             r.needStarted(s);
             // The choices text is passed in the module's code page, as the parser converted it.
             r.host_.setChoices(r.pinArg(s, s.args[0]), s.args[1].text);
         }},
        {"midi", 1, 3, {"extra", "at"},
         [](const Step& s) {
             midiMessage(s);
             delayOption(s);
             if (auto it = s.options.find("extra"); it != s.options.end())
                 integerArg(s, it->second, -0x8000, 0xFFFF, "a 16-bit extra value");
         },
         [](Run& r, const Step& s) {
             r.needStarted(s);
             std::int16_t extra = 0;
             if (auto it = s.options.find("extra"); it != s.options.end())
                 extra = static_cast<std::int16_t>(*parseInteger(it->second.text));
             // sendMidi takes an absolute time, so the delay is added to the current clock.
             r.host_.sendMidi(r.host_.clock() + delayOption(s), midiMessage(s), extra);
         }},
        {"audio", 3, 5, {"state", "channel"},
         [](const Step& s) {
             const auto& a = s.args;
             stateOption(s, std::nullopt);
             const std::string& kind = a[1].text;
             // n counts the arguments after the pin and the kind: "audio In ramp 0 1 100" has n=3.
             std::size_t n = a.size() - 2;
             if (kind == "const") {
                 if (n != 1) bad(s, "audio const takes one value");
                 if (!parseFloat(a[2].text)) bad(s, "'" + a[2].text + "' is not a float");
             } else if (kind == "ramp") {
                 if (n != 3) bad(s, "audio ramp takes FROM TO SAMPLES");
                 numberArg(s, a[2], "a number");
                 numberArg(s, a[3], "a number");
                 integerArg(s, a[4], 1, 0x7FFFFFFF, "a number of samples");
             } else if (kind == "sine") {
                 if (n < 2 || n > 3) bad(s, "audio sine takes FREQUENCY AMPLITUDE [OFFSET]");
                 for (std::size_t i = 2; i < a.size(); ++i) numberArg(s, a[i], "a number");
             } else if (kind == "file" || kind == "raw") {
                 if (n < 1 || n > 2) bad(s, "audio " + kind + " takes PATH [loop]");
                 if (n == 2 && a[3].text != "loop") bad(s, "unexpected '" + a[3].text + "'");
             } else {
                 bad(s, "'" + kind + "' is not one of const, ramp, sine, file, raw");
             }
             if (auto it = s.options.find("channel"); it != s.options.end()) {
                 if (kind != "file") bad(s, "channel= is for audio file");
                 integerArg(s, it->second, 1, 0x7FFFFFFF, "a channel (counted from 1)");
             }
         },
         [](Run& r, const Step& s) {
             const auto& a = s.args;
             r.needStarted(s);
             Pin& pin = r.pinArg(s, a[0]);
             const std::string& kind = a[1].text;
             // A constant gets a changed-state event by default and every other signal a streaming
             // one, unless state= says otherwise.
             std::optional<std::int32_t> state = stateOption(s, kind == "const" ? StateChanged : StateStreaming);
             // Each branch below replaces this value.
             Signal signal = Signal::constant(0);
             if (kind == "const") {
                 signal = Signal::constant(*parseFloat(a[2].text));
             } else if (kind == "ramp") {
                 signal = Signal::ramp(*parseDouble(a[2].text), *parseDouble(a[3].text), *parseInteger(a[4].text));
             } else if (kind == "sine") {
                 signal = Signal::sine(*parseDouble(a[2].text), *parseDouble(a[3].text),
                                       a.size() > 4 ? *parseDouble(a[4].text) : 0.0, r.host_.options().sampleRate);
             } else {
                 // The path is used as written in UTF-8, not converted to the module's code page;
                 // the parser does not check this argument against the code page. A relative path
                 // is found next to the script: the file's directory, or "." for -e.
                 std::filesystem::path path = utf8Path(a[2].written);
                 if (path.is_relative() && !r.script_.dir.empty()) path = utf8Path(r.script_.dir) / path;
                 const std::string file = pathText(path);
                 // Devices are refused by what they are, as loadScript refuses them for scenarios.
                 if (auto other = notAFile(file)) bad(s, file + ": is " + *other + ", not a sound file");
                 // The check allows a fourth argument only as "loop".
                 const bool loop = a.size() > 3;
                 // A file that cannot be read becomes a ScriptError carrying the step's position,
                 // which ends the run.
                 try {
                     if (kind == "raw") {
                         signal = Signal::raw(platformPath(file), loop);
                     } else {
                         // Channels are counted from 1, and channel= is accepted only for audio
                         // file.
                         int channel = 1;
                         if (auto it = s.options.find("channel"); it != s.options.end())
                             channel = static_cast<int>(*parseInteger(it->second.text));
                         SoundChannel sound = readSoundChannel(platformPath(file), channel);
                         signal = Signal::samples(std::move(sound.samples),
                                                  "sound " + quoteText(a[2].written) + " channel " +
                                                      std::to_string(channel), loop);
                     }
                 } catch (const std::runtime_error& e) {
                     throw ScriptError(at(s) + e.what());
                 }
             }
             r.host_.feedAudio(pin, std::move(signal), state);
         }},
        {"advance", 1, 1, {}, [](const Step& s) { integerArg(s, s.args[0], 0, 0x7FFFFFFF, "a number of samples"); },
         [](Run& r, const Step& s) { r.host_.advance(*parseInteger(s.args[0].text)); }},
        {"gone", 0, 1, {},
         [](const Step& s) {
             if (!s.args.empty()) integerArg(s, s.args[0], -0x80000000ll, 0x7FFFFFFF, "a pin index");
         },
         [](Run& r, const Step& s) {
             r.needStarted(s);
             // Without an argument, the index is 0.
             r.host_.inputGone(s.args.empty() ? 0 : static_cast<HostWord>(*parseInteger(s.args[0].text)));
         }},
        {"paint", 0, 0, {}, none, [](Run& r, const Step&) { r.host_.paint(); }},
        {"png", 1, 1, {}, none,
         [](Run& r, const Step& s) {
             // Only the last paint's image can be written, so a paint must have happened first.
             if (!r.host_.painted()) bad(s, "nothing painted yet");
             if (auto why = writePng(s.args[0].written, r.host_.lastImage()))
                 bad(s, "cannot write '" + s.args[0].written + "': " + *why);
         }},
        {"mark", 1, 1, {}, none, [](Run& r, const Step& s) { r.marks_[s.args[0].written] = r.host_.requests().size(); },
         true},
        {"expect", 1, 6, {"index", "value", "ptr", "clock", "opt", "text", "time", "count", "since", "side"},
         [](const Step& s) {
             const std::string what = expectationName(s);
             for (const Expectation& e : expectations())
                 if (what == e.name) return e.check(s, what, s.args.size() - 1);
             bad(s, "unknown expectation '" + s.args[0].text +
                        "' (text, request, no request, repaints, pin, draw, no draw, choices, notes)");
         },
         [](Run& r, const Step& s) {
             const std::string what = expectationName(s);
             // The read-time check refused any name without a row, so a match is found here.
             for (const Expectation& e : expectations())
                 if (what == e.name) return e.action(r, s);
         },
         true},
    };
    return table;
}

const std::vector<Run::Expectation>& Run::expectations() {
    static const auto oneText = [](const Step& s, const std::string& what, std::size_t n) {
        // Used by text and draw: no options, and exactly one text after the name.
        if (!s.options.empty()) bad(s, "unknown option '" + s.options.begin()->first + "='");
        if (n != 1) bad(s, "expect " + what + " takes one text");
    };
    static const auto count = [](const Step& s, const std::string& what, std::size_t n) {
        if (n != 1) bad(s, "expect " + what + " takes a count");
        integerArg(s, s.args[1], 0, 0x7FFFFFFF, "a count");
        // A count expectation takes only since=.
        for (const auto& [key, token] : s.options)
            if (key != "since") bad(s, "unknown option '" + key + "='");
    };
    static const auto request = [](const Step& s, const std::string& what, std::size_t) {
        const auto& a = s.args;
        // what is "request" or "no request", and the latter shifts the first request token by one.
        bool none = what != "request";
        std::size_t first = none ? 2 : 1;
        std::size_t rest = a.size() - first;
        if (rest == 0) bad(s, "expect request needs a request (dsp 0, panel 10, repaint, ...)");
        const Token& t0 = a[first];
        if (t0.text == "dsp" || t0.text == "panel") {
            if (rest != 2) bad(s, "expect request " + t0.text + " needs one op number or name");
            const Token& op = a[first + 1];
            const RequestKind* name = findRequest(op.text);
            // An op that has no name may be any non-negative 32-bit number. A named op must belong
            // to the half written before it.
            if (name == nullptr) integerArg(s, op, 0, 0x7FFFFFFF, "a request number");
            else if ((name->half == Half::Dsp) != (t0.text == "dsp"))
                bad(s, "'" + op.text + "' is not a " + t0.text + " request");
        } else {
            if (rest != 1) bad(s, "unexpected '" + a[first + 1].text + "'");
            if (findRequest(t0.text) == nullptr)
                bad(s, "'" + t0.text + "' is not a request (dsp N, panel N, or a request name)");
        }
        for (const auto& [key, token] : s.options) {
            if (key == "since" || key == "text") continue;
            // side= is a valid option of the expect verb, used by "expect pin", so it must be
            // refused here by name.
            if (key == "side") bad(s, "unknown option 'side='");
            if (key == "opt") {
                if (!parseFloat(token.text)) bad(s, "'" + token.text + "' is not a float");
            } else if (key == "count" && none) {
                bad(s, "'expect no request' takes no count");
            } else {
                // Numbers may be written signed or up to 0xFFFFFFFF.
                integerArg(s, token, -0x80000000ll, 0xFFFFFFFFll, "a number");
            }
        }
    };
    static const std::vector<Expectation> table = {
        {"text", oneText,
         [](Run& r, const Step& s) {
             const auto& a = s.args;
             ReferenceHost& host = r.host_;
             // Compares in the module's code page, and only after a paint, because shownText comes
             // from painting.
             if (!host.painted())
                 return r.fail(s, "expected text " + quoteText(a[1].text) + " but nothing was painted yet");
             if (host.shownText() != a[1].text)
                 r.fail(s, "expected text " + quoteText(a[1].text) + " but the panel shows " + quoteText(host.shownText()));
         }},
        {"request", request, [](Run& r, const Step& s) { r.expectRequest(s, false); }},
        {"no request", request, [](Run& r, const Step& s) { r.expectRequest(s, true); }},
        {"repaints", count,
         [](Run& r, const Step& s) {
             // Counts the panel repaint requests in the window or since the mark; each matching
             // request adds 1 through bool-to-integer conversion.
             std::size_t from = r.windowStart(s);
             auto want = *parseInteger(s.args[1].text);
             std::int64_t n = 0;
             const auto& rs = r.host_.requests();
             for (std::size_t i = from; i < rs.size(); ++i) n += rs[i].half == Half::Panel && rs[i].op == PanelReqRepaint;
             if (n != want)
                 r.fail(s, "expected " + std::to_string(want) + " repaint request(s), got " + std::to_string(n));
         }},
        {"pin",
         [](const Step& s, const std::string&, std::size_t n) {
             if (n != 2) bad(s, "expect pin takes PIN VALUE");
             for (const auto& [key, token] : s.options) {
                 if (key != "side") bad(s, "unknown option '" + key + "='");
                 if (token.text != "dsp" && token.text != "panel")
                     bad(s, "'" + token.text + "' is not one of dsp, panel");
             }
         },
         [](Run& r, const Step& s) {
             const auto& a = s.args;
             ReferenceHost& host = r.host_;
             Pin& pin = r.pinArg(s, a[1]);
             // By default the DSP side is read when the pin has a DSP index and a DSP half exists,
             // and the panel otherwise. side= overrides this but must name a side the pin has.
             Half side = pin.dsp >= 0 && host.hasDsp() ? Half::Dsp : Half::Panel;
             if (auto it = s.options.find("side"); it != s.options.end())
                 side = it->second.text == "dsp" ? Half::Dsp : Half::Panel;
             if (side == Half::Dsp && pin.dsp < 0) bad(s, quoteText(pin.name) + " is not a DSP pin");
             if (side == Half::Panel && pin.panel < 0) bad(s, quoteText(pin.name) + " is not a panel pin");
             PinValue want = r.valueFor(s, pin, a[2]);
             PinValue got = host.readPin(pin, side);
             bool same = pin.dataType == DataText ? got.text == want.text : got.bits == want.bits;
             // On the DSP side a bool is compared by its low byte only, so 0x101 matches true (1).
             if (side == Half::Dsp && pin.dataType == DataBool) same = (got.bits & 0xFF) == (want.bits & 0xFF);
             // A DSP list value is compared by its low 16 bits, read as signed.
             if (side == Half::Dsp && pin.dataType == DataList)
                 same = static_cast<std::int16_t>(got.bits) == static_cast<std::int16_t>(want.bits);
             if (!same)
                 r.fail(s, "expected pin " + quoteText(pin.name) + " = " + pinValueText(pin, want) + " but it holds " +
                               pinValueText(pin, got));
         }},
        {"draw", oneText,
         [](Run& r, const Step& s) {
             ReferenceHost& host = r.host_;
             if (!host.painted()) return r.fail(s, "expected a drawing call but nothing was painted yet");
             std::string all;
             // Passes on the first drawing call whose description contains the text as written
             // (UTF-8). On failure the message lists every call of the last paint.
             for (const DrawOp& op : host.lastDraw()) {
                 std::string line = describeOp(op, host.hostFont());
                 if (line.find(s.args[1].written) != std::string::npos) return;
                 all += "\n    " + line;
             }
             r.fail(s, "no drawing call of the last paint contains " + quoteText(s.args[1].written) + "; it drew:" +
                           (all.empty() ? " nothing" : all));
         }},
        {"no draw",
         [](const Step& s, const std::string&, std::size_t n) {
             if (!s.options.empty()) bad(s, "unknown option '" + s.options.begin()->first + "='");
             if (n != 2) bad(s, "expect no draw takes one text");
         },
         [](Run& r, const Step& s) {
             ReferenceHost& host = r.host_;
             if (!host.painted()) return r.fail(s, "nothing was painted yet");
             for (const DrawOp& op : host.lastDraw()) {
                 std::string line = describeOp(op, host.hostFont());
                 // args[1] is "draw", so the text is args[2]. The first drawing call that contains
                 // it fails the expectation.
                 if (line.find(s.args[2].written) != std::string::npos)
                     return r.fail(s, "the last paint drew " + line + ", which contains " + quoteText(s.args[2].written));
             }
         }},
        {"choices",
         [](const Step& s, const std::string&, std::size_t n) {
             if (!s.options.empty()) bad(s, "unknown option '" + s.options.begin()->first + "='");
             if (n != 2) bad(s, "expect choices takes PIN TEXT");
         },
         [](Run& r, const Step& s) {
             Pin& pin = r.pinArg(s, s.args[1]);
             // The pin's wide choices are converted to the module's code page for comparison with
             // the script's text.
             std::string got = wideToAnsiText(pin.choices);
             if (got != s.args[2].text)
                 r.fail(s, "expected the list choices of " + quoteText(pin.name) + " to be " + quoteText(s.args[2].text) +
                               " but they are " + quoteText(got));
         }},
        {"notes", count,
         [](Run& r, const Step& s) {
             auto want = *parseInteger(s.args[1].text);
             // Counts every note since the run began, not just those in the window.
             auto n = static_cast<std::int64_t>(r.host_.notes().size());
             if (n != want) {
                 std::string list;
                 for (const std::string& note : r.host_.notes()) list += "\n    " + note;
                 r.fail(s, "expected " + std::to_string(want) + " host note(s), got " + std::to_string(n) + list);
             }
         }},
    };
    return table;
}

// Null for an unknown name. checkStep turns that into a ScriptError when the script is read, so
// Run::step finds every verb.
const Run::Verb* findVerb(const std::string& name) {
    for (const Run::Verb& v : Run::verbs())
        if (name == v.name) return &v;
    return nullptr;
}

// An acting step first moves the window to the current request count. It then settles the host,
// delivering what is due and painting, so the following expectations see its effects. Looking
// steps do neither.
void Run::step(const Step& s) {
    const Verb* verb = findVerb(s.verb);
    if (!verb->looks) window_ = host_.requests().size();
    verb->action(*this, s);
    if (!verb->looks) host_.settle();
    forgetUnseenRequests();
}

} // namespace

// Called for each step as the parser builds it, so a bad line fails before any module code runs.
// It checks the verb, the argument count, and the option keys before the verb's own check.
void scenario::checkStep(const Step& s) {
    const Run::Verb* verb = findVerb(s.verb);
    if (verb == nullptr) bad(s, "unknown step '" + s.verb + "'");
    if (s.args.size() < verb->minArgs) bad(s, "'" + s.verb + "' needs more arguments");
    if (s.args.size() > verb->maxArgs) bad(s, "unexpected '" + s.args[verb->maxArgs].text + "'");
    for (const auto& [key, token] : s.options)
        if (!verb->options.count(key)) bad(s, "unknown option '" + key + "='");
    verb->check(s);
}


// ---------------------------------------------------------------------------
// Running
// ---------------------------------------------------------------------------

RunResult ScenarioRunner::run(const Script& script) {
    RunResult result;
    Trace trace(options_.trace);
    if (trace.on()) {
        // The library was loaded before the host exists, so its properties call is written into
        // the trace here to open it.
        const ModuleInfo& m = library_.info();
        trace.line("lib  ", "-> getModuleProperties(0) = 1 (at load) name=" + quoteText(m.name) + " version=" +
                                std::to_string(m.interfaceVersion) + " flags=" +
                                hexString(static_cast<std::uint32_t>(m.flags)));
    }
    Run run(library_, options_, script, trace);
    ReferenceHost& host = run.host();
    std::string lastShown;
    bool shownOnce = false;
    std::size_t notesSeen = 0;
    // Prints notes not yet printed, then the shown text with the clock whenever it differs from
    // the last one printed. The first text after the first paint is printed even if it is empty.
    auto report = [&](const Step& s) {
        if (options_.changes == nullptr) return;
        for (; notesSeen < host.notes().size(); ++notesSeen)
            *options_.changes << at(s) << "note: " << host.notes()[notesSeen] << '\n';
        if (host.painted() && (!shownOnce || host.shownText() != lastShown)) {
            *options_.changes << at(s) << "@" << host.clock() << " " << quoteText(host.shownText()) << '\n';
            lastShown = host.shownText();
            shownOnce = true;
        }
    };
    for (const Step& s : script.steps) {
        try {
            // A ScriptError already carries its file:line and is kept as it is. A HostError is
            // given the step's position. Both end the run, and a LoadError is not caught here.
            run.step(s);
        } catch (const ScriptError& e) {
            run.failures().push_back(e.what());
            break;
        } catch (const HostError& e) {
            run.fail(s, e.what());
            break;
        }
        // Marks and expectations are not reported and are not passed to afterStep.
        if (!s.isExpectation()) {
            report(s);
            if (afterStep) afterStep(s, host);
        }
    }
    // The result is taken before the halves are closed.
    result.shown = host.shownText();
    if (host.painted()) result.picture = host.lastImage();
    host.closeAll();
    result.failures = run.failures();
    result.passed = result.failures.empty();
    return result;
}

} // namespace qem::host
