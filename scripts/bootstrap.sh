#!/usr/bin/env bash
# Installs the Debian packages that building and testing need; does nothing when they are present.
set -euo pipefail

packages=(
    cmake ninja-build g++ make
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    # bench/report.py prints the benchmarks' table; the build makes tqmigrate's man page.
    python3
    # The man page test formats tqmigrate's page with groff.
    groff-base
    clang-format clang-tidy
    # The fuzz preset: clang with its libFuzzer runtime.
    clang
    # The command-line host: argument parsing and JSON output.
    libcli11-dev nlohmann-json3-dev
    # The documented pipeline of tqmigrate, which a test runs, picks its answers out with jq.
    jq
    # A real XML parser that reads the XML writer's output back in a test.
    libexpat1-dev
    # The release packages: CPack's Debian package takes its dependencies from dpkg-shlibdeps,
    # the zip is made by CMake itself; the tests unpack them, and build a host against the
    # installed package with pkg-config too.
    dpkg-dev unzip pkgconf
    # The Windows target: cross compiler, IDL compiler and Wine to run the tests.
    g++-mingw-w64-x86-64-posix mingw-w64-tools libwine-dev wine wine64
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} == 0)); then
    exit 0
fi

echo "bootstrap: installing ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
