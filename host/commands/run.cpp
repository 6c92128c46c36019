// qemhost run FILE [SCRIPT...] [-e 'STEP; STEP']: scenarios, each in a fresh
// module instance, every change of the shown text printed. With --midi or
// --audio it plays a file into the module instead (play.cpp), with
// --session it replays one of the validator's sessions.
#include "host/commands/command.h"

#include "host/process/child.h"
#include "host/process/crash.h"
#include "host/core/paths.h"
#include "host/media/sound_file.h"
#include "host/validate/validate.h"

#include <filesystem>
#include <iostream>

namespace qem::host::commands {
namespace {

// OUT for one script of several: "x.png" becomes "x-<script>.png".
std::string pngFor(const std::string& out, const std::string& script, bool several) {
    // Returns OUT unchanged for a single script or when no --png was given. For example, out
    // "shots/x.png" with script "tests/fader.scn" among several gives "shots/x-fader.png".
    if (!several || out.empty()) return out;
    const std::filesystem::path p = utf8Path(out);
    const std::string stem = pathText(utf8Path(script).stem());
    return pathText(p.parent_path() / utf8Path(pathText(p.stem()) + "-" + stem + pathText(p.extension())));
}

class Run final : public Command {
public:
    // CLI enforces the combinations before run() is reached. --midi and --audio each exclude
    // scripts and -e, and exclude each other. --session excludes all four. --running-mode and
    // --per-block need --midi, and --channel needs --audio.
    void add(CLI::App& app) override {
        app_ = app.add_subcommand(
            "run", "Run scenarios (each in a fresh module instance) and print every change of the shown text");
        app_->add_option("FILE", file_, "The deliverable (.sep or .sem)")->required();
        app_->add_option("SCRIPT", scripts_, "Scenario files; none and no -e: just start and paint");
        app_->add_option("-e,--steps", inlineSteps_, "Steps given inline, parted by ';', e.g. 'start; set Float 1'");
        app_->add_flag("--trace", trace_, "Print every call into the module and every request out of it");
        app_->add_option("--png", png_, "Save the last paint as a PNG (several scripts: OUT-<script>.png)");
        CLI::Option* midi =
            app_->add_option("--midi", midiPath_,
                             "Play a Standard MIDI File (format 0 or 1) into the module's MIDI input instead, at the "
                             "file's tempo; print a line with its time for every message the module hands its panel")
                ->excludes("SCRIPT")
                ->excludes("--steps");
        // The value is checked to lie within -32768..32767 at parse time.
        app_->add_option("--running-mode", runningMode_, "With --midi: the \"Running Mode\" setting (0, 1, 2, ...)")
            ->needs(midi)
            ->check(numberFrom(-32768, 32767, true));
        app_->add_flag("--per-block", perBlock_,
                       "With --midi: print what a panel repainted once per block shows: a line at each block's end "
                       "whose text changed, instead of a line for every message the module hands its panel")
            ->needs(midi);
        CLI::Option* audio =
            app_->add_option("--audio", audioPath_,
                             std::string("Play one channel of a sound file into the module's audio input instead: "
                                         "streaming from sample 0 at the file's sample rate, static (0) from its end "
                                         "on; print every report with its time, and a summary once the module has "
                                         "settled. Reads with ") +
                                 soundReaderName())
                ->excludes("SCRIPT")
                ->excludes("--steps")
                ->excludes(midi);
        app_->add_option("--channel", channel_, "With --audio: the channel to play, counted from 1")
            ->needs(audio)
            ->capture_default_str();
        app_->add_option("-D,--define", defines_, kDefineHelp);
        CLI::Option* session =
            app_->add_option("--session", session_,
                             "Replay the validator's session SEED in this process, every step printed (with "
                             "--trace every call and request too), as qemhost validate's failures name it")
                ->excludes("SCRIPT")
                ->excludes("--steps")
                ->excludes(midi)
                ->excludes(audio);
        addSessionChoice(app_, choice_, session);
        look_.add(app_);
        app_->footer(kScenarioHelp);
    }

