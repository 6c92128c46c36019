// qemhost info FILE: what a deliverable is (name, identifier, version,
// interface, flags, halves, about text) and its pin table.
#include "host/commands/command.h"

#include "host/core/text.h"
#include "host/process/crash.h"

#include <cstdio>
#include <iostream>
#include <sstream>

namespace qem::host::commands {
namespace {

// The version the about text's title line gives ("<name> - v<version>").
std::string moduleVersion(const ModuleInfo& m) {
    // Takes the about text up to its first newline, or all of it when there is none. For example,
    // name "Tone" and title "Tone - v1.2" give "1.2", while a title of exactly "Tone - v" gives
    // the fallback text.
    std::string title = m.about.substr(0, m.about.find('\n'));
    std::string lead = m.name + " - v";
    if (title.compare(0, lead.size(), lead) == 0 && title.size() > lead.size()) return title.substr(lead.size());
    return "(the about text's title line gives none)";
}

class Info final : public Command {
public:
    // Registers the info subcommand with a single required positional argument, the deliverable's
    // path, which is kept in file_.
    void add(CLI::App& app) override {
        app_ = app.add_subcommand("info", "Show a deliverable's description, halves and pin table");
        app_->add_option("FILE", file_, "The deliverable (.sep or .sem)")->required();
    }

    int run() override {
        // Comes before Library::load, so whatever it sets up for this file also covers the
        // module's load, create and start.
        reportCrashes(file_);
        std::unique_ptr<Library> lib = Library::load(file_);
        const ModuleInfo& m = lib->info();
        // The host gets a default Trace and no automatic painting, because this command prints
        // descriptions and pins, never a picture.
        Trace quiet;
        HostOptions options;
        options.autoPaint = false;
        ReferenceHost host(*lib, quiet, options);
        // Creating and then starting has to happen before host.pins() is read, because a
        // panel-only module has no pins until start.
        host.create(true, true);
        host.start(false); // a panel-only module registers its pins at start

        // Turns true as soon as any pin has a non-negative described index. A module without one
        // is reported as panel only, and the Pins heading then says the panel registered them.
        bool described = false;
        for (const Pin* p : host.pins()) described = described || p->described >= 0;
        std::cout << "File:        " << file_ << '\n'
                  << "Name:        " << quoteText(m.name) << '\n'
                  << "Identifier:  " << quoteText(m.identifier) << (m.identifier == m.name ? " (same as the name)" : "")
                  << '\n'
                  << "Version:     " << moduleVersion(m) << '\n'
                  << "Interface:   " << m.interfaceVersion
                  << (m.interfaceVersion == kInterfaceVersion ? "" : " (this host speaks 2230)") << '\n'
                  << "Flags:       " << hexString(static_cast<std::uint32_t>(m.flags)) << '\n'
                  << "Halves:      " << (described ? "DSP and panel" : "panel only (the DSP half describes no pins)")
                  << '\n'
                  << "About:\n";
        std::istringstream about(m.about);
        for (std::string line; std::getline(about, line);) std::cout << "  | " << line << '\n';
        std::cout << "Pins" << (described ? "" : " (registered by the panel at start)") << ":\n";
        // The header and the rows share the same printf widths so the columns line up. Because
        // printf goes through C stdio, std::cout is flushed before the rows and stdout after them,
        // which keeps the two streams in order.
        std::printf("  %-4s %-4s %-6s %-20s %-8s %-6s %-9s %s\n", "pin", "dsp", "panel", "name", "dir", "type", "flags",
                    "default / choices");
        std::cout.flush();
        for (const Pin* p : host.pins()) {
            // A negative index prints as "-"; for example, a pin with dsp -1 shows "-" in the dsp
            // column.
            auto idx = [](int i) { return i >= 0 ? std::to_string(i) : std::string("-"); };
            std::string extra;
            if (p->defaultText) extra += "default " + quoteText(*p->defaultText);
            if (p->listChoices)
                extra += (extra.empty() ? "" : ", ") + std::string("choices ") + quoteText(*p->listChoices);
            // The flags column is filled only for pins the DSP half describes; every other pin
            // shows "-" there.
            std::printf("  %-4s %-4s %-6s %-20s %-8s %-6s %-9s %s\n", idx(p->described).c_str(), idx(p->dsp).c_str(),
                        idx(p->panel).c_str(), quoteText(p->name).c_str(), directionName(p->direction),
                        dataTypeName(p->dataType),
                        p->described >= 0 ? hexString(static_cast<std::uint32_t>(p->flags), 5).c_str() : "-",
                        extra.c_str());
        }
        std::fflush(stdout);
        // The host's notes come last, after the whole table.
        for (const std::string& n : host.notes()) std::cout << "note: " << n << '\n';
        return kExitOk;
    }

private:
    std::string file_;
};

} // namespace

std::unique_ptr<Command> infoCommand() { return std::make_unique<Info>(); }

} // namespace qem::host::commands
