// qemhost check FILE SCRIPT...: the scenario files run quietly, one PASS or
// FAIL line each, each in a child process (host/process/child.h), so a module that
// crashes or hangs in one fails that file alone. What CTest runs.
#include "host/commands/command.h"

#include "host/process/child.h"

#include <iostream>

namespace qem::host::commands {
namespace {

// The check subcommand. Its process is either the parent, which starts children and tallies their
// results, or a child, chosen by a --child value of 0 or more, which runs the scenarios itself.
class Check final : public Command {
public:
    void add(CLI::App& app) override {
        app_ = app.add_subcommand(
            "check", "Run scenarios quietly: one PASS/FAIL line each, failures with file:line (for CTest)");
        app_->add_option("FILE", file_, "The deliverable (.sep or .sem)")->required();
        app_->add_option("SCRIPT", scripts_, "Scenario files")->required();
        app_->add_option("-D,--define", defines_, kDefineHelp);
        look_.add(app_);
        children_.add(app_, "Seconds one scenario (demo: one deliverable) may take");
        app_->footer(std::string("Each scenario runs in a child process: one that crashes or hangs fails alone.\n") +
                     kScenarioHelp);
    }

    int run() override {
        auto options = look_.hostOptions();
        // Defines are read only when the background parsed. A bad background or a bad define is
        // already reported on stderr, so either one ends with kExitUsage.
        auto defines = options ? readDefines(defines_) : std::nullopt;
        if (!defines) return kExitUsage;
        // A child runs quietly, with quiet true, from script number children_.child onward. It
        // prints PASS/FAIL lines and item-done lines that the parent's handlers read.
        if (children_.child >= 0) {
            becomeChild();
            return runScenarios({file_, scripts_, "", *defines, false, "", *options, true, children_.child});
        }
        return parent();
    }

private:
    int parent() {
        int failed = 0, passed = 0;
        bool unloadable = false;
        ChildItemHandlers h;
        h.line = [](int, const std::string& line) { std::cout << line << '\n' << std::flush; };
        // Only a kExitOk status counts as passed; any other status a child reports for a scenario
        // counts as failed.
        h.done = [&](int, int status) { ++(status == kExitOk ? passed : failed); };
        h.failed = [&](int item, const ChildEnd& end) {
            // A child that cannot load the deliverable is not counted as a failed scenario. The
            // flag makes the whole run end with kExitLoad and no summary.
            if (end.cannotLoad()) {
                unloadable = true; // the child said why on stderr; every file would fail the same way
                return false;
            }
            ++failed;
            const std::string& script = scripts_[static_cast<std::size_t>(item)];
            std::cout << script << ": the scenario's process ended: " << end.describe() << '\n'
                      << "FAIL " << script << '\n'
                      << std::flush;
            return true;
        };
        runItemsInChildren(
            static_cast<int>(scripts_.size()),
            [&](int first) {
                // Every child gets the full script list and the same defines. It also gets --child
                // with the index of its first script, and skips to that script itself.
                std::vector<std::string> args = {"check", file_};
                args.insert(args.end(), scripts_.begin(), scripts_.end());
                for (const std::string& d : defines_) {
                    args.push_back("--define");
                    args.push_back(d);
                }
                // The look is passed as the text the user gave, so the child parses the same
                // background and width again.
                for (std::string a : {std::string("--background"), look_.background, std::string("--width"),
                                      std::to_string(look_.width), std::string(kChildOption), std::to_string(first)})
                    args.push_back(a);
                return args;
            },
            children_.timeout, h);
        // A load failure outranks failed scenarios, so the summary line is not printed.
        if (unloadable) return kExitLoad;
        std::cout << scripts_.size() << " scenario(s), " << passed << " passed, " << failed << " failed\n";
        return failed == 0 ? kExitOk : kExitFailed;
    }

    std::string file_;
    std::vector<std::string> scripts_, defines_;
    Look look_;
    Children children_;
};

} // namespace

std::unique_ptr<Command> checkCommand() { return std::make_unique<Check>(); }

} // namespace qem::host::commands
