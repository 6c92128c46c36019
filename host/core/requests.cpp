// The host's answer to every request a half makes: one row a request
// (number, name, answer, how the trace shows it).
#include "host/core/instance.h"

#include "host/core/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace qem::host {
namespace {

// The trace's argument list: "a, b) = result".
std::string argsThen(const std::vector<std::string>& args, const std::string& tail) {
    // With no arguments the result is just ") = result".
    std::string s;
    for (std::size_t i = 0; i < args.size(); ++i) s += (i ? ", " : "") + args[i];
    return s + ") = " + tail;
}

// Trace formatter for rows whose arguments need nothing beyond index, value, ptr and opt.
std::string plain(Instance&, const Request& r, void*, TraceNames&) { return plainArguments(r); }

// Shows the text that keepText stored in r.text, or "" when none was kept.
std::string pinAndText(Instance&, const Request& r, void*, TraceNames&) {
    return argsThen({"pin=" + std::to_string(r.index), quoteText(r.text.value_or(""))}, std::to_string(r.result));
}

} // namespace

// Only nonzero fields appear, so a request with all four at zero traces as ") = result". ptr shows
// as a bare word, never as its address.
std::string plainArguments(const Request& r) {
    std::vector<std::string> args;
    if (r.index != 0) args.push_back("index=" + std::to_string(r.index));
    if (r.value != 0) args.push_back("value=" + std::to_string(r.value));
    if (r.ptr != 0) args.push_back("ptr");
    if (r.opt != 0) args.push_back("opt=" + floatString(r.opt));
    return argsThen(args, std::to_string(r.result));
}

HostWord Instance::answer(Request& r, void* ptr) {
    // The half that only describes the pins is answered 0.
    if (r.transient) return r.result = 0;
    // Each answer is also stored in r.result, which the trace formatters read afterwards. An
    // unknown number gets a note and 0, so the module goes on.
    const RequestKind* kind = findRequest(r.half, r.op);
    if (kind != nullptr) return r.result = kind->answer(*this, r, ptr);
    note(std::string(r.half == Half::Dsp ? "DSP" : "panel") + " request " + std::to_string(r.op) +
         " is not one the host knows");
    return r.result = 0;
}

