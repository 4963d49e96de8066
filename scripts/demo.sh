#!/usr/bin/env bash
# The main job on the bundled examples: installs what is needed, builds tqmigrate and the
# component, loads the plant model's revision mapping files, answers a few queries and shows the
# revision log.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

"$root/scripts/bootstrap.sh"
cmake --preset default >/dev/null
cmake --build --preset default --target tqmigrate -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

# Programs and the component's file are built into one folder; tqmigrate loads the component
# from beside itself.
tqmigrate="$root/build/default/bin/tqmigrate"
examples="$root/examples/plant"

echo "== load"
"$tqmigrate" load "$examples/load.txt"
echo
echo "== a few queries, one per command"
for words in "class Pump" "class Valve" "enum-option Units mm" "scripts Pump" \
    "route Pump Size" "route Pump Impellers(2).Diameter" "route Pump Motors(1).Power" \
    "route Pump Tag" "route-option Pump Colour Red"; do
    # shellcheck disable=SC2086
    printf '%-36s -> %s\n' "$words" \
        "$("$tqmigrate" query --model "$examples/model.json" "$examples/load.txt" $words)"
done
echo
echo "== one query late-bound: every call by name through IDispatch, as scripts make them"
"$tqmigrate" query --late-bound --model "$examples/model.json" "$examples/load.txt" \
    route Pump "Motors(1).Power"
echo
echo "== the queries of examples/plant/queries.tsv, as JSON lines"
"$tqmigrate" query --format json --model "$examples/model.json" "$examples/load.txt" \
    < "$examples/queries.tsv"
echo
echo "== the revision log (first 40 lines)"
head -n 40 "$examples/MigrationRevision.log"
