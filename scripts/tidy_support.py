#!/usr/bin/env python3
"""The work of scripts/tidy.sh.

  checks ALL         the checks to run, from clang-tidy --dump-config's output on stdin: the
                     groups WarningsAsErrors names, or with ALL "true" every configured one
  run ROOT BUILD CHECKS [OTHER]
                     runs clang-tidy with CHECKS over the project's sources in BUILD's compile
                     database (those OTHER's does not compile, when it is named), prints each
                     finding once and fails on an error
"""

import fnmatch
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

# The project's own folders. The build folder's generated sources are left out: the only one is
# the registration script, a string literal made from the .rgs file.
OWN_FOLDERS = ("platform", "globalinclude", "migrationservices", "tools", "examples", "bench",
               "fuzz", "tests")
SOURCE_SUFFIXES = (".cpp", ".cc", ".cxx", ".c")

# Options of the MinGW-w64 g++ that clang does not know; they change code generation only.
GCC_ONLY_OPTIONS = {"-fno-keep-inline-dllexport"}
MINGW_TARGET = "x86_64-w64-mingw32"


def config_value(config, key):
    """A value of clang-tidy --dump-config's output: plain, single- or double-quoted."""
    match = re.search(r"^" + key + r":[ \t]*(.*)$", config, re.MULTILINE)
    if not match:
        return ""
    value = match.group(1).strip()
    if value.startswith('"'):
        return json.loads(value)
    if value.startswith("'"):
        return value[1:-1].replace("''", "'")
    return value


def globs(text):
    return [entry.strip() for entry in re.split(r"[,\s]+", text) if entry.strip()]


def checks(all_groups):
    config = sys.stdin.read()
    configured = config_value(config, "Checks")
    if all_groups == "true":
        print(",".join(globs(configured)))
        return 0
    errors = globs(config_value(config, "WarningsAsErrors"))
    if not errors:
        print("tidy: .clang-tidy names no WarningsAsErrors", file=sys.stderr)
        return 1
    # The error groups, less the checks .clang-tidy turns off within them.
    turned_off = [entry for entry in globs(configured)
                  if entry.startswith("-")
                  and any(fnmatch.fnmatchcase(entry[1:], error) for error in errors)]
    print(",".join(["-*"] + errors + turned_off))
    return 0


def library_include_folders(compiler):
    """The C++ library's header folders of a g++, in its search order."""
    listing = subprocess.run([compiler, "-xc++", "-E", "-v", os.devnull],
                             capture_output=True, text=True, check=True).stderr
    folders = []
    searching = False
    for line in listing.splitlines():
        if line.startswith("#include <...> search starts here:"):
            searching = True
        elif line.startswith("End of search list."):
            searching = False
        elif searching:
            folder = os.path.normpath(line.strip())
            if "/c++" in folder:
                folders.append(folder)
    return folders


def for_mingw_target(arguments, library_folders):
    """The arguments of a MinGW-w64 g++ compile as clang's for the same target."""
    kept = [argument for argument in arguments[1:] if argument not in GCC_ONLY_OPTIONS]
    library = []
    for folder in library_folders:
        library += ["-isystem", folder]
    return ["clang++", "--target=" + MINGW_TARGET, "-nostdinc++"] + library + kept


def own_entries(root, source_database):
    """The entries of the project's own sources, one a source: the first the build has (a
    source compiled into several targets, as the tests' support files are, is compiled alike
    in each). A MinGW-w64 g++'s entry becomes clang's for the same target."""
    with open(source_database, encoding="utf-8") as file:
        entries = json.load(file)
    own = tuple(os.path.join(root, folder) + os.sep for folder in OWN_FOLDERS)
    chosen = {}
    library_folders = {}
    for entry in entries:
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        if not path.startswith(own) or not path.endswith(SOURCE_SUFFIXES) or path in chosen:
            continue
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        if MINGW_TARGET in os.path.basename(arguments[0]):
            compiler = arguments[0]
            if compiler not in library_folders:
                library_folders[compiler] = library_include_folders(compiler)
            arguments = for_mingw_target(arguments, library_folders[compiler])
        chosen[path] = {"directory": entry["directory"], "file": path, "arguments": arguments}
    return [chosen[path] for path in sorted(chosen)]


# A finding's first line: where, how grave, what, and the check's name.
FINDING = re.compile(r"^(?:(?P<where>[^ :][^:]*:\d+:\d+): )?(?P<level>warning|error): "
                     r"(?P<text>.*) \[(?P<check>[^\]]+)\]$")
COUNTED = re.compile(r"^\d+ (warnings?|errors?)( and \d+ errors?)? generated\.$")


def findings(text):
    """The findings of one clang-tidy run, each with its notes and source lines."""
    found = []
    for line in text.splitlines():
        if COUNTED.match(line) or line.startswith("Error while processing "):
            continue
        if FINDING.match(line):
            found.append([line])
        elif found:
            found[-1].append(line)
    return ["\n".join(lines) for lines in found]


def preprocessing(arguments):
    """The arguments that preprocess a source as its compile would, comments kept."""
    kept = ["clang++"]
    skip = False
    for argument in arguments[1:]:
        if skip:
            skip = False
        elif argument == "-o":
            skip = True
        elif argument != "-c":
            kept.append(argument)
    return kept + ["-E", "-C", "-w", "-o", "-"]


