# For the scripts that run a host on POSIX against a registry file of their own, taken in with
# include(): REGISTRY_FILE names the file, REGISTRAR the registration tool, COMPONENT the
# component's file.

# tq_register_in_registry_file(): the component registered into a fresh REGISTRY_FILE, which
# the script's children then use (TQ_REGISTRY_FILE).
function(tq_register_in_registry_file)
    file(REMOVE "${REGISTRY_FILE}")
    set(ENV{TQ_REGISTRY_FILE} "${REGISTRY_FILE}")
    tq_run_registrar()
endfunction()

# tq_unregister_from_registry_file(): the component unregistered from it again.
function(tq_unregister_from_registry_file)
    tq_run_registrar(/u)
endfunction()

function(tq_run_registrar)
    execute_process(COMMAND "${REGISTRAR}" ${ARGN} "${COMPONENT}"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${REGISTRAR} ${ARGN} ${COMPONENT} exited with ${result}:\n${output}")
    endif()
endfunction()