// Each row holds the half, the request number, its name, the answer and the trace formatter. The
// array is a function-local static, so the row addresses that kRowsByOp and findRequest hand out
// stay valid.
std::span<const RequestKind> Instance::requestTable() {
    using I = Instance;
    using R = Request;
    using N = TraceNames;
    // The text a request passed, kept in the request: the host copies it now.
    static constexpr auto keepText = [](I& s, R& r, const void* ptr) -> const std::string& {
        // moduleText copies the module's string, with a lambda that names the request ("request
        // sendText"). The reference returned points into r.text, so it lives as long as the
        // request does.
        return *(r.text = s.moduleText(static_cast<const char*>(ptr),
                                       [&] { return std::string("request ") + findRequest(r.half, r.op)->name; }));
    };
    static const RequestKind table[] = {
        // --- DSP half -------------------------------------------------------
        {Half::Dsp, DspReqPinState, "pinState",
         // The host reads the pin's variable; pin 0 ("DSP 2 GUI - Out")
         // goes on to the panel's pin 1.
         [](I& s, R& r, void*) -> HostWord {
             // For a pin namedPin does not return, the answer is 0 and nothing changes.
             Pin* pin = s.namedPin(Half::Dsp, r.index, "pin state of");
             if (pin == nullptr) return 0;
             // The variable is read before routing, so the value routed is the module's current
             // one.
             s.readVariableInto(*pin);
             s.route(*pin, pin->dspValue);
             return 0;
         },
         [](I& s, const R& r, void*, N&) {
             // The trace shows value as the state and ptr as the clock.
             std::vector<std::string> args = {"pin=" + std::to_string(r.index), "state=" + std::to_string(r.value),
                                              "clock=" + std::to_string(r.ptr)};
             // In the trace an unknown pin only drops the name and value; the other arguments
             // still show.
             if (const Pin* p = s.dspPin(r.index))
                 args.push_back(quoteText(p->name) + " " + pinValueText(*p, p->dspValue));
             return argsThen(args, std::to_string(r.result));
         }},
        {Half::Dsp, DspReqSampleClock, "sampleClock",
         [](I& s, R&, void*) -> HostWord { return static_cast<std::int32_t>(s.clock_); }, plain},
        {Half::Dsp, DspReqIdle, "idle",
         [](I& s, R&, void*) -> HostWord {
             // Marks the instance asleep; processChanged clears the flag again.
             s.asleep_ = true;
             return 0;
         },
         plain},
        {Half::Dsp, DspReqPinCount, "pinCount", [](I& s, R&, void*) -> HostWord { return s.held_; }, plain},
        {Half::Dsp, DspReqScheduleCall, "scheduleCall",
         [](I& s, R& r, void* ptr) -> HostWord {
             // A null event gets a note and is not queued.
             if (ptr == nullptr) {
                 s.note("scheduleCall without an event");
                 return 0;
             }
             DspEvent event;
             std::memcpy(&event, ptr, sizeof event); // copied at once: it lives on the module's stack
             r.eventTime = event.time;
             // An event timed before the current clock gets a note but is still queued.
             if (event.time < s.clock_) s.note("a call scheduled in the past (" + std::to_string(event.time) + ")");
             s.enqueue(event);
             return 0;
         },
         [](I&, const R& r, void* ptr, N& names) {
             std::vector<std::string> args;
             // Reads the event the same way the answer does; with a null ptr the argument list is
             // empty.
             if (ptr != nullptr) {
                 DspEvent e;
                 std::memcpy(&e, ptr, sizeof e);
                 args.push_back("event time=" + std::to_string(e.time) + " type=" + std::to_string(e.type) + " " +
                                names.operation(e.value3));
             }
             return argsThen(args, std::to_string(r.result));
         }},
        {Half::Dsp, DspReqSendText, "sendText",
         [](I& s, R& r, void* ptr) -> HostWord {
             // The text is kept even when index names no DSP pin.
             const std::string& text = keepText(s, r, ptr);
             Pin* pin = s.dspPin(r.index);
             if (pin != nullptr) pin->dspValue.text = text;
             // Text sent on pin 0 also goes straight to the panel as its pin 1, with bits 0 and
             // the current clock. This happens even when pin 0 is unknown.
             if (r.index == 0) {
                 const PinValue value{0, text};
                 s.hooks_.handOver(s, {1, value, true, s.clock_});
             }
             return 0;
         },
         pinAndText},
        {Half::Dsp, DspReqProcessChanged, "processChanged",
         [](I& s, R&, void*) -> HostWord {
             // Takes the module's current process function from dsp_ when there is one, and always
             // wakes the instance.
             if (s.dsp_ != nullptr) s.process_ = s.dsp_->process;
             s.asleep_ = false;
             return 0;
         },
         [](I& s, const R& r, void*, N& names) {
             return argsThen({"now " + names.function(reinterpret_cast<const void*>(s.process_))},
                             std::to_string(r.result));
         }},

        // --- panel half -----------------------------------------------------
        {Half::Panel, PanelReqRepaint, "repaint",
         [](I& s, R&, void*) -> HostWord {
             // Only marks a repaint as pending.
             s.repaintPending_ = true;
             return 0;
         },
         plain},
        {Half::Panel, PanelReqSetup3, "setup3",
         // The panel's size: the height becomes the canvas height (the
         // width is the user's, 100 unless set).
         [](I& s, R& r, void*) -> HostWord {
             // Heights outside 1 to 1000 leave the canvas height as it was: 300 sets it, while 0,
             // -5 or 2000 do not.
             if (r.value > 0 && r.value <= 1000) s.canvasHeight_ = static_cast<int>(r.value);
             return 0;
         },
         plain},
        {Half::Panel, PanelReqSetup4, "setup4", [](I&, R&, void*) -> HostWord { return 0; }, plain},
        {Half::Panel, PanelReqSetText, "setText",
         [](I& s, R& r, void* ptr) -> HostWord {
             // The text is kept before the pin is checked, so the trace shows it even for an
             // unknown pin.
             const std::string& text = keepText(s, r, ptr);
             Pin* pin = s.namedPin(Half::Panel, r.index, "setText on");
             if (pin == nullptr) return 0;
             pin->panelValue.text = text;
             // A shared pin's DSP copy takes the text too and is forwarded to the DSP half.
             if (pin->shared()) {
                 pin->dspValue.text = text;
                 s.forwardToDsp(*pin);
             }
             return 0;
         },
         pinAndText},
        {Half::Panel, PanelReqGetText, "getText",
         // Never null: an unknown pin's text is empty.
         [](I& s, R& r, void*) -> HostWord {
             // A static empty string, so the pointer handed back stays valid after the call. A
             // pin's pointer stays valid only until that pin's text changes.
             static const char kEmpty[] = "";
             Pin* pin = s.namedPin(Half::Panel, r.index, "getText of");
             return reinterpret_cast<HostWord>(pin != nullptr ? pin->panelValue.text.c_str() : kEmpty);
         },
         [](I& s, const R& r, void*, N&) {
             // The trace reads the returned pointer again, bounded by textBound; a result of 0
             // shows as null.
             return "pin=" + std::to_string(r.index) + ") = " +
                    (r.result == 0 ? std::string("null") // a host that withholds it
                                   : quoteText(boundedText(reinterpret_cast<const char*>(r.result), s.options_.textBound)));
         }},
        {Half::Panel, PanelReqAddPin, "addPin",
         [](I& s, R& r, void* ptr) -> HostWord {
             Pin pin;
             // The name is cut at 1024 bytes, index gives the data type and value the direction.
             // The answer is the panel field of the pin that registerPanelPin returns.
             pin.name = boundedText(static_cast<const char*>(ptr), 1024);
             r.text = pin.name;
             pin.dataType = static_cast<std::int32_t>(r.index);
             pin.direction = static_cast<std::int32_t>(r.value);
             return s.registerPanelPin(std::move(pin))->panel;
         },
         [](I&, const R& r, void*, N&) {
             return argsThen({std::string("type=") + dataTypeName(static_cast<std::int32_t>(r.index)),
                              std::string("direction=") + directionName(static_cast<std::int32_t>(r.value)),
                              quoteText(r.text.value_or(""))},
                             std::to_string(r.result));
         }},
        {Half::Panel, PanelReqFont, "font",
         // FontInfo: word 0 the font height, the background colour, all else 0.
         [](I& s, R& r, void* ptr) -> HostWord {
             // value carries a pointer to the font's name, read up to 64 bytes for the trace.
             r.text = boundedText(reinterpret_cast<const char*>(r.value), 64);
             // With a ptr, the caller's whole FontInfo is overwritten: word 0 gets the canvas font
             // height, the colour field gets the background, and every other field is zero.
             if (ptr != nullptr) {
                 FontInfo info{};
                 info.hostWord0 = s.canvas_.fontHeight();
                 info.backgroundColour = s.background_;
                 std::memcpy(ptr, &info, sizeof info);
             }
             return s.canvas_.font();
         },
         [](I& s, const R& r, void* ptr, N&) {
             return argsThen({"index=" + std::to_string(r.index), "value=" + quoteText(r.text.value_or("")),
                              ptr != nullptr ? "ptr=FontInfo" : "ptr=null"},
                             r.result == 0 ? std::string("null") // a host that withholds it
                                           : std::string("font") +
                                 (s.background_ >= 0
                                      ? ", background " + hexString(static_cast<std::uint32_t>(s.background_))
                                      : ", no background"));
         }},
        {Half::Panel, PanelReqSetup11, "setup11", [](I&, R&, void*) -> HostWord { return 0; }, plain},
        {Half::Panel, PanelReqGetValue, "getValue",
         [](I& s, R& r, void* ptr) -> HostWord {
             Pin* pin = s.namedPin(Half::Panel, r.index, "getValue of");
             // An unknown pin reads as 0 bits; the caller's slot is written only when ptr is
             // given.
             std::int32_t bits = pin != nullptr ? pin->panelValue.bits : 0;
             if (ptr != nullptr) std::memcpy(ptr, &bits, sizeof bits);
             return 0;
         },
         [](I& s, const R& r, void* ptr, N&) {
             std::int32_t bits = 0;
             // The trace reads back what the answer wrote into the slot and shows it as the pin's
             // type would.
             if (ptr != nullptr) std::memcpy(&bits, ptr, sizeof bits);
             std::string shown = std::to_string(bits);
             if (const Pin* p = s.panelPin(r.index)) shown = pinValueText(*p, PinValue{bits, {}});
             return "pin=" + std::to_string(r.index) + ") -> slot " + shown;
         }},
        {Half::Panel, PanelReqSetValue, "setValue",
         // Float pins take opt, other pins value.
         [](I& s, R& r, void*) -> HostWord {
             Pin* pin = s.namedPin(Half::Panel, r.index, "setValue on");
             if (pin == nullptr) return 0;
             // A float pin stores opt as its bit pattern, so 1.0f becomes 1065353216; any other
             // type stores value converted to 32 bits.
             pin->panelValue.bits = pin->dataType == DataFloat ? std::bit_cast<std::int32_t>(r.opt)
                                                               : static_cast<std::int32_t>(r.value);
             // A shared pin's DSP copy takes the bits too and is forwarded to the DSP half.
             if (pin->shared()) {
                 pin->dspValue.bits = pin->panelValue.bits;
                 s.forwardToDsp(*pin);
             }
             return 0;
         },
         [](I&, const R& r, void*, N&) {
             return argsThen({"pin=" + std::to_string(r.index), "value=" + std::to_string(r.value),
                              "opt=" + floatString(r.opt)},
                             std::to_string(r.result));
         }},
        {Half::Panel, PanelReqSetChoices, "setChoices",
         [](I& s, R& r, void* ptr) -> HostWord {
             // The text is kept before the pin is checked, so the trace shows it even for an
             // unknown pin.
             const std::string& text = keepText(s, r, ptr);
             Pin* pin = s.namedPin(Half::Panel, r.index, "setChoices on");
             if (pin == nullptr) return 0;
             // The list is kept as UTF-16, converted from the module's ANSI text; getChoices hands
             // it back in that form.
             pin->choices = ansiToWide(text);
             return 0;
         },
         [](I&, const R& r, void*, N&) {
             return argsThen({"pin=" + std::to_string(r.index), "value=" + std::to_string(r.value),
                              quoteText(r.text.value_or(""))},
                             std::to_string(r.result));
         }},
        {Half::Panel, PanelReqGetChoices, "getChoices",
         // Within the caller's capacity (value, in UTF-16 units), always
         // terminated; the result is the number of units before the 0.
         [](I& s, R& r, void* ptr) -> HostWord {
             auto* out = static_cast<char16_t*>(ptr);
             // With no buffer or no room (a value of 0 or less) the answer is 0 and nothing is
             // written, not even the terminator.
             if (out == nullptr || r.value <= 0) return 0;
             Pin* pin = s.namedPin(Half::Panel, r.index, "getChoices of");
             std::u16string_view list = pin != nullptr ? std::u16string_view(pin->choices) : std::u16string_view();
             // One unit is held back for the 0. With capacity 5 and a 10-unit list, 4 units are
             // copied and 4 is returned; capacity 1 gives only the terminator and 0.
             std::size_t n = std::min<std::size_t>(list.size(), static_cast<std::size_t>(r.value) - 1);
             if (n > 0) std::memcpy(out, list.data(), n * sizeof(char16_t));
             out[n] = 0;
             // The copied part, back as ANSI text, is kept for the trace.
             r.text = wideToAnsiText(list.substr(0, n));
             return static_cast<HostWord>(n);
         },
         [](I&, const R& r, void*, N&) {
             return "pin=" + std::to_string(r.index) + ", capacity=" + std::to_string(r.value) + ") = " +
                    std::to_string(r.result) + " " + quoteText(r.text.value_or(""));
         }},
    };
    return table;
}

