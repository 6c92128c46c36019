// The validator's host: module instances driven through their records
// alone, every request checked against the host interface's table as the
// validator writes it (wire.h), and what each panel shows compared with the
// validator's own model of the module (profile.h).
//
// A broken invariant is recorded where it is seen (often inside a request,
// deep in the module's own call) and raised as a Violation by the rig once
// the call into the module has returned: nothing is ever thrown through a
// module's frames.
//
// Threads: one instance's DSP half and panel half may be driven from two
// different threads (Instance::Threading), each half's state touched only
// by its own thread; the values the DSP half hands its panel cross over in
// a locked queue, as a host hands them from its audio thread to its GUI.
#pragma once

#include "framework/host_interface.h"
#include "host/core/canvas.h"
#include "host/core/library.h"
#include "host/validate/profile.h"
#include "host/validate/watch.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qem::validate {

class Violation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Side { Dsp = 0, Panel = 1 };

// A pin as the DSP half described it (op 6), with the indices the host
// gives it on each side.
struct DescribedPin {
    std::string name;
    std::int32_t direction = 0, dataType = 0, flags = 0;
    std::optional<std::string> defaultText, listChoices;
    void* variable = nullptr;
    int dsp = -1;   // DSP pin index, if the host binds it
    int panel = -1; // panel pin index, if the panel sees it
    PinProperties raw{}; // as op 6 filled a zeroed record
    // What the host last wrote into the variable.
    std::int32_t bits = 0;
    std::string text;
    bool panelOnly() const { return (flags & 0x400) != 0 && (flags & 0x8000) == 0; }
};

// A panel pin as the host holds it.
struct PanelPinState {
    std::string name;
    std::int32_t dataType = 0, direction = 0;
    std::int32_t bits = 0;      // the 32-bit slot: float bits, integer, boolean, list value
    std::string text;           // a text pin's value
    std::string choices;        // list choices, as 8-bit text
    int described = -1;         // its description, or -1 for a registered pin
};

// The recorded requests of the call going on.
struct Request {
    Side side;
    std::int32_t op;
    HostWord index, value, ptr;
    float opt;
};

// A reusable source of hostile values and decisions, seeded.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    std::uint64_t next();
    std::uint32_t bits32() { return static_cast<std::uint32_t>(next() >> 32); }
    // 0 .. n-1 (n > 0).
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>((next() >> 32) * n >> 32); }
    bool chance(std::uint32_t percent) { return below(100) < percent; }
    std::int32_t between(std::int32_t lo, std::int32_t hi); // inclusive
    template <class T> const T& pick(const std::vector<T>& v) { return v[below(static_cast<std::uint32_t>(v.size()))]; }

private:
    std::uint64_t state_;
};

class Rig;

// One module instance: a DSP half, a panel half, or both, with the host's
// side of them (pins, clock, events, buffers) and the model's expectations.
class Instance {
public:
    Instance(Rig& rig, int id);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // --- life ------------------------------------------------------------
    void makeDsp();
    void makePanel();
    // Sample rate and block size as told to the DSP half (op 2 / op 3).
    void setSampleRate(float rate);
    void setBlockSize(std::int32_t size);
    // Reads the pin descriptions (op 6) from the DSP half, or from a DSP
    // half made for the purpose when there is none.
    void describe();
    // The host's answer to request 14 (set before open): the number of
    // pins it holds for the DSP half; -1: exactly as many as it binds.
    void setReportedPins(int count) { reportedOverride_ = count; }
    void openDsp();
    void startPanel(bool pinsExist);
    void closeDsp();
    void closePanel();
    // A new panel in place of the old one, started with the pins existing.
    void reopenPanel();
    bool hasDsp() const { return dsp_ != nullptr; }
    bool hasPanel() const { return panel_ != nullptr; }
    bool dspOpen() const { return dspOpen_; }
    bool panelStarted() const { return panelStarted_; }

    // --- the host's side of the pins ---------------------------------------
    const std::vector<DescribedPin>& described() const { return described_; }
    std::vector<PanelPinState>& panelPins() { return panelPins_; }
    // Writes a value into a DSP input's variable (and the panel pin of a
    // setting both halves see) and announces it with a pin-state event of
    // `state`.
    void setDspValue(int describedIndex, std::int32_t bits, const std::string* text, std::int32_t state);
    // Feeds an audio input: samples from the current block on.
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
    std::int64_t clock() const { return clock_; }
    // Whether the host processes the DSP half once it asked to be left idle.
    void setHonourIdle(bool on) { honourIdle_ = on; }
    // A host that breaks its word now and then: every third answer to a
    // request for a text (7), a value (14), list choices (17) or a font (10)
    // is null, unfilled or 0. The panel must not crash or read past a
    // buffer; what it shows then is not the model's to say.
    void setStingyHost(bool on) { stingy_ = on; }
    // The pins the host holds for the DSP half (its answer to request 14).
    int reportedPins() const { return reported_; }
    void setProcessing(bool on) { processing_ = on; }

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

    const Profile& profile() const;
    int id() const { return id_; }

private:
    friend class Rig;
    struct Notice {
        int index;
        PanelPinState value;
    };

