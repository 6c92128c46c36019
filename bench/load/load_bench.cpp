// What loading a deliverable costs a host under Wine: LoadLibrary, the two
// exports found, getModuleProperties(0) and FreeLibrary, as a host scanning
// its module folder does, beside the same for the least DLL with the same
// two exports (minimal_module.cpp). Like any windowed host, the program has
// the system's drawing libraries loaded before it loads a module. Each library runs in repetitions of a
// few hundred cycles, interleaved at random with the others', and keeps its
// fastest repetition: interference only ever adds time. Prints one row for
// tools/bench's table (the deliverable that loads slowest) and a note with
// every deliverable's figure.
//
//   load_bench MINIMAL DELIVERABLE...
#include "framework/host_interface.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRepetitions = 20;
constexpr int kCycles = 25;
constexpr double kAim = 1.3;

struct Library {
    std::string path;
    double best = 1e300; // seconds per cycle
    bool failed = false;
};

std::string windowsPath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// One repetition: kCycles loads; false when the library could not be used.
bool repetition(Library& lib) {
    const std::string path = windowsPath(lib.path);
    LARGE_INTEGER start, end, frequency;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (int i = 0; i < kCycles; ++i) {
        HMODULE module = LoadLibraryA(path.c_str());
        if (module == nullptr) return false;
        auto properties = reinterpret_cast<qem::GetModulePropertiesFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "getModuleProperties")));
        auto make = GetProcAddress(module, "makeModule");
        if (properties == nullptr || make == nullptr) return false;
        qem::ModuleProperties p{};
        properties(0, &p);
        FreeLibrary(module);
    }
    QueryPerformanceCounter(&end);
    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    lib.best = std::min(lib.best, seconds / kCycles);
    return true;
}

// Three significant digits, in microseconds.
std::string micro(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, seconds < 1e-3 ? "%.3g" : "%.0f", seconds * 1e6);
    return text;
}

std::string name(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: load_bench MINIMAL DELIVERABLE...\n");
        return 2;
    }
    // A host is a windowed program: the system libraries a panel draws
    // with are loaded before any module is.
    for (const char* system : {"user32.dll", "gdi32.dll", "msvcrt.dll"}) LoadLibraryA(system);
    std::vector<Library> libraries;
    for (int i = 1; i < argc; ++i) libraries.push_back({argv[i]});

    // Every library once unmeasured (the first load reads the file), then
    // the repetitions in a random order.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        Library warm = libraries[i];
        if (!repetition(warm)) {
            std::fprintf(stderr, "load_bench: %s does not load as a deliverable\n", libraries[i].path.c_str());
            return 1;
        }
        for (int r = 0; r < kRepetitions; ++r) order.push_back(i);
    }
    std::mt19937 random(2026);
    std::shuffle(order.begin(), order.end(), random);
    for (std::size_t i : order) repetition(libraries[i]);

    const Library& minimal = libraries[0];
    const Library* slowest = nullptr;
    std::string note = "load, getModuleProperties and unload under Wine, us: minimal " + micro(minimal.best);
    for (std::size_t i = 1; i < libraries.size(); ++i) {
        const Library& lib = libraries[i];
        if (slowest == nullptr || lib.best > slowest->best) slowest = &lib;
        note += "; " + name(lib.path) + " " + micro(lib.best);
    }
    const double ratio = slowest->best / minimal.best;
    char ratioText[32];
    std::snprintf(ratioText, sizeof ratioText, "%.3g", ratio);
    std::printf("@row\tLoad, getModuleProperties and unload under Wine, the slowest of %zu (%s)\t%s us\t"
                "minimal DLL with the two exports %s us\t%s\tratio <= %.2f\t%s\n",
                libraries.size() - 1, name(slowest->path).c_str(), micro(slowest->best).c_str(),
                micro(minimal.best).c_str(), ratioText, kAim, ratio <= kAim ? "ok" : "MISS");
    std::printf("@note\t%s\n", note.c_str());
    return 0;
}
