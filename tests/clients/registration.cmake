# The two ends of the registration fixture of the script clients, run by CTest:
#   cmake -DMODE=register|unregister -DWINE_RUN=... -DPREFIX=... -DCOMPONENT=Z:\...
#         -DMISSING=Z:\... -DCHECK_SCRIPT=Z:\... -P registration.cmake
# register: regsvr32 must refuse a file that does not exist (so that its exit code is known to
# mean something) and then register the component. unregister: regsvr32 /u must succeed and,
# afterwards, neither program identifier may make an object.
cmake_minimum_required(VERSION 3.25)

function(run_regsvr32 expect_success)
    list(JOIN ARGN " " arguments)
    execute_process(COMMAND "${WINE_RUN}" "${PREFIX}" regsvr32 ${ARGN}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(expect_success AND NOT result EQUAL 0)
        message(FATAL_ERROR "regsvr32 ${arguments} exited with ${result}:\n${output}")
    elseif(NOT expect_success AND result EQUAL 0)
        message(FATAL_ERROR "regsvr32 ${arguments} succeeded but should have failed:\n${output}")
    endif()
    message(STATUS "regsvr32 ${arguments}: exit code ${result}")
endfunction()

if(MODE STREQUAL "register")
    run_regsvr32(FALSE /s "${MISSING}")
    run_regsvr32(TRUE /s "${COMPONENT}")
elseif(MODE STREQUAL "unregister")
    run_regsvr32(TRUE /u /s "${COMPONENT}")
    execute_process(COMMAND "${WINE_RUN}" "${PREFIX}" cscript //nologo "${CHECK_SCRIPT}"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    message(STATUS "${CHECK_SCRIPT}:\n${output}")
    # cscript exits with 0 whatever the script found; its last line says.
    if(NOT output MATCHES "[1-9][0-9]* passed, 0 failed" OR output MATCHES "FAIL")
        message(FATAL_ERROR "the component is still reachable after regsvr32 /u")
    endif()
else()
    message(FATAL_ERROR "MODE must be register or unregister, not '${MODE}'")
endif()
