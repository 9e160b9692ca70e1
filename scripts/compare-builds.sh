#!/usr/bin/env bash
# Runs the same zorbel commands with two builds and compares their standard output byte for byte:
# the check that a change which must not alter any answer did not. Timings (tree --stats) are left
# out. Usage: scripts/compare-builds.sh OLD_ZORBEL NEW_ZORBEL DATA_DIR
# DATA_DIR holds the meshes and points to use: every *.stl in it and in the project's test data,
# with DATA_DIR/points.csv (and, if present, DATA_DIR/follow.csv) as query points.
set -uo pipefail
cd "$(dirname "$0")/.."
old="$1" new="$2" data="$3"
points="$data/points.csv"
[[ -f "$points" ]] || { echo "compare-builds: no $points" >&2; exit 2; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
compared=0 differing=0

same() {  # same NAME ARGS...: runs both builds with ARGS and compares stdout and exit status
  local name="$1"; shift
  "$old" "$@" > "$scratch/old" 2> /dev/null; local oldStatus=$?
  "$new" "$@" > "$scratch/new" 2> /dev/null; local newStatus=$?
  if [[ "$name" == stats* ]]; then  # timings, rates and the node pool's share (it depends on the threads' timing) vary
    sed -i -E '/time|per second|queries\/s|ms$|^memory per triangle/d' "$scratch/old" "$scratch/new"
  fi
  compared=$((compared + 1))
  if [[ $oldStatus != "$newStatus" ]] || ! cmp -s "$scratch/old" "$scratch/new"; then
    differing=$((differing + 1))
    echo "DIFFERS: $name ($oldStatus vs $newStatus): $*"
    diff "$scratch/old" "$scratch/new" | head -5
  fi
}

meshes=("$data"/*.stl tests/data/stl/bunny.bin.stl tests/data/stl/polytopes/*.stl tests/tools/data/*.stl)
follow=()
[[ -f "$data/follow.csv" ]] && follow=(--follow "$data/follow.csv")
for mesh in "${meshes[@]}"; do
  for ie in 1000 7; do
    same "dump $mesh $ie" tree --ie "$ie" --dump "$mesh"
    same "stats $mesh $ie" tree --ie "$ie" --stats "$mesh"
  done
  for max in inf 0.5 3; do
    same "distance $mesh $max" distance --max "$max" --points "$points" "$mesh"
    same "closest $mesh $max" closest --max "$max" --points "$points" "$mesh"
    same "signed $mesh $max" signed --max "$max" --points "$points" "$mesh"
  done
  for sign in auto normal winding; do
    same "inside $mesh $sign" inside --sign "$sign" --points "$points" "$mesh"
    same "signed $mesh $sign" signed --sign "$sign" --points "$points" "$mesh"
  done
  same "closest threads $mesh" closest --threads 1 --points "$points" "$mesh"
  same "follow $mesh" follow --point 0.5,0.25,1 "$mesh"
done
same "relink" relink --max 5 --points "$points" "${follow[@]}" "${meshes[@]}"
same "relink undo" relink --max 5 --points "$points" "${follow[@]}" --undo "${meshes[@]}"
same "relink inf" relink --points "$points" "${meshes[@]}"
same "follow all" follow --point 1,2,3 "${meshes[@]}"
for ((i = 0; i + 1 < ${#meshes[@]}; i += 2)); do
  same "compare ${meshes[i]}" compare "${meshes[i]}" "${meshes[i + 1]}"
  same "compare json ${meshes[i]}" compare --json --tolerance 0.01 "${meshes[i + 1]}" "${meshes[i]}"
done
for command in distance closest signed inside relink follow tree compare demo; do
  same "help $command" "$command" --help
done
echo "compare-builds: $compared comparisons, $differing differing"
(( differing == 0 ))
