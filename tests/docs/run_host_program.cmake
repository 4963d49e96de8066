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
include("${CMAKE_CURRENT_LIST_DIR}/../support/registry_file_registration.cmake")

string(REPLACE "|" ";" command "${COMMAND}")

if(DEFINED REGISTRY_FILE)
    tq_register_in_registry_file()
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE result OUTPUT_VARIABLE output
    ERROR_VARIABLE errors)
if(DEFINED REGISTRY_FILE)
    tq_unregister_from_registry_file()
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
