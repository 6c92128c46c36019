// The trace: every call into a module and every request out of it, one
// line each, in the order they happen, with arguments and results.
//
//   @0      panel -> op 2 paint(width=100, font selector=0)
//   @0        panel <- req 10 font(index=0, value="tty", ptr=FontInfo) = font
//   @0        draw textOut(7, 0, "0.")
//   @0      panel    = 0
//
// A call that makes no request of its own is one line with its result; a
// call that does gets its result on a closing line, under the requests it
// made. Lines start with the sample clock. Addresses are not printed, so a
// trace reads the same in every run and in both builds.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace qem::host {

class Trace {
public:
    explicit Trace(std::ostream* out = nullptr) : out_(out) {}
    bool on() const { return out_ != nullptr; }
    void setClock(std::function<std::int64_t()> clock) { clock_ = std::move(clock); }

    // A call into the module starts; end() gives its result.
    void begin(const std::string& who, const std::string& call);
    void end(const std::string& result);
    // A line inside the current call (a request, a draw operation, a note).
    void line(const std::string& who, const std::string& text);

private:
    void flushPending();
    void emit(int depth, const std::string& text);

    std::ostream* out_;
    std::function<std::int64_t()> clock_;
    struct Frame {
        std::string who, call;
        bool printed;
    };
    std::vector<Frame> frames_;
};

// Names the trace gives what it must not print as addresses: processing
// functions "fn#1", "fn#2", and the operations a module schedules
// "operation#1", ..., numbered in the order they first appear.
class TraceNames {
public:
    std::string function(const void* address); // "null" for none
    std::string operation(std::intptr_t address);

private:
    std::map<const void*, int> functions_;
    std::map<std::intptr_t, int> operations_;
};

class Instance;
struct Call;
struct Request;

// The one text of a call into a module ("op 7 pinValueChanged(index=1)",
// "event midi(time=0, message=0x643C90, extra=0)", "process fn#1(offset=0,
// count=64)") and of what it returned, as the trace prints them and every
// report names the call. `instance` is the one the call goes to.
std::string callText(const Instance& instance, const Call& call, TraceNames& names);
std::string resultText(const Instance& instance, const Call& call);

// Who a line is about, padded to one width: "dsp  " or "panel".
inline const char* traceWho(bool dsp) { return dsp ? "dsp  " : "panel"; }

// The trace of one module instance's calls and requests, for a layer that
// traces (the reference host, the validator's replay): each call as it
// begins and ends, each request answered, the drawing of every paint.
class CallTrace {
public:
    explicit CallTrace(Trace& trace) : trace_(trace) {}
    bool on() const { return trace_.on(); }
    // Around a call into the module (Hooks::beforeCall, Hooks::afterCall).
    void begin(const Instance& instance, const Call& call) {
        if (!processNamed_) nameProcess(instance, call);
        if (on()) beginLine(instance, call);
    }
    void end(Instance& instance, const Call& call) {
        if (on()) endLine(instance, call);
    }
    // A request the host has answered (r.result set).
    void request(Instance& instance, const Request& r, void* ptr) {
        if (on()) requestLine(instance, r, ptr);
    }
    TraceNames& names() { return names_; }

private:
    void nameProcess(const Instance& instance, const Call& call);
    void beginLine(const Instance& instance, const Call& call);
    void endLine(Instance& instance, const Call& call);
    void requestLine(Instance& instance, const Request& r, void* ptr);

    Trace& trace_;
    TraceNames names_;
    bool processNamed_ = false;
};

} // namespace qem::host
