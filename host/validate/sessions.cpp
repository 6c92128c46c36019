/*
 * Runs one validation session for a seed. runSession picks the kind from the seed (or from
 * --only), builds a Rig with the module's facts and a caller drawn from the seed, and runs the
 * contract steps. It then runs the kind's function, destroys every instance and requires every
 * block the module allocated to be freed. Each kind drives CheckedInstance through step, and a
 * StepFailure from any step becomes the failed SessionResult. The kind and the caller come from
 * their own Randoms, seeded from the seed, so they do not shift with the session's draws.
 */
#include "host/validate/sessions.h"

#include "host/validate/caller.h"
#include "host/validate/steps.h"
#include "host/validate/watch.h"
#include "host/validate/wire.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace qem::validate {

using namespace wire;
using namespace hostile;

namespace {

// --- kinds of session -----------------------------------------------------------

void lifeSession(Rig& rig, Random& r, Steps& step) {
    CheckedInstance& in = rig.make();
    const int order = static_cast<int>(r.below(4)); // DSP first, panel first, DSP alone, panel alone
    const bool dsp = order != 3, panel = order != 2;
    // Order 1 makes the panel before the DSP half, so the later panel make skips that order.
    if (order == 1) step("make the panel half", [&] { in.makePanel(); });
    if (dsp) step("make the DSP half", [&] { in.makeDsp(); });
    if (panel && order != 1) step("make the panel half", [&] { in.makePanel(); });
    if (panel && r.chance(30)) paintStep(in, r, step); // the construction text

    if (dsp) {
        // Ops before open, in an order of the host's choosing.
        for (int i = r.between(0, 4); i > 0; --i) dspStorm(in, r, step);
        const float rate = sampleRate(r);
        const std::int32_t block = blockSize(r);
        // One of the first two opening orders is picked, each half the time.
        const OpeningOrder& opening = openingOrders()[r.chance(50) ? 0 : 1];
        if (r.chance(25)) {
            // The count runs from 0 to three past the described pins, so the host holds both too
            // few and too many. With 5 described pins it is 0 to 8.
            int pins = r.between(0, static_cast<std::int32_t>(in.described().size()) + 3);
            step("the host will hold " + std::to_string(pins) + " pins for the DSP half", [&] { in.setReportedPins(pins); });
        }
        in.setHonourIdle(r.chance(50));
        const std::string rateText = "sample rate " + host::floatString(rate);
        const std::string blockText = "block size " + std::to_string(block);
        step(opening.blockSizeFirst ? "open (" + std::string(opening.name) + "): " + blockText + ", " + rateText
                                    : "open: " + rateText + ", " + blockText,
             [&] { in.openDsp(opening.opening(rate, block)); });
        // Stinginess starts only after open, so construction and opening get full answers.
        if (r.chance(15)) step("from now on the host is stingy", [&] { in.setStingyHost(true); });
    }
    if (panel) {
        // A module with facts that is panel-only never has its pins existing at start.
        const bool pinsExist = r.chance(15) && !(rig.facts() != nullptr && rig.facts()->panelOnly);
        step(pinsExist ? "start the panel, the pins existing" : "start the panel", [&] { in.startPanel(pinsExist); });
    }

    const int steps = r.between(20, 160);
    for (int i = 0; i < steps; ++i) {
        // The DSP half takes the turn when it exists and either there is no live panel or a 55%
        // roll succeeds. Once it closes, the panel gets every turn.
        bool dspTurn = dsp && in.hasDsp() && (!panel || !in.hasPanel() || r.chance(55));
        if (dspTurn) dspStep(in, r, step);
        else if (in.hasPanel()) panelStep(in, r, step);
        // With a 1% chance per step, the DSP half closes early and the panel goes on alone.
        if (dsp && panel && in.hasDsp() && r.chance(1)) step("close the DSP half while the panel lives", [&] { in.closeDsp(); });
    }
    if (in.hasPanel()) paintStep(in, r, step);
    if (r.chance(50)) {
        step("close the panel half", [&] { in.closePanel(); });
        step("close the DSP half", [&] { in.closeDsp(); });
    } else {
        step("close the DSP half", [&] { in.closeDsp(); });
        if (in.hasPanel()) paintStep(in, r, step);
        step("close the panel half", [&] { in.closePanel(); });
    }
}

void threadsSession(Rig& rig, Random& r, Steps& step) {
    CheckedInstance& in = rig.make();
    step("make both halves", [&] {
        in.makeDsp();
        in.makePanel();
    });
    float rate = sampleRate(r);
    std::int32_t block = blockSize(r);
    step("sample rate " + host::floatString(rate) + ", block size " + std::to_string(block) + ", open, start", [&] {
        in.openDsp({rate, block});
        in.startPanel(false);
        // Cross-thread delivery starts only after open and start, so only later handovers wait in
        // the queue.
        in.setCrossThread(true);
    });
    // The DSP half on a thread of its own, the panel on this one; the
    // failure of either stops both.
    std::atomic<bool> stop{false}, dspDone{false};
    std::exception_ptr dspFailure;
    // The DSP thread's seed is drawn before the thread starts. Its choices therefore depend on the
    // session seed only, not on the panel's draws.
    const std::uint64_t dspSeed = r.next();
    const int dspSteps = r.between(50, 300);
    std::mutex logMutex;
    SessionOptions dspOptions;
    if (step.logging())
        dspOptions.log = [&](const std::string& line) {
            std::lock_guard lock(logMutex);
            step.log("  (DSP thread) " + line);
        };
    std::thread audio([&] {
        Random rd(dspSeed);
        Steps dspStepOf(dspOptions, {}); // its steps tell a crash nothing: the panel's thread does
        try {
            // stop is checked between steps only, so a panel failure ends the DSP thread at its
            // next step boundary.
            for (int i = 0; i < dspSteps && !stop.load(); ++i) dspStep(in, rd, dspStepOf);
        } catch (...) {
            dspFailure = std::current_exception();
        }
        // dspDone is set before endDspSide wakes the panel. The panel loop reads it before
        // delivering, so it makes one more pass without waiting, which drains the queue, and then
        // stops.
        dspDone = true;
        in.endDspSide();
    });
    try {
        Random rp(r.next());
        step("the panel on this thread while the DSP half runs on another", [&] {
            while (true) {
                const bool finished = dspDone.load();
                in.deliverNotices(!finished);
                if (rp.chance(3)) paintStep(in, rp, step);
                if (rp.chance(1)) panelStep(in, rp, step);
                if (finished) break;
            }
        });
    } catch (...) {
        // After a panel failure, the DSP thread is joined before the rethrow, so it never outlives
        // the locals it captured by reference.
        stop = true;
        audio.join();
        throw;
    }
    audio.join();
    // A DSP failure is rethrown as a StepFailure numbered at the panel's step count, with the DSP
    // step named in the text. An exception of another type propagates as it is.
    if (dspFailure) {
        try {
            std::rethrow_exception(dspFailure);
        } catch (const StepFailure& f) {
            throw StepFailure{step.count(), "on the DSP thread, its step " + std::to_string(f.step) + ": " + f.text,
                              f.check, f.what};
        }
    }
    step("what the DSP half handed over last, shown", [&] {
        // The last handovers are drained and painted without a band before cross-thread delivery
        // is switched off.
        in.deliverNotices(false);
        in.paint(200, -1, r);
        in.setCrossThread(false);
    });
    step("close both halves", [&] {
        in.closeDsp();
        in.paint(200, -1, r);
        in.closePanel();
    });
}

void instancesSession(Rig& rig, Random& r, Steps& step) {
    constexpr int kCount = 1000;
    std::vector<CheckedInstance*> all;
    step("make and start 1000 instances of each half", [&] {
        for (int i = 0; i < kCount; ++i) {
            CheckedInstance& in = rig.make();
            in.makeDsp();
            in.makePanel();
            in.openDsp({44100.0f, blockSize(r)});
            in.startPanel(false);
            all.push_back(&in);
        }
    });
    const int steps = r.between(200, 600);
    for (int i = 0; i < steps; ++i) {
        // Each step drives one instance chosen at random, so most of the 1000 see only a few
        // steps.
        CheckedInstance& in = *all[r.below(kCount)];
        if (r.chance(50)) dspStep(in, r, step);
        else panelStep(in, r, step);
    }
    step("paint 100 of them", [&] {
        for (int i = 0; i < 100; ++i) all[r.below(kCount)]->paint(200, -1, r);
    });
    step("close them all, in any order", [&] {
        std::vector<CheckedInstance*> order = all;
        // Fisher–Yates shuffle: each position from the end is swapped with a random position at or
        // before it.
        for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[r.below(static_cast<std::uint32_t>(i))]);
        for (CheckedInstance* in : order) rig.destroy(*in);
    });
}

