/*
 * Holds the pieces the subcommands share. It reads the command line as UTF-8 and turns a parse
 * error into one "qemhost: " line. It also builds the same command line for the other build when a
 * library needs that build, and lists the subcommands in help order. The shared options are the
 * number validator, --background/--width (Look), --timeout/--child (Children), the validator's
 * session choice and the scenario defines. Each check that can fail writes its own message to
 * stderr, so callers only map a failed result to an exit status.
 */
#include "host/commands/command.h"

#include "host/process/child.h"
#include "host/core/paths.h"
#include "host/core/text.h"
#include "host/validate/caller.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iostream>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace qem::host::commands {

const char* const kDefineHelp = "A value for ${NAME} in the scenarios (NAME=VALUE; may be given again)";
const char* const kScenarioHelp =
    "Scenarios: one step per line (start, set PIN VALUE, midi ..., advance N, expect text \"T\", ...);\n"
    "the language is described in host/README.md, section \"Scenarios\".";

std::vector<std::string> commandLine(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
#ifdef _WIN32
    int n = 0;
    // argv is replaced only when the UTF-16 command line splits into as many words as argc.
    // Otherwise argv stays as the C run-time gave it.
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n)) {
        if (n == argc) {
            for (int i = 0; i < n; ++i) {
                // The first call only measures. Its size counts the terminating NUL, so the string
                // gets size-1 bytes. A failed conversion returns 0 and leaves an empty word.
                const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
                args[static_cast<std::size_t>(i)].assign(static_cast<std::size_t>(std::max(size - 1, 0)), '\0');
                // Writing size bytes, NUL included, fits because a std::string's data() has room
                // for one terminator past its size.
                if (size > 1)
                    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, args[static_cast<std::size_t>(i)].data(), size,
                                        nullptr, nullptr);
            }
        }
        LocalFree(wide);
    }
#endif
    return args;
}

int commandLineError(CLI::App& app, const CLI::ParseError& error, const std::vector<std::string>& args) {
    // CLI11 reports --help and --version as a ParseError with the success exit code. app.exit
    // prints them and returns 0.
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(error); // --help, --version
    std::string subcommands;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        subcommands += (subcommands.empty() ? "" : ", ") + command->get_name();
    // The first word that is no option, where a subcommand should stand.
    std::string first;
    // An empty argument counts as a word here, because only a leading '-' marks an option.
    for (std::size_t i = 1; i < args.size() && first.empty(); ++i)
        if (args[i].empty() || args[i][0] != '-') first = args[i];
    bool known = false;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        known = known || command->get_name() == first;
    // Flushing stdout first keeps anything already printed ahead of the error on a shared
    // terminal.
    std::cout.flush();
    // "qemhost --foo" gives the first message naming '--foo'. "qemhost" alone gives the second.
    // "qemhost chek x" names 'chek' in the third. With a known subcommand, CLI11's own error text
    // is shown with that subcommand's --help hint.
    if (!known && first.empty() && args.size() > 1)
        std::cerr << "qemhost: '" << args[1] << "' is not an option of qemhost; a subcommand is required: " << subcommands
                  << " (qemhost --help says what each does)\n";
    else if (!known && first.empty())
        std::cerr << "qemhost: a subcommand is required: " << subcommands << " (qemhost --help says what each does)\n";
    else if (!known)
        std::cerr << "qemhost: '" << first << "' is not a subcommand: " << subcommands
                  << " (qemhost --help says what each does)\n";
    else
        std::cerr << "qemhost: " << first << ": " << error.what() << " (qemhost " << first << " --help lists its options)\n";
    return kExitUsage;
}

namespace {

// An argument as a POSIX shell reads it back.
std::string shellWord(const std::string& word) {
    // A word made only of these characters is returned bare. Any other word, the empty one
    // included, is single-quoted, and each ' becomes '\''. For example, it's becomes 'it'\''s'.
    if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                                "_-+=./,:@%") == std::string::npos)
        return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

std::string otherBuildCommand(const LoadError& error, const std::vector<std::string>& args) {
    if (error.otherBuild() == LoadError::OtherBuild::None) return {};
    const bool wine = error.otherBuild() == LoadError::OtherBuild::Windows;
    // The checkout: this program is <top>/build/<preset>/host/qemhost[.exe].
    std::error_code ec;
    // Four parent_path steps climb from qemhost through host, the preset folder and build to the
    // top of the checkout.
    const std::filesystem::path top = programPath().parent_path().parent_path().parent_path().parent_path();
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    const auto from = [&](const std::filesystem::path& p) {
        // From the current folder when the file lies under it, else as it is.
        const std::filesystem::path relative = p.lexically_relative(cwd);
        // A relative path starting with ".." lies outside the current folder. An empty one means
        // no relative form was found, so the absolute path is used.
        const bool under = !relative.empty() && *relative.begin() != "..";
        std::string text = pathText(under ? relative : p);
        std::replace(text.begin(), text.end(), '\\', '/'); // a Unix shell's, under Wine too
        return text;
    };
    std::string command;
    // Paths into the checkout are used only when both tools/wine-run and build exist under the
    // computed top. Otherwise bare program names are used.
    if (std::filesystem::exists(top / "tools" / "wine-run", ec) && std::filesystem::exists(top / "build", ec))
        command = wine ? from(top / "tools" / "wine-run") + " " + from(top / "build" / "win32" / "host" / "qemhost.exe")
                       : from(top / "build" / "native" / "host" / "qemhost");
    else
        command = wine ? "wine qemhost.exe" : "qemhost";
    // The user's arguments follow the program, skipping argv[0], each quoted for a POSIX shell.
    for (std::size_t i = 1; i < args.size(); ++i) command += " " + shellWord(args[i]);
    return (wine ? "; the Windows build loads it under Wine: " : "; the native build loads it: ") + command;
}

