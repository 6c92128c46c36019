# The code that ships inside a deliverable, and the deliverables themselves.
#
# qem_product_code(<target>)
#
# Compile options of everything a deliverable is built from (the framework,
# the modules' libraries, the deliverable's own sources): no exceptions and
# no unwind tables (nothing is thrown inside a module, and the run-time's
# unwinder would cost a DLL ten times its own code), every function and
# datum in a section of its own so the link keeps only what is called, and
# no path of the machine in the objects (sources are named from the
# checkout's top, the compiler's switches are not recorded): the same
# source gives the same bytes in any folder. The Windows build keeps debug
# information, which the link moves out of the shipped file.
function(qem_product_code target)
    target_compile_options(${target} PRIVATE -fno-exceptions -fno-asynchronous-unwind-tables
        -ffunction-sections -fdata-sections -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
    if(WIN32)
        target_compile_options(${target} PRIVATE -g -gno-record-gcc-switches)
    endif()
endfunction()

# qem_add_deliverable(<name> EXTENSION sep|sem SOURCES <files...> [TEST])
#
# One deliverable: a plug-in library named <name>.<extension> that exports
# exactly getModuleProperties and makeModule. Natively a shared library
# exposing the same two symbols. On Windows a DLL whose export directory
# records its own file name, linked against no C++ run-time at all: its own
# entry point and allocation operators (framework/platform/dll_runtime.cpp),
# the C library's heap and memory functions from msvcrt, GDI, and libgcc's
# arithmetic helpers; no time stamp in it. The link's output keeps its debug
# information and symbols as <file>.debug beside it; the file itself is
# stripped and names that one in its .gnu_debuglink. Deliverables of the
# win32 build are staged in dist/; TEST ones (the test plug-in, the planted
# broken modules) stay in the build tree's tests/modules/. A deliverable
# that ships is checked as soon as it is linked (cmake/check_deliverable.cmake):
# one that breaks a rule fails the build before it is staged.
function(qem_add_deliverable name)
    cmake_parse_arguments(ARG "TEST" "EXTENSION" "SOURCES" ${ARGN})
    if(NOT ARG_EXTENSION MATCHES "^(sep|sem)$")
        message(FATAL_ERROR "${name}: EXTENSION must be sep or sem")
    endif()
    set(file_name "${name}.${ARG_EXTENSION}")
    # The build tree's deliverables/ holds what ships, so that a folder of
    # it is what users get; the test suite's modules go to tests/modules/.
    set(folder ${CMAKE_BINARY_DIR}/deliverables)
    if(ARG_TEST)
        set(folder ${CMAKE_BINARY_DIR}/tests/modules)
    endif()
    add_library(${name} MODULE ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".${ARG_EXTENSION}"
        OUTPUT_NAME ${name} LIBRARY_OUTPUT_DIRECTORY ${folder})
    target_link_libraries(${name} PRIVATE qem_framework)
    qem_product_code(${name})
    if(WIN32)
        set(def "${CMAKE_CURRENT_BINARY_DIR}/${name}.def")
        file(GENERATE OUTPUT ${def} CONTENT
            "LIBRARY \"${file_name}\"\nEXPORTS\n    getModuleProperties\n    makeModule\n")
        target_sources(${name} PRIVATE ${def} ${PROJECT_SOURCE_DIR}/framework/platform/dll_runtime.cpp)
        target_link_options(${name} PRIVATE -nostdlib -Wl,-e,_DllMain@12 -Wl,--gc-sections
            -Wl,--no-insert-timestamp -Wl,--exclude-all-symbols)
        set(debug_file "$<TARGET_FILE:${name}>.debug")
        set(steps
            COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${name}> ${debug_file}
            # objcopy stamps the time it rewrote the file unless told a date: 0, none.
            COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
                    ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${debug_file} $<TARGET_FILE:${name}>)
        if(NOT ARG_TEST)
            list(APPEND steps
                COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:${name}> -DFORMAT=pe -DTOOL=${CMAKE_OBJDUMP}
                        -P ${PROJECT_SOURCE_DIR}/cmake/check_deliverable.cmake
                COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_SOURCE_DIR}/dist
                COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${name}>
                        ${PROJECT_SOURCE_DIR}/dist/${file_name})
        endif()
        add_custom_command(TARGET ${name} POST_BUILD ${steps} VERBATIM)
    else()
        target_link_options(${name} PRIVATE
            -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/exports.map -Wl,-z,defs)
        if(NOT ARG_TEST)
            add_custom_command(TARGET ${name} POST_BUILD
                COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:${name}> -DFORMAT=elf -DTOOL=${CMAKE_NM}
                        -P ${PROJECT_SOURCE_DIR}/cmake/check_deliverable.cmake
                VERBATIM)
        endif()
    endif()
    set_property(GLOBAL APPEND PROPERTY QEM_DELIVERABLES ${name})
    if(NOT ARG_TEST)
        set_property(GLOBAL APPEND PROPERTY QEM_SHIPPED ${name}) # what users get
    endif()
endfunction()
