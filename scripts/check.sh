#!/usr/bin/env bash
# The checks that back the normal build and test (run by CI after them):
#   layers  the include scan that keeps MeshQueries/detail/ the lower layer (scripts/check-layers.sh)
#   abi   the shared library of the default preset against the ABI description of its released
#         interface, cmake/ObjectsZorbelBL.abi (scripts/abi.sh: what fails, how to refresh it)
#   asan  the whole test suite under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer
#   tsan  the whole test suite under ThreadSanitizer, against an instrumented oneTBB
#   fuzz  every libFuzzer target for a fixed number of runs, starting from its seed corpus
# With no argument all five run, in that order; name stages to run only those.
# OZBL_JOBS caps build and test parallelism (default: the number of cores, at most 8).
# OZBL_FUZZ_RUNS sets the runs per fuzz target (default 20000).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="${OZBL_JOBS:-$(nproc)}"
if (( jobs > 8 )); then jobs=8; fi
fuzz_runs="${OZBL_FUZZ_RUNS:-20000}"
# A fixed seed makes the stage repeatable; set OZBL_FUZZ_SEED=0 for a seed from the clock.
fuzz_seed="${OZBL_FUZZ_SEED:-1}"
stages=("$@")
(( ${#stages[@]} )) || stages=(layers abi asan tsan fuzz)

banner() { printf '\n=== %s (%s)\n' "$1" "$(date -u +%H:%M:%S)"; }

run_abi() {
  banner "ABI: the shared library against the description of its released interface"
  cmake --preset default
  cmake --build --preset default -j"$jobs" --target ObjectsZorbel.BL
  scripts/abi.sh check build/lib/libObjectsZorbel.BL.so
}

run_asan() {
  banner "AddressSanitizer + UndefinedBehaviorSanitizer + LeakSanitizer: whole test suite"
  cmake --preset asan
  cmake --build --preset asan -j"$jobs"
  ctest --preset asan -j"$jobs" --no-tests=error
}

run_tsan() {
  banner "ThreadSanitizer: whole test suite"
  local prefix
  prefix="$(scripts/build-tsan-tbb.sh | tail -n 1)"
  export OZBL_TSAN_TBB_PREFIX="$prefix"
  cmake --preset tsan
  cmake --build --preset tsan -j"$jobs"
  # A test that loaded the system's uninstrumented libtbb would drown real reports in false ones.
  local binary checked=0
  for binary in build-tsan/bin/*; do
    [[ -f "$binary" && -x "$binary" ]] || continue
    # No pipes into `grep -q`: under pipefail a writer killed by SIGPIPE would turn the test around.
    local tbb
    tbb="$(ldd "$binary" | grep 'libtbb\.so' || true)"
    if [[ -n "$tbb" && "$tbb" != *"$prefix/lib/"* ]]; then
      echo "check.sh: $binary does not load the instrumented libtbb from $prefix" >&2
      echo "$tbb" >&2
      exit 1
    fi
    checked=$((checked + 1))
  done
  echo "check.sh: $checked programs checked; those that load libtbb load it from $prefix/lib"
  ctest --preset tsan -j"$jobs" --no-tests=error
}

run_fuzz() {
  banner "libFuzzer: $fuzz_runs runs per target"
  cmake --preset fuzz
  cmake --build --preset fuzz -j"$jobs"
  local scratch target
  scratch="$(mktemp -d)"
  trap 'rm -rf "$scratch"' RETURN
  for target in fuzz/corpus/*/; do
    target="$(basename "$target")"
    # New inputs go to the scratch folder (the first one named); the seed corpus stays as it is.
    mkdir -p "$scratch/$target"
    "build-fuzz/bin/fuzz_$target" -runs="$fuzz_runs" -seed="$fuzz_seed" -timeout=30 -print_final_stats=1 \
        -artifact_prefix="$scratch/" "$scratch/$target" "fuzz/corpus/$target" \
      || { echo "check.sh: fuzz_$target failed; the input that shows it is in $scratch" >&2
           trap - RETURN; exit 1; }
  done
}

for stage in "${stages[@]}"; do
  case "$stage" in
    layers) banner "include layers"; bash scripts/check-layers.sh ;;
    abi) run_abi ;;
    asan) run_asan ;;
    tsan) run_tsan ;;
    fuzz) run_fuzz ;;
    *) echo "check.sh: unknown stage '$stage' (layers, abi, asan, tsan, fuzz)" >&2; exit 2 ;;
  esac
done
banner "checks passed: ${stages[*]}"
