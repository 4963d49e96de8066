# Runs the example host on a copy of examples/plant and checks what it prints, in order:
#   cmake -DHOST=PROGRAM -DLOAD_FILE=PATH [-DLAUNCHER=PROGRAM -DPREFIX=PATH]
#         [-DREGISTRY_FILE=PATH -DREGISTRAR=PROGRAM -DCOMPONENT=PATH]
#         -P run_example_host.cmake
# LAUNCHER and PREFIX run the host under Wine. With REGISTRY_FILE (POSIX) the component is
# registered into a fresh registry file of that name with REGISTRAR first, and unregistered
# again afterwards.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../../support/registry_file_registration.cmake")

set(launcher)
if(DEFINED LAUNCHER)
    set(launcher "${LAUNCHER}" "${PREFIX}")
endif()

if(DEFINED REGISTRY_FILE)
    tq_register_in_registry_file()
endif()

execute_process(COMMAND ${launcher} "${HOST}" "${LOAD_FILE}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message(STATUS "${HOST} ${LOAD_FILE} exited with ${result}:\n${output}${errors}")

if(DEFINED REGISTRY_FILE)
    tq_unregister_from_registry_file()
endif()

if(NOT result EQUAL 0)
    message(FATAL_ERROR "the example host failed")
endif()

# The lines that the host prints for examples/plant, each after the one before.
set(expected_lines
    "created TQMigrationSvcs\\.TQMigrationSvcs"
    "LoadRevisionMappingFiles \\(of a missing file, on purpose\\) failed with 0x80070002"
    "  source: TQMigrationSvcs::LoadRevisionMappingFiles"
    "  description: <TQError Desc=\"Unable to open file [^\"]*no-such-load\\.txt\" HR=\"0x80070002\" />"
    "loaded [^\r\n]*load\\.txt"
    "MapClass\\(\"Pump\"\\) = \"RotodynamicPump\""
    "MapRoute\\(\"Pump\", \"Impellers\\(2\\)\\.Diameter\"\\) = \"Impellers\\(2\\)\\.OuterDiameter\""
    "ScriptNames\\(\"Pump\"\\) = { \"ConvertPumpCurves\" }")
set(rest "${output}")
foreach(line IN LISTS expected_lines)
    string(REGEX MATCH "${line}[^\n]*\n" found "${rest}")
    if(found STREQUAL "")
        message(FATAL_ERROR "the host's output lacks, at this point, a line matching\n  ${line}")
    endif()
    string(FIND "${rest}" "${found}" at)
    string(LENGTH "${found}" length)
    math(EXPR after "${at} + ${length}")
    string(SUBSTRING "${rest}" ${after} -1 rest)
endforeach()
