/*
 * Renders the calls into a module and the requests out of it as indented trace lines. Trace keeps
 * a stack of calls that have begun but not ended. A call's line is written only when something
 * nested inside it is emitted, or when it ends; so a call with nothing inside it collapses to one
 * line, and one with nested lines gets a closing result line. CallTrace feeds that stack from an
 * Instance. It renders calls and results with callText and resultText, and uses TraceNames so that
 * addresses appear as stable numbers.
 */
#include "host/core/trace.h"

#include "host/core/canvas.h"
#include "host/core/instance.h"
#include "host/core/text.h"

#include <cstdio>
#include <vector>

namespace qem::host {

// A line in one write, so that traces of two threads each keep theirs whole.
void Trace::emit(int depth, const std::string& text) {
    char clock[32];
    // The clock is left-aligned in seven columns after '@', and it is 0 when no clock is set.
    // Indentation is two spaces per open call.
    std::snprintf(clock, sizeof clock, "@%-7lld", static_cast<long long>(clock_ ? clock_() : 0));
    std::string line = clock;
    line.append(static_cast<std::size_t>(depth) * 2, ' ').append(text) += '\n';
    *out_ << line;
}

void Trace::flushPending() {
    // Frames run outer to inner, each at its own depth, so a nested line always appears beneath
    // the lines of every call that encloses it.
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        Frame& f = frames_[i];
        if (!f.printed) {
            emit(static_cast<int>(i), f.who + " -> " + f.call);
            f.printed = true;
        }
    }
}

void Trace::begin(const std::string& who, const std::string& call) {
    if (!on()) return;
    frames_.push_back({who, call, false});
}

void Trace::end(const std::string& result) {
    if (!on() || frames_.empty()) return;
    Frame f = frames_.back();
    frames_.pop_back();
    // After the pop, the size equals the depth the call began at.
    int depth = static_cast<int>(frames_.size());
    if (!f.printed) {
        flushPending();
        // Nothing was printed inside this call, so its begin and its result share one line;
        // enclosing calls that were not yet printed are written first.
        emit(depth, f.who + " -> " + f.call + (result.empty() ? "" : " = " + result));
    } else {
        // The call line is already out, so this closing line pads `who` to five characters and
        // shows the result, or "(done)" when there is none.
        emit(depth, f.who + std::string(f.who.size() < 5 ? 5 - f.who.size() : 0, ' ') + "    = " +
                        (result.empty() ? "(done)" : result));
    }
}

void Trace::line(const std::string& who, const std::string& text) {
    if (!on()) return;
    flushPending();
    // A line sits one level deeper than the innermost open call.
    emit(static_cast<int>(frames_.size()), who + " " + text);
}

std::string TraceNames::function(const void* address) {
    if (address == nullptr) return "null";
    // The size is taken before the insert, so the first address gets 1. emplace keeps an existing
    // entry, so an address keeps the number it got first. A null pointer never takes a number.
    auto [it, added] = functions_.emplace(address, static_cast<int>(functions_.size()) + 1);
    return "fn#" + std::to_string(it->second);
}

std::string TraceNames::operation(std::intptr_t address) {
    auto [it, added] = operations_.emplace(address, static_cast<int>(operations_.size()) + 1);
    return "operation#" + std::to_string(it->second);
}

std::string callText(const Instance& instance, const Call& c, TraceNames& names) {
    switch (c.kind) {
    case Call::Kind::MakeModule: return "makeModule(0, " + std::to_string(c.op) + ")";
    case Call::Kind::Event: {
        const DspEvent& e = *c.event;
        switch (e.type) {
        case PinStateEvent:
            return "event pinState(time=" + std::to_string(e.time) + ", pin=" + std::to_string(e.value3) +
                   ", state=" + std::to_string(e.value1) + ")";
        case MidiEvent:
            return "event midi(time=" + std::to_string(e.time) + ", message=" +
                   hexString(static_cast<std::uint32_t>(e.value1), 6) + ", extra=" + std::to_string(e.value2) + ")";
        case CallEvent: return "event call(time=" + std::to_string(e.time) + ", " + names.operation(e.value3) + ")";
        default: return "event type " + std::to_string(e.type);
        }
    }
    case Call::Kind::Process:
        return "process " + names.function(reinterpret_cast<const void*>(instance.processEntry())) +
               "(offset=" + std::to_string(c.offset) + ", count=" + std::to_string(c.count) + ")";
    // Dispatcher calls leave the switch and are formatted below.
    case Call::Kind::Dispatcher: break;
    }
    const char* name = dispatcherOpName(c.half, c.op);
    const std::string op = "op " + std::to_string(c.op) + (name != nullptr ? std::string(" ") + name : "");
    if (c.half == Half::Dsp) {
        switch (c.op) {
        case DspOpOpen:
        case DspOpClose: return op;
        case DspOpSetSampleRate: return op + "(opt=" + floatString(c.opt) + ")";
        case DspOpSetBlockSize: return op + "(value=" + std::to_string(c.value) + ")";
        default: break;
        }
    } else {
        switch (c.op) {
        case PanelOpStart:
            // Index 1 reads as ": pins exist" and any other index as ": fresh".
            return op + "(index=" + std::to_string(c.index) + (c.index == 1 ? ": pins exist" : ": fresh") + ")";
        case PanelOpClose: return op;
        case PanelOpPaint: {
            // For a panel paint, c.ptr must point to a PaintInfo.
            const auto* info = static_cast<const PaintInfo*>(c.ptr);
            return op + "(width=" + std::to_string(info->width) + ", font selector=" + std::to_string(info->fontSelector) +
                   ")";
        }
        default: break;
        }
    }
    return op + "(index=" + std::to_string(c.index) + ")";
}

