#!/usr/bin/env bash
# The ABI description of the shared library, cmake/ObjectsZorbelBL.abi: what the released interface
# is, written by abidw (Debian's abigail-tools) from a build with debug information.
#
#   scripts/abi.sh check [library]    compares the library with the description (abidiff) and fails
#                                     on an incompatible change (a symbol removed, a type or a
#                                     function's signature changed) that keeps the description's
#                                     SONAME; additions pass and are listed. `scripts/check.sh abi`
#                                     runs this on the default preset's build.
#   scripts/abi.sh update [library]   writes the description from the library. Run it deliberately:
#                                     when a release with a new SONAME (a new minor version before
#                                     1.0) changes the interface, or when additions are to be kept
#                                     as part of it, and commit the file with the change.
#
# The library defaults to build/lib/libObjectsZorbel.BL.so, the default preset's build.
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-check}"
library="${2:-build/lib/libObjectsZorbel.BL.so}"
description=cmake/ObjectsZorbelBL.abi
# Only what the library exports, without paths or source locations, so that the description does
# not depend on where the library was built.
abidw_options=(--exported-interfaces-only --no-corpus-path --no-comp-dir-path --no-show-locs --type-id-style hash)
abidiff_options=(--exported-interfaces-only --fail-no-debug-info --no-show-locs)

for tool in abidw abidiff objdump; do
  command -v "$tool" > /dev/null || { echo "abi.sh: $tool is missing (scripts/setup.sh installs abigail-tools)" >&2; exit 1; }
done
[[ -f "$library" ]] || { echo "abi.sh: no library at $library (build the default preset first)" >&2; exit 1; }

soname_of_library() { objdump -p "$1" | awk '$1 == "SONAME" { print $2 }'; }
soname_of_description() { sed -n "s/^<abi-corpus [^>]*soname='\([^']*\)'.*/\1/p" "$1" | head -n 1; }

case "$mode" in
  update)
    abidw "${abidw_options[@]}" --out-file "$description" "$library"
    echo "abi.sh: wrote $description for $(soname_of_description "$description")"
    ;;
  check)
    [[ -f "$description" ]] || { echo "abi.sh: $description is missing (scripts/abi.sh update writes it)" >&2; exit 1; }
    released="$(soname_of_description "$description")"
    built="$(soname_of_library "$library")"
    [[ -n "$released" ]] || { echo "abi.sh: $description names no SONAME" >&2; exit 1; }
    report="$(mktemp)"
    trap 'rm -f "$report"' EXIT
    # abidiff's status is a bit set: 1 an error, 2 a usage error, 4 some ABI change, 8 an
    # incompatible one. Changed types and signatures set only 4, so with additions left out any
    # change counts.
    status=0
    abidiff "${abidiff_options[@]}" --no-added-syms "$description" "$library" > "$report" 2>&1 || status=$?
    if (( status & 3 )); then
      cat "$report" >&2
      echo "abi.sh: abidiff could not compare $library with $description (status $status)" >&2
      exit 1
    fi
    if (( status != 0 )); then
      cat "$report"
      if [[ "$built" == "$released" ]]; then
        echo "abi.sh: $library changes the interface released as $released incompatibly (above)." >&2
        echo "abi.sh: undo the change, or make it a release of its own: raise the version in CMakeLists.txt" >&2
        echo "abi.sh: (the SONAME follows it; rename the version node in cmake/ObjectsZorbelBL.map to match) and run" >&2
        echo "abi.sh: scripts/abi.sh update." >&2
        exit 1
      fi
      echo "abi.sh: the interface changed with the SONAME ($released -> $built): a new release;" \
           "record it with scripts/abi.sh update"
      exit 0
    fi
    status=0
    abidiff "${abidiff_options[@]}" "$description" "$library" > "$report" 2>&1 || status=$?
    if (( status != 0 )); then
      cat "$report"
      echo "abi.sh: $library adds to the interface of $released compatibly (above); scripts/abi.sh update" \
           "records the additions, so that later checks guard them too"
    else
      echo "abi.sh: $library has the interface of $released"
    fi
    ;;
  *)
    echo "abi.sh: unknown mode '$mode' (check, update)" >&2
    exit 2
    ;;
esac
