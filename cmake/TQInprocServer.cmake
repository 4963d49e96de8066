# tq_add_inproc_server: an in-process COM server, a module that exports exactly
# DllGetClassObject, DllCanUnloadNow, DllRegisterServer and DllUnregisterServer.
#
#   tq_add_inproc_server(TQName SOURCES a.cpp ... [LIBRARIES lib ...] DEF TQName.def)
#
# The module has no "lib" prefix (TQName.so, TQName.dll), so that hosts and registrations
# name it the same way on both targets, and it links tq::inproc_entry, which calls its DllMain
# on POSIX. Its exports are chosen by a linker version script on POSIX and by the module
# definition file DEF on Windows.
set(TQ_INPROC_VERSION_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/TQInprocServer.map")

function(tq_add_inproc_server target)
    cmake_parse_arguments(ARG "" "DEF" "SOURCES;LIBRARIES" ${ARGN})
    if(NOT ARG_SOURCES)
        message(FATAL_ERROR "tq_add_inproc_server(${target}): SOURCES lists the server's files")
    endif()
    if(NOT ARG_DEF)
        message(FATAL_ERROR "tq_add_inproc_server(${target}): DEF names its module definition file")
    endif()
    add_library(${target} MODULE ${ARG_SOURCES})
    set_target_properties(${target} PROPERTIES PREFIX "")
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} tq::inproc_entry)
    if(WIN32)
        target_sources(${target} PRIVATE ${ARG_DEF})
    else()
        target_link_options(${target} PRIVATE "LINKER:--version-script=${TQ_INPROC_VERSION_SCRIPT}")
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${TQ_INPROC_VERSION_SCRIPT}")
    endif()
    tq_set_warnings(${target})
endfunction()