void churnSession(Rig& rig, Random& r, Steps& step) {
    const int rounds = r.between(50, 200);
    step("make and close " + std::to_string(rounds) + " instances in every order", [&] {
        for (int i = 0; i < rounds; ++i) {
            CheckedInstance& in = rig.make();
            // how: 0 makes both halves; 1 also opens the DSP half; 2 makes both and starts the
            // panel; 3 opens, starts and advances 1 to 3000 samples. 4 never makes the panel and 5
            // never makes the DSP half, yet both still call startPanel.
            const int how = static_cast<int>(r.below(6));
            if (how != 5) in.makeDsp();
            if (how != 4) in.makePanel();
            if (how == 1 || how == 3) in.openDsp();
            if (how >= 2) in.startPanel(false);
            if (how == 3) in.advance(r.between(1, 3000));
            // Half the time the panel is closed first, and destroy closes whatever remains.
            if (r.chance(50)) in.closePanel();
            rig.destroy(in);
        }
    });
}

// --- memory running out ------------------------------------------------------

// What is left of the module's memory once its halves are closed: nothing.
void nothingLeft(const Rig& rig, const std::string& when) {
    // A count marked untracked is not judged. Otherwise any block still live since
    // memoryCountBegin fails the check.
    const ModuleMemory m = memoryCount();
    if (m.live != 0 && !m.untracked)
        rig.fail(CheckId::MemoryFreed, "the module keeps " + std::to_string(m.live) + " block(s) of " + std::to_string(m.liveBytes) +
                        " bytes it allocated, " + when + ", after all its halves closed");
}

