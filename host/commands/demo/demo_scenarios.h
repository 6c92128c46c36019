// The demo's scenarios: a file of this folder a module, named for the
// module in lower case with '_' for each space ("QEM Show GuiFloat" is
// qem_show_guifloat.scn), built into qemhost by embed_scenarios.cmake.
#pragma once

#include <span>

namespace qem::host::commands {

struct DemoScenario {
    const char* name; // the file's name without .scn
    const char* text; // as the file holds it
};

std::span<const DemoScenario> demoScenarios();

} // namespace qem::host::commands
