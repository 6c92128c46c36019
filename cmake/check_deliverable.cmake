cmake_minimum_required(VERSION 3.25)
# cmake -DFILE=<deliverable> -DFORMAT=pe|elf -DTOOL=<objdump or nm> -P check_deliverable.cmake
#
# Fails unless the deliverable exports exactly getModuleProperties and
# makeModule. For a PE file (the Windows DLL) also that:
# - its export directory records its own file name;
# - it imports nothing but the functions below, from KERNEL32, USER32,
#   GDI32 and msvcrt: what the modules call, and no run-time start-up;
# - its sections are code, data, the import, export and relocation tables,
#   libgcc's few unwind records and the link to its debug information: no
#   debug sections, no thread-local storage, no C run-time start-up table;
# - it is at most 64 KiB;
# - it names <file>.debug in its .gnu_debuglink, and that file (the link's
#   output with symbols) shows no x87 load or store of a value outside the
#   two places the calling convention puts one there: the sample rate's
#   getter returns its float on the x87 stack, and the voltage monitor's
#   open takes it from there. So no pin value ever crosses the x87 stack,
#   where a signalling NaN would raise an exception.
set(allowed_imports
    KERNEL32.dll:WideCharToMultiByte
    USER32.dll:FillRect
    GDI32.dll:CreateSolidBrush GDI32.dll:DeleteObject GDI32.dll:SelectObject GDI32.dll:SetBkMode
    GDI32.dll:SetTextAlign GDI32.dll:SetTextColor GDI32.dll:TextOutA
    msvcrt.dll:free msvcrt.dll:malloc msvcrt.dll:memcpy msvcrt.dll:memmove msvcrt.dll:memset msvcrt.dll:strlen)
set(allowed_sections .text .data .rdata .bss .edata .idata .reloc .eh_frame .gnu_debuglink)
set(x87_allowed "qem::DspModule::getSampleRate() const" "qem::VoltsMonitorDsp::open()")
set(max_size 65536)

get_filename_component(file_name ${FILE} NAME)
set(problems "")

function(run_tool out)
    execute_process(COMMAND ${TOOL} ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${TOOL} ${ARGN} failed")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(FORMAT STREQUAL "pe")
    run_tool(out -p ${FILE})
    string(REGEX MATCHALL "\n[ \t]*\\[ *[0-9]+\\] [A-Za-z_][A-Za-z0-9_@]*" rows "${out}")
    set(exports "")
    foreach(row ${rows})
        string(REGEX REPLACE ".*\\] " "" name "${row}")
        list(APPEND exports ${name})
    endforeach()
    string(REGEX MATCH "\nName[ \t]+[0-9a-fA-F]+ ([^\n]+)" _ "${out}")
    if(NOT CMAKE_MATCH_1 STREQUAL file_name)
        list(APPEND problems "its export directory records '${CMAKE_MATCH_1}'")
    endif()

    # Imports: "DLL Name: X" opens a table whose rows end in the function's name.
    string(REGEX MATCHALL "DLL Name: [^\n]+|\n\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_][A-Za-z0-9_]*" lines "${out}")
    set(dll "")
    foreach(line ${lines})
        if(line MATCHES "^DLL Name: (.+)$")
            set(dll "${CMAKE_MATCH_1}")
        else()
            string(REGEX REPLACE ".* " "" function "${line}")
            if(NOT "${dll}:${function}" IN_LIST allowed_imports)
                list(APPEND problems "it imports ${dll}:${function}")
            endif()
        endif()
    endforeach()
    if(out MATCHES "Entry 9 ([0-9a-fA-F]+) ([0-9a-fA-F]+) Thread Storage Directory")
        set(tls "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
        if(NOT tls MATCHES "^0+$")
            list(APPEND problems "it has a thread-local storage directory")
        endif()
    endif()

    run_tool(headers -h ${FILE})
    string(REGEX MATCHALL "\n +[0-9]+ ([^ \n]+)" rows "${headers}")
    foreach(row ${rows})
        string(REGEX REPLACE "\n +[0-9]+ " "" section "${row}")
        if(NOT section IN_LIST allowed_sections)
            list(APPEND problems "it has a section ${section}")
        endif()
    endforeach()

    file(SIZE ${FILE} size)
    if(size GREATER max_size)
        list(APPEND problems "it is ${size} bytes, more than ${max_size}")
    endif()

    # The link: the debug file's name, a 0, padding, its CRC.
    string(REGEX REPLACE "objdump$" "objcopy" objcopy "${TOOL}")
    set(link_file "${FILE}.link")
    execute_process(COMMAND ${objcopy} --dump-section .gnu_debuglink=${link_file} ${FILE} ${link_file}.copy
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    set(linked "")
    if(rc EQUAL 0 AND EXISTS ${link_file})
        file(STRINGS ${link_file} linked LIMIT_COUNT 1)
    endif()
    file(REMOVE ${link_file} ${link_file}.copy)
    if(NOT linked STREQUAL "${file_name}.debug")
        list(APPEND problems "its .gnu_debuglink does not name ${file_name}.debug")
    endif()
    if(NOT EXISTS ${FILE}.debug)
        list(APPEND problems "${file_name}.debug is missing")
    else()
        run_tool(code -d -C --no-show-raw-insn ${FILE}.debug)
        string(REGEX MATCHALL "\n[0-9a-f]+ <[^\n]+>:|\n *[0-9a-f]+:\tf[a-z]+[^\n]*" lines "${code}")
        set(function "")
        foreach(line ${lines})
            if(line MATCHES "^\n[0-9a-f]+ <(.+)>:$")
                set(function "${CMAKE_MATCH_1}")
            elseif(line MATCHES "\t(f[a-z]+)" AND CMAKE_MATCH_1 MATCHES "^f(ld|ild|bld|st|stp|ist|istp|isttp|bstp)[slqt]?$"
                   AND NOT function IN_LIST x87_allowed)
                string(STRIP "${line}" line)
                list(APPEND problems "an x87 load or store in ${function}: ${line}")
            endif()
        endforeach()
    endif()
else()
    run_tool(out -D --defined-only ${FILE})
    string(REGEX MATCHALL "[^\n]+" lines "${out}")
    set(exports "")
    foreach(line ${lines})
        string(REGEX REPLACE ".* " "" name "${line}")
        list(APPEND exports ${name})
    endforeach()
endif()

list(SORT exports)
if(NOT exports STREQUAL "getModuleProperties;makeModule")
    list(APPEND problems "it exports: ${exports}")
endif()
if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "${file_name}:\n  ${text}")
endif()
message(STATUS "${file_name}: exports, imports, sections and size as required")