// A long text and a long list, which a module must copy or read whole.
std::string longText(Random& r) { return std::string(static_cast<std::size_t>(r.between(150, 400)), 'T') + "|end"; }
// Items are added until the text reaches 600 characters. About one in five carries "=" and three
// times its index, and each item ends with a comma, the last one included.
std::string longChoices(Random& r) {
    std::string s;
    for (int i = 0; s.size() < 600; ++i) {
        s += "A rather long name for item ";
        s += std::to_string(i);
        if (r.chance(20)) {
            s += '=';
            s += std::to_string(i * 3);
        }
        s += ',';
    }
    return s;
}

// One short life of the module: made, opened and started, values of its
// kind (a long text and a long list among them, which the module must copy
// or read whole), painted, the input gone, a last value, closed: the same
// steps and values for the same seed. With `recover`, after each part
// where memory ran out, memory is back and a half makeModule could not
// make, or whose open found no memory, is made and opened again; the steps
// after it are checked as ever.
void shortLife(CheckedInstance& in, std::uint64_t seed, bool recover) {
    Random r(seed);
    const Facts* f = in.facts();
    bool opened = false, started = false;
    // With recover, once memory has run out, refusals end. A DSP half left without pins is closed,
    // and any missing half is remade. It is reopened or restarted if that step was already
    // reached. opened is set inside the action, so a failed open is done again on the remade half.
    auto part = [&](auto&& action) {
        action();
        if (!recover || !in.memoryRanOut()) return;
        memoryRefusalsEnd(); // memory is back
        if (in.hasDsp() && in.dspPinless()) in.closeDsp();
        if (!in.hasDsp()) {
            in.makeDsp();
            if (opened) in.openDsp({44100.0f, 64});
        }
        if (!in.hasPanel()) {
            in.makePanel();
            if (started) in.startPanel(false);
        }
    };
    part([&] { in.makeDsp(); });
    part([&] { in.makePanel(); });
    part([&] {
        in.openDsp({44100.0f, 64});
        opened = true;
    });
    part([&] {
        in.startPanel(false);
        started = true;
    });
    const int input = inputPin(in);
    const std::int32_t type = f != nullptr ? f->valueType : -1;
    for (int round = 0; round < 2; ++round) { // the second round: memory is surely back
        if (f == nullptr) {
            part([&] { in.notifyPanel(0); });
        } else if (f->panelOnly && type == kText) {
            std::string t = longText(r);
            part([&] { in.setPanelValue(0, 0, &t); });
        } else if (f->panelOnly && f->choicesPin >= 0) {
            std::string choices = longChoices(r);
            part([&] { in.setPanelValue(f->choicesPin, 0, &choices); });
            // The choices are set first and the value 3 afterwards, in separate parts, so a
            // failure in either recovers alone.
            part([&] { in.setPanelValue(0, 3, nullptr); });
        } else if (f->panelOnly && f->listPin >= 0) {
            std::string choices = longChoices(r);
            part([&] {
                in.setPanelChoices(f->listPin, choices);
                in.setPanelValue(0, 4, nullptr);
            });
        } else if (f->panelOnly) {
            const std::int32_t bits = valueBits(r, type);
            part([&] { in.setPanelValue(0, bits, nullptr); });
        } else if (hasMidiInput(in)) {
            const std::int32_t m = midiMessage(r);
            part([&] { in.sendMidi(m, 0); });
        } else if (input >= 0 && in.described()[static_cast<std::size_t>(input)].dataType == kAudio) {
            // The level runs from -2.0 to 2.0 in steps of 0.02 and is the same for every sample
            // over the 3000 advanced.
            const float level = static_cast<float>(r.between(-100, 100)) / 50.0f;
            part([&] {
                in.setAudio(input, [level](std::int64_t) { return level; }, kStreaming);
                in.advance(3000);
            });
        } else if (input >= 0 && type == kText) {
            std::string t = longText(r);
            part([&] { in.setDspValue(input, 0, &t, kChanged); });
        } else if (input >= 0) {
            const std::int32_t bits = valueBits(r, in.described()[static_cast<std::size_t>(input)].dataType);
            part([&] { in.setDspValue(input, bits, nullptr, kChanged); });
        }
        part([&] { in.paint(300, -1, r); });
        // The input is gone only after the first round, so the second round's value arrives after
        // it.
        if (round == 0) part([&] { in.inputGone(0); });
    }
    part([&] { in.closeDsp(); });
    part([&] { in.closePanel(); });
}

