# The release packages, made by CPack from the installation (scripts/package.sh): a Debian
# package on POSIX, a zip on Windows.
set(CPACK_PACKAGE_NAME tqmigrationsvcs)
set(CPACK_PACKAGE_VENDOR "TQMigrationSvcs")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "An in-process automation component that carries the names in a host application's saved "
    "data (classes, attribute routes, enumerations, options and conversion scripts) from older "
    "revisions of its object model to the latest one, driven by revision mapping files. It comes "
    "with the command-line host tqmigrate, the headers and CMake and pkg-config packages for hosts, "
    "the references and the examples.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_CONTACT "TQMigrationSvcs maintainers <tqmigrationsvcs@localhost>" CACHE STRING
    "Who answers for the packages (the Debian package's Maintainer)")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    # One folder in the zip, named after the release, as Windows releases unpack.
    set(CPACK_PACKAGE_FILE_NAME "tqmigrationsvcs-${PROJECT_VERSION}-win64")
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
    # The steps to register the DLL, at the top of the zip.
    set(VERSION "${PROJECT_VERSION}")
    configure_file("${PROJECT_SOURCE_DIR}/cmake/packaging/README-windows.txt"
        "${PROJECT_BINARY_DIR}/package/README.txt" @ONLY NEWLINE_STYLE CRLF)
    install(FILES "${PROJECT_BINARY_DIR}/package/README.txt" DESTINATION .)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION devel)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
    # The C and C++ runtimes that the files link, as dpkg-shlibdeps finds them.
    find_program(TQ_DPKG_SHLIBDEPS dpkg-shlibdeps)
    if(TQ_DPKG_SHLIBDEPS)
        set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    else()
        set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
    endif()
endif()

include(CPack)
