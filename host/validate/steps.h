// A session's steps: each numbered and named before it runs, so that a
// failure (or a crash) says where; and the steps every kind of session is
// made of: the exports' contract, a step of the DSP side, a step of the
// panel, storms of dispatcher ops, paints.
#pragma once

#include "host/process/crash.h"
#include "host/validate/hostile.h"
#include "host/validate/rig.h"
#include "host/validate/sessions.h"

#include <exception>
#include <string>

namespace qem::validate {

// A step failed: which, the check it broke, and why.
struct StepFailure {
    int step;
    std::string text;
    CheckId check;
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
            throw StepFailure{count_, text, v.check(), v.what()};
        } catch (const std::exception& e) {
            throw StepFailure{count_, text, CheckId::HostGoesOn, std::string("the host could not go on: ") + e.what()};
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

// The module's own input (the first described input that is not the
// panel's "DSP 2 GUI - In"), or -1.
int inputPin(const CheckedInstance& in);
bool hasMidiInput(const CheckedInstance& in);

// The exports: every index and type a host may try (the first steps of
// every session).
void contractSteps(const Rig& rig, Random& r, Steps& step);
// One step of the DSP side: a value, MIDI, audio, time, a storm.
void dspStep(CheckedInstance& in, Random& r, Steps& step);
// One step of the panel side.
void panelStep(CheckedInstance& in, Random& r, Steps& step);
// Dispatcher ops with arguments a host may pass (where an op has no
// meaning, anything): the module must answer 0, make no request and touch
// nothing.
void dspStorm(CheckedInstance& in, Random& r, Steps& step);
void paintStep(CheckedInstance& in, Random& r, Steps& step);

} // namespace qem::validate