void memorySession(Rig& rig, Random& r, Steps& step) {
    if (!canRefuseAllocations()) {
        step("(no allocation can be refused in this build: a sanitizer owns the allocator)", [] {});
        return;
    }
    const std::uint64_t lifeSeed = r.next();
    std::uint64_t total = 0;
    step("a short life with memory to spare, the module's allocations counted", [&] {
        // The first life counts allocations with nothing refused, and total becomes their number.
        memoryCountBegin(0);
        CheckedInstance& in = rig.make();
        shortLife(in, lifeSeed, false);
        rig.destroy(in);
        nothingLeft(rig, "in the short life");
        total = memoryCount().allocations;
    });
    constexpr std::uint64_t kMostRuns = 40; // every allocation, or 40 spread over them
    // At most 40 runs, each refusing allocation 1 + i·total/runs. With 100 allocations this gives
    // 1, 3, 6, 8, …; with 10, every allocation 1 to 10; with 0, no run.
    const std::uint64_t runs = std::min(total, kMostRuns);
    for (std::uint64_t i = 0; i < runs; ++i) {
        const std::uint64_t at = 1 + i * total / runs;
        step("the short life again, allocation " + std::to_string(at) + " of " + std::to_string(total) +
                 " refused, then memory back",
             [&] {
                 memoryCountBegin(at);
                 CheckedInstance& in = rig.make();
                 // The same lifeSeed gives the same steps and values, so allocation `at` names the
                 // same point in each run.
                 shortLife(in, lifeSeed, true);
                 memoryRefusalsEnd();
                 rig.destroy(in);
                 nothingLeft(rig, "when allocation " + std::to_string(at) + " was refused");
             });
    }
    // Counting resumes with nothing refused for the rest of the session.
    memoryCountBegin(0);
}

// The kinds of session, each with what it does after the contract steps
// every session begins with, and its share of the seeds (percent).
struct SessionKind {
    const char* name;
    void (*run)(Rig& rig, Random& r, Steps& step);
    std::uint32_t share;
};
// The shares add to 100. Contract has no run function, so its sessions run only the contract
// steps.
const SessionKind kKinds[] = {
    {"life", &lifeSession, 66},
    {"threads", &threadsSession, 12},
    {"instances", &instancesSession, 4},
    {"churn", &churnSession, 6},
    {"memory", &memorySession, 8},
    {"contract", nullptr, 4},
};

const SessionKind* findKind(const std::string& name) {
    for (const SessionKind& k : kKinds)
        if (name == k.name) return &k;
    return nullptr;
}

