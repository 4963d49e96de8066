# tq_version_info: the text of a Windows version resource for one of the project's files, with
# the project's version, for a resource script to take in through configure_file.
#
#   tq_version_info(OUT_VAR TYPE DLL|APP FILE_NAME name.dll DESCRIPTION "..." [SELF_REGISTERING])
#
# SELF_REGISTERING marks an in-process server that registers itself (DllRegisterServer), which
# is what installers and registration tools look for in the file's version strings. The
# constants are written as numbers, so that the resource compiler needs no system header.
function(tq_version_info out)
    cmake_parse_arguments(ARG "SELF_REGISTERING" "TYPE;FILE_NAME;DESCRIPTION" "" ${ARGN})
    if(ARG_TYPE STREQUAL "DLL")
        set(file_type 2)  # VFT_DLL
    elseif(ARG_TYPE STREQUAL "APP")
        set(file_type 1)  # VFT_APP
    else()
        message(FATAL_ERROR "tq_version_info: TYPE is DLL or APP")
    endif()
    set(major ${PROJECT_VERSION_MAJOR})
    set(minor ${PROJECT_VERSION_MINOR})
    set(self_registering "")
    if(ARG_SELF_REGISTERING)
        set(self_registering "            VALUE \"OLESelfRegister\", \"\"\n")
    endif()
    set(${out} "1 VERSIONINFO
FILEVERSION ${major},${minor},0,0
PRODUCTVERSION ${major},${minor},0,0
FILEFLAGSMASK 0x3F
FILEFLAGS 0
FILEOS 0x40004
FILETYPE ${file_type}
FILESUBTYPE 0
BEGIN
    BLOCK \"StringFileInfo\"
    BEGIN
        BLOCK \"040904B0\"
        BEGIN
            VALUE \"FileDescription\", \"${ARG_DESCRIPTION}\"
            VALUE \"FileVersion\", \"${major}.${minor}.0.0\"
            VALUE \"InternalName\", \"${ARG_FILE_NAME}\"
            VALUE \"OriginalFilename\", \"${ARG_FILE_NAME}\"
            VALUE \"ProductName\", \"${PROJECT_NAME}\"
            VALUE \"ProductVersion\", \"${PROJECT_VERSION}\"
${self_registering}        END
    END
    BLOCK \"VarFileInfo\"
    BEGIN
        VALUE \"Translation\", 0x409, 1200
    END
END" PARENT_SCOPE)
endfunction()

# tq_add_version_resource: gives a program of the project its version resource on Windows;
# nothing elsewhere.
function(tq_add_version_resource target)
    cmake_parse_arguments(ARG "" "DESCRIPTION" "" ${ARGN})
    if(NOT WIN32)
        return()
    endif()
    tq_version_info(TQ_VERSION_INFO TYPE APP FILE_NAME "${target}.exe"
        DESCRIPTION "${ARG_DESCRIPTION}")
    set(script "${CMAKE_CURRENT_BINARY_DIR}/generated/${target}_version.rc")
    file(CONFIGURE OUTPUT "${script}" CONTENT "// The version of ${target}.exe.\n@TQ_VERSION_INFO@\n" @ONLY)
    target_sources(${target} PRIVATE "${script}")
endfunction()