std::vector<std::unique_ptr<Command>> allCommands() {
    std::vector<std::unique_ptr<Command>> all;
    all.push_back(infoCommand());
    all.push_back(runCommand());
    all.push_back(checkCommand());
    all.push_back(demoCommand());
    all.push_back(validateCommand());
    return all;
}

CLI::Validator numberFrom(double lo, double hi, bool whole) {
    // to_chars gives the shortest text that reads back the same double, so 0.1 prints "0.1" and
    // 86400 prints "86400". A failure gives an empty text.
    const auto text = [](double v) {
        char buffer[32];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
        return std::string(buffer, ec == std::errc() ? end : buffer);
    };
    const std::string range = text(lo) + " to " + text(hi);
    return CLI::Validator(
        [=](std::string& value) -> std::string {
            std::optional<double> v;
            if (whole) {
                if (auto i = parseInteger(value)) v = static_cast<double>(*i);
            } else {
                v = parseDouble(value);
            }
            // An empty string tells CLI11 the value passed. A NaN fails both comparisons and is
            // rejected.
            if (v && *v >= lo && *v <= hi) return {};
            return "'" + value + "' is not a " + (whole ? "whole number" : "number") + " from " + range;
        },
        whole ? "INT in " + range : "NUMBER in " + range);
}

void Look::add(CLI::App* command) {
    command->add_option("--background", background,
                        "Background band colour the font request reports: #RRGGBB, 0x00BBGGRR, or none")
        ->capture_default_str();
    command->add_option("--width", width, "Panel width in pixels passed with the paint")
        ->check(numberFrom(0, 4096, true))
        ->capture_default_str();
}

std::optional<std::int32_t> Look::colour() const {
    auto c = parseColour(background);
    if (!c) std::cerr << "qemhost: --background " << background << ": not a colour (#RRGGBB, 0x00BBGGRR or none)\n";
    return c;
}

std::optional<HostOptions> Look::hostOptions() const {
    // The message for a bad background comes from colour(), so hostOptions adds none of its own.
    auto c = colour();
    if (!c) return std::nullopt;
    HostOptions options;
    options.width = width;
    options.background = *c;
    return options;
}

void Children::add(CLI::App* command, const char* timeoutHelp) {
    command->add_option("--timeout", timeout, timeoutHelp)->check(numberFrom(0.1, 86400, false))->capture_default_str();
    // An empty group hides --child from help; the parent passes it to its children.
    command->add_option(kChildOption, child, "Internal: a child process doing the items from this one on")->group("");
}

void addSessionChoice(CLI::App* command, validate::SessionChoice& choice, CLI::Option* session) {
    CLI::Option* only =
        command->add_option("--only", choice.only,
                            session != nullptr ? std::string("With --session: the kind of session, as validate --only gave it")
                                               : "Only sessions of one kind: " + validate::sessionKinds());
    CLI::Option* caller = command->add_option(
        "--caller", choice.caller,
        session != nullptr ? std::string("With --session: the host's floating-point words, as validate --caller gave them")
                           : "The floating-point words the host calls with, in every session (else each session's seed "
                             "chooses): " + validate::callerWordsNames());
    CLI::Option* check = command->add_option(
        "--check", choice.checks,
        session != nullptr ? std::string("With --session: the checks, as validate --check gave them")
                           : std::string("Run only this check (an id validate --list-checks lists; may be given again); "
                                         "a check the session cannot go on past is reported whatever is chosen"));
    // When run passes its --session option, each of these options is accepted only together with
    // it.
    if (session != nullptr) {
        only->needs(session);
        caller->needs(session);
        check->needs(session);
    }
}

bool checkSessionChoice(const validate::SessionChoice& choice) {
    const std::string problem = choice.problem();
    if (problem.empty()) return true;
    std::cerr << "qemhost: " << problem << '\n';
    return false;
}

std::optional<ScriptDefines> readDefines(const std::vector<std::string>& assignments) {
    ScriptDefines defines;
    for (const std::string& d : assignments) {
        // The first assignment that is not NAME=VALUE stops the reading; the ones after it are not
        // checked.
        if (!addDefine(d, defines)) {
            std::cerr << "qemhost: --define " << d << ": not NAME=VALUE\n";
            return std::nullopt;
        }
    }
    return defines;
}

} // namespace qem::host::commands
