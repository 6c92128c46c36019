// qemhost demo [DIR]: every deliverable in a folder runs a short built-in
// scenario that shows what it is for, keyed by its module name; one table of
// what each panel shows after each step, and one picture per module (its
// panel after every step, one under another), each deliverable in a child
// process (host/process/child.h).
#include "host/commands/command.h"

#include "host/commands/demo/demo_scenarios.h"

#include "host/process/child.h"
#include "host/core/canvas.h"
#include "host/core/paths.h"
#include "host/core/text.h"
#include "host/reference/scenario.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

namespace qem::host::commands {
namespace {

struct DemoOptions {
    // What a build from this checkout stages: the DLLs in dist/ (the win32
    // build), the native build's own libraries in its build tree.
#ifdef _WIN32
    std::string dir = "dist";
#else
    std::string dir = "build/native/deliverables";
#endif
    std::string out = "build/demo"; // where the pictures go
    std::string gallery;            // a contact sheet of every panel, when not empty
    int width = 100;
    std::int32_t background = -1;
    std::string backgroundText = "none"; // the same, as the command line gave it
    double timeout = 60;                 // seconds one deliverable may take
};


std::string padded(std::string s, std::size_t width) {
    if (s.size() < width) s += std::string(width - s.size(), ' ');
    return s;
}

// A deliverable of the demo's folder: its file name, and its path as the
// user's folder gives it.
struct DemoFile {
    std::string name; // "qem_show_f.sep"
    std::string path; // "dist/qem_show_f.sep"
    std::string stem() const { return name.substr(0, name.rfind('.')); }
    bool operator<(const DemoFile& other) const { return name < other.name; }
};

// The deliverables of a folder, in name order; an error text when there
// are none or the folder cannot be read.
std::vector<DemoFile> deliverablesIn(const std::string& folder, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path dir(platformPath(folder));
    std::vector<DemoFile> files;
    if (!fs::is_directory(dir, ec)) {
        auto other = notAFile(folder);
        error = folder + (other ? ": is " + *other + ", not a folder" : ": no such folder");
        return files;
    }
    const std::string prefix = folder.empty() || folder.back() == '/' || folder.back() == '\\' ? folder : folder + "/";
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string name = pathText(e.path().filename());
        const std::string ext = pathText(e.path().extension());
        if (e.is_regular_file(ec) && (ext == ".sep" || ext == ".sem")) files.push_back({name, prefix + name});
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) error = folder + ": no deliverables (.sep, .sem) in this folder";
    return files;
}

// Lines of the protocol from the child to the parent (host/process/child.h):
// a row of the table (its fields parted by tabs), or a problem.
constexpr const char* kRowWord = "row";
constexpr const char* kProblemWord = "problem";

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (;;) {
        std::size_t tab = line.find('\t', at);
        out.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos) return out;
        at = tab + 1;
    }
}

// One picture of every panel: a tile per deliverable, its module's name
// over its panel after each step, three tiles to a row.
Image contactSheet(const std::vector<std::pair<std::string, Image>>& tiles) {
    constexpr int kColumns = 3, kMargin = 8, kLabel = 18;
    constexpr std::uint32_t kSheet = 0x202020, kInk = 0xE0E0E0; // COLORREF
    int tileWidth = 0;
    for (const auto& t : tiles) tileWidth = std::max(tileWidth, t.second.width);
    tileWidth = std::max(tileWidth, 160);
    std::vector<int> rowHeights;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        if (i % kColumns == 0) rowHeights.push_back(0);
        rowHeights.back() = std::max(rowHeights.back(), kLabel + tiles[i].second.height);
    }
    Image sheet;
    sheet.width = kMargin + static_cast<int>(std::min<std::size_t>(tiles.size(), kColumns)) * (tileWidth + kMargin);
    sheet.height = kMargin;
    for (int h : rowHeights) sheet.height += h + kMargin;
    sheet.rgba.resize(static_cast<std::size_t>(sheet.width) * sheet.height * 4);
    for (std::size_t p = 0; p < sheet.rgba.size(); p += 4) {
        sheet.rgba[p] = kSheet & 0xFF;
        sheet.rgba[p + 1] = kSheet >> 8 & 0xFF;
        sheet.rgba[p + 2] = kSheet >> 16 & 0xFF;
        sheet.rgba[p + 3] = 255;
    }
    int y = kMargin;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        int column = static_cast<int>(i % kColumns);
        int x = kMargin + column * (tileWidth + kMargin);
        drawText(sheet, x, y, tiles[i].first, kInk);
        const Image& im = tiles[i].second;
        for (int row = 0; row < im.height; ++row)
            std::copy_n(im.rgba.begin() + static_cast<std::ptrdiff_t>(row) * im.width * 4, im.width * 4,
                        sheet.rgba.begin() + (static_cast<std::ptrdiff_t>(y + kLabel + row) * sheet.width + x) * 4);
        if (column == kColumns - 1 || i + 1 == tiles.size()) y += rowHeights[i / kColumns] + kMargin;
    }
    return sheet;
}

