# cmake -DOUT=<file.cpp> -DFILES=<a.scn;b.scn...> -P embed_scenarios.cmake
#
# The demo's scenarios, one file a module, built into qemhost so that the
# demo runs from any folder: OUT defines demoScenarios(), each file's name
# (without .scn) and its text as it is.
set(rows "")
foreach(file IN LISTS FILES)
    get_filename_component(stem ${file} NAME_WE)
    file(READ ${file} text)
    string(FIND "${text}" ")scn\"" clash)
    if(NOT clash EQUAL -1)
        message(FATAL_ERROR "${file}: holds )scn\", which would end its text in the program")
    endif()
    string(APPEND rows "        {\"${stem}\", R\"scn(${text})scn\"},\n")
endforeach()
file(WRITE ${OUT}.new "// Made by host/commands/demo/embed_scenarios.cmake from host/commands/demo/*.scn.
#include \"host/commands/demo/demo_scenarios.h\"

namespace qem::host::commands {

std::span<const DemoScenario> demoScenarios() {
    static const DemoScenario table[] = {
${rows}    };
    return table;
}

} // namespace qem::host::commands
")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
