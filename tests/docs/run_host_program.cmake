# Runs one host program of a document and compares what it prints with the document's output
# block of it:
#   cmake "-DCOMMAND=PROGRAM|ARG|..." -DFOLDER=PATH -DEXPECTED=FILE
#         [-DREGISTRY_FILE=PATH -DREGISTRAR=PROGRAM -DCOMPONENT=PATH] -P run_host_program.cmake
# The words of COMMAND are separated by "|". FOLDER is the folder of the examples as the
# program sees it; in the output it reads {folder}, and a path separator right after it {/}.
# Line ends are compared as LF; what the program printed, so read, is left in EXPECTED.printed.
# With REGISTRY_FILE (POSIX) the component is registered into a fresh registry file of that
# name first and unregistered afterwards.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" command "${COMMAND}")

function(run_registrar)
    execute_process(COMMAND "${REGISTRAR}" ${ARGN} "${COMPONENT}"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${REGISTRAR} ${ARGN} ${COMPONENT} exited with ${result}:\n${output}")
    endif()
endfunction()

if(DEFINED REGISTRY_FILE)
    file(REMOVE "${REGISTRY_FILE}")
    set(ENV{TQ_REGISTRY_FILE} "${REGISTRY_FILE}")
    run_registrar()
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE result OUTPUT_VARIABLE output
    ERROR_VARIABLE errors)
if(DEFINED REGISTRY_FILE)
    run_registrar(/u)
endif()

string(REPLACE "\r\n" "\n" output "${output}")
string(REPLACE "${FOLDER}" "{folder}" output "${output}")
string(REPLACE "{folder}/" "{folder}{/}" output "${output}")
string(REPLACE "{folder}\\" "{folder}{/}" output "${output}")
# Kept beside the expected output, to compare or to copy into the document.
file(WRITE "${EXPECTED}.printed" "${output}")
file(READ "${EXPECTED}" expected)
if(NOT result EQUAL 0 OR NOT errors STREQUAL "" OR NOT output STREQUAL expected)
    message(FATAL_ERROR "${COMMAND} exited with ${result}\n"
        "--- standard error:\n${errors}"
        "--- it printed:\n${output}"
        "--- the document shows:\n${expected}")
endif()
message(STATUS "the program printed what the document shows")
