// The validator's host: module instances on the host core
// (host/core/instance.h), whose life steps it takes in the core's order or
// a variation it names (caller.h), with every call into them and every
// request out of them checked against the host interface's table as the
// validator writes it (wire.h), and what each panel shows compared with the
// validator's own model of the module (profile.h).
//
// A broken invariant is recorded where it is seen (often inside a request,
// deep in the module's own call) and raised as a Violation of its check
// (checks.h) once the call into the module has returned: nothing is ever
// thrown through a module's frames. The checks a run does not hold the
// module to (--check) are neither recorded nor raised.
//
// The rig's work is in three files: rig.cpp (the life, the calls, values
// and time), rig_requests.cpp (every request checked), rig_paint.cpp (what
// the panel shows, paints, threads).
//
// Threads: one instance's DSP half and panel half may be driven from two
// different threads (setCrossThread), each half's side of the core touched
// only by its own thread; the values the DSP half hands its panel cross
// over in a locked queue, as a host hands them from its audio thread to its
// GUI.
#pragma once

#include "framework/host_interface.h"
#include "host/core/canvas.h"
#include "host/core/instance.h"
#include "host/core/library.h"
#include "host/validate/caller.h"
#include "host/validate/checks.h"
#include "host/validate/hostile.h"
#include "host/validate/profile.h"
#include "host/validate/watch.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace qem::validate {

using host::Half;

class Rig;

// One module instance as the validator drives it: a DSP half, a panel half,
// or both, on the core, with the model's expectations beside it.
class CheckedInstance : private host::Hooks {
public:
    CheckedInstance(Rig& rig, int id);
    ~CheckedInstance() override;
    CheckedInstance(const CheckedInstance&) = delete;
    CheckedInstance& operator=(const CheckedInstance&) = delete;

    // --- life ------------------------------------------------------------
    void makeDsp();
    void makePanel();
    // Op 2 and op 3 by themselves, as a host may send them at any time.
    void setSampleRate(float rate);
    void setBlockSize(std::int32_t size);
    // The host's answer to request 14 (set before open): the number of
    // pins it holds for the DSP half; -1: exactly as many as it binds.
    void setReportedPins(int count) { reportedOverride_ = count; }
    // The core's step (host::Instance::openDsp) in the order `opening`
    // names, then the checks of open. The pin descriptions are read when a
    // half is made (makeDsp, makePanel), as a host shows a module's pins
    // when it is placed.
    void openDsp(host::DspOpening opening = {});
    void startPanel(bool pinsExist);
    void closeDsp();
    void closePanel();
    // A new panel in place of the old one, started with the pins existing.
    void reopenPanel();
    bool hasDsp() const { return core_.hasDsp(); }
    bool hasPanel() const { return core_.hasPanel(); }
    bool dspOpen() const { return core_.dspOpen(); }
    bool panelStarted() const { return core_.panelStarted(); }
    // Memory ran out (an allocation refused, watch.h) in a call into the
    // module since the last look: makeModule may then have answered null
    // (makeDsp and makePanel make nothing), and what the call showed or
    // handed over was not the model's to say. A DSP half whose open found
    // no memory may hold no pins for the rest of its life: its effects are
    // not compared until it is made anew.
    bool memoryRanOut();
    bool dspPinless() const { return dspPinless_; }

    // --- the host's side of the pins ---------------------------------------
    std::span<const host::Pin> described() const { return core_.describedPins(); }
    int panelPinCount() const { return core_.panelPinCount(); }
    const host::Pin* panelPin(int index) { return core_.panelPin(index); }
    // Writes a value into a DSP input's variable (and the panel pin of a
    // setting both halves see) and announces it with a pin-state event of
    // `state`.
    void setDspValue(int describedIndex, std::int32_t bits, const std::string* text, std::int32_t state);
    // Feeds an audio input from now on.
    void setAudio(int describedIndex, std::function<float(std::int64_t)> signal, std::int32_t state);
    // A pin-state event for a DSP pin without any new value.
    void sendPinState(int dspIndex, std::int32_t state);
    void sendMidi(std::int32_t message, std::int16_t extra);
    // An event of a type no module knows.
    void sendUnknownEvent(std::int32_t type, std::int32_t v1, std::int32_t v2);
    // Changes a panel pin as the user or a wired module would, and tells
    // the panel (op 7 with that index).
    void setPanelValue(int panelIndex, std::int32_t bits, const std::string* text);
    // The list choices the host holds for a panel pin; no notice.
    void setPanelChoices(int panelIndex, const std::string& choices);
    // Op 7 naming any index, without a change.
    void notifyPanel(HostWord index);
    void inputGone(HostWord index);

