// libFuzzer harness for the scenario reader: any bytes, as a scenario file
// (parseScript, what loadScript does with a file's text) and as run -e steps
// (parseInline), either parse or fail with a ScriptError whose message
// names where; any other exception, crash or hang is a finding. Nothing is
// run: no session, no module.
#include "host/reference/scenario.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const qem::host::ScriptDefines& defines() {
    static const qem::host::ScriptDefines d = {{"pin", "Float"}, {"direction", "1"}, {"text", "\"a b\""}, {"empty", ""}};
    return d;
}

void checkParsed(const qem::host::Script& script, const char* form) {
    int lastLine = 0;
    for (const qem::host::Step& s : script.steps) {
        if (s.verb.empty() || s.line <= lastLine) {
            std::fprintf(stderr, "%s: step at line %d (after %d) with verb '%s'\n", form, s.line, lastLine,
                         s.verb.c_str());
            std::abort();
        }
        lastLine = s.line;
    }
}

void checkError(const qem::host::ScriptError& e, const std::string& prefix, const char* form) {
    const std::string what = e.what();
    if (what.compare(0, prefix.size(), prefix) != 0) {
        std::fprintf(stderr, "%s: error without its place: %s\n", form, what.c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        checkParsed(qem::host::parseScript(text, "fuzz.scn", ".", defines()), "file");
    } catch (const qem::host::ScriptError& e) {
        checkError(e, "fuzz.scn:", "file");
    }
    try {
        checkParsed(qem::host::parseInline(text, defines()), "inline");
    } catch (const qem::host::ScriptError& e) {
        checkError(e, "-e:", "inline");
    }
    return 0;
}
