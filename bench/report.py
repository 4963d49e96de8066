#!/usr/bin/env python3
"""Prints the results of tq_bench's JSON output as one table: case, size, time per operation,
the floor it is compared with and the ratio to that floor, and what the case counts besides."""

import json
import sys

# Each case family and the floor it is measured against, at the same size.
FLOORS = {
    "Load": "LoadFloor",
    "Parse": "ReadDecode",
    "ReadDecode": "ReadPlain",
    "LoadSplit": "LoadWhole",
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
    "ModelRead": "JsonAccept",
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
    elif "revisions" not in sizes:
        size = "%s classes" % sizes.get("classes", "?")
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
    if family.startswith("Memory"):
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
    print_table(table)
    goals = goal_rows(rows, times)
    if goals:
        print()
        print_table([("goal", "measured", "bound", "met")] + goals)


def print_table(table):
    widths = [max(len(row[i]) for row in table) for i in range(len(table[0]))]
    for index, row in enumerate(table):
        print("| " + " | ".join(cell.ljust(widths[i]) for i, cell in enumerate(row)) + " |")
        if index == 0:
            print("|" + "|".join("-" * (w + 2) for w in widths) + "|")


def goal_rows(rows, times):
    """The performance goals, each as a ratio (or a rate) measured in this one run, beside its
    bound; a goal whose cases were not run is left out."""
    by_name = {}
    for family, variant, size, time_ns, run in rows:
        by_name[(family, variant, size)] = (time_ns, run)
    goals = []

    def add(label, value, bound, met, unit="x"):
        goals.append((label, "%.2f %s" % (value, unit), bound, "yes" if met else "NO"))

    def per_mapping(family, size):
        found = by_name.get((family, "", size))
        return found[0] / found[1]["store_mappings"] if found else None

    first, hundred = per_mapping("Load", "1 x 100"), per_mapping("Load", "100 x 100")
    if first and hundred:
        add("Load ns/mapping, 100 x 100 over 1 x 100", hundred / first, "<= 1.2", hundred / first <= 1.2)
    split, whole = times.get(("LoadSplit", "16000 classes")), times.get(("LoadWhole", "16000 classes"))
    if split and whole:
        add("LoadSplit over LoadWhole, 16000 classes", split / whole, "<= 1.2", split / whole <= 1.2)
    split_floor = times.get(("LoadSplitFloor", "16000 classes"))
    if split and whole and split_floor:
        beyond = (split - split_floor) / whole
        add("LoadSplit less its floor over LoadWhole, 16000 classes", beyond, "<= 1.2", beyond <= 1.2)
    for size in ("1 x 100", "3 x 100", "10 x 100", "30 x 100", "100 x 100", "10 x 10000"):
        load, floor = times.get(("Load", size)), times.get(("LoadFloor", size))
        if load and floor:
            add("Load over LoadFloor, %s" % size, load / floor, "<= 10", load / floor <= 10)
    parse = by_name.get(("Parse", "", "1 x 10000"))
    decode = times.get(("ReadDecode", "1 x 10000"))
    if parse and "bytes_per_second" in parse[1]:
        rate = parse[1]["bytes_per_second"] / 1e6
        add("Parse rate, 1 x 10000", rate, ">= 150", rate >= 150, "MB/s")
        if decode:
            add("Parse over ReadDecode, 1 x 10000", parse[0] / decode, "<= 5", parse[0] / decode <= 5)
    held_worst, peak_worst = None, None
    for family, variant, size, time_ns, run in rows:
        if family.startswith("Memory") and run.get("bytes_per_mapping"):
            held = run["bytes_per_mapping"]
            peak = run["peak_bytes_per_mapping"] / held
            if held_worst is None or held > held_worst[0]:
                held_worst = (held, "%s %s" % (family, size))
            if peak_worst is None or peak > peak_worst[0]:
                peak_worst = (peak, "%s %s" % (family, size))
    if held_worst:
        add("Held per mapping, worst (%s)" % held_worst[1], held_worst[0], "<= 120", held_worst[0] <= 120, "B")
        add("Peak over held, worst (%s)" % peak_worst[1], peak_worst[0], "<= 1.25", peak_worst[0] <= 1.25)
    bounds = {"MapClass": 3, "MapEnumeration": 3, "MapEnumerationOption": 3, "ScriptNames": 5}
    for size in ("1 x 100", "10 x 100", "100 x 100"):
        floor = times.get(("HashLookup", size))
        if not floor:
            continue
        for family, variant, case_size, time_ns, run in rows:
            if case_size != size:
                continue
            bound = bounds.get(family)
            if family in ("MapRoute", "MapRouteOption") and variant == "exact":
                bound = 5
            if bound is None or variant == "chained":
                continue
            ratio = time_ns / floor
            add("%s/%s over HashLookup, %s" % (family, variant, size), ratio, "<= %d" % bound, ratio <= bound)
    for family, variant, size, time_ns, run in rows:
        if family in ("MapRoute", "MapRouteOption") and variant in ("pattern", "inherited", "partial") \
                and size == "100 x 100":
            base = by_name.get((family, variant, "1 x 100"))
            if base:
                ratio = time_ns / base[0]
                add("%s/%s, 100 x 100 over 1 x 100" % (family, variant), ratio, "<= 1.5", ratio <= 1.5)
    return goals


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: report.py BENCH.json")
    main(sys.argv[1])
