# What an installation holds, for each target, and the CMake and pkg-config packages that
# describe it:
#
#   programs     bin/            tqmigrate, tqregsvr (POSIX); the component's DLL (Windows)
#   component    lib/tqmigrationsvcs/TQMigrationSvcs.so (POSIX)
#   libraries    lib/            the platform layer (shared on POSIX, static on Windows) and
#                                the interfaces' identifiers (static)
#   headers      include/        tqmigrationsvcs/TQMigrationSvcs.h and the platform's
#                                tqplatform/ (and, on Windows, the IDL beside the header)
#   type library lib/TQMigrationSvcs.tlb (Windows; the DLL embeds it too)
#   packages     lib/cmake/TQMigrationSvcs/, lib/pkgconfig/tqmigrationsvcs.pc
#   docs         share/doc/tqmigrationsvcs/ (docs/, examples/), share/man/man1/
#
# (lib/ stands for CMAKE_INSTALL_LIBDIR, which is lib/<multiarch> under /usr on Debian.)
# Installed programs and the component find the platform library relative to themselves, so
# an installation works in whatever prefix it is put.
include(CMakePackageConfigHelpers)

# The run paths: from each installed file's folder to the libraries' folder.
function(tq_install_rpath target from_dir)
    if(WIN32 OR APPLE)
        return()
    endif()
    file(RELATIVE_PATH to_libraries "/${from_dir}" "/${CMAKE_INSTALL_LIBDIR}")
    string(REGEX REPLACE "/$" "" to_libraries "${to_libraries}")
    if(to_libraries STREQUAL "")
        set(rpath "$ORIGIN")
    else()
        set(rpath "$ORIGIN/${to_libraries}")
    endif()
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${rpath}")
endfunction()

set(tq_runtime_targets tqplatform tqidentifiers tqmigrationsvcs_interface tqmigrationsvcs_host)
install(TARGETS ${tq_runtime_targets}
    EXPORT TQMigrationSvcsTargets
    RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
    LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" NAMELINK_COMPONENT Development
    ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
    INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")

tq_install_rpath(TQMigrationSvcs "${TQ_INSTALL_COMPONENTDIR}")
install(TARGETS TQMigrationSvcs
    EXPORT TQMigrationSvcsTargets
    LIBRARY DESTINATION "${TQ_INSTALL_COMPONENTDIR}"
    RUNTIME DESTINATION "${TQ_INSTALL_COMPONENTDIR}")

if(TQ_BUILD_TOOLS)
    set(tq_programs tqmigrate)
    if(NOT WIN32)
        # Windows registers with its own regsvr32.
        list(APPEND tq_programs tqregsvr)
    endif()
    foreach(program IN LISTS tq_programs)
        tq_install_rpath(${program} "${CMAKE_INSTALL_BINDIR}")
    endforeach()
    install(TARGETS ${tq_programs} EXPORT TQMigrationSvcsTargets
        RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
    install(FILES ${TQ_MAN_PAGES} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endif()

# The headers. The platform's test hooks are the tests' own; its POSIX declarations are of no
# use to a Windows host, which has the system's.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/migrationservices/tqmigrationsvcs/include/"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
set(tq_platform_header_exclusions PATTERN testing EXCLUDE)
if(WIN32)
    list(APPEND tq_platform_header_exclusions PATTERN posix EXCLUDE)
endif()
install(DIRECTORY "${PROJECT_SOURCE_DIR}/platform/include/"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" ${tq_platform_header_exclusions})
if(WIN32)
    install(FILES "${PROJECT_SOURCE_DIR}/migrationservices/tqmigrationsvcs/server/TQMigrationSvcs.idl"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/tqmigrationsvcs")
    install(FILES "${TQ_TYPE_LIBRARY_FILE}" DESTINATION "${CMAKE_INSTALL_LIBDIR}")
endif()

# The documents and the examples: the mapping files to load and the host to build.
install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION "${TQ_INSTALL_DOCDIR}")
install(DIRECTORY "${PROJECT_SOURCE_DIR}/docs" DESTINATION "${TQ_INSTALL_DOCDIR}")
install(DIRECTORY "${PROJECT_SOURCE_DIR}/examples" DESTINATION "${TQ_INSTALL_DOCDIR}")

# The CMake package: find_package(TQMigrationSvcs 38.0 CONFIG REQUIRED).
install(EXPORT TQMigrationSvcsTargets
    NAMESPACE TQMigrationSvcs::
    DESTINATION "${TQ_INSTALL_CMAKEDIR}")
set(TQ_COMPONENT_FILE_NAME "TQMigrationSvcs${CMAKE_SHARED_MODULE_SUFFIX}")
set(TQ_INSTALL_COMPONENT_FILE "${TQ_INSTALL_COMPONENTDIR}/${TQ_COMPONENT_FILE_NAME}")
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/TQMigrationSvcsConfig.cmake.in"
    "${PROJECT_BINARY_DIR}/package/TQMigrationSvcsConfig.cmake"
    INSTALL_DESTINATION "${TQ_INSTALL_CMAKEDIR}"
    PATH_VARS TQ_INSTALL_COMPONENT_FILE CMAKE_INSTALL_INCLUDEDIR)
# A newer minor version serves a host written for an older one; a new major version is a new
# product.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/package/TQMigrationSvcsConfigVersion.cmake"
    COMPATIBILITY SameMajorVersion)
install(FILES
    "${PROJECT_BINARY_DIR}/package/TQMigrationSvcsConfig.cmake"
    "${PROJECT_BINARY_DIR}/package/TQMigrationSvcsConfigVersion.cmake"
    DESTINATION "${TQ_INSTALL_CMAKEDIR}")

# The pkg-config file, relocatable: its prefix is found from its own folder.
set(tq_pkgconfig_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
file(RELATIVE_PATH tq_pc_to_prefix "/${tq_pkgconfig_dir}" "/")
string(REGEX REPLACE "/$" "" tq_pc_to_prefix "${tq_pc_to_prefix}")
if(WIN32)
    # The platform layer is a static library there, linked with the system's.
    set(TQ_PC_LIBS_EXTRA "-lole32 -loleaut32 -luuid -ladvapi32 -lshell32")
else()
    set(TQ_PC_LIBS_EXTRA "")
endif()
configure_file("${PROJECT_SOURCE_DIR}/cmake/tqmigrationsvcs.pc.in"
    "${PROJECT_BINARY_DIR}/package/tqmigrationsvcs.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/package/tqmigrationsvcs.pc" DESTINATION "${tq_pkgconfig_dir}")

# The release packages are the project's own: as a subproject its files go into the packages
# of the project that took it in.
if(TQ_TOP_LEVEL)
    include(cmake/TQPackaging.cmake)
endif()
