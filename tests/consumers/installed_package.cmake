# A host developer's first hour with an installed package, run by CTest:
#
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK=... -DCXX_COMPILER=...
#         [-DTOOLCHAIN_FILE=... -DWINE_RUN=... -DWINE_PREFIX=...] -P installed_package.cmake
#
# 1. cmake --install of the build into a fresh prefix;
# 2. the installed examples/host configured out of tree with find_package(TQMigrationSvcs 38.0)
#    and built (with TOOLCHAIN_FILE, cross-compiled for Windows);
# 3. the component registered from the prefix (tqregsvr into a registry file of the test's own
#    on POSIX, regsvr32 under Wine in a prefix of the test's own on Windows) and the host run
#    on a copy of the installed examples, its output checked line by line;
# 4. the installed tqmigrate loading the same examples, with the component found relative to
#    itself, after the whole prefix has been moved somewhere else;
# 5. on POSIX, the host built once more by hand with nothing but the compiler and pkg-config.
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/consumer_steps.cmake")

function(windows_path out path)
    string(REPLACE "/" "\\" windows "Z:${path}")
    set(${out} "${windows}" PARENT_SCOPE)
endfunction()

set(prefix "${WORK}/prefix")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# 1. The installation.
run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
file(GLOB_RECURSE package_config "${prefix}/*/TQMigrationSvcsConfig.cmake")
if(NOT package_config)
    message(FATAL_ERROR "no TQMigrationSvcsConfig.cmake below ${prefix}")
endif()
set(docs "${prefix}/share/doc/tqmigrationsvcs")
foreach(installed IN ITEMS "include/tqmigrationsvcs/TQMigrationSvcs.h"
        "share/doc/tqmigrationsvcs/examples/host/main.cpp"
        "share/doc/tqmigrationsvcs/examples/plant/load.txt"
        "share/man/man1/tqmigrate.1")
    if(NOT EXISTS "${prefix}/${installed}")
        message(FATAL_ERROR "the installation lacks ${installed}")
    endif()
endforeach()

# 2. The example host, out of tree, against the package.
set(configure_arguments -S "${docs}/examples/host" -B "${WORK}/host" -G Ninja
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_PREFIX_PATH=${prefix}")
if(DEFINED TOOLCHAIN_FILE)
    # The cross build looks for packages below its root paths only: the prefix is one.
    list(APPEND configure_arguments "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}"
        "-DCMAKE_FIND_ROOT_PATH=${prefix}")
endif()
run("${CMAKE_COMMAND}" ${configure_arguments})
run("${CMAKE_COMMAND}" --build "${WORK}/host")

# 3. Registered from the prefix, the host run on a copy of the installed examples.
file(COPY "${docs}/examples/plant" DESTINATION "${WORK}")
if(DEFINED WINE_RUN)
    windows_path(component "${prefix}/bin/TQMigrationSvcs.dll")
    windows_path(host "${WORK}/host/tq_example_host.exe")
    windows_path(load_file "${WORK}/plant/load.txt")
    run("${WINE_RUN}" "${WINE_PREFIX}" regsvr32 /s "${component}")
    check_example_host("the example host, built against the package"
        "-DLAUNCHER=${WINE_RUN}" "-DPREFIX=${WINE_PREFIX}" "-DHOST=${host}"
        "-DLOAD_FILE=${load_file}")
    run("${WINE_RUN}" "${WINE_PREFIX}" regsvr32 /u /s "${component}")
else()
    file(GLOB_RECURSE component "${prefix}/*/tqmigrationsvcs/TQMigrationSvcs.so")
    check_example_host("the example host, built against the package"
        "-DHOST=${WORK}/host/tq_example_host" "-DLOAD_FILE=${WORK}/plant/load.txt"
        "-DREGISTRY_FILE=${WORK}/registry" "-DREGISTRAR=${prefix}/bin/tqregsvr"
        "-DCOMPONENT=${component}")
endif()

# 4. The prefix moved elsewhere, its tqmigrate still finds its component and libraries.
set(moved "${WORK}/moved-prefix")
file(RENAME "${prefix}" "${moved}")
file(REMOVE "${WORK}/plant/MigrationRevision.log")
if(DEFINED WINE_RUN)
    windows_path(tqmigrate "${moved}/bin/tqmigrate.exe")
    windows_path(load_file "${WORK}/plant/load.txt")
    run("${WINE_RUN}" "${WINE_PREFIX}" "${tqmigrate}" load "${load_file}")
else()
    run("${moved}/bin/tqmigrate" load "${WORK}/plant/load.txt")
endif()
message(STATUS "the installed tqmigrate, moved:\n${run_output}")
if(NOT run_output MATCHES "summary: files 3, revisions 3, classes 9")
    message(FATAL_ERROR "the moved tqmigrate did not load the examples")
endif()
if(NOT EXISTS "${WORK}/plant/MigrationRevision.log")
    message(FATAL_ERROR "the moved tqmigrate wrote no revision log")
endif()

# 5. POSIX: by hand, with pkg-config, as a Makefile would.
if(NOT DEFINED WINE_RUN)
    find_program(pkg_config NAMES pkg-config pkgconf REQUIRED)
    file(GLOB_RECURSE pc_file "${moved}/*/tqmigrationsvcs.pc")
    get_filename_component(pc_folder "${pc_file}" DIRECTORY)
    set(ENV{PKG_CONFIG_PATH} "${pc_folder}")
    run("${pkg_config}" --cflags --libs tqmigrationsvcs)
    string(STRIP "${run_output}" flags)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    run("${pkg_config}" --variable=libdir tqmigrationsvcs)
    string(STRIP "${run_output}" libdir)
    run("${pkg_config}" --variable=component tqmigrationsvcs)
    string(STRIP "${run_output}" component)
    run("${CXX_COMPILER}" -std=c++20 "${moved}/share/doc/tqmigrationsvcs/examples/host/main.cpp"
        ${flags} "-Wl,-rpath,${libdir}" -o "${WORK}/host-by-hand")
    file(REMOVE "${WORK}/plant/MigrationRevision.log")
    check_example_host("the example host, built with pkg-config"
        "-DHOST=${WORK}/host-by-hand" "-DLOAD_FILE=${WORK}/plant/load.txt"
        "-DREGISTRY_FILE=${WORK}/registry" "-DREGISTRAR=${moved}/bin/tqregsvr"
        "-DCOMPONENT=${component}")
endif()
message(STATUS "the installed package served its host")