// A panel width that shows the longest text the scenario expects whole:
// the text starts at x 7, and the host's font is fixed-pitch.
int widthToShow(const Script& script) {
    std::size_t longest = 0;
    for (const Step& s : script.steps)
        if (s.verb == "expect" && s.args.size() == 2 && s.args[0].text == "text")
            longest = std::max(longest, s.args[1].text.size());
    static const int advance = Canvas::create()->fontAdvance();
    return std::min(7 + static_cast<int>(longest) * advance + 8, 4096);
}

// Where the picture of a deliverable goes: <out>/<stem>.png.
std::string pictureOf(const DemoOptions& options, const DemoFile& file) {
    return pathText(utf8Path(options.out) / utf8Path(file.stem() + ".png"));
}

// The demo's scenario of a module (host/commands/demo/), or null for a
// module the demo does not know (it gets a plain start and paint). Each
// shows the module's purpose in a few steps; the expectations are the
// module's own documented texts, so the demo is also a quick check of
// every deliverable.
const char* demoScenario(const std::string& moduleName) {
    std::string name = moduleName;
    for (char& c : name) c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const DemoScenario& s : demoScenarios())
        if (name == s.name) return s.text;
    return nullptr;
}

// The child's part: the deliverables from number `first` on (in name
// order), each reported as lines for the parent and ended by itemDoneLine.
int runDemoChild(const DemoOptions& options, int first, std::ostream& out) {
    namespace fs = std::filesystem;
    std::string error;
    std::vector<DemoFile> files = deliverablesIn(options.dir, error);
    for (std::size_t i = static_cast<std::size_t>(std::max(first, 0)); i < files.size(); ++i) {
        const DemoFile& file = files[i];
        const std::string& name = file.name;
        int status = kExitOk;
        auto row = [&](const std::string& module, const std::string& step, const std::string& shows) {
            out << protocolLine(kRowWord, name + '\t' + module + '\t' + step + '\t' + shows) << '\n' << std::flush;
        };
        auto problem = [&](const std::string& text) { out << protocolLine(kProblemWord, text) << '\n' << std::flush; };
        std::unique_ptr<Library> lib;
        try {
            lib = Library::load(file.path);
        } catch (const LoadError& e) {
            row("(not loaded)", "load", e.cause());
            problem(e.what());
            out << itemDoneLine(kExitLoad) << '\n' << std::flush;
            continue;
        }
        const std::string& module = lib->info().name;
        const char* text = demoScenario(module);
        Script script = parseScript(text != nullptr ? text : "start\npaint\n", name, "");

        RunOptions run;
        run.host.width = std::max(options.width, widthToShow(script));
        run.host.background = options.background;
        ScenarioRunner runner(*lib, run);
        std::vector<Image> pictures;
        runner.afterStep = [&](const Step& s, ReferenceHost& host) {
            row(module, s.source, host.painted() ? quoteText(host.shownText()) : "(not painted)");
            if (host.painted()) pictures.push_back(host.lastImage());
        };
        try {
            RunResult result = runner.run(script);
            for (const std::string& f : result.failures) {
                problem(f);
                status = kExitFailed;
            }
        } catch (const LoadError& e) {
            row(module, "create", e.cause());
            problem(e.what());
            out << itemDoneLine(kExitLoad) << '\n' << std::flush;
            continue;
        }
        const std::string png = pictureOf(options, file);
        if (auto why = pictures.empty() ? std::nullopt : writePng(png, stackImages(pictures, 2, 0x808080))) {
            problem(png + ": cannot write the picture: " + *why);
            status = kExitFailed;
        }
        out << itemDoneLine(status) << '\n' << std::flush;
    }
    return kExitOk;
}

