// What the scenario parser and the scenario runner share: where a step
// stands, and the check of a step against the table of steps, which lives
// with what each step does (scenario_runner.cpp). Internal to both.
#pragma once

#include "host/reference/scenario.h"

#include <string>

namespace qem::host::scenario {

// "file:line: ", where a step stands.
std::string at(const Step& s);
// A ScriptError at the step.
[[noreturn]] void bad(const Step& s, const std::string& message);
// The step against its row of the table: a known step, its arguments and
// options, each in its form. Throws ScriptError.
void checkStep(const Step& s);

// A hexadecimal digit's value, or -1.
inline int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace qem::host::scenario
