cmake_minimum_required(VERSION 3.25)
# cmake -DSOURCE=<checkout> -DWORK=<empty folder> -DTARGET=<deliverable> -P check_reproducible.cmake
#
# Builds one deliverable for Windows from two copies of the sources in two
# folders of different names and depths, as two people building the same
# tag would, and fails unless both give the same bytes: the DLL and its
# debug information. No time stamp, no folder name may reach either.
set(copies "${WORK}/first" "${WORK}/second/a-longer-folder-name")
file(REMOVE_RECURSE "${WORK}")
set(outputs "")
foreach(copy ${copies})
    file(MAKE_DIRECTORY "${copy}")
    file(COPY "${SOURCE}/CMakeLists.txt" "${SOURCE}/VERSION" "${SOURCE}/cmake" "${SOURCE}/framework" "${SOURCE}/modules"
         DESTINATION "${copy}/src")
    execute_process(
        COMMAND ${CMAKE_COMMAND} -G Ninja -S "${copy}/src" -B "${copy}/src/build"
                -DCMAKE_TOOLCHAIN_FILE=${copy}/src/cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release
                -DBUILD_TESTING=OFF
        OUTPUT_QUIET RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "configuring ${copy} failed")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} --build "${copy}/src/build" --target ${TARGET}
                    OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "building ${TARGET} in ${copy} failed:\n${log}")
    endif()
    file(GLOB built "${copy}/src/build/deliverables/${TARGET}.se?")
    list(APPEND outputs "${built}")
endforeach()

list(GET outputs 0 first)
list(GET outputs 1 second)
set(different "")
foreach(suffix "" ".debug")
    file(SHA256 "${first}${suffix}" a)
    file(SHA256 "${second}${suffix}" b)
    if(NOT a STREQUAL b)
        execute_process(COMMAND cmp -l "${first}${suffix}" "${second}${suffix}" OUTPUT_VARIABLE bytes)
        string(REGEX MATCHALL "[^\n]+" bytes "${bytes}")
        list(LENGTH bytes count)
        list(APPEND different "${TARGET}${suffix}: ${count} bytes differ")
    endif()
endforeach()
if(different)
    list(JOIN different "\n  " text)
    message(FATAL_ERROR "two builds in two folders differ:\n  ${text}")
endif()
message(STATUS "${TARGET}: the same bytes from two folders (SHA-256 ${a})")