namespace {
// The table's rows by half and number, found once at start: a request is
// looked up on the host's every road.
constexpr std::int32_t kOps = 64;
using RowsByOp = std::array<std::array<const RequestKind*, kOps>, 2>;
// Rows numbered outside 0 to 63 are not indexed, so a search by number cannot find them but a
// search by name can. A later row with the same half and number replaces an earlier one.
RowsByOp rowsByOp() {
    RowsByOp rows{};
    for (const RequestKind& k : Instance::requestTable())
        if (k.op >= 0 && k.op < kOps) rows[k.half == Half::Dsp ? 0 : 1][static_cast<std::size_t>(k.op)] = &k;
    return rows;
}
// Built once during static initialisation; its call to requestTable builds the table first.
const RowsByOp kRowsByOp = rowsByOp();
} // namespace

// Numbers out of range, and numbers with no row, give null.
const RequestKind* findRequest(Half half, std::int32_t op) {
    if (op < 0 || op >= kOps) return nullptr;
    return kRowsByOp[half == Half::Dsp ? 0 : 1][static_cast<std::size_t>(op)];
}

// A linear search for an exact match of the name.
const RequestKind* findRequest(std::string_view name) {
    for (const RequestKind& k : Instance::requestTable())
        if (name == k.name) return &k;
    return nullptr;
}

