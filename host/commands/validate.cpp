// qemhost validate FILE...: every deliverable driven through many seeded
// sessions a host may make, each batch in a child process, every call
// checked against the host interface and every text against the
// validator's own model (host/validate/).
#include "host/commands/command.h"

#include "host/process/child.h"
#include "host/validate/checks.h"
#include "host/validate/validate.h"

#include <iostream>

namespace qem::host::commands {
namespace {

class Validate final : public Command {
public:
    void add(CLI::App& app) override {
        app_ = app.add_subcommand(
            "validate", "Drive each deliverable through many seeded sessions a host may make, checking every call "
                        "against the host interface and every text against the validator's own model");
        app_->add_option("FILE", files_, "The deliverables (.sep or .sem)");
        app_->add_flag("--list-checks", listChecks_,
                       "List every check: its id, the half it concerns and what it holds ((profile): only for a "
                       "module the validator's profile knows)");
        // FILE is not marked required, so --list-checks works on its own. This check, run after
        // parsing, demands at least one file in every other case.
        app_->parse_complete_callback([this] {
            if (files_.empty() && !listChecks_) throw CLI::RequiredError("FILE");
        });
        // For example, --seed 100 runs session 0 with seed 100 and session 5 with seed 105.
        app_->add_option("--seed", options_.seed, "Session i of each deliverable runs with seed SEED+i")
            ->capture_default_str();
        app_->add_option("--sessions", options_.sessions, "Sessions per deliverable")
            ->check(numberFrom(1, 10000000, true))
            ->capture_default_str();
        app_->add_option("--jobs", options_.jobs, "Deliverables validated at once")
            ->check(numberFrom(1, 64, true))
            ->capture_default_str();
        // Adds the shared child-process options, among them the per-session timeout described
        // here; run() copies that timeout into options_.
        children_.add(app_, "Seconds one session may take");
        addSessionChoice(app_, options_.choice);
        app_->footer(
            "Each batch of sessions runs in a child process: a module that crashes, hangs or aborts fails that\n"
            "session alone, and every failure names its seed and the qemhost run line that replays it.\n"
            "The kinds of session and the checks are described in host/README.md, section \"Validation\".");
    }

    int run() override {
        // Answers before any other check, and ignores any files given.
        if (listChecks_) {
            std::cout << validate::checkList();
            return kExitOk;
        }
        if (!checkSessionChoice(options_.choice)) return kExitUsage;
        // Copied before the branch, so both a child and the parent run with the same timeout.
        options_.timeout = children_.timeout;
        // A non-negative child index means this process is one batch of a parent's run: it
        // validates the first file only, for that index.
        if (children_.child >= 0) {
            becomeChild();
            return validate::validateChild(files_.at(0), options_, children_.child, std::cout);
        }
        // In the parent, every file is validated and the children are managed by validateFiles,
        // with failures going to std::cerr.
        return validate::validateFiles(files_, options_, std::cout, std::cerr);
    }

private:
    std::vector<std::string> files_;
    bool listChecks_ = false;
    validate::ValidateOptions options_;
    Children children_;
};

} // namespace

std::unique_ptr<Command> validateCommand() { return std::make_unique<Validate>(); }

} // namespace qem::host::commands
