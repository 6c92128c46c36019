// The reference host's life of one module instance, a thin
// layer on the host core (core/instance.h).
//
// It creates the DSP half and the panel half (either may be left out),
// sets sample rate and block size, reads the pin descriptions, opens the
// DSP half and starts the panel, and closes both in the end; between, a
// scenario or a player sets values, feeds audio and MIDI and runs the
// clock. Around the core it adds what a developer looks at: a trace of
// every call and request, the log of the requests expectations look back
// at, the host's notes, a paint whenever a repaint is pending (autopaint),
// and a listener for every value the DSP half hands the panel.
#pragma once

#include "host/core/canvas.h"
#include "host/core/instance.h"
#include "host/core/library.h"
#include "host/core/trace.h"
#include "host/reference/signal.h"

#include <cstdint>
#include <iterator>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qem::host {

// The requests the reference host answered, numbered from 0 in the order made. It
// keeps only the latest: its owner lets the older go once it looks at them
// no more (ReferenceHost::forgetRequestsBefore), and past `limit` kept requests
// the oldest go anyway, so a long run's log stays small. Reading one
// that is gone is a HostError; the trace is written as requests are
// made and loses nothing.
class RequestLog {
public:
    explicit RequestLog(std::size_t limit) : limit_(limit > 0 ? limit : 1) {}
    std::size_t size() const { return first_ + count_; } // made so far, kept or not
    std::size_t firstKept() const { return first_; }
    std::size_t limit() const { return limit_; }
    const Request& operator[](std::size_t n) const;

    // The kept requests, oldest first.
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Request;
        using difference_type = std::ptrdiff_t;
        using pointer = const Request*;
        using reference = const Request&;
        Iterator(const RequestLog* log, std::size_t k) : log_(log), k_(k) {}
        const Request& operator*() const { return log_->slot(k_); }
        const Request* operator->() const { return &log_->slot(k_); }
        Iterator& operator++() {
            ++k_;
            return *this;
        }
        Iterator operator++(int) { return Iterator(log_, k_++); }
        bool operator==(const Iterator& other) const { return k_ == other.k_; }

    private:
        const RequestLog* log_;
        std::size_t k_;
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, count_); }

    void add(Request&& r);
    void forgetBefore(std::size_t n);

private:
    // The k-th kept, oldest first, in a ring of a power-of-two size that
    // grows to hold the limit at most: nothing is allocated once it has.
    const Request& slot(std::size_t k) const { return ring_[(start_ + k) & mask_]; }
    Request& slot(std::size_t k) { return ring_[(start_ + k) & mask_]; }

    std::vector<Request> ring_;
    std::size_t room_ = 0;  // ring_.size()
    std::size_t mask_ = 0;  // room_ - 1
    std::size_t start_ = 0; // the slot of the oldest kept
    std::size_t count_ = 0; // how many are kept
    std::size_t first_ = 0; // the number of the oldest kept
    std::size_t texts_ = 0; // of the kept, those with a text
    std::size_t limit_;
};

struct HostOptions {
    float sampleRate = 44100.0f;
    int blockSize = 1024;
    int width = 100;                  // PaintInfo width and canvas width
    std::int32_t background = -1;     // FontInfo.backgroundColour: COLORREF, or negative for none
    std::uint32_t panelColour = 0x303030; // the host's panel behind the module's drawing (COLORREF)
    bool autoPaint = true;            // paint after start and whenever a repaint is pending
    std::size_t requestLogLimit = std::size_t(1) << 20; // requests kept at most (see RequestLog)
};

class ReferenceHost : private Hooks {
public:
    ReferenceHost(const Library& library, Trace& trace, HostOptions options = {});
    ~ReferenceHost() override; // closes what is still open
    ReferenceHost(const ReferenceHost&) = delete;
    ReferenceHost& operator=(const ReferenceHost&) = delete;

    // --- life ---------------------------------------------------------
    // makeModule for each half asked for. A null record is a LoadError.
    void create(bool dsp, bool panel);
    // Sample rate, block size, pin descriptions, DSP open (op 0), panel
    // start (op 0, index 1 when pinsExist), then a first paint. Creates
    // both halves when none was created.
    void start(bool pinsExist);
    // A new panel instance in place of the old, started with the pins
    // existing (the host keeps the panel pins and their values).
    void reopenPanel();
    void closeDsp();
    void closePanel();
    void closeAll();
    bool hasDsp() const { return core_.hasDsp(); }
    bool hasPanel() const { return core_.hasPanel(); }
    bool started() const { return started_; }