    HostWord onRequest(Side side, std::int32_t op, HostWord index, HostWord value, void* ptr, float opt);
    HostWord dspRequest(std::int32_t op, HostWord index, HostWord value, void* ptr, float opt);
    HostWord panelRequest(std::int32_t op, HostWord index, HostWord value, void* ptr, float opt);
    void problem(Side side, const std::string& what);
    void raise(Side side); // throws the first problem recorded, if any

    HostWord dspCall(std::int32_t op, HostWord index, HostWord value, void* ptr, float opt);
    HostWord panelCall(std::int32_t op, HostWord index, HostWord value, void* ptr, float opt);
    // Delivers an event through the event entry, watched as the audio thread is.
    void deliverEvent(DspEvent& event);
    void process(std::int32_t offset, std::int32_t count);
    void fillBlock();
    void afterDspCall();
    void routeToPanel(const DescribedPin& out);
    void notice(int index, const PanelPinState& value);
    void noticeNow(int index);
    PanelPinState* panelPin(HostWord index);
    void writeVariable(DescribedPin& pin, std::int32_t bits, const std::string* text);
    void checkRecord(Side side, const void* record, HostWord id);
    // The DSP model told the half's block size and the clock; null when none.
    DspModel* model();
    void realtimeProblems(const RealtimeCounts& counts, const std::string& what);
    void checkEffects(const char* what, std::vector<Effect> expected);
    void readDescriptions(DspHostRecord* record);
    void bindPins();
    void writeDefaults();
    std::vector<PinView> views() const;
    float firstSample() const;
    const float* audioBuffer() const;
    int countOps(Side side, std::int32_t op) const;
    void trace(const std::string& line) const;

    Rig& rig_;
    const int id_;
    HostWord dspId_ = 0, panelId_ = 0;

    // DSP half [dsp thread]
    DspHostRecord* dsp_ = nullptr;
    bool dspOpen_ = false, dspOpening_ = false;
    float rate_ = 44100.0f;
    std::int32_t blockSize_ = 1024;
    int reportedOverride_ = -1;
    int reported_ = 0;
    bool haveDescriptions_ = false;
    std::vector<DescribedPin> described_;
    ProcessEntry process_ = nullptr;
    std::int64_t clock_ = 0, blockStart_ = 0;
    bool blockFilled_ = false;
    std::map<std::pair<std::int64_t, std::uint64_t>, DspEvent> queue_;
    std::uint64_t sequence_ = 0;
    bool asleep_ = false, honourIdle_ = false, processing_ = true;
    int dspDepth_ = 0;
    std::map<int, std::vector<float>> audio_;                          // by described index: two blocks
    int audioHalf_ = 0; // the block of audio_ the host hands over now (it alternates, as hosts' buffers do)
    std::map<int, std::function<float(std::int64_t)>> signals_;       // by described index
    std::deque<std::string> dspTexts_; // texts the host handed the DSP half: kept for its life
    std::vector<int> pendingNotices_;
    std::vector<Request> dspRequests_; // of the call going on
    std::vector<Effect> dspEffects_;   // of the call going on
    std::vector<std::string> dspProblems_;
    bool dspClosing_ = false;
    int volts_ = -1; // the described index of the audio input the model follows

    // panel half [panel thread]
    GuiHostRecord* panel_ = nullptr;
    bool panelStarted_ = false, panelConstructing_ = false, painting_ = false;
    int panelStarts_ = 0;
    HostWord fontSelector_ = 0;
    std::int32_t background_ = -1;
    std::vector<PanelPinState> panelPins_;
    std::string answerText_; // the text request 7 answered, valid until the next
    std::vector<Request> panelRequests_;
    std::vector<std::string> panelProblems_;
    std::optional<std::string> expected_; // what the model says the panel shows, when it knows
    // Every start, notice and input gone is followed by a paint, so every
    // text the panel takes is compared with expected_.
    void paintToCheck();
    bool stingy_ = false;
    std::uint32_t stingyCount_ = 0;
    bool unsure_ = false; // a stingy answer was given during the call going on
    bool stingyNow();

    // the crossing [both]
    bool crossThread_ = false;
    std::mutex crossing_;
    std::condition_variable crossed_;
    std::deque<Notice> crossQueue_;
    bool dspEnded_ = false;

    // the model's side of the DSP half [dsp thread]
    std::unique_ptr<DspModel> dspModel_;
};

class Rig {
public:
    Rig(const host::Library& library, Profile profile);
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    Instance& make();
    void destroy(Instance& instance); // closes what is still open

    const host::Library& library() const { return library_; }
    const Profile& profile() const { return profile_; }
    host::Canvas& canvas() { return *canvas_; }
    // Calls made into the module (dispatcher, event entry, processing).
    std::uint64_t calls() const { return calls_.load(); }
    void countCall() { calls_.fetch_add(1, std::memory_order_relaxed); }

    // Where the replay's lines go (each call and request), or nowhere.
    std::function<void(const std::string&)> trace;

private:
    friend class Instance;
    static HostWord QEM_CDECL entry(void* record, std::int32_t op, HostWord index, HostWord value, void* ptr,
                                    float opt);
    Instance* find(HostWord id) const;

    const host::Library& library_;
    Profile profile_;
    std::unique_ptr<host::Canvas> canvas_;
    std::vector<std::unique_ptr<Instance>> instances_;
    std::atomic<std::uint64_t> calls_{0};
};

} // namespace qem::validate
