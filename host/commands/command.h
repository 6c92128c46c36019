// The subcommands of qemhost, one file each (info, run, check, demo,
// validate; play.cpp is run's --midi and --audio): each adds its options
// and help to the command line and does its work once main has parsed it.
// Exit statuses: host/process/status.h.
#pragma once

#include "host/reference/scenario.h"
#include "host/reference/reference_host.h"
#include "host/process/status.h"
#include "host/validate/sessions.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qem::host::commands {

class Command {
public:
    virtual ~Command() = default;
    // Adds the subcommand, its options and its help.
    virtual void add(CLI::App& app) = 0;
    // The command line chose it.
    bool chosen() const { return app_ != nullptr && app_->parsed(); }
    // Its work: the exit status.
    virtual int run() = 0;

protected:
    CLI::App* app_ = nullptr;
};

// The command line in UTF-8, the program's name first. Natively argv as it
// came; under Windows read again from the process's UTF-16 command line,
// since the C run-time's argv holds the ANSI code page and loses every
// character it lacks (a path "mön.sep" would name no file).
std::vector<std::string> commandLine(int argc, char** argv);

// What main does when the command line does not parse: --help and
// --version print (status 0); an error is one line on stderr that starts
// with "qemhost: " and names what is wrong (an unknown subcommand names the
// subcommands), status kExitUsage.
int commandLineError(CLI::App& app, const CLI::ParseError& error, const std::vector<std::string>& args);

// For a library the other build loads (LoadError::otherBuild), the same
// command line for that build, as "; the Windows build loads it under
// Wine: tools/wine-run
// build/win32/host/qemhost.exe info dist/qem_show_f.sep" (paths from the
// current folder, when this program lies in a build tree of the checkout);
// else nothing.
std::string otherBuildCommand(const LoadError& error, const std::vector<std::string>& args);

// Every subcommand, in the order the help lists them.
std::vector<std::unique_ptr<Command>> allCommands();

std::unique_ptr<Command> infoCommand();
std::unique_ptr<Command> runCommand();
std::unique_ptr<Command> checkCommand();
std::unique_ptr<Command> demoCommand();
std::unique_ptr<Command> validateCommand();

// --- options several commands share --------------------------------------

// A number option's check: a number from lo to hi (whole when asked),
// else "'abc' is not a number from 0.1 to 86400"; NaN is no number.
CLI::Validator numberFrom(double lo, double hi, bool whole);

// How the panel is painted: --background and --width.
struct Look {
    std::string background = "none";
    int width = 100;
    void add(CLI::App* command);
    // The background as a COLORREF (-1 for none); a bad one is said on
    // stderr, and is nullopt.
    std::optional<std::int32_t> colour() const;
    // The reference host's options with this look, or nullopt for a bad
    // background.
    std::optional<HostOptions> hostOptions() const;
};

// A command that runs its items in child processes: --timeout and the
// hidden --child.
struct Children {
    double timeout = 60;
    int child = -1; // the first item of this child, or -1 in the parent
    void add(CLI::App* command, const char* timeoutHelp);
};

// The validator's choice of sessions (--only, --caller, --check): validate's
// options, and run's with --session (`session`), which replays one as
// validate ran it. A bad choice is said on stderr, and is false.
void addSessionChoice(CLI::App* command, validate::SessionChoice& choice, CLI::Option* session = nullptr);
bool checkSessionChoice(const validate::SessionChoice& choice);

// --define NAME=VALUE, read into the scenarios' defines; a bad one is said
// on stderr, and is nullopt.
std::optional<ScriptDefines> readDefines(const std::vector<std::string>& assignments);

extern const char* const kDefineHelp;
extern const char* const kScenarioHelp;

// --- work several commands share ------------------------------------------

// Runs scenario files (and inline steps), each on a fresh module instance; in a
// child of check (`first` >= 0), the files from that one on, each ended
// with its item-done line. What run and check print (run.cpp).
struct ScenarioRun {
    std::string file;
    std::vector<std::string> scripts;
    std::string inlineSteps;
    ScriptDefines defines;
    bool trace = false;
    std::string png;
    HostOptions host;
    bool quiet = false; // a PASS/FAIL line each, as check prints them
    int first = -1;
};
int runScenarios(const ScenarioRun& run);

// Plays a Standard MIDI File or one channel of a sound file into the
// module, every value it hands its panel printed with its time (play.cpp).
struct Playback {
    std::string file; // the deliverable
    std::string path; // the MIDI or sound file
    bool trace = false;
    std::string png;
    HostOptions host;
    std::optional<int> runningMode; // --midi: the "Running Mode" setting
    bool perBlock = false;          // --midi: a line per block whose end shows a new text, instead
    int channel = 1;                // --audio: counted from 1
};
int playMidi(const Playback& job);
int playAudio(const Playback& job);

} // namespace qem::host::commands