    // --- settings -----------------------------------------------------
    void setSampleRate(float rate); // before start, or sent at once (op 2)
    void setBlockSize(int size);    // before start only
    void setWidth(int width);
    void setBackground(std::int32_t colour);
    void setAutoPaint(bool on) { options_.autoPaint = on; }
    // Whether the host calls the processing function while the clock runs
    // (on until turned off); events are delivered at their sample either way,
    // as a host delivers them to a module it does not process.
    void setProcessing(bool on) { core_.setProcessing(on); }
    const HostOptions& options() const { return options_; }

    // --- pins ---------------------------------------------------------
    // By name, or "dsp#N" / "panel#N" for a pin index. Null when unknown.
    Pin* findPin(std::string_view ref);
    // Every pin: the described ones, then those the panel registered.
    std::vector<Pin*> pins() { return core_.pins(); }
    // The value reaches the DSP variable (with a pin-state event of `state`,
    // unless state is none) and the panel pin (with op 7 for settings and
    // panel-only pins), now or `delay` samples from now.
    void setValue(Pin& pin, const PinValue& value, std::optional<std::int32_t> state, std::int64_t delay = 0);
    // The host's list choices of a panel pin (as request 16 would set them).
    void setChoices(Pin& pin, std::string_view ansi);
    // Feeds an audio input from the current sample on, with a pin-state event.
    void feedAudio(Pin& pin, Signal signal, std::optional<std::int32_t> state);
    // The value the host holds now: the DSP variable, read afresh, or the
    // panel pin's value.
    PinValue readPin(const Pin& pin, Half side);

    // --- time and events ------------------------------------------------
    std::int64_t clock() const { return core_.clock(); }
    // A MIDI message for the DSP half, delivered at `time` (absolute).
    void sendMidi(std::int64_t time, std::int32_t message, std::int16_t extra = 0);
    // Runs the clock: processing stretches between events, events at their
    // sample, blocks refilled at their start.
    void advance(std::int64_t samples);
    void advanceTo(std::int64_t time);
    // Delivers what is due now, then paints if a repaint is pending.
    void settle();
    // The DSP half has made the idle request and no event is queued: until
    // the host sends it something, nothing more happens.
    bool dspAtRest() const { return core_.asleep() && core_.queued() == 0; }
    // Called once for every value the DSP half hands the panel (request 0
    // or 21 for "DSP 2 GUI - Out"), after the panel has heard of it (op 7)
    // and, with autopaint on, painted at once if it asked to: a player that
    // prints every report reads shownText() and clock() there.
    void setReportListener(std::function<void()> listener) { reportListener_ = std::move(listener); }

    // --- panel --------------------------------------------------------
    void inputGone(HostWord index);
    void paint();
    bool painted() const { return core_.paints() > 0; }
    int paints() const { return core_.paints(); }
    const std::string& shownText() const { return core_.shownText(); }
    const std::vector<DrawOp>& lastDraw() const { return canvas_->ops(); }
    const Image& lastImage() const { return canvas_->image(); }
    HostWord hostFont() { return canvas_->font(); }

    // --- what happened --------------------------------------------------
    const RequestLog& requests() const { return requests_; }
    // The owner looks at no request numbered below n any more.
    void forgetRequestsBefore(std::size_t n) { requests_.forgetBefore(n); }
    // Host observations about the module (a request for an unknown pin...).
    const std::vector<std::string>& notes() const { return notes_; }

    // For tests: the request entry modules are given, and the records.
    static HostCallback callback() { return Instance::callback(); }
    void* dspRecord() const { return core_.dspRecord(); }
    void* panelRecord() const { return core_.panelRecord(); }

private:
    // The hooks around the core: the trace, the log, the notes.
    void beforeCall(Call& call) override;
    void afterCall(const Call& call) override;
    void checkRecord(Half half, const void* record, HostWord hostValue) override;
    HostWord request(Instance& instance, Request& r, void* ptr) override;
    void noticeDue(Instance& instance, int index) override;
    void blockEnds() override;
    void note(const std::string& text) override;

    void checkTime(std::int64_t time) const;

    const Library& library_;
    Trace& trace_;
    HostOptions options_;
    std::unique_ptr<Canvas> canvas_;
    Instance core_;
    CallTrace calls_;
    bool started_ = false;
    std::function<void()> reportListener_;
    RequestLog requests_;
    std::vector<std::string> notes_;
};

} // namespace qem::host