def fingerprint(entry, settings):
    """What clang-tidy's findings on a source depend on: the settings, the compile and the
    source as preprocessed, every header's text, comments (and so NOLINTs) included; and the
    size of that text, which foretells how long clang-tidy takes over it. No digest when the
    source cannot be preprocessed: clang-tidy then says why."""
    result = subprocess.run(preprocessing(entry["arguments"]), cwd=entry["directory"],
                            capture_output=True, check=False)
    if result.returncode != 0:
        return None, 0
    digest = hashlib.sha256(settings.encode())
    digest.update(json.dumps(entry).encode())
    digest.update(result.stdout)
    return digest.hexdigest(), len(result.stdout)


def cached_result(cache, key):
    """The status and output clang-tidy gave for a digest, if it is kept."""
    if key is None:
        return None
    try:
        with open(os.path.join(cache, key), encoding="utf-8") as file:
            status, output = file.read().split("\n", 1)
    except FileNotFoundError:
        return None
    return int(status), output


def tidy(work, entry, checks, cache, key):
    """clang-tidy's status and output on one source, kept under its digest when they are
    findings or none (not when clang-tidy crashed)."""
    result = subprocess.run(["clang-tidy", "-p", work, "--quiet", "--checks=" + checks,
                             entry["file"]], capture_output=True, text=True, errors="replace",
                            check=False)
    output = result.stdout + result.stderr
    if key is not None and result.returncode in (0, 1):
        kept = os.path.join(cache, key)
        with open(kept + ".new", "w", encoding="utf-8") as file:
            file.write(f"{result.returncode}\n{output}")
        os.replace(kept + ".new", kept)
    return result.returncode, output


def location(finding):
    where = FINDING.match(finding.splitlines()[0]).group("where") or ""
    path, _, rest = where.partition(":")
    line, _, column = rest.partition(":")
    return (path, int(line or 0), int(column or 0), finding)


def run(root, build, checks, other=None):
    start = time.monotonic()
    work = os.path.join(build, "tidy")
    # A cache for each set of checks, so that a run with --all does not empty the other's.
    cache = os.path.join(work, "cache", hashlib.sha256(checks.encode()).hexdigest()[:16])
    os.makedirs(cache, exist_ok=True)
    entries = own_entries(root, os.path.join(build, "compile_commands.json"))
    if other is not None:
        compiled = {entry["file"] for entry in own_entries(root, os.path.join(
            other, "compile_commands.json"))}
        entries = [entry for entry in entries if entry["file"] not in compiled]
    with open(os.path.join(work, "compile_commands.json"), "w", encoding="utf-8") as file:
        json.dump(entries, file, indent=1)
    with open(os.path.join(root, ".clang-tidy"), encoding="utf-8") as file:
        configuration = file.read()
    version = subprocess.run(["clang-tidy", "--version"], capture_output=True, text=True,
                             check=True).stdout
    settings = "\n".join([version, checks, configuration])
    jobs = os.cpu_count() or 2
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        digests = list(pool.map(lambda entry: fingerprint(entry, settings), entries))
        results = [cached_result(cache, key) for key, _ in digests]
        unchanged = sum(1 for result in results if result is not None)
        # The largest first, so that the last to finish are short ones.
        to_check = sorted((index for index, result in enumerate(results) if result is None),
                          key=lambda index: -digests[index][1])
        checked = pool.map(lambda index: tidy(work, entries[index], checks, cache,
                                              digests[index][0]), to_check)
        for index, result in zip(to_check, checked):
            results[index] = result
    # The cache keeps what this run used, so that it does not grow without end.
    used = {key for key, _ in digests if key is not None}
    for name in os.listdir(cache):
        if name not in used:
            os.remove(os.path.join(cache, name))

    seen = set()
    errors = []
    warnings = []
    failed = []
    for entry, (status, output) in zip(entries, results):
        shown = findings(output)
        if status != 0 and not shown:
            failed.append((entry["file"], output))
        for finding in shown:
            if finding in seen:
                continue
            seen.add(finding)
            level = FINDING.match(finding.splitlines()[0]).group("level")
            (errors if level == "error" else warnings).append(finding)
    prefix = root + os.sep
    for finding in sorted(warnings, key=location) + sorted(errors, key=location):
        print(finding.replace(prefix, ""))
    if warnings:
        counts = {}
        for finding in warnings:
            check = FINDING.match(finding.splitlines()[0]).group("check")
            counts[check] = counts.get(check, 0) + 1
        print("tidy: warnings by check:")
        for check, count in sorted(counts.items(), key=lambda item: (-item[1], item[0])):
            print(f"  {count:4} {check}")
    for path, output in failed:
        # A run that failed without a finding to show: clang-tidy itself went wrong.
        print(f"tidy: clang-tidy failed on {path}:\n{output}", file=sys.stderr)
    sources = f"{len(entries)} source" + ("" if len(entries) == 1 else "s")
    summary = (f"tidy: {os.path.basename(build)}: {sources} ({unchanged} unchanged since "
               f"checked) in {time.monotonic() - start:.0f} s: {len(errors)} errors")
    if warnings:
        summary += f", {len(warnings)} warnings"
    print(summary)
    return 1 if errors or failed else 0


def main():
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "checks" and len(sys.argv) == 3:
        return checks(sys.argv[2])
    if command == "run" and len(sys.argv) in (5, 6):
        return run(*sys.argv[2:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
