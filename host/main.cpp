// qemhost: the reference host of the QEM Show deliverables.
//
// main reads the command line and hands it to the subcommand it names. Each
// subcommand is a file of host/commands/ that holds its options, its help
// and its work: `qemhost --help` lists them, `qemhost SUBCOMMAND --help`
// gives the usage. Exit statuses: host/process/status.h.
#include "host/commands/command.h"

#include <CLI/CLI.hpp>

#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
    using namespace qem::host;
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY); // the same bytes as the native build
#endif
    CLI::App app{"qemhost: the reference host of the QEM Show monitor plug-ins.\n"
                 "Loads a deliverable (.sep/.sem), drives it through its two exports, traces every call,\n"
                 "and pictures its panel. Exit status: 0 ok, 1 a scenario failed, 2 a file could not be\n"
                 "loaded, 64 a bad command line."};
    app.require_subcommand(1);
    // Options start with '-' in both builds: under Windows CLI11 would also
    // take "/home/x.sep" for an option, and Wine passes Unix paths as they are.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", std::string("qemhost ") + QEM_SHOW_VERSION + " (QEM Show)");
    const std::vector<std::unique_ptr<commands::Command>> all = commands::allCommands();
    for (const auto& command : all) command->add(app);
    std::vector<std::string> args = commands::commandLine(argc, argv);
    std::vector<char*> utf8;
    for (std::string& a : args) utf8.push_back(a.data());
    try {
        app.parse(static_cast<int>(utf8.size()), utf8.data());
    } catch (const CLI::ParseError& e) {
        return commands::commandLineError(app, e, args);
    }
    try {
        for (const auto& command : all)
            if (command->chosen()) return command->run();
    } catch (const LoadError& e) {
        std::cout.flush();
        std::cerr << "qemhost: " << e.what() << commands::otherBuildCommand(e, args) << '\n';
        return kExitLoad;
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "qemhost: " << e.what() << '\n';
        return kExitFailed;
    }
    return kExitOk;
}