    int run() override {
        // A failed look option leaves options empty, so readDefines is skipped and defines stays
        // empty too; either failure ends in kExitUsage.
        auto options = look_.hostOptions();
        auto defines = options ? readDefines(defines_) : std::nullopt;
        if (!defines) return kExitUsage;
        if (!checkSessionChoice(choice_)) return kExitUsage;
        // Runs ahead of every branch below, the session replay included.
        reportCrashes(file_); // a module that crashes keeps what was printed and is named
        // A session replay uses neither the defines nor a Playback, and its status is the
        // command's.
        if (session_) return validate::replaySession(file_, *session_, choice_, trace_, std::cout);
        // The Playback's path is the MIDI path when one is given, otherwise the audio path. MIDI
        // is checked first, and with neither, the scenarios run.
        Playback play{file_, midiPath_.empty() ? audioPath_ : midiPath_, trace_, png_, *options, runningMode_,
                      perBlock_, channel_};
        if (!midiPath_.empty()) return playMidi(play);
        if (!audioPath_.empty()) return playAudio(play);
        // first -1 and quiet false select the plain command-line mode. In this mode every script
        // is run, the bare "start" default applies, and no per-item done lines are printed.
        return runScenarios({file_, scripts_, inlineSteps_, *defines, trace_, png_, *options, false, -1});
    }

private:
    std::string file_, inlineSteps_, png_, midiPath_, audioPath_;
    validate::SessionChoice choice_;
    std::vector<std::string> scripts_, defines_;
    bool trace_ = false, perBlock_ = false;
    std::optional<int> runningMode_;
    int channel_ = 1;
    std::optional<std::uint64_t> session_;
    Look look_;
};

} // namespace

std::unique_ptr<Command> runCommand() { return std::make_unique<Run>(); }

// A script that does not parse fails alone; the others still run. Scripts
// are read before the module is loaded: when none parses, no module code
// runs.
int runScenarios(const ScenarioRun& job) {
    // One entry per scenario to run. Either script is set or error holds the parse message.
    struct Item {
        std::string name;
        std::optional<Script> script;
        std::string error; // when it does not parse
    };
    std::vector<Item> items;
    // Scripts before job.first are skipped, and a negative first counts from 0. A script that
    // throws ScriptError keeps its message and its place in the list, so it is reported and
    // counted as failed in order.
    for (std::size_t i = job.first > 0 ? static_cast<std::size_t>(job.first) : 0; i < job.scripts.size(); ++i) {
        Item item{job.scripts[i], std::nullopt, {}};
        try {
            item.script = loadScript(job.scripts[i], job.defines);
        } catch (const ScriptError& e) {
            item.error = e.what();
        }
        items.push_back(std::move(item));
    }
    // Inline steps become one more item, named "-e", placed after the script files.
    if (!job.inlineSteps.empty()) {
        Item item{"-e", std::nullopt, {}};
        try {
            item.script = parseInline(job.inlineSteps, job.defines);
        } catch (const ScriptError& e) {
            item.error = e.what();
        }
        items.push_back(std::move(item));
    }
    // With no scripts, no -e and a negative first, a lone "start" scenario runs. With first at 0
    // or more and nothing to run, the loop is skipped and kExitOk is returned.
    if (items.empty() && job.first < 0) items.push_back({"-e", parseInline("start"), {}});

    // Loaded lazily at the first item that parsed and then shared by every later item, each of
    // which gets its own ScenarioRunner. When nothing parses, no module is ever loaded.
    std::unique_ptr<Library> lib;
    int failed = 0;
    // Decides both the PNG naming and whether the summary line is printed.
    const bool several = items.size() > 1;
    for (const Item& item : items) {
        bool passed = false;
        if (!item.script) {
            // std::cout is flushed first so the error appears after everything printed before it.
            std::cout.flush();
            std::cerr << "qemhost: " << item.error << '\n';
            std::cerr.flush();
        } else {
            if (!lib) lib = Library::load(job.file);
            RunOptions ro;
            ro.host = job.host;
            ro.trace = job.trace ? &std::cout : nullptr;
            // In quiet mode no changes are printed, leaving only the PASS/FAIL line for each item.
            ro.changes = job.quiet ? nullptr : &std::cout;
            ScenarioRunner runner(*lib, ro);
            RunResult result = runner.run(*item.script);
            for (const std::string& f : result.failures) std::cout << f << '\n';
            passed = result.passed;
            // Named after the parsed script's own name rather than item.name.
            const std::string png = pngFor(job.png, item.script->name, several);
            // A picture that cannot be written fails the item even when its scenario passed.
            if (!png.empty() && result.picture) {
                if (auto why = writePng(png, *result.picture)) {
                    std::cout.flush();
                    std::cerr << "qemhost: " << png << ": cannot write the picture: " << *why << '\n';
                    passed = false;
                }
            }
        }
        if (!passed) ++failed;
        if (job.quiet) std::cout << (passed ? "PASS " : "FAIL ") << item.name << '\n';
        // With first at 0 or more, every item ends with a done line carrying its own exit status.
        if (job.first >= 0) std::cout << itemDoneLine(passed ? kExitOk : kExitFailed) << '\n';
        std::cout.flush();
    }
    // The summary is printed only outside that mode, and only for several items or in quiet mode.
    // For example, 3 items with 1 failure print "3 scenario(s), 2 passed, 1 failed".
    if (job.first < 0 && (several || job.quiet))
        std::cout << items.size() << " scenario(s), " << items.size() - failed << " passed, " << failed << " failed\n";
    // A single failure, including a parse error or an unwritable picture, makes the status
    // kExitFailed.
    return failed == 0 ? kExitOk : kExitFailed;
}

} // namespace qem::host::commands
