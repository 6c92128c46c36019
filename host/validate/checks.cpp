/*
 * Holds the validator's check table as one constexpr array and answers lookups on it. Each row
 * gives an id, its kebab-case name, what it concerns, whether it needs the profile, whether it is
 * reported always, and one line of what it holds. Two static_asserts keep one row per CheckId in
 * CheckId's order, which lets checkOf index the array by id. findCheck and ChosenChecks turn
 * --check names into a bitset, and checkList formats the rows into aligned columns for
 * --list-checks.
 */
#include "host/validate/checks.h"

#include <algorithm>

namespace qem::validate {
namespace {

using C = Concerns;
// Named values for the two bool columns, so each row reads as kProfile or kGeneric, then kAlways
// or kChosen, instead of bare true and false.
constexpr bool kProfile = true, kGeneric = false;
constexpr bool kAlways = true, kChosen = false;

// A row's position must equal its CheckId, so a new check is an enumerator and a row added at the
// same place; the four kAlways rows (records, process-survives, host-goes-on, scheduled-calls) are
// held by ChosenChecks::holds whatever --check names.
constexpr Check kChecks[] = {
    // --- the exports --------------------------------------------------------
    {CheckId::Properties, "properties", C::Exports, kGeneric, kChosen,
     "getModuleProperties(0) answers 1 with a name, an about text and interface version 2230, offset 16 "
     "untouched; other indices answer 0"},
    {CheckId::Description, "description", C::Exports, kProfile, kChosen,
     "the description is the module's: identifier and name the same text, its flags, the about text's title "
     "line and description; other indices write nothing"},
    {CheckId::MakeModule, "make-module", C::Exports, kGeneric, kChosen,
     "makeModule answers null for any index but 0 and any type but 1 and 2"},
    // --- both halves ----------------------------------------------------------
    {CheckId::Records, "records", C::Both, kGeneric, kAlways,
     "makeModule(0, type) answers a record of the half: its magic, version 1, the host value given, an "
     "object, its entry points, reserved words 0 (null only when memory ran out)"},
    {CheckId::CallerWords, "caller-words", C::Both, kGeneric, kChosen,
     "every call hands the caller its floating-point words back, and leaves no x87 exception flagged that the "
     "caller's word unmasks"},
    {CheckId::OpsWithoutMeaning, "ops-without-meaning", C::Both, kGeneric, kChosen,
     "a dispatcher op without a meaning answers 0 and makes no request; so does an event of an unknown type"},
    {CheckId::Close, "close", C::Both, kGeneric, kChosen, "op 1 answers 1, and a panel closing asks for no repaint"},
    {CheckId::MemoryFreed, "memory-freed", C::Both, kGeneric, kChosen,
     "every block the module allocated is freed once its halves are closed"},
    {CheckId::ProcessSurvives, "process-survives", C::Both, kGeneric, kAlways,
     "the session's process does not end: no crash, abort, hang or data race"},
    {CheckId::HostGoesOn, "host-goes-on", C::Both, kGeneric, kAlways,
     "nothing the module does stops the host from going on"},
    // --- the DSP half -----------------------------------------------------------
    {CheckId::DspConstruction, "dsp-construction", C::Dsp, kGeneric, kChosen,
     "a DSP half makes no request while it is made, nor in op 2, op 3 or op 6"},
    {CheckId::PinDescriptions, "pin-descriptions", C::Dsp, kGeneric, kChosen,
     "op 6 answers 1 for each pin (a name, a variable but for MIDI, offset 28 untouched) and 0 after, the same "
     "every time, and writes nothing for a pin it lacks"},
    {CheckId::PinCount, "pin-count", C::Dsp, kGeneric, kChosen,
     "open asks for the number of pins (request 14) exactly once, and nothing else asks for it"},
    {CheckId::DspRequests, "dsp-requests", C::Dsp, kGeneric, kChosen,
     "every request of a DSP half is one the host interface lists, with its record and arguments: a bound "
     "pin, the current clock, a call event, a text"},
    {CheckId::ProcessFunction, "process-function", C::Dsp, kGeneric, kChosen,
     "the processing function at offset 24 changes only with request 22, and never to null"},
    {CheckId::ProcessInfo, "process-info", C::Dsp, kGeneric, kChosen, "op 13 answers a record {1, 16, function, 0}"},
    {CheckId::Realtime, "realtime", C::Dsp, kGeneric, kChosen,
     "after open, processing and events allocate nothing and (under Windows) call nothing that waits or locks"},
    {CheckId::ScheduledCalls, "scheduled-calls", C::Dsp, kGeneric, kAlways,
     "a DSP half keeps at most 100000 calls scheduled, and at most 10000 come due at one sample"},
    {CheckId::DspModel, "dsp-model", C::Dsp, kProfile, kChosen,
     "what the DSP half reports (a change, state 1), its idle requests and its scheduled calls are what the "
     "model says, sample for sample"},
    // --- the panel -----------------------------------------------------------------
    {CheckId::PanelConstruction, "panel-construction", C::Panel, kGeneric, kChosen,
     "a panel being made asks 11, 3 (100, 30) and 4 (1), in that order, and nothing else; never again after"},
    {CheckId::PanelRequests, "panel-requests", C::Panel, kGeneric, kChosen,
     "every request of a panel is one the host interface lists, with its record and arguments: a pin that "
     "exists, a font only in a paint, list requests of 1000"},
    {CheckId::StartNoRepaint, "start-no-repaint", C::Panel, kGeneric, kChosen, "a start asks for no repaint"},
    {CheckId::StartPins, "start-pins", C::Panel, kProfile, kChosen,
     "a fresh start of a panel-only module registers exactly its pins and writes their zeroes; any other start "
     "registers and writes nothing"},
    {CheckId::Repaints, "repaints", C::Panel, kGeneric, kChosen,
     "a change notice asks for at most one repaint, the input gone for exactly one"},
    {CheckId::NoticeRepaints, "notice-repaints", C::Panel, kProfile, kChosen,
     "a change the panel acts on asks for exactly one repaint, any other for none"},
    {CheckId::InputGone, "input-gone", C::Panel, kProfile, kChosen, "the input gone writes no pin"},
    {CheckId::ShownText, "shown-text", C::Panel, kProfile, kChosen,
     "what the panel shows after every start, change and input gone is what the model says"},
    {CheckId::ListChoices, "list-choices", C::Panel, kProfile, kChosen,
     "the \"List Choices\" text reaches the list pin's choices, at start and at every edit"},
    {CheckId::PaintFont, "paint-font", C::Panel, kGeneric, kChosen,
     "a paint asks for the font once, with the selector the paint passed and \"tty\""},
    {CheckId::PaintObjects, "paint-objects", C::Panel, kGeneric, kChosen,
     "a paint deletes every brush it creates, never the host's font, selects the font selected before again, "
     "and makes no more drawing calls than a panel needs"},
    {CheckId::PaintText, "paint-text", C::Panel, kGeneric, kChosen,
     "text is drawn in green, transparent, left-top aligned, at (7, 0)"},
    {CheckId::PaintBand, "paint-band", C::Panel, kGeneric, kChosen,
     "a band filled is (2, 0, width, 15) in the host's background colour"},
    {CheckId::BandWhenAsked, "band-when-asked", C::Panel, kProfile, kChosen,
     "the band is drawn exactly when the host gives a background colour"},
};
// Stops the build when the array and the enum differ in length, e.g. a new enumerator without its
// row.
static_assert(std::size(kChecks) == kCheckCount, "a row for every check");
// Evaluated at compile time: row i must carry the CheckId whose value is i, so a row moved or
// inserted out of place stops the build.
constexpr bool inOrder() {
    for (std::size_t i = 0; i < kCheckCount; ++i)
        if (kChecks[i].id != static_cast<CheckId>(i)) return false;
    return true;
}
static_assert(inOrder(), "the rows in the order of CheckId");

} // namespace

// A span over the static array, valid for the whole program.
std::span<const Check> checkTable() { return kChecks; }

// Indexes by the enumerator's value, which the static_asserts make the row of that id.
const Check& checkOf(CheckId id) { return kChecks[static_cast<std::size_t>(id)]; }

// A linear, exact and case-sensitive match on the name; null for any name not in the table.
const Check* findCheck(std::string_view name) {
    for (const Check& c : kChecks)
        if (name == c.name) return &c;
    return nullptr;
}

const char* concernsName(Concerns c) {
    switch (c) {
    case Concerns::Exports: return "exports";
    case Concerns::Dsp: return "dsp";
    case Concerns::Panel: return "panel";
    case Concerns::Both: return "both";
    }
    // Reached only for a value outside the four enumerators, such as one cast from a stray
    // integer.
    return "?";
}

std::string checkList() {
    // The width of the longest name, 19 for "ops-without-meaning", so every name is padded to 21
    // columns and "close" gets 16 spaces.
    std::size_t width = 0;
    for (const Check& c : kChecks) width = std::max(width, std::string_view(c.name).size());
    std::string out;
    for (const Check& c : kChecks) {
        std::string line = c.name;
        line.append(width + 2 - line.size(), ' ');
        std::string half = concernsName(c.concerns);
        // The half column is nine wide: "exports", the longest, gets two spaces and "dsp" six.
        line += half + std::string(9 - half.size(), ' ');
        line += c.what;
        // Marks the rows that run only for a module the profile knows.
        if (c.needsProfile) line += " (profile)";
        out += line + '\n';
    }
    return out;
}

ChosenChecks::ChosenChecks(const std::vector<std::string>& names) {
    // No --check names means every check; holds() adds the always rows anyway, so the two
    // constructors differ only when names are given.
    if (names.empty()) {
        chosen_.set();
        return;
    }
    // An unknown name is skipped here and a repeated one sets the same bit again.
    for (const std::string& n : names)
        if (const Check* c = findCheck(n)) chosen_.set(static_cast<std::size_t>(c->id));
}

} // namespace qem::validate
