# A host's project with TQMigrationSvcs as a subdirectory (subproject/CMakeLists.txt), run by
# CTest:
#
#   cmake -DSOURCE_DIR=... -DWORK=... -DREGISTRAR=... -P subproject.cmake
#
# It is configured with the project's own dependencies (CLI11, nlohmann-json, GoogleTest,
# Google Benchmark, Python) made unfindable, built, checked for -Werror in the subproject's
# compile commands (warnings are the host's business there), and its host run against the
# component the subproject built, registered with REGISTRAR into a registry file of its own.
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/consumer_steps.cmake")

file(REMOVE_RECURSE "${WORK}")
run("${CMAKE_COMMAND}" -S "${CMAKE_CURRENT_LIST_DIR}/subproject" -B "${WORK}/build" -G Ninja
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DTQ_SOURCE_DIR=${SOURCE_DIR}"
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
    -DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
    -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON -DTQ_PYTHON=TQ_PYTHON-NOTFOUND)
run("${CMAKE_COMMAND}" --build "${WORK}/build")

file(READ "${WORK}/build/compile_commands.json" commands)
if(commands MATCHES "-Werror")
    message(FATAL_ERROR "the subproject compiles with -Werror for its host")
endif()
if(NOT commands MATCHES "migrationservices/tqmigrationsvcs")
    message(FATAL_ERROR "the subproject's component is not among the compile commands")
endif()

file(COPY "${SOURCE_DIR}/examples/plant" DESTINATION "${WORK}")
file(GLOB_RECURSE component "${WORK}/build/*/TQMigrationSvcs.so")
check_example_host("the host of the subproject"
    "-DHOST=${WORK}/build/subproject_host" "-DLOAD_FILE=${WORK}/plant/load.txt"
    "-DREGISTRY_FILE=${WORK}/registry" "-DREGISTRAR=${REGISTRAR}" "-DCOMPONENT=${component}")
message(STATUS "the subproject served its host")
