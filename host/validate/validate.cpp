#include "host/validate/validate.h"

#include "host/process/child.h"
#include "host/core/library.h"
#include "host/core/text.h"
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

// What a child prints about each session, before the item-done line.
constexpr const char* kCallsMark = "calls ";
constexpr const char* kFailedMark = "failed ";

struct Row {
    std::string file;
    int sessions = 0;        // sessions done (passed or failed)
    std::uint64_t calls = 0; // calls made into the module
    int failures = 0;
    std::string loadError;   // the file could not serve at all
};

// The line that replays a session: the same choice as the child was given.
std::string replayLine(const std::string& file, std::uint64_t seed, const ValidateOptions& options) {
    std::string line = "qemhost run " + file + " --session " + std::to_string(seed);
    for (const std::string& a : options.choice.arguments()) line += " " + a;
    return line + " --trace";
}

// A failed session in one line: where, and what went wrong.
std::string failureText(const SessionResult& r) {
    return r.kind + " session, step " + std::to_string(r.step) + " (" + r.stepText + "): " + r.failure +
           (r.caller.empty() ? "" : " [the host called with " + r.caller + "]");
}

} // namespace

int validateChild(const std::string& file, const ValidateOptions& options, int first, std::ostream& out) {
    std::unique_ptr<host::Library> lib = host::Library::load(file); // a LoadError: status 2, said on stderr
    watchModuleImports(lib->nativeHandle());
    SessionOptions so;
    so.choice = options.choice;
    for (int i = first; i < options.sessions; ++i) {
        const std::uint64_t seed = options.seed + static_cast<std::uint64_t>(i);
        SessionResult r = runSession(*lib, seed, so);
        out << kCallsMark << r.calls << '\n';
        if (!r.passed) out << kFailedMark << failureText(r) << '\n';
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
    if (r.passed) {
        out << "session " << seed << " (" << r.kind << "): passed, " << r.step << " steps, " << r.calls
            << " calls into the module\n";
        return host::kExitOk;
    }
    out << "session " << seed << " (" << r.kind << "): FAILED at step " << r.step << " (" << r.stepText
        << "): " << r.failure << (r.caller.empty() ? "" : " [the host called with " + r.caller + "]") << '\n';
    return host::kExitFailed;
}

int validateFiles(const std::vector<std::string>& files, const ValidateOptions& options, std::ostream& out,
                  std::ostream& err) {
    std::vector<Row> rows(files.size());
    std::mutex printing;
    std::atomic<std::size_t> nextFile{0};
    std::atomic<int> sessionsDone{0}, failuresSoFar{0}, filesDone{0};
    const int total = options.sessions * static_cast<int>(files.size());
    const bool terminal = QEM_ISATTY(QEM_FILENO(stderr)) != 0;

    auto progress = [&] {
        if (!terminal) return;
        err << "\rvalidating: " << filesDone.load() << " of " << files.size() << " deliverables done, "
            << sessionsDone.load() << " of " << total << " sessions, " << failuresSoFar.load() << " failures  "
            << std::flush;
    };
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
        h.line = [&](int item, const std::string& line) {
            const std::uint64_t seed = options.seed + static_cast<std::uint64_t>(item);
            if (line.compare(0, 6, kCallsMark) == 0) {
                if (auto n = host::parseInteger(std::string_view(line).substr(6))) row.calls += static_cast<std::uint64_t>(*n);
            } else if (line.compare(0, 7, kFailedMark) == 0) {
                say("FAIL " + row.file + " seed " + std::to_string(seed) + ": " + line.substr(7) + "\n  replay: " +
                    replayLine(row.file, seed, options) + "\n");
            } else {
                say(row.file + ": " + line + "\n");
            }
        };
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
            if (end.cannotLoad()) {
                row.loadError = "could not be loaded (its reason is above)";
                return false;
            }
            const std::uint64_t seed = options.seed + static_cast<std::uint64_t>(item);
            ++row.sessions;
            ++row.failures;
            ++sessionsDone;
            ++failuresSoFar;
            say("FAIL " + row.file + " seed " + std::to_string(seed) + ": the session's process ended: " +
                end.describe() + (end.context.empty() ? "" : "\n  in: " + end.context) +
                "\n  replay: " + replayLine(row.file, seed, options) + "\n");
            return true;
        };
        host::runItemsInChildren(
            options.sessions,
            [&](int first) {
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

    const int jobs = std::max(1, std::min<int>(options.jobs, static_cast<int>(files.size())));
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j)
        workers.emplace_back([&] {
            for (std::size_t f; (f = nextFile++) < files.size();) validateOne(f);
        });
    for (std::thread& w : workers) w.join();
    if (terminal) err << "\r" << std::string(90, ' ') << "\r" << std::flush;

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
            << (r.loadError.empty() ? std::to_string(r.failures) : "not loaded") << '\n';
        if (r.failures == 0 && r.loadError.empty()) ++passed;
        else ++failed;
    }
    out << passed << " passed, " << failed << " failed\n" << std::flush;
    if (unloadable) return host::kExitLoad; // as the command's other files that cannot serve
    return failed == 0 ? host::kExitOk : host::kExitFailed;
}

} // namespace qem::validate
