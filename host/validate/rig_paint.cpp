// The validator's rig: what the panel shows (every notice, paint and input
// gone held against the model), every paint's drawing, and the crossing of
// what the DSP half hands its panel from one thread to the other.
#include "host/validate/rig.h"

#include "host/core/text.h"
#include "host/validate/rig_internal.h"
#include "host/validate/wire.h"

#include <chrono>
#include <cstring>

namespace qem::validate {

using namespace wire;
using namespace rig;
using host::Call;
using host::Pin;
using host::PinValue;

// ---------------------------------------------------------------------------
// What the DSP half hands the panel
// ---------------------------------------------------------------------------

// Across threads the value waits in the queue for the panel's thread.
void CheckedInstance::handOver(host::Instance& core, const host::PanelUpdate& update) {
    // Without crossThread_ the update reaches the core at once, on the calling thread. Otherwise a
    // copy of its index, value, notice flag and clock waits in crossQueue_ under crossing_, and
    // deliverNotices applies it later on the panel's thread.
    if (!crossThread_) return core.receive(update);
    {
        std::lock_guard lock(crossing_);
        crossQueue_.push_back({update.index, update.value, update.notice, update.clock});
    }
    // The notify comes after the lock scope ends, so the woken waiter in deliverNotices can take
    // crossing_ without blocking on it again.
    crossed_.notify_one();
}

// The core's notice callback ignores which core called. It goes through noticeNow, the same path
// deliverNotices takes for queued notices.
void CheckedInstance::noticeDue(host::Instance&, int index) { noticeNow(index); }

// The panel hears of a change of pin `index` (op 7) and must show what the
// model says.
void CheckedInstance::noticeNow(int index) {
    // A notice before the panel half exists or is started is dropped unchecked. No repaint count
    // or expected text is then held against a panel that could not answer it.
    if (!core_.hasPanel() || !core_.panelStarted()) return;
    core_.notifyPanel(index);
    checkNotice(index);
}

void CheckedInstance::checkNotice(int index) {
    const Facts* f = facts();
    // Without facts there is no model to ask, so the outcome stays NoticeOutcome's default.
    NoticeOutcome o = f != nullptr ? noticeOutcome(*f, index, views(), expected_) : NoticeOutcome{};
    // A negative repaint count means the model fixes no count. The exact count is also not checked
    // while refusedNow_[1] is set.
    if (o.repaints >= 0 && !refusedNow_[1] && countOps(Half::Panel, kReqRepaint) != o.repaints)
        fail(CheckId::NoticeRepaints, "panel half: a change of pin " + num(index) + " asked for " +
                        num(countOps(Half::Panel, kReqRepaint)) + " repaints, not " + num(o.repaints));
    // A module the model does not know may ask for no repaint or one per notice. Two or more fail.
    if (f == nullptr && countOps(Half::Panel, kReqRepaint) > 1)
        fail(CheckId::Repaints, "panel half: a change of pin " + num(index) + " asked for more than one repaint");
    // When the changed pin is the one holding "List Choices", the choices must already have
    // reached the list pin by the time the notice is checked.
    if (f != nullptr && index == f->choicesPin)
        checkChoicesHandedOver("an edit of \"List Choices\" did not reach the list pin's choices");
    // If an answer was withheld (unsure_), nothing is expected, so the next paint's text is not
    // compared until a later notice sets an expectation again.
    expected_ = unsure_ ? std::nullopt : o.text;
    paintToCheck();
}

// ---------------------------------------------------------------------------
// Paint
// ---------------------------------------------------------------------------

std::string CheckedInstance::paint(std::int32_t width, std::int32_t background, Random& random) {
    // A module without a panel paints nothing and gets no paint checks; the empty text is
    // returned.
    if (!core_.hasPanel()) return {};
    host::Canvas& canvas = core_.canvas();
    // A selector from 0 to 3 is drawn fresh for each paint. checkPanelRequest requires the font
    // request to pass back this same value.
    fontSelector_ = static_cast<HostWord>(random.below(4));
    core_.setBackground(background);
    PaintInfo info;
    // Filling every byte before setting width and selector means any other word the panel reads is
    // a non-zero filler, never a convenient 0.
    std::memset(&info, 0x5A, sizeof info); // the host's words: the panel reads 0 and 2 only
    info.width = width;
    info.fontSelector = fontSelector_;
    // painting_ marks the paint window: checkPanelRequest fails any request but the font inside
    // it, and a font request outside it. The catch clears the flag before rethrowing, so a
    // throwing paint does not leave it set.
    painting_ = true;
    // unsure_ is saved and cleared, so after the paint it tells only whether stingyNow withheld
    // something during this paint. The earlier value is then restored, so a paint does not change
    // what notices expect.
    const bool unsureBefore = unsure_;
    unsure_ = false;
    try {
        core_.paint(info);
    } catch (...) {
        painting_ = false;
        throw;
    }
    painting_ = false;
    // A font withheld leaves FontInfo as it was: the band is not known then.
    const bool fontWithheld = unsure_;
    unsure_ = unsureBefore;
    if (countOps(Half::Panel, kReqFont) != 1)
        fail(CheckId::PaintFont, "panel half: a paint asked for the font " + num(countOps(Half::Panel, kReqFont)) +
                        " times, not once");
    // Every brush a paint creates must be deleted in the same paint. The host's own font must be
    // neither deleted nor left deselected.
    const host::PaintObjects& o = canvas.objects();
    if (o.brushesCreated != o.brushesDeleted)
        fail(CheckId::PaintObjects, "panel half: a paint created " + num(o.brushesCreated) + " brushes and deleted " +
                        num(o.brushesDeleted) + ": a GDI object leaks every paint");
    if (o.hostFontDeletes != 0) fail(CheckId::PaintObjects, "panel half: a paint deleted the host's font");
    if (!o.selectionRestored)
        fail(CheckId::PaintObjects, "panel half: a paint left its font selected instead of the one selected before");
    if (canvas.opsDropped() != 0) fail(CheckId::PaintObjects, "panel half: a paint made more drawing calls than a panel needs");
    // The ops are replayed in order, and colour, mode and align hold the last values set so far. A
    // text op is judged only by settings made before it; align starting at -1 fails text drawn
    // before alignment is set.
    bool filled = false;
    std::uint32_t colour = 0;
    std::int32_t mode = -1, align = -1;
    for (const host::DrawOp& op : canvas.ops()) {
        if (op.kind == gdi::RecTextOut) {
            if (op.a != kTextX || op.b != 0)
                fail(CheckId::PaintText, "panel half: text drawn at (" + num(op.a) + ", " + num(op.b) + "), not (7, 0)");
            if (colour != kGreen || mode != kTransparent || align != 0)
                fail(CheckId::PaintText, "panel half: text drawn without green, transparent, left-top alignment set");
        }
        // The band is judged only when the font was given. A withheld font leaves FontInfo's
        // background unknown.
        if (op.kind == gdi::RecFillRect && !fontWithheld) {
            filled = true;
            if (op.a != kBandLeft || op.b != 0 || op.c != width || op.d != kBandBottom ||
                op.colour != static_cast<std::uint32_t>(background))
                fail(CheckId::PaintBand, "panel half: the band is not (2, 0, width, 15) in the background colour");
        }
        if (op.kind == gdi::RecSetTextColor) colour = op.colour;
        if (op.kind == gdi::RecSetBkMode) mode = op.a;
        if (op.kind == gdi::RecSetTextAlign) align = op.a;
    }
    const std::string& shown = core_.shownText();
    if (facts() != nullptr && !fontWithheld) {
        // With a background, a band is required only when the width exceeds kBandLeft. For
        // example, width 2 gives the band (2, 0, 2, 15), which has no area, so no fill is
        // demanded.
        if (background < 0 && (filled || o.brushesCreated != 0))
            fail(CheckId::BandWhenAsked, "panel half: a band drawn though the host asked for none");
        if (background >= 0 && width > kBandLeft && !filled)
            fail(CheckId::BandWhenAsked, "panel half: no band drawn though the host gave a background colour");
    }
    // The texts are compared only when the model expects one, and both are cut to 200 characters
    // in the message.
    if (facts() != nullptr && expected_ && shown != *expected_)
        fail(CheckId::ShownText, "panel half: shows " + host::quoteText(shown.substr(0, 200)) + ", the model expects " +
                        host::quoteText(expected_->substr(0, 200)));
    return shown;
}

// ---------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------

int CheckedInstance::deliverNotices(bool wait) {
    // The whole queue is swapped out under the lock and the batch is then applied unlocked. The
    // DSP thread's handOver therefore never waits on noticeNow or painting.
    std::deque<Crossing> batch;
    {
        std::unique_lock lock(crossing_);
        // With wait, the call blocks for at most 20 ms until an item arrives or the DSP side ends.
        // The return value is the number applied, and 0 after a timeout.
        if (wait)
            crossed_.wait_for(lock, std::chrono::milliseconds(20), [&] { return !crossQueue_.empty() || dspEnded_; });
        batch.swap(crossQueue_);
    }
    for (const Crossing& u : batch) {
        // Items are applied in queue order. Each sets panelClock_ and the panel pin's value before
        // its notice, so the notice sees the value handed over with it. An index with no panel pin
        // is still noticed if flagged.
        panelClock_ = u.clock;
        if (Pin* p = core_.panelPin(u.index)) p->panelValue = u.value;
        if (u.notice) noticeNow(u.index);
    }
    return static_cast<int>(batch.size());
}

// dspEnded_ is set under the lock and every waiter is woken. A waiting deliverNotices then returns
// at once instead of running out its 20 ms.
void CheckedInstance::endDspSide() {
    {
        std::lock_guard lock(crossing_);
        dspEnded_ = true;
    }
    crossed_.notify_all();
}

} // namespace qem::validate
