// The validator's rig: every request a half makes, checked against the
// host interface's table as the validator writes it (wire.h), then answered.
#include "host/validate/rig.h"

#include "host/core/text.h"
#include "host/validate/rig_internal.h"
#include "host/validate/wire.h"

#include <bit>
#include <cstring>

namespace qem::validate {

using namespace wire;
using namespace rig;
using host::Call;
using host::Pin;
using host::PinValue;

namespace {

// Which of a request's four arguments must be 0 ("arguments not listed are 0").
struct MustBeZero {
    // Each flag marks an argument that must be 0; an argument left unmarked is not checked here.
    bool index, value, ptr, opt;
};
// One message is reported for each marked argument that is non-zero. opt is compared by its bits,
// so -0.0f (bits 0x80000000) is reported even though it compares equal to 0.0f.
template <class Bad>
void checkZeroes(Bad&& bad, MustBeZero zero, HostWord index, HostWord value, const void* ptr, float opt) {
    if (zero.index && index != 0) bad("index " + num(index) + ", not 0");
    if (zero.value && value != 0) bad("value " + num(value) + ", not 0");
    if (zero.ptr && ptr != nullptr) bad("ptr is not null");
    if (zero.opt && std::bit_cast<std::uint32_t>(opt) != 0) bad("opt " + host::floatString(opt) + ", not 0");
}

} // namespace

// Once the host is stingy, every third eligible request is withheld (counts 3, 6, 9, …). Each
// withholding sets unsure_, so the model's expected text is dropped. With stingy_ off, the counter
// does not advance.
bool CheckedInstance::stingyNow() {
    if (!stingy_ || ++stingyCount_ % 3 != 0) return false;
    unsure_ = true;
    return true;
}

// Every request from either half passes here. The record is checked, the request is logged and its
// arguments checked, the host answers unless the answer is withheld, and the request goes on to
// calls(r.half) with the result the module got.
HostWord CheckedInstance::request(host::Instance& core, host::Request& r, void* ptr) {
    const void* own = r.half == Half::Dsp ? static_cast<const void*>(core.dspRecord()) : core.panelRecord();
    // A request naming a foreign record is reported and answered 0. It is neither logged, answered
    // by the core nor forwarded.
    if (own != nullptr && r.record != own) { // (none yet while makeModule constructs the half)
        problem(r.half, r.half == Half::Dsp ? CheckId::DspRequests : CheckId::PanelRequests,
                "a request came with a record that is not the half's own");
        return 0;
    }
    (r.half == Half::Dsp ? dspRequests_ : panelRequests_).push_back(r);
    HostWord result = 0;
    // The host's answer, where the module uses one: results the host
    // interface leaves unlisted are 0, so a module that relied on one shows.
    auto answer = [&] {
        const HostWord given = core.answer(r, ptr);
        // The core always answers, so its side effects happen. The module receives the result only
        // where resultUsed says it reads one, and 0 otherwise.
        if (resultUsed(r.half == Half::Dsp, r.op)) result = given;
    };
    if (r.half == Half::Dsp) {
        checkDspRequest(r, ptr);
        switch (r.op) {
        case kReqPinState: {
            const Pin* pin = core.dspPin(r.index);
            answer();
            // What "DSP 2 GUI - Out" hands the panel, as read from its variable.
            if (pin != nullptr && pin->dsp == 0) {
                if (pin->dataType == kText) dspEffects_.push_back(Effect{Effect::Report, 0, true, pin->dspValue.text});
                else dspEffects_.push_back(Effect{Effect::Report, pin->dspValue.bits, false, {}});
            }
            break;
        }
        case kReqIdle:
            answer();
            dspEffects_.push_back(Effect{Effect::Idle, 0, false, {}});
            break;
        case kReqSchedule: {
            // Without an event, or with kMaxPending calls already queued, the core is not asked
            // and no effect is recorded. checkDspRequest has already reported both cases.
            if (ptr == nullptr || core.queued() >= kMaxPending) break;
            DspEvent e;
            std::memcpy(&e, ptr, sizeof e);
            // Only a call event with a non-zero target reaches the core. The Schedule effect with
            // the event's time is recorded for every event that gets this far.
            if (e.type == kCallEvent && e.value3 != 0) answer();
            dspEffects_.push_back(Effect{Effect::Schedule, e.time, false, {}});
            break;
        }
        case kReqText:
            if (ptr == nullptr) break;
            answer();
            // A text request whose text is absent in r is recorded as a Report of the empty
            // string.
            dspEffects_.push_back(Effect{Effect::Report, 0, true, r.text.value_or(std::string())});
            break;
        default: answer(); break;
        }
    } else {
        checkPanelRequest(r, ptr);
        // Four panel reads can be withheld. Because of short-circuiting, stingyNow counts a
        // get-value only when it has a slot and an existing pin, and a get-choices only when it
        // has a buffer.
        const bool withheld = (r.op == kReqGetText && stingyNow()) ||
                              (r.op == kReqGetValue && ptr != nullptr && core.panelPin(r.index) != nullptr &&
                               stingyNow()) ||
                              (r.op == kReqFont && stingyNow()) || (r.op == kReqGetChoices && ptr != nullptr && stingyNow());
        if (!withheld) answer();
        // The host's words of FontInfo are not the module's business.
        if (!withheld && r.op == kReqFont && ptr != nullptr) {
            FontInfo info;
            std::memset(&info, 0xA5, sizeof info);
            info.backgroundColour = core.background();
            std::memcpy(ptr, &info, sizeof info);
        }
    }
    r.result = result; // what the module got
    calls(r.half).request(core, r, ptr);
    return result;
}

void CheckedInstance::checkDspRequest(const host::Request& r, void* ptr) {
    const HostWord index = r.index, value = r.value;
    const float opt = r.opt;
    // Each problem is tagged with the request's op and defaults to DspRequests. zeroes takes its
    // flags in the order index, value, ptr, opt.
    auto bad = [&](const std::string& what, CheckId check = CheckId::DspRequests) {
        problem(Half::Dsp, check, "request " + num(r.op) + ": " + what);
    };
    auto zeroes = [&](bool i, bool v, bool p, bool o) { checkZeroes(bad, {i, v, p, o}, index, value, ptr, opt); };
    switch (r.op) {
    case kReqPinState: {
        zeroes(false, false, false, true);
        // A pin state is accepted while the half is open, and also during its open and its close.
        if (!core_.dspOpen() && !dspOpening_ && !dspClosing_) bad("a pin state before open");
        // An unbound pin ends the check here, so neither the state nor the clock is judged.
        if (core_.dspPin(index) == nullptr) {
            bad("names DSP pin " + num(index) + ", which is not bound");
            return;
        }
        if (value != kStatic && value != kChanged && value != kStreaming) bad("state " + num(value));
        // With facts, the state must be changed (1). A static or streaming report is a DspModel
        // problem; an unknown state is reported twice.
        if (facts() != nullptr && value != kChanged)
            bad("state " + num(value) + ": the family reports a change (1)", CheckId::DspModel);
        // ptr carries the clock as a number, compared with the core's clock cut to 32 bits. At
        // sample 5, ptr must be 5.
        if (reinterpret_cast<HostWord>(ptr) != static_cast<std::int32_t>(core_.clock()))
            bad("passes the clock " + num(reinterpret_cast<HostWord>(ptr)) + " at sample " + num(core_.clock()));
        return;
    }
    case kReqClock: zeroes(true, true, true, true); return;
    case kReqIdle: zeroes(true, true, true, true); return;
    case kReqPinCount:
        zeroes(true, true, true, true);
        if (!dspOpening_) bad("the number of pins asked for outside open", CheckId::PinCount);
        return;
    case kReqSchedule: {
        zeroes(true, true, false, true);
        if (ptr == nullptr) {
            bad("no event");
            return;
        }
        DspEvent e;
        std::memcpy(&e, ptr, sizeof e);
        if (e.type != kCallEvent) bad("an event of type " + num(e.type) + ", not 21");
        if (e.value1 != 0 || e.value2 != 0 || e.reserved != 0) bad("an event with words that are not 0");
        if (e.value3 == 0) bad("an event calling nothing");
        if (!core_.dspOpen() && !dspOpening_) bad("a call scheduled before open");
        // This uses the same bound at which request() drops the event unanswered.
        if (core_.queued() >= kMaxPending)
            bad("more than " + num(static_cast<HostWord>(kMaxPending)) + " calls pending", CheckId::ScheduledCalls);
        return;
    }
    case kReqText: {
        zeroes(true, true, false, true);
        if (ptr == nullptr) {
            bad("no text");
            return;
        }
        // The text monitor hands over its input's own pointer, not a copy.
        if (facts() != nullptr && facts()->handsOverInputText && described().size() > 2 && described()[2].dsp >= 0 &&
            described()[2].variable != nullptr) {
            const char* input = nullptr;
            std::memcpy(&input, described()[2].variable, sizeof input);
            if (input != nullptr && input != ptr) bad("hands over a text other than its input's own", CheckId::DspModel);
        }
        return;
    }
    case kReqProcessChanged: {
        zeroes(true, true, true, true);
        // Request 22 must follow a real change. The record's processing function must differ from
        // the one the core has installed, and must not be null.
        ProcessEntry now = core_.hasDsp() ? core_.dspRecord()->process : nullptr;
        if (now == core_.processEntry())
            bad("request 22, but the processing function at offset 24 is the one installed", CheckId::ProcessFunction);
        if (now == nullptr) bad("a null processing function installed", CheckId::ProcessFunction);
        return;
    }
    default: bad("not a request of a DSP half"); return;
    }
}

void CheckedInstance::checkPanelRequest(const host::Request& r, void* ptr) {
    const HostWord index = r.index, value = r.value;
    const float opt = r.opt;
    auto bad = [&](const std::string& what, CheckId check = CheckId::PanelRequests) {
        problem(Half::Panel, check, "request " + num(r.op) + ": " + what);
    };
    auto zeroes = [&](bool i, bool v, bool p, bool o) { checkZeroes(bad, {i, v, p, o}, index, value, ptr, opt); };
    // A missing pin is reported, but the op's remaining checks still run.
    auto pinOrBad = [&]() {
        if (core_.panelPin(index) == nullptr) bad("names panel pin " + num(index) + ", which does not exist");
    };
    // The setups (3, 4, 11) are allowed only while constructing, and repaints and pin registration
    // only outside it. A request during a paint is reported in addition to any problem with the op
    // itself.
    const bool constructing = panelConstructing_;
    if (!constructing && (r.op == kReqSetup3 || r.op == kReqSetup4 || r.op == kReqSetup11))
        bad("a construction request after construction", CheckId::PanelConstruction);
    if (painting_ && r.op != kReqFont) bad("made during a paint");
    switch (r.op) {
    case kReqRepaint:
        zeroes(true, true, true, true);
        if (constructing) bad("a repaint asked for during construction", CheckId::PanelConstruction);
        return;
    case kReqSetup3:
        // Setups 3 and 4 must carry exactly these arguments, with opt compared by its bits.
        if (index != 100 || value != 30 || ptr != nullptr || std::bit_cast<std::uint32_t>(opt) != 0)
            bad("not (100, 30, null, 0)", CheckId::PanelConstruction);
        return;
    case kReqSetup4:
        if (index != 1 || value != 0 || ptr != nullptr || std::bit_cast<std::uint32_t>(opt) != 0)
            bad("not (1, 0, null, 0)", CheckId::PanelConstruction);
        return;
    case kReqSetup11: zeroes(true, true, true, true); return;
    case kReqSetText:
        zeroes(false, true, false, true);
        pinOrBad();
        if (ptr == nullptr) bad("no text (an empty text is passed as one)");
        return;
    case kReqGetText:
        zeroes(false, true, true, true);
        pinOrBad();
        return;
    case kReqAddPin:
        if (std::bit_cast<std::uint32_t>(opt) != 0) bad("opt is not 0");
        // index carries the data type, value the direction and ptr the name. With facts, a module
        // that has both halves must register no panel pin at all.
        if (index != kList && index != kText && index != kBool && index != kFloat && index != kInt)
            bad("data type " + num(index) + " is not one of a panel pin");
        if (value != kIn && value != kOut && value != kSetting) bad("direction " + num(value));
        if (ptr == nullptr) bad("no name");
        if (constructing) bad("a pin registered during construction", CheckId::PanelConstruction);
        if (facts() != nullptr && !facts()->panelOnly)
            bad("a module with both halves registers no panel pin", CheckId::StartPins);
        return;
    case kReqFont: {
        if (!painting_) bad("a font asked for outside a paint");
        // The selector must match the one paint passed. value carries a pointer to the font class,
        // read for at most 16 characters, which must be "tty".
        if (index != fontSelector_)
            bad("font selector " + num(index) + ", not the " + num(fontSelector_) + " passed", CheckId::PaintFont);
        const char* cls = reinterpret_cast<const char*>(value);
        if (cls == nullptr || host::boundedText(cls, 16) != "tty") bad("the font class is not \"tty\"", CheckId::PaintFont);
        if (ptr == nullptr) bad("no FontInfo to fill");
        if (std::bit_cast<std::uint32_t>(opt) != 0) bad("opt is not 0");
        return;
    }
    case kReqGetValue:
        zeroes(false, true, false, true);
        pinOrBad();
        if (ptr == nullptr) bad("no slot");
        return;
    case kReqSetValue:
        if (ptr != nullptr) bad("ptr is not null");
        // A set-value carries an integer in value or a float in opt, never both. Both being 0 is
        // allowed.
        if (value != 0 && std::bit_cast<std::uint32_t>(opt) != 0) bad("both an integer and a float");
        pinOrBad();
        return;
    case kReqSetChoices:
    case kReqGetChoices:
        // Both choice requests must state the capacity kChoicesCapacity, which the message gives
        // as 1000.
        if (value != kChoicesCapacity) bad("value " + num(value) + ", not 1000");
        if (std::bit_cast<std::uint32_t>(opt) != 0) bad("opt is not 0");
        pinOrBad();
        if (ptr == nullptr) bad(r.op == kReqSetChoices ? "no text" : "no buffer");
        return;
    default: bad("not a request of a panel half"); return;
    }
}

} // namespace qem::validate
