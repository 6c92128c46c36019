// The validator's checks, one row each: an id (short, stable, kebab-case),
// the half it concerns and one line of what it holds. Every failure names
// its check; `qemhost validate --list-checks` prints this table, `--check
// ID` runs only the checks named, and host/README.md lists it (a test holds
// the two equal). A new check is a new row.
//
// A check that needs the module's row of the profile (profile.h) runs only
// for a module the profile knows; any other module is validated with the
// rest, the generic checks. A check the session cannot go on past (a record
// that is not one, a module that keeps the host busy, a process that ends)
// is reported whatever --check chooses.
#pragma once

#include <bitset>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qem::validate {

enum class CheckId {
    Properties,
    Description,
    MakeModule,
    Records,
    CallerWords,
    OpsWithoutMeaning,
    Close,
    MemoryFreed,
    ProcessSurvives,
    HostGoesOn,
    DspConstruction,
    PinDescriptions,
    PinCount,
    DspRequests,
    ProcessFunction,
    ProcessInfo,
    Realtime,
    ScheduledCalls,
    DspModel,
    PanelConstruction,
    PanelRequests,
    StartNoRepaint,
    StartPins,
    Repaints,
    NoticeRepaints,
    InputGone,
    ShownText,
    ListChoices,
    PaintFont,
    PaintObjects,
    PaintText,
    PaintBand,
    BandWhenAsked,
};
inline constexpr std::size_t kCheckCount = static_cast<std::size_t>(CheckId::BandWhenAsked) + 1;

// What a check concerns: the library's exports, a half, or both halves.
enum class Concerns { Exports, Dsp, Panel, Both };

struct Check {
    CheckId id;
    const char* name; // the id as users write it
    Concerns concerns;
    bool needsProfile; // runs only for a module the profile knows
    bool always;       // the session cannot go on past it: reported whatever --check chooses
    const char* what;
};

// Every check, in the order of CheckId.
std::span<const Check> checkTable();
const Check& checkOf(CheckId id);
const Check* findCheck(std::string_view name);
const char* concernsName(Concerns c); // "exports", "dsp", "panel", "both"
// The table as --list-checks prints it: a line each, "id  half  what",
// the checks that need the profile marked.
std::string checkList();

// The checks a run holds a module to: all by default, else those named
// and the ones reported always.
class ChosenChecks {
public:
    ChosenChecks() { chosen_.set(); }
    // Names of checks (--check); unknown names are the caller's to refuse.
    explicit ChosenChecks(const std::vector<std::string>& names);
    bool holds(CheckId id) const { return chosen_.test(static_cast<std::size_t>(id)) || checkOf(id).always; }

private:
    std::bitset<kCheckCount> chosen_;
};

// A broken invariant: the check it breaks and what happened, in one line.
class Violation : public std::runtime_error {
public:
    Violation(CheckId check, const std::string& what) : std::runtime_error(what), check_(check) {}
    CheckId check() const { return check_; }

private:
    CheckId check_;
};

} // namespace qem::validate
