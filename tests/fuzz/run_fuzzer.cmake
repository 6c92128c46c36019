# Runs one libFuzzer harness for a while, as a test:
#   cmake -DFUZZER=<program> -DSEEDS=<folder> -DWORK=<folder> -DSECONDS=<n>
#         [-DOPTIONS_FILE=<file of libFuzzer options, one a line>] -P run_fuzzer.cmake
# The seeds are copied into WORK/corpus first (a fresh copy every run, so
# each run does the same work and the checkout is never written); findings
# land in WORK/artifacts. Fails when the fuzzer finds anything.
foreach(var FUZZER SEEDS WORK SECONDS)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "run_fuzzer.cmake needs -D${var}=...")
    endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)
if(IS_DIRECTORY ${SEEDS})
    file(GLOB seeds ${SEEDS}/*)
    if(seeds)
        file(COPY ${seeds} DESTINATION ${WORK}/corpus)
    endif()
endif()
set(options "")
if(DEFINED OPTIONS_FILE)
    file(STRINGS ${OPTIONS_FILE} options)
endif()
execute_process(
    COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
            -artifact_prefix=${WORK}/artifacts/ ${options} ${WORK}/corpus
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(GLOB findings ${WORK}/artifacts/*)
    message(FATAL_ERROR "${FUZZER} ended with ${status}; findings: ${findings}")
endif()