    // --- time ------------------------------------------------------------
    // Runs the clock `samples` on: processing stretches of at most the block
    // size, cut at every event's sample; events at their sample.
    void advance(std::int64_t samples);
    // Whether the host processes the DSP half once it asked to be left idle.
    void setHonourIdle(bool on) { core_.setHonourIdle(on); }
    // A host that breaks its word now and then: every third answer to a
    // request for a text (7), a value (14), list choices (17) or a font (10)
    // is null, unfilled or 0. The panel must not crash or read past a
    // buffer; what it shows then is not the model's to say.
    void setStingyHost(bool on) { stingy_ = on; }
    // The pins the host holds for the DSP half (its answer to request 14).
    int reportedPins() const { return core_.heldPins(); }
    void setProcessing(bool on) { core_.setProcessing(on); }

    // --- paint -----------------------------------------------------------
    // Paints (op 2) with a random font selector and the given look, checks
    // the drawing, and returns what was shown.
    std::string paint(std::int32_t width, std::int32_t background, Random& random);

    // --- raw calls (storms) ------------------------------------------------
    HostWord rawDsp(std::int32_t op, HostWord index, HostWord value, void* ptr, float opt);
    HostWord rawPanel(std::int32_t op, HostWord index, HostWord value, void* ptr, float opt);

    // --- threads -----------------------------------------------------------
    // From now on the DSP half's values reach the panel through the queue
    // below, delivered by deliverNotices() on the panel's thread.
    void setCrossThread(bool on) { crossThread_ = on; }
    // Panel thread: applies and announces what the DSP half handed over;
    // returns how many. `wait`: block until one arrives or the DSP side ends.
    int deliverNotices(bool wait);
    void endDspSide(); // DSP thread: nothing more will come

    // The row of the module, or null for one the model does not know.
    const Facts* facts() const;
    // A broken check: a Violation, unless the run does not hold the module
    // to it (then nothing).
    void fail(CheckId check, const std::string& what) const;

private:
    // The hooks around the core: every call counted and traced, every
    // request checked, the model's expectations beside the DSP half.
    void beforeCall(host::Call& call) override;
    void beginCall(host::Call& call);
    HostWord invoke(host::Call& call, host::CallBody body) override;
    void afterCall(const host::Call& call) override;
    void checkRecord(Half half, const void* record, HostWord hostValue) override;
    void checkDescriptions(const std::vector<host::Pin>& pins) override;
    HostWord request(host::Instance& core, host::Request& r, void* ptr) override;
    void handOver(host::Instance& core, const host::PanelUpdate& update) override;
    void noticeDue(host::Instance& core, int index) override;

    void checkDspRequest(const host::Request& r, void* ptr);
    void checkPanelRequest(const host::Request& r, void* ptr);
    // A broken check seen in a call (raised once the call has returned).
    void problem(Half half, CheckId check, const std::string& what);
    void raise(Half half); // throws the first problem recorded, if any
    void checkRecordFields(Half half, const void* record, HostWord id);
    // The DSP model told the half's block size and the clock; null when none.
    DspModel* model();
    std::vector<Effect> expectedOf(const host::Call& call);
    void realtimeProblems(const RealtimeCounts& counts, const std::string& what);
    void checkEffects(const char* what, std::vector<Effect> expected);
    void noticeNow(int index);
    // What a change notice of pin `index` the panel has had must do.
    void checkNotice(int index);
    // What is due now, delivered; a module that keeps scheduling calls at
    // one sample is a violation.
    void deliverDue();
    void checkChoicesHandedOver(const char* what);
    std::vector<PinView> views();
    const host::Pin* voltsInput();
    float firstSample();
    int countOps(Half half, std::int32_t op) const;
    // The trace of a half's calls and requests (on for a replay with
    // --trace), whose names every report of a call uses too.
    host::CallTrace& calls(Half half) { return half == Half::Dsp ? dspCalls_ : panelCalls_; }
    std::string callText(const host::Call& call);
    // The sample a half's trace lines carry: across threads the panel's is
    // that of the last value handed over, read on its own thread.
    std::int64_t traceClock(Half half) const;
    // A broken promise about the caller's words, raised once the call
    // returned.
    void raiseWords(const host::Call& call);
    // Every start, notice and input gone is followed by a paint, so every
    // text the panel takes is compared with expected_.
    void paintToCheck();
    bool stingyNow();