// A roll of 0 to 99 is walked through the cumulative shares: life takes 0–65, threads 66–77,
// instances 78–81, churn 82–87, memory 88–95 and contract 96–99. A roll of 70 leaves 4 after life
// and so picks threads.
std::string kindFor(std::uint64_t seed) {
    Random r(seed ^ 0x5EED);
    std::uint32_t roll = r.below(100);
    for (const SessionKind& k : kKinds) {
        if (roll < k.share) return k.name;
        roll -= k.share;
    }
    return kKinds[0].name;
}

// How the host calls in session `seed`: its words (the usual ones about
// half the time, else one of the field's) and, where the platform allows,
// its stack 0, 4, 8 or 12 bytes off 16. `words` by name forces the words.
Caller callerFor(std::uint64_t seed, const std::string& words) {
    Random r(seed ^ 0xCA11E25EEDull);
    const std::vector<CallerWords>& table = callerWordsTable();
    const CallerWords* w = words.empty() ? nullptr : findCallerWords(words);
    // A name that is not found falls back to the seeded choice: table[0] half the time, else one
    // of the others uniformly.
    if (w == nullptr) w = r.chance(50) ? &table[0] : &table[1 + r.below(static_cast<std::uint32_t>(table.size() - 1))];
    // When the stack may be misaligned, a 60% roll offsets it by 4, 8 or 12 bytes.
    const int offset = canMisalignStack() && r.chance(60) ? 4 * static_cast<int>(1 + r.below(3)) : 0;
    return Caller(*w, offset);
}

} // namespace

bool isSessionKind(const std::string& kind) { return findKind(kind) != nullptr; }

// These are the choice's options as command-line words, so a session can be run again with the
// same choice.
std::vector<std::string> SessionChoice::arguments() const {
    std::vector<std::string> args;
    if (!only.empty()) args.insert(args.end(), {"--only", only});
    if (!caller.empty()) args.insert(args.end(), {"--caller", caller});
    for (const std::string& check : checks) args.insert(args.end(), {"--check", check});
    return args;
}

// Returns the first invalid option's message, or an empty string when every option is known.
std::string SessionChoice::problem() const {
    if (!only.empty() && !isSessionKind(only)) return "--only " + only + ": not a kind of session (" + sessionKinds() + ")";
    if (!caller.empty() && findCallerWords(caller) == nullptr)
        return "--caller " + caller + ": not a caller's words (" + callerWordsNames() + ")";
    for (const std::string& check : checks)
        if (findCheck(check) == nullptr)
            return "--check " + check + ": not a check of the validator (qemhost validate --list-checks lists them)";
    return {};
}

std::string sessionKinds() {
    std::string names;
    for (const SessionKind& k : kKinds) names += (names.empty() ? "" : ", ") + std::string(k.name);
    return names;
}

SessionResult runSession(const host::Library& library, std::uint64_t seed, const SessionOptions& options) {
    SessionResult result;
    // An explicit --only overrides the seed's kind, while the seed still drives every other
    // choice.
    result.kind = options.choice.only.empty() ? kindFor(seed) : options.choice.only;
    Random r(seed);
    Rig rig(library, factsOf(library.info().name));
    rig.trace = options.trace;
    rig.setCaller(callerFor(seed, options.choice.caller));
    rig.choose(ChosenChecks(options.choice.checks));
    // generic marks a module without facts, which is checked by the general rules only.
    result.generic = rig.facts() == nullptr;
    if (!rig.caller().usual()) result.caller = rig.caller().describe();
    Steps step(options, result.kind + " session" + (result.caller.empty() ? "" : " [the host calls with " + result.caller + "]"));
    if (!result.caller.empty()) step.log("the host calls with " + result.caller);
    // Counting starts before the contract steps, so the final check covers every allocation of the
    // session.
    memoryCountBegin(0);
    try {
        contractSteps(rig, r, step);
        if (const SessionKind* kind = findKind(result.kind); kind != nullptr && kind->run != nullptr)
            kind->run(rig, r, step);
        step("close what is still open: every block the module allocated is freed", [&] {
            rig.destroyAll();
            nothingLeft(rig, "in the session");
        });
        // On a pass, step holds the number of steps taken; on a failure, it holds the failing
        // step's number.
        result.step = step.count();
    } catch (const StepFailure& f) {
        result.passed = false;
        result.step = f.step;
        result.stepText = f.text;
        result.failure = f.what;
        result.check = f.check;
    }
    result.calls = rig.calls();
    return result;
}

} // namespace qem::validate