// Each deliverable in a child process, each row of the table printed as it
// is done; the exit status: 0, 1 when a step did not show what it should or
// a deliverable's process crashed or hung, 2 when a file could not be loaded
// or the folder read.
int runDemo(const DemoOptions& options, std::ostream& out, std::ostream& err) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string error;
    std::vector<DemoFile> files = deliverablesIn(options.dir, error);
    if (files.empty()) {
        err << "qemhost: " << error << '\n';
        return kExitLoad;
    }
    fs::path outDir(platformPath(options.out));
    fs::create_directories(outDir, ec);
    if (!fs::is_directory(outDir, ec)) {
        err << "qemhost: " << options.out << ": cannot make the picture folder\n";
        return kExitLoad;
    }

    // Columns wide enough for every file name, the longest module names and
    // most steps; each row is printed as its child reports it.
    std::size_t wFile = 4;
    for (const DemoFile& f : files) wFile = std::max(wFile, f.name.size());
    const std::size_t wModule = 18, wStep = 40;
    out << padded("File", wFile) << "  " << padded("Module", wModule) << "  " << padded("Step", wStep) << "  Shows\n"
        << std::flush;
    std::string lastFile, lastModule;
    auto printRow = [&](const std::string& file, const std::string& module, const std::string& step,
                        const std::string& shows) {
        bool newFile = file != lastFile;
        out << padded(newFile ? file : "", wFile) << "  " << padded(newFile || module != lastModule ? module : "", wModule)
            << "  " << padded(step, wStep) << "  " << shows << '\n'
            << std::flush;
        lastFile = file;
        lastModule = module;
    };

    int status = kExitOk;
    auto worse = [&](int s) {
        if (s == kExitLoad || (s == kExitFailed && status == kExitOk)) status = s;
    };
    std::vector<std::string> problems;
    std::vector<std::string> modules(files.size());
    ChildItemHandlers h;
    h.report = [&](int item, const std::string& word, const std::string& rest) {
        std::vector<std::string> f = fields(rest);
        if (word == kRowWord && f.size() == 4) {
            printRow(f[0], f[1], f[2], f[3]);
            modules[static_cast<std::size_t>(item)] = f[1];
        } else if (word == kProblemWord) {
            problems.push_back(rest);
        }
    };
    h.line = [&](int, const std::string& line) { out << line << '\n'; }; // anything else the child printed
    h.done = [&](int, int s) { worse(s); };
    h.failed = [&](int item, const ChildEnd& end) {
        const std::string& name = files[static_cast<std::size_t>(item)].name;
        printRow(name, modules[static_cast<std::size_t>(item)], "(its process ended)", end.describe());
        problems.push_back(name + ": the deliverable's process ended: " + end.describe());
        worse(kExitFailed);
        return true;
    };
    runItemsInChildren(
        static_cast<int>(files.size()),
        [&](int first) {
            return std::vector<std::string>{"demo",         options.dir,
                                            "--out",        options.out,
                                            "--width",      std::to_string(options.width),
                                            "--background", options.backgroundText,
                                            kChildOption,   std::to_string(first)};
        },
        options.timeout, h);

    out << "\nPictures of every panel, after each step: " << options.out << '\n';
    if (!options.gallery.empty()) {
        std::vector<std::pair<std::string, Image>> tiles;
        for (std::size_t i = 0; i < files.size(); ++i) {
            Image im = readPng(pictureOf(options, files[i]));
            if (im.width == 0) continue; // the deliverable drew nothing
            std::string label = modules[i].empty() ? files[i].name : modules[i];
            tiles.emplace_back(label, std::move(im));
        }
        std::optional<std::string> why = tiles.empty() ? "no panel was pictured" : writePng(options.gallery, contactSheet(tiles));
        if (why) {
            problems.push_back(options.gallery + ": cannot write the contact sheet: " + *why);
            worse(kExitFailed);
        } else {
            out << "Contact sheet of every panel: " << options.gallery << '\n';
        }
    }
    for (const std::string& p : problems) out << "problem: " << p << '\n';
    return status;
}

class Demo final : public Command {
public:
    void add(CLI::App& app) override {
        app_ = app.add_subcommand(
            "demo", "Run a short built-in scenario for every deliverable in DIR; print one table, save the pictures");
        app_->add_option("DIR", options_.dir, "Folder of deliverables")->capture_default_str();
        app_->add_option("--out", options_.out, "Folder for the pictures")->capture_default_str();
        app_->add_option("--gallery", options_.gallery,
                         "Also write one PNG of every panel after its steps, a contact sheet");
        look_.add(app_);
        children_.add(app_, "Seconds one scenario (demo: one deliverable) may take");
        app_->footer(
            std::string("Each deliverable runs in a child process: one that crashes or hangs gives one failed row.\n") +
            kScenarioHelp);
    }

    int run() override {
        auto colour = look_.colour();
        if (!colour) return kExitUsage;
        options_.width = look_.width;
        options_.background = *colour;
        options_.backgroundText = look_.background;
        options_.timeout = children_.timeout;
        if (children_.child >= 0) {
            becomeChild();
            return runDemoChild(options_, children_.child, std::cout);
        }
        return runDemo(options_, std::cout, std::cerr);
    }

private:
    DemoOptions options_;
    Look look_;
    Children children_;
};

} // namespace

std::unique_ptr<Command> demoCommand() { return std::make_unique<Demo>(); }

} // namespace qem::host::commands