// Names of the dispatcher operations for each half, with null for any number not listed.
const char* dispatcherOpName(Half half, std::int32_t op) {
    if (half == Half::Dsp) {
        switch (op) {
        case DspOpOpen: return "open";
        case DspOpClose: return "close";
        case DspOpSetSampleRate: return "setSampleRate";
        case DspOpSetBlockSize: return "setBlockSize";
        case DspOpGetPinProperties: return "getPinProperties";
        default: return nullptr;
        }
    }
    // Any half other than Dsp takes the panel names.
    switch (op) {
    case PanelOpStart: return "start";
    case PanelOpClose: return "close";
    case PanelOpPaint: return "paint";
    case PanelOpPinValueChanged: return "pinValueChanged";
    case PanelOpInputGone: return "inputGone";
    default: return nullptr;
    }
}

// "?" for any type not listed.
const char* dataTypeName(std::int32_t type) {
    switch (type) {
    case DataList: return "list";
    case DataText: return "text";
    case DataMidi: return "midi";
    case DataBool: return "bool";
    case DataAudio: return "audio";
    case DataFloat: return "float";
    case DataInt: return "int";
    default: return "?";
    }
}

// "?" for any direction not listed.
const char* directionName(std::int32_t direction) {
    switch (direction) {
    case DirIn: return "in";
    case DirOut: return "out";
    case DirSetting: return "setting";
    default: return "?";
    }
}

// Float bits are reinterpreted, not converted, so 1065353216 shows as 1. Audio and midi show only
// their kind, and list, bool, int and unlisted types show the raw integer.
std::string pinValueText(const Pin& pin, const PinValue& v) {
    switch (pin.dataType) {
    case DataFloat: return floatString(std::bit_cast<float>(v.bits));
    case DataText: return quoteText(v.text);
    case DataAudio: return "(audio)";
    case DataMidi: return "(midi)";
    default: return std::to_string(v.bits);
    }
}

} // namespace qem::host
