# The steps that the consumer scripts share, taken in with include().

# run(COMMAND...): runs a command, fails the script with its output when it fails, and leaves
# what it printed in run_output.
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    list(JOIN ARGN " " line)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${line}\nexited with ${result}:\n${output}")
    endif()
    set(run_output "${output}" PARENT_SCOPE)
endfunction()

# check_example_host(WHAT -DNAME=VALUE...): runs an example host through
# tests/examples/host/run_example_host.cmake with those definitions, shows what it printed
# and fails the script, naming WHAT, when the host's output is not the expected one.
function(check_example_host what)
    execute_process(COMMAND "${CMAKE_COMMAND}" ${ARGN}
            -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../examples/host/run_example_host.cmake"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    message(STATUS "${what}:\n${output}")
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${what} failed")
    endif()
endfunction()
