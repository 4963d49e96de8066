# Warning flags for our own targets; third-party code never sees them.
function(tq_set_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
        -Woverloaded-virtual -Wimplicit-fallthrough)
    # The platform's own interface declarations have public non-virtual destructors; ours
    # protect theirs, so the check only means something against our layer.
    if(NOT WIN32)
        target_compile_options(${target} PRIVATE -Wnon-virtual-dtor)
    endif()
    if(TQ_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    # Source paths in trace lines are relative to the repository.
    target_compile_options(${target} PRIVATE "-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")
endfunction()
