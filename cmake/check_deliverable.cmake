cmake_minimum_required(VERSION 3.25)
# cmake -DFILE=<deliverable> -DFORMAT=pe|elf -DTOOL=<objdump or nm> -P check_deliverable.cmake
#
# Fails unless the deliverable exports exactly getModuleProperties and
# makeModule. For a PE file (the Windows DLL) also that:
# - its export directory records its own file name;
# - it imports nothing but the functions below, by name, from KERNEL32,
#   USER32, GDI32 and msvcrt: what the modules call, and no run-time
#   start-up (an import by ordinal names no function it could be checked
#   against);
# - its sections are code, data, the import, export and relocation tables,
#   libgcc's few unwind records and the link to its debug information: no
#   debug sections, no thread-local storage, no C run-time start-up table;
# - it is at most 64 KiB;
# - it names <file>.debug in its .gnu_debuglink, and that file (the link's
#   output with symbols) shows:
#   - no x87 instruction outside the two places the calling convention puts
#     a value on the x87 stack: the sample rate's getter returns its float
#     there, and the voltage monitor's open takes it from there. So no pin
#     value ever crosses the x87 stack (where a signalling NaN would raise
#     an exception), nothing rounds by the x87's own word, and only the DSP
#     dispatcher, whose entry guard sets the module's x87 word, runs x87
#     code. The entry guard's own reads and writes of the control and
#     status words are the exception;
#   - nothing for a run-time's start-up to do, since a deliverable has
#     none (its entry point only answers TRUE): an empty constructor list
#     and destructor list (a global with a constructor would stay
#     unconstructed), and no pseudo-relocation (a reference to another
#     DLL's data that only the run-time would fix up).
set(allowed_imports
    KERNEL32.dll:WideCharToMultiByte
    USER32.dll:FillRect
    GDI32.dll:CreateSolidBrush GDI32.dll:DeleteObject GDI32.dll:SelectObject GDI32.dll:SetBkMode
    GDI32.dll:SetTextAlign GDI32.dll:SetTextColor GDI32.dll:TextOutA
    msvcrt.dll:free msvcrt.dll:malloc msvcrt.dll:memcpy msvcrt.dll:memmove msvcrt.dll:memset msvcrt.dll:strlen)
set(allowed_sections .text .data .rdata .bss .edata .idata .reloc .eh_frame .gnu_debuglink)
set(x87_allowed "qem::DspModule::getSampleRate() const" "qem::VoltsMonitorDsp::open()")
set(x87_control fnstcw fldcw fnstsw fnclex fnstenv fldenv)
set(max_size 65536)

get_filename_component(file_name ${FILE} NAME)
set(problems "")

function(run out)
    execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()
function(run_tool out)
    run(text ${TOOL} ${ARGN})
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

    # Imports: "DLL Name: X" opens a table whose rows end in the function's
    # name, or in "<none>" for an import by ordinal (the hint column holds
    # the ordinal then).
    string(REGEX MATCHALL "DLL Name: [^\n]+|\n\t[0-9a-f]+\t +[0-9]+ +[^ \n]+" lines "${out}")
    set(dll "")
    foreach(line ${lines})
        if(line MATCHES "^DLL Name: (.+)$")
            set(dll "${CMAKE_MATCH_1}")
        elseif(line MATCHES "\t +([0-9]+) +<none>$")
            list(APPEND problems "it imports from ${dll} by ordinal ${CMAKE_MATCH_1}")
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
        # Every x87 mnemonic starts with f, and no other instruction a
        # compiler emits for this processor does.
        run_tool(code -d -C --no-show-raw-insn ${FILE}.debug)
        string(REGEX MATCHALL "\n[0-9a-f]+ <[^\n]+>:|\n *[0-9a-f]+:\tf[a-z0-9]+[^\n]*" lines "${code}")
        set(function "")
        foreach(line ${lines})
            if(line MATCHES "^\n[0-9a-f]+ <(.+)>:$")
                set(function "${CMAKE_MATCH_1}")
            elseif(line MATCHES "\t(f[a-z0-9]+)" AND NOT CMAKE_MATCH_1 IN_LIST x87_control
                   AND NOT function IN_LIST x87_allowed)
                string(STRIP "${line}" line)
                list(APPEND problems "an x87 instruction in ${function}: ${line}")
            endif()
        endforeach()

        # The constructor and destructor lists: a -1, the entries, a 0.
        # The pseudo-relocations: a list between two symbols.
        string(REGEX REPLACE "objdump$" "nm" nm "${TOOL}")
        run(symbols ${nm} ${FILE}.debug)
        set(symbols "\n${symbols}")
        foreach(list CTOR DTOR)
            if(symbols MATCHES "\n([0-9a-f]+) [A-Za-z] __${list}_LIST__\n")
                set(address "${CMAKE_MATCH_1}")
                math(EXPR end "0x${address} + 8" OUTPUT_FORMAT HEXADECIMAL)
                run_tool(words -s --start-address=0x${address} --stop-address=${end} ${FILE}.debug)
                if(NOT words MATCHES "\n ${address} ffffffff 00000000 ")
                    string(TOLOWER "${list}" kind)
                    string(REPLACE "ctor" "constructor" kind "${kind}")
                    string(REPLACE "dtor" "destructor" kind "${kind}")
                    list(APPEND problems "its ${kind} list is not empty: no run-time start-up runs it")
                endif()
            endif()
        endforeach()
        if(symbols MATCHES "\n([0-9a-f]+) [A-Za-z] __RUNTIME_PSEUDO_RELOC_LIST__\n")
            set(start "${CMAKE_MATCH_1}")
            if(NOT symbols MATCHES "\n${start} [A-Za-z] __RUNTIME_PSEUDO_RELOC_LIST_END__\n")
                list(APPEND problems "it has pseudo-relocations: no run-time start-up applies them")
            endif()
        endif()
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
