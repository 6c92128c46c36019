/*
 * Runs numbered items in child copies of the host program and follows their standard output line
 * by line. ChildProcess::start spawns the running executable with a pipe on its standard output.
 * readLine splits that output into lines with a time limit, and finish kills the child if asked
 * and collects how it ended; the destructor kills a child that was never finished.
 * runItemsInChildren reads lines that carry kGuard as protocol (item done, context, reports) and
 * everything else as plain output. When a child ends before its items are done, it reports the
 * current item as failed and starts a new child at the next item.
 */
#include "host/process/child.h"

#include "host/core/paths.h"
#include "host/core/text.h"
#include "host/process/crash.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
// The host's environment, passed unchanged to posix_spawn.
extern char** environ;
#endif

namespace qem::host {
namespace {

// The guard every protocol line carries: a unit separator, which no text of
// the host prints, and the program's name.
constexpr const char* kGuard = "\x1F" "qemhost ";
// Both marks start with kGuard followed by "item ", so the runner tests them before it treats a
// guarded line as a report.
constexpr const char* kDoneMark = "\x1F" "qemhost item done ";
constexpr const char* kContextMark = "\x1F" "qemhost item context ";

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

#ifdef _WIN32
// The command line CreateProcess passes, quoted as the C runtime splits it.
std::wstring quoteArg(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
        else out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

#endif

} // namespace

std::string ChildEnd::describe() const {
    switch (kind) {
    case Kind::Exited: return "exit status " + std::to_string(code);
    case Kind::TimedOut: {
        // The limit is printed as float text, so 2.5 gives "no answer within 2.5 s (stopped)" if
        // floatString writes it that way.
        std::string s = floatString(static_cast<float>(limit));
        return "no answer within " + s + " s (stopped)";
    }
    case Kind::NotStarted: return "the child process could not be started";
    case Kind::Signalled:
#ifdef _WIN32
        return faultName(code);
#else
        return "killed by " + faultName(code);
#endif
    }
    return "?";
}

// For example, protocolLine("note", "a b") gives kGuard, "note a b". The runner splits this back
// at the first space after the guard.
std::string protocolLine(const std::string& word, const std::string& rest) { return kGuard + word + " " + rest; }

// The item's status follows the mark as a decimal integer; runItemsInChildren reads it back with
// parseInteger.
std::string itemDoneLine(int status) { return kDoneMark + std::to_string(status); }

#ifdef _WIN32

struct ChildProcess::State {
    HANDLE process = nullptr;
    HANDLE out = nullptr; // read end of the child's standard output
    // Set once the child has been waited for, so neither finish nor the destructor kills or waits
    // for it a second time.
    bool ended = false;
};

// Every failure still returns a ChildProcess, with no process, so finish reports NotStarted and
// callers need no null check.
std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& args) {
    std::unique_ptr<ChildProcess> child(new ChildProcess);
    child->state_ = std::make_unique<State>();
    const std::wstring self = programPath().native();
    if (self.empty()) return child;
    std::wstring command = quoteArg(self);
    // The arguments in UTF-16, every character kept (commands::commandLine
    // reads them back).
    for (const std::string& a : args) command += L" " + quoteArg(wideText(a));

    // One child at a time: a child started by another thread between our
    // CreatePipe and CloseHandle would inherit our write end and keep the
    // pipe open after our child ends.
    static std::mutex starting;
    std::lock_guard lock(starting);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return child;
    // Only the write end goes to the child; the read end stays with the host.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE err = nullptr;
    // An inheritable copy of the host's standard error, so the child writes its errors there.
    // Standard input is left empty.
    DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(), &err, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = writeEnd;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    BOOL ok = CreateProcessW(self.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // The host's copy of the write end must close, so that the pipe reports its end once the child
    // exits; otherwise readLine would wait until its limit.
    CloseHandle(writeEnd);
    if (err != nullptr) CloseHandle(err);
    if (!ok) {
        CloseHandle(readEnd);
        return child;
    }
    CloseHandle(pi.hThread);
    child->state_->process = pi.hProcess;
    child->state_->out = readEnd;
    return child;
}

ChildProcess::~ChildProcess() {
    if (state_ && state_->process != nullptr && !state_->ended) finish(true);
    if (state_ && state_->out != nullptr) CloseHandle(state_->out);
    if (state_ && state_->process != nullptr) CloseHandle(state_->process);
}

// A buffered line is returned before the pipe is touched. The loop polls PeekNamedPipe every 2 ms
// and reads only bytes already there, so ReadFile does not block past the limit. The limit counts
// from this call.
ChildProcess::Read ChildProcess::readLine(std::string& line, double seconds) {
    const auto begun = Clock::now();
    for (;;) {
        if (std::size_t nl = pending_.find('\n'); nl != std::string::npos) {
            line = pending_.substr(0, nl);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            pending_.erase(0, nl + 1);
            return Read::Line;
        }
        if (state_->out == nullptr) return Read::End;
        DWORD available = 0;
        if (!PeekNamedPipe(state_->out, nullptr, 0, nullptr, &available, nullptr)) {
            // Closed: whatever is left is the last line.
            if (!pending_.empty()) {
                line = std::move(pending_);
                pending_.clear();
                return Read::Line;
            }
            return Read::End;
        }
        if (available > 0) {
            char buffer[4096];
            DWORD got = 0;
            if (ReadFile(state_->out, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) && got > 0)
                pending_.append(buffer, got);
            continue;
        }
        if (secondsSince(begun) >= seconds) return Read::TimedOut;
        Sleep(2);
    }
}

ChildEnd ChildProcess::finish(bool stop) {
    ChildEnd end;
    if (state_->process == nullptr) {
        end.kind = ChildEnd::Kind::NotStarted;
        return end;
    }
    // With stop false, this waits for the child however long it runs.
    if (stop && !state_->ended) TerminateProcess(state_->process, 0xC000013A);
    WaitForSingleObject(state_->process, INFINITE);
    state_->ended = true;
    DWORD code = 0;
    GetExitCodeProcess(state_->process, &code);
    // Exception codes have the two top bits set; exit statuses do not.
    end.kind = (code & 0xC0000000u) != 0 ? ChildEnd::Kind::Signalled : ChildEnd::Kind::Exited;
    end.code = code;
    return end;
}


#else

struct ChildProcess::State {
    pid_t pid = -1;
    int out = -1; // read end of the child's standard output
    bool ended = false;
};

std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& args) {
    std::unique_ptr<ChildProcess> child(new ChildProcess);
    child->state_ = std::make_unique<State>();
    int fds[2];
    // O_CLOEXEC keeps both ends out of any other process spawned meanwhile. The dup2 onto standard
    // output yields a descriptor without that flag, so only the child keeps the write end.
    if (pipe2(fds, O_CLOEXEC) != 0) return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // The running executable, so the child is the same program; it also serves as argv[0].
    std::vector<std::string> all = {"/proc/self/exe"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Closes the host's write end so that read returns 0 once the child exits.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return child;
    }
    child->state_->pid = pid;
    child->state_->out = fds[0];
    return child;
}

ChildProcess::~ChildProcess() {
    if (state_ && state_->pid > 0 && !state_->ended) finish(true);
    if (state_ && state_->out >= 0) close(state_->out);
}

ChildProcess::Read ChildProcess::readLine(std::string& line, double seconds) {
    const auto begun = Clock::now();
    for (;;) {
        if (std::size_t nl = pending_.find('\n'); nl != std::string::npos) {
            line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return Read::Line;
        }
        if (state_->out < 0) return Read::End;
        // The limit counts from this call; the poll waits for the milliseconds left plus one, so a
        // fraction of a millisecond still waits rather than spinning.
        double left = seconds - secondsSince(begun);
        if (left <= 0) return Read::TimedOut;
        pollfd p{state_->out, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue; // the loop sees the time run out
        char buffer[4096];
        ssize_t got = read(state_->out, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // End of file: the descriptor is closed and marked -1, so later calls return End at once.
        // A last line without a newline is returned first.
        if (got <= 0) {
            close(state_->out);
            state_->out = -1;
            if (!pending_.empty()) {
                line = std::move(pending_);
                pending_.clear();
                return Read::Line;
            }
            return Read::End;
        }
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

ChildEnd ChildProcess::finish(bool stop) {
    ChildEnd end;
    if (state_->pid <= 0) {
        end.kind = ChildEnd::Kind::NotStarted;
        return end;
    }
    // SIGKILL cannot be caught, so the waitpid that follows does not depend on the child's
    // cooperation.
    if (stop && !state_->ended) kill(state_->pid, SIGKILL);
    int status = 0;
    while (waitpid(state_->pid, &status, 0) < 0 && errno == EINTR) {
    }
    state_->ended = true;
    // A killed child records the signal number; an exited one records its exit status.
    if (WIFSIGNALED(status)) {
        end.kind = ChildEnd::Kind::Signalled;
        end.code = static_cast<unsigned>(WTERMSIG(status));
    } else {
        end.code = static_cast<unsigned>(WEXITSTATUS(status));
    }
    return end;
}

#endif

// Passes the crash handling the same context mark that runItemsInChildren reads a context line by.
void becomeChild() { endChildOnCrash(kContextMark); }

// args(first) gives the arguments for a child that starts at item first. A child may finish many
// items, one done line each. For example, with count 5, a child that finishes items 0 and 1 and
// then dies makes failed(2, end) be called, and the next child gets args(3).
void runItemsInChildren(int count, const std::function<std::vector<std::string>(int first)>& args, double limit,
                        const ChildItemHandlers& handlers) {
    const std::string guard = kGuard, mark = kDoneMark, contextMark = kContextMark;
    int next = 0;
    while (next < count) {
        std::unique_ptr<ChildProcess> child = ChildProcess::start(args(next));
        std::string line, context;
        bool timedOut = false;
        for (;;) {
            ChildProcess::Read r = child->readLine(line, limit);
            if (r == ChildProcess::Read::TimedOut) {
                timedOut = true;
                break;
            }
            if (r == ChildProcess::Read::End) break;
            // What stands before a guard is plain output the line began
            // with (a module that printed without a line end).
            if (std::size_t at = line.find(guard); at != std::string::npos && at > 0) {
                if (next < count) handlers.line(next, line.substr(0, at));
                line.erase(0, at);
            }
            if (line.compare(0, mark.size(), mark) == 0) {
                auto status = parseInteger(std::string_view(line).substr(mark.size()));
                // A status that does not parse counts as 1.
                handlers.done(next, status ? static_cast<int>(*status) : 1);
                ++next;
                continue;
            }
            if (line.compare(0, contextMark.size(), contextMark) == 0) {
                // Only the last context line is kept; it is attached to the ChildEnd when the
                // child ends.
                context = line.substr(contextMark.size());
                continue;
            }
            // Output after the last item is done belongs to no item and is dropped.
            if (next >= count) continue;
            if (line.compare(0, guard.size(), guard) == 0 && handlers.report) {
                // The word runs to the first space after the guard, and the rest follows it. With
                // no space, the word runs to the line's end and the rest is empty.
                const std::size_t space = line.find(' ', guard.size());
                handlers.report(next, line.substr(guard.size(), space - guard.size()),
                                space == std::string::npos ? std::string() : line.substr(space + 1));
                continue;
            }
            handlers.line(next, line);
        }
        // The child is killed only on a timeout. Otherwise its output has ended, and finish waits
        // for its exit.
        ChildEnd end = child->finish(timedOut);
        end.context = context;
        if (timedOut) {
            end.kind = ChildEnd::Kind::TimedOut;
            end.limit = limit;
        }
        // Once every item has reported done, how the child ended is not reported.
        if (next >= count) break;
        // The child ended before it finished item `next`: that item failed.
        if (end.kind == ChildEnd::Kind::Exited && end.code == 0) end.code = 1; // ended early without a cause
        // A false return from failed ends the whole run; true goes on with a new child at the next
        // item.
        if (!handlers.failed(next, end)) break;
        ++next;
    }
}

} // namespace qem::host
