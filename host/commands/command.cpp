#include "host/commands/command.h"

#include "host/child.h"
#include "host/core/text.h"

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
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n)) {
        if (n == argc) {
            for (int i = 0; i < n; ++i) {
                const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
                args[static_cast<std::size_t>(i)].assign(static_cast<std::size_t>(std::max(size - 1, 0)), '\0');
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

std::vector<std::unique_ptr<Command>> allCommands() {
    std::vector<std::unique_ptr<Command>> all;
    all.push_back(infoCommand());
    all.push_back(runCommand());
    all.push_back(checkCommand());
    all.push_back(demoCommand());
    all.push_back(validateCommand());
    return all;
}

void Look::add(CLI::App* command) {
    command->add_option("--background", background,
                        "Background band colour the font request reports: #RRGGBB, 0x00BBGGRR, or none")
        ->capture_default_str();
    command->add_option("--width", width, "Panel width in pixels passed with the paint")
        ->check(CLI::Range(0, 4096))
        ->capture_default_str();
}

std::optional<std::int32_t> Look::colour() const {
    auto c = parseColour(background);
    if (!c) std::cerr << "qemhost: --background " << background << ": not a colour (#RRGGBB, 0x00BBGGRR or none)\n";
    return c;
}

std::optional<SessionOptions> Look::sessionOptions() const {
    auto c = colour();
    if (!c) return std::nullopt;
    SessionOptions options;
    options.width = width;
    options.background = *c;
    return options;
}

void Children::add(CLI::App* command, const char* timeoutHelp) {
    command->add_option("--timeout", timeout, timeoutHelp)->check(CLI::Range(0.1, 86400.0))->capture_default_str();
    command->add_option(kChildOption, child, "Internal: a child process doing the items from this one on")->group("");
}

std::optional<ScriptDefines> readDefines(const std::vector<std::string>& assignments) {
    ScriptDefines defines;
    for (const std::string& d : assignments) {
        if (!addDefine(d, defines)) {
            std::cerr << "qemhost: --define " << d << ": not NAME=VALUE\n";
            return std::nullopt;
        }
    }
    return defines;
}

} // namespace qem::host::commands
