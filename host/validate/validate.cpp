/*
 * Runs validation in two roles. In the parent, validateFiles hands files to worker threads through
 * an atomic index, and each worker starts child processes for one file. It turns their protocol
 * lines into that file's Row, FAIL lines with a replay command and, on a terminal, a progress
 * line, and prints the table once every worker has joined. In a child, validateChild loads the
 * file once, runs sessions from `first` up, and writes a calls line, any failed line and the
 * item-done line for each session. replaySession runs one seed in this process, logging each step
 * to `out`.
 */
#include "host/validate/validate.h"

#include "host/process/child.h"
#include "host/core/library.h"
#include "host/core/text.h"
#include "host/validate/profile.h"
#include "host/validate/sessions.h"
#include "host/validate/watch.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <io.h>
#define QEM_ISATTY _isatty
#define QEM_FILENO _fileno
#else
#include <unistd.h>
#define QEM_ISATTY isatty
#define QEM_FILENO fileno
#endif

namespace qem::validate {
namespace {

// What a child says of each session, before the item-done line, in lines
// of the protocol (host/process/child.h): the calls made, and when the
// module has no row of the profile, and when the session failed, how.
constexpr const char* kCallsWord = "calls";
constexpr const char* kGenericWord = "generic";
constexpr const char* kFailedWord = "failed";

// One Row per file. Each worker fills only the rows for the indices it takes, and the table is
// printed after every worker has joined.
struct Row {
    std::string file;
    int sessions = 0;        // sessions done (passed or failed)
    std::uint64_t calls = 0; // calls made into the module
    int failures = 0;
    bool generic = false;    // no row of the profile: the generic checks only
    std::string loadError;   // the file could not serve at all
};

// The line that replays a session: the same choice as the child was given.
std::string replayLine(const std::string& file, std::uint64_t seed, const ValidateOptions& options) {
    // The seed is options.seed plus the item number, the same sum validateChild uses, and the
    // choice's arguments are passed again so the replay picks the same kind of session.
    std::string line = "qemhost run " + file + " --session " + std::to_string(seed);
    for (const std::string& a : options.choice.arguments()) line += " " + a;
    return line + " --trace";
}

// A failed session in one line: where, the check broken, and what went
// wrong.
std::string failureText(const SessionResult& r) {
    // The shape is '<kind> session, step 3 (<text>): [<check>] <failure>', with the caller
    // appended only when the session recorded one.
    return r.kind + " session, step " + std::to_string(r.step) + " (" + r.stepText + "): [" + checkOf(r.check).name +
           "] " + r.failure + (r.caller.empty() ? "" : " [the host called with " + r.caller + "]");
}

// A session's process that ended, in one line.
std::string endedText(const host::ChildEnd& end) {
    // Used when a child process ended inside a session; the context the child left, when there is
    // one, goes on its own indented line.
    return std::string("[") + checkOf(CheckId::ProcessSurvives).name + "] the session's process ended: " +
           end.describe() + (end.context.empty() ? "" : "\n  in: " + end.context);
}

} // namespace

int validateChild(const std::string& file, const ValidateOptions& options, int first, std::ostream& out) {
    std::unique_ptr<host::Library> lib = host::Library::load(file); // a LoadError: status 2, said on stderr
    // Watching starts before the first session, so that session's calls are seen like every later
    // one.
    watchModuleImports(lib->nativeHandle());
    SessionOptions so;
    so.choice = options.choice;
    // A module the profile does not know is held to the generic checks
    // only: said before any session, which may end the process.
    if (factsOf(lib->info().name) == nullptr) out << host::protocolLine(kGenericWord, {}) << '\n' << std::flush;
    // Sessions before `first` are not run here; the child begins at the index it was started with.
    for (int i = first; i < options.sessions; ++i) {
        // Session i always runs with seed options.seed + i, so a session's seed does not depend on
        // which child ran it.
        const std::uint64_t seed = options.seed + static_cast<std::uint64_t>(i);
        SessionResult r = runSession(*lib, seed, so);
        // The calls line comes first, then the failure if any, then the item-done line with a
        // flush, so the whole report for a session is written before the next session could end
        // the process.
        out << host::protocolLine(kCallsWord, std::to_string(r.calls)) << '\n';
        if (!r.passed) out << host::protocolLine(kFailedWord, failureText(r)) << '\n';
        out << host::itemDoneLine(r.passed ? host::kExitOk : host::kExitFailed) << '\n' << std::flush;
    }
    return host::kExitOk;
}

int replaySession(const std::string& file, std::uint64_t seed, const SessionChoice& choice, bool trace,
                  std::ostream& out) {
    std::unique_ptr<host::Library> lib = host::Library::load(file);
    watchModuleImports(lib->nativeHandle());
    SessionOptions so;
    so.choice = choice;
    so.trace = trace ? &out : nullptr;
    so.log = [&](const std::string& line) { out << line + '\n'; }; // one write: a line stays whole
    SessionResult r = runSession(*lib, seed, so);
    const std::string what = r.kind + (r.generic ? ", generic checks only" : "");
    // Unlike validateChild, the result goes out as readable text with the step count, and only the
    // exit status tells pass from fail.
    if (r.passed) {
        out << "session " << seed << " (" << what << "): passed, " << r.step << " steps, " << r.calls
            << " calls into the module\n";
        return host::kExitOk;
    }
    out << "session " << seed << " (" << what << "): FAILED at step " << r.step << " (" << r.stepText << "): ["
        << checkOf(r.check).name << "] " << r.failure
        << (r.caller.empty() ? "" : " [the host called with " + r.caller + "]") << '\n';
    return host::kExitFailed;
}

int validateFiles(const std::vector<std::string>& files, const ValidateOptions& options, std::ostream& out,
                  std::ostream& err) {
    std::vector<Row> rows(files.size());
    std::mutex printing;
    std::atomic<std::size_t> nextFile{0};
    std::atomic<int> sessionsDone{0}, failuresSoFar{0}, filesDone{0};
    // The total for the progress line: 100 sessions over 3 files gives 300.
    const int total = options.sessions * static_cast<int>(files.size());
    // The progress line is drawn only when stderr is a terminal, so redirected output carries no
    // carriage returns.
    const bool terminal = QEM_ISATTY(QEM_FILENO(stderr)) != 0;

    auto progress = [&] {
        if (!terminal) return;
        err << "\rvalidating: " << filesDone.load() << " of " << files.size() << " deliverables done, "
            << sessionsDone.load() << " of " << total << " sessions, " << failuresSoFar.load() << " failures  "
            << std::flush;
    };
    // Every message goes out under the printing lock. On a terminal the progress line is first
    // blanked with 90 spaces, then the text is written to `out`, and the progress line is drawn
    // again after it.
    auto say = [&](const std::string& text) {
        std::lock_guard lock(printing);
        if (terminal) err << "\r" << std::string(90, ' ') << "\r" << std::flush;
        out << text << std::flush;
        progress();
    };

    auto validateOne = [&](std::size_t f) {
        Row& row = rows[f];
        row.file = files[f];
        host::ChildItemHandlers h;
        // The child reports by item number, so the seed is recomputed as in validateChild for the
        // FAIL line to name it.
        h.report = [&](int item, const std::string& word, const std::string& rest) {
            const std::uint64_t seed = options.seed + static_cast<std::uint64_t>(item);
            if (word == kCallsWord) {
                // A calls count that does not parse adds nothing.
                if (auto n = host::parseInteger(rest)) row.calls += static_cast<std::uint64_t>(*n);
            } else if (word == kGenericWord) {
                row.generic = true;
            } else if (word == kFailedWord) {
                say("FAIL " + row.file + " seed " + std::to_string(seed) + ": " + rest + "\n  replay: " +
                    replayLine(row.file, seed, options) + "\n");
            }
        };
        // Anything else the child printed: the module's own output.
        h.line = [&](int, const std::string& line) { say(row.file + ": " + line + "\n"); };
        // Called once per finished session; a nonzero status counts as a failure both in the row
        // and in the running totals.
        h.done = [&](int, int status) {
            ++row.sessions;
            ++sessionsDone;
            if (status != 0) {
                ++row.failures;
                ++failuresSoFar;
            }
            if (terminal) {
                std::lock_guard lock(printing);
                progress();
            }
        };
        h.failed = [&](int item, const host::ChildEnd& end) {
            // A file that cannot load gets a load error instead of a failed session, and none of
            // the counters move.
            if (end.cannotLoad()) {
                row.loadError = "could not be loaded (its reason is above)";
                return false;
            }
            // A child that ended mid-session fails that session: it is counted like a failure from
            // done and reported with how it ended and a replay line.
            const std::uint64_t seed = options.seed + static_cast<std::uint64_t>(item);
            ++row.sessions;
            ++row.failures;
            ++sessionsDone;
            ++failuresSoFar;
            say("FAIL " + row.file + " seed " + std::to_string(seed) + ": " + endedText(end) +
                "\n  replay: " + replayLine(row.file, seed, options) + "\n");
            return true;
        };
        host::runItemsInChildren(
            options.sessions,
            [&](int first) {
                // Each child gets the file, the seed, the session count and the child option with
                // the first item it should run, followed by the choice's arguments.
                std::vector<std::string> args = {"validate",  row.file, "--seed", std::to_string(options.seed),
                                                 "--sessions", std::to_string(options.sessions),
                                                 host::kChildOption, std::to_string(first)};
                const std::vector<std::string> choice = options.choice.arguments();
                args.insert(args.end(), choice.begin(), choice.end());
                return args;
            },
            options.timeout, h);
        ++filesDone;
    };

    // There are never more workers than files and never fewer than one: jobs 8 over 3 files starts
    // 3 workers, and jobs 0 starts 1.
    const int jobs = std::max(1, std::min<int>(options.jobs, static_cast<int>(files.size())));
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j)
        workers.emplace_back([&] {
            // The atomic post-increment hands out each index once, so no two workers validate the
            // same file.
            for (std::size_t f; (f = nextFile++) < files.size();) validateOne(f);
        });
    for (std::thread& w : workers) w.join();
    if (terminal) err << "\r" << std::string(90, ' ') << "\r" << std::flush;

