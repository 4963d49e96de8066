#!/usr/bin/env python3
"""Prints the results of tq_bench's JSON output as one table: case, size, time per operation,
the floor it is compared with and the ratio to that floor, and what the case counts besides."""

import json
import sys

# Each case family and the floor it is measured against, at the same size.
FLOORS = {
    "Load": "LoadFloor",
    "Parse": "ReadPlain",
    "ReaderUnits": "ReadPlain",
    "ReaderBlocks": "ReadPlain",
    "MapClass": "HashLookup",
    "MapEnumeration": "HashLookup",
    "MapEnumerationOption": "HashLookup",
    "ScriptNames": "HashLookup",
    "MapRoute": "HashLookup",
    "MapRouteOption": "HashLookup",
    "RegistryOpen": "RegistryStat",
    "RegistryFirstRead": "RegistryReadPlain",
    "RegistryRegister": "RegistryReplacePlain",
}

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def split_name(name):
    """'MapClass/last/revisions:10/classes:100/real_time' -> ('MapClass', 'last', '10 x 100'),
    'RegistryOpen/keys:20000/real_time' -> ('RegistryOpen', '', '20000 keys')."""
    parts = [p for p in name.split("/") if p not in ("real_time",) and not p.startswith("iterations:")]
    sizes = {}
    words = []
    for part in parts:
        if ":" in part:
            key, value = part.split(":", 1)
            sizes[key] = value
        else:
            words.append(part)
    if "keys" in sizes:
        size = "%s keys" % sizes["keys"]
    else:
        size = "%s x %s" % (sizes.get("revisions", "?"), sizes.get("classes", "?"))
    return words[0], "/".join(words[1:]), size


def format_time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return "%.3g %s" % (ns / scale, unit)
    return "%.3g ns" % ns


def extras(family, run):
    shown = []
    if "bytes_per_second" in run:
        shown.append("%.1f MB/s" % (run["bytes_per_second"] / 1e6))
    if "mappings" in run:
        shown.append("%.0f ns/mapping" % (1e9 / run["mappings"]))
    if family in ("MapRoute", "MapRouteOption"):
        shown.append("host calls: %.0f" % run.get("host_calls", 0))
    if family == "Memory":
        shown.append("%.0f B/mapping held, %.0f B/class, peak %.0f B/mapping"
                     % (run["bytes_per_mapping"], run["bytes_per_class"],
                        run["peak_bytes_per_mapping"]))
    return ", ".join(shown)


def main(path):
    with open(path, encoding="utf-8") as file:
        document = json.load(file)
    runs = [r for r in document["benchmarks"] if r.get("run_type", "iteration") == "iteration"]
    times = {}
    rows = []
    for run in runs:
        family, variant, size = split_name(run["name"])
        time_ns = run["real_time"] * UNIT_NS[run["time_unit"]]
        times[(family, size)] = time_ns
        rows.append((family, variant, size, time_ns, run))

    context = document.get("context", {})
    print("%s, %s CPUs at %.0f MHz, library %s build"
          % (context.get("host_name", "?"), context.get("num_cpus", "?"),
             context.get("mhz_per_cpu", 0), context.get("library_build_type", "?")))
    header = ("case", "size", "time/op", "floor", "x floor", "also")
    table = [header]
    for family, variant, size, time_ns, run in rows:
        if family in FLOORS.values() and family not in FLOORS:
            floor_text, ratio = "(floor)", ""
        elif family in FLOORS and (FLOORS[family], size) in times:
            floor_ns = times[(FLOORS[family], size)]
            floor_text = "%s %s" % (FLOORS[family], format_time(floor_ns))
            ratio = "%.1f" % (time_ns / floor_ns)
        else:
            floor_text, ratio = "", ""
        name = family + ("/" + variant if variant else "")
        table.append((name, size, format_time(time_ns), floor_text, ratio, extras(family, run)))
    widths = [max(len(row[i]) for row in table) for i in range(len(header))]
    for index, row in enumerate(table):
        print("| " + " | ".join(cell.ljust(widths[i]) for i, cell in enumerate(row)) + " |")
        if index == 0:
            print("|" + "|".join("-" * (w + 2) for w in widths) + "|")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: report.py BENCH.json")
    main(sys.argv[1])