std::string resultText(const Instance& instance, const Call& c) {
    switch (c.kind) {
    case Call::Kind::MakeModule: return c.result != 0 ? (c.half == Half::Dsp ? "DSP record" : "panel record") : "null";
    case Call::Kind::Event:
    case Call::Kind::Process: return {};
    case Call::Kind::Dispatcher: break;
    }
    if (c.half == Half::Dsp && c.op == DspOpGetPinProperties && c.describing) {
        // A zero result means the pin was not described, so props is not read.
        if (c.result == 0) return "0";
        const auto& props = *static_cast<const PinProperties*>(c.ptr);
        const std::size_t bound = instance.options().textBound;
        // The pin name is cut at 1024 bytes, while the default value and the list choices use the
        // instance's configured textBound.
        std::string summary = quoteText(boundedText(props.name, 1024)) + " " + directionName(props.direction) + " " +
                              dataTypeName(props.dataType) + " flags=" +
                              hexString(static_cast<std::uint32_t>(props.flags), 5);
        if (props.defaultValue != nullptr) summary += " default=" + quoteText(boundedText(props.defaultValue, bound));
        if (props.listChoices != nullptr) summary += " choices=" + quoteText(boundedText(props.listChoices, bound));
        if (props.variable == nullptr && props.dataType != DataMidi) summary += " no variable";
        return "1 " + summary;
    }
    return std::to_string(c.result);
}

// The processing function the DSP half was made with is fn#1 (named
// whether the trace is on or not: a report names calls as the trace would).
void CallTrace::nameProcess(const Instance& instance, const Call& call) {
    // Only DSP calls after the record is made take the number. Because this runs before any other
    // name is handed out, the DSP process entry is always fn#1.
    if (call.half != Half::Dsp || call.kind == Call::Kind::MakeModule) return;
    processNamed_ = true;
    names_.function(reinterpret_cast<const void*>(instance.processEntry()));
}

void CallTrace::beginLine(const Instance& instance, const Call& call) {
    trace_.begin(traceWho(call.half == Half::Dsp), callText(instance, call, names_));
}

void CallTrace::endLine(Instance& instance, const Call& c) {
    // A paint's draw operations are emitted before the paint ends, so they nest under it and make
    // its call line print first.
    if (c.kind == Call::Kind::Dispatcher && c.half == Half::Panel && c.op == PanelOpPaint) {
        Canvas& canvas = instance.canvas();
        for (const DrawOp& op : canvas.ops()) trace_.line("draw", describeOp(op, canvas.font()));
        if (canvas.opsDropped() > 0)
            trace_.line("draw", std::string("(").append(std::to_string(canvas.opsDropped())) + " more calls not recorded)");
    }
    trace_.end(resultText(instance, c));
}

void CallTrace::requestLine(Instance& instance, const Request& r, void* ptr) {
    const RequestKind* kind = findRequest(r.half, r.op);
    // When the request kind is unknown, the line is named "unknown" and its arguments are shown by
    // plainArguments.
    trace_.line(std::string(traceWho(r.half == Half::Dsp)) + " <-",
                "req " + std::to_string(r.op) + " " + (kind != nullptr ? kind->name : "unknown") + "(" +
                    (kind != nullptr ? kind->describe(instance, r, ptr, names_) : plainArguments(r)));
}

} // namespace qem::host