    Rig& rig_;
    const int id_;
    host::Instance core_;
    host::Trace dspTrace_, panelTrace_;
    host::CallTrace dspCalls_{dspTrace_}, panelCalls_{panelTrace_};

    // Every call, by half: each half's thread touches its own.
    std::string wordsProblem_[2]; // of the call that just returned
    bool refusedNow_[2] = {};     // memory ran out in the call that just returned
    bool ranOut_[2] = {};         // ... in a call since memoryRanOut() last looked

    // DSP half [dsp thread]
    bool dspOpening_ = false, dspClosing_ = false;
    bool dspPinless_ = false; // its open found no memory
    int reportedOverride_ = -1;
    std::vector<host::Request> dspRequests_; // of the call going on
    std::vector<Effect> dspEffects_;         // of the call going on
    std::vector<Effect> expectedEffects_;    // of the event or processing call going on
    std::vector<Violation> dspProblems_;
    std::unique_ptr<DspModel> dspModel_;

    // panel half [panel thread]
    bool panelConstructing_ = false, painting_ = false;
    int panelStarts_ = 0;
    HostWord fontSelector_ = 0;
    std::vector<host::Request> panelRequests_;
    std::vector<Violation> panelProblems_;
    std::optional<std::string> expected_; // what the model says the panel shows, when it knows
    bool stingy_ = false;
    std::uint32_t stingyCount_ = 0;
    bool unsure_ = false; // a stingy answer was given during the call going on

    // the crossing [both]
    bool crossThread_ = false;
    std::mutex crossing_;
    std::condition_variable crossed_;
    // What the DSP half handed over, as it crosses.
    struct Crossing {
        int index;
        host::PinValue value;
        bool notice;
        std::int64_t clock;
    };
    std::deque<Crossing> crossQueue_;
    bool dspEnded_ = false;
    std::int64_t panelClock_ = 0; // [panel]
};

class Rig {
public:
    // `facts`: the module's row, or null for one the model does not know.
    Rig(const host::Library& library, const Facts* facts);
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    CheckedInstance& make();
    void destroy(CheckedInstance& instance); // closes what is still open
    void destroyAll();                // every instance, newest first

    const host::Library& library() const { return library_; }
    const Facts* facts() const { return facts_; }
    host::Canvas& canvas() { return *canvas_; }
    // The checks the run holds the module to (a check that needs the
    // profile only with a row of it).
    void choose(ChosenChecks chosen) { chosen_ = chosen; }
    bool holds(CheckId id) const { return chosen_.holds(id) && (!checkOf(id).needsProfile || facts_ != nullptr); }
    void fail(CheckId id, const std::string& what) const {
        if (holds(id)) throw Violation(id, what);
    }
    // How every call into the module is made: the host's floating-point
    // words and, on 32-bit Windows, the stack's alignment.
    void setCaller(const Caller& caller) { caller_ = caller; }
    const Caller& caller() const { return caller_; }
    // Calls made into the module (makeModule, dispatcher, event entry, processing).
    std::uint64_t calls() const { return calls_.load(); }
    void countCall() { calls_.fetch_add(1, std::memory_order_relaxed); }

    // Where the replay's trace goes (each call and request), or nowhere.
    std::ostream* trace = nullptr;

private:
    const host::Library& library_;
    const Facts* facts_;
    std::unique_ptr<host::Canvas> canvas_;
    std::vector<std::unique_ptr<CheckedInstance>> instances_;
    std::atomic<std::uint64_t> calls_{0};
    Caller caller_;
    ChosenChecks chosen_;
};

} // namespace qem::validate