    // The column is at least 11 wide, the length of the 'deliverable' heading.
    std::size_t width = 11;
    for (const Row& r : rows) width = std::max(width, r.file.size());
    out << std::left << std::setw(static_cast<int>(width)) << "deliverable" << "  " << std::right << std::setw(8)
        << "sessions" << "  " << std::setw(12) << "calls" << "  " << std::setw(8) << "failures" << '\n';
    int passed = 0, failed = 0;
    bool unloadable = false;
    for (const Row& r : rows) {
        unloadable = unloadable || !r.loadError.empty();
        out << std::left << std::setw(static_cast<int>(width)) << r.file << "  " << std::right << std::setw(8)
            << r.sessions << "  " << std::setw(12) << r.calls << "  " << std::setw(8)
            << (r.loadError.empty() ? std::to_string(r.failures) : "not loaded")
            << (r.generic ? "  generic checks only" : "") << '\n';
        // A file passes only with no failed session and no load error.
        if (r.failures == 0 && r.loadError.empty()) ++passed;
        else ++failed;
    }
    out << passed << " passed, " << failed << " failed\n" << std::flush;
    // A file that could not be loaded decides the exit status ahead of any failures.
    if (unloadable) return host::kExitLoad; // as the command's other files that cannot serve
    return failed == 0 ? host::kExitOk : host::kExitFailed;
}

} // namespace qem::validate
