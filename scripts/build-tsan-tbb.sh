#!/usr/bin/env bash
# Builds oneTBB with ThreadSanitizer instrumentation from Debian's source package of the installed
# libtbb-dev and installs it into a prefix that the `tsan` preset finds through
# OZBL_TSAN_TBB_PREFIX. Debian's binary libtbb is not instrumented, so TSan cannot see the ordering
# that oneTBB's own synchronisation provides and reports races on correct code.
#
# Idempotent: does nothing when the prefix already holds lib/libtbb.so*. Two concurrent runs are
# serialised by a lock next to the prefix; the second one finds the prefix ready and returns.
# Prints the prefix on its last line of output.
set -euo pipefail

prefix="${OZBL_TSAN_TBB_PREFIX:-$HOME/.cache/ozbl/tbb-tsan-prefix}"
jobs="${OZBL_TSAN_TBB_JOBS:-$(nproc)}"
if (( jobs > 8 )); then jobs=8; fi

have_tbb() { compgen -G "$prefix/lib/libtbb.so*" > /dev/null; }

if have_tbb; then
  echo "instrumented oneTBB already in $prefix"
  echo "$prefix"
  exit 0
fi

mkdir -p "$(dirname "$prefix")"
exec 9> "$prefix.lock"
flock 9
if have_tbb; then
  echo "instrumented oneTBB already in $prefix (built by a concurrent run)"
  echo "$prefix"
  exit 0
fi

as_root() {
  if [[ $(id -u) -eq 0 ]]; then "$@"
  elif command -v sudo > /dev/null; then sudo -n "$@"
  else echo "build-tsan-tbb.sh: need root or sudo to run: $*" >&2; exit 1
  fi
}

need=()
command -v dpkg-source > /dev/null || need+=(dpkg-dev)
command -v xz > /dev/null || need+=(xz-utils)
command -v cmake > /dev/null || need+=(cmake)
command -v g++ > /dev/null || need+=(g++)
if (( ${#need[@]} )); then
  as_root apt-get update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}"
fi

work="$prefix.work"
rm -rf "$work"
mkdir -p "$work/apt" "$work/lists/partial" "$work/cache/archives/partial"
# apt-get source hands the download to the unprivileged _apt user when it can reach the folder.
chmod -R 755 "$work"

# The system's entries and their deb-src twins, with package lists and cache of their own in the
# work folder: the system's sources, lists and cache stay exactly as they are.
# The source package is the one matching the installed libtbb-dev, so headers and library agree.
if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
  cp /etc/apt/sources.list.d/debian.sources "$work/apt/"
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$work/apt/src.sources"
elif [[ -f /etc/apt/sources.list ]]; then
  grep -E '^deb ' /etc/apt/sources.list > "$work/apt/system.list"
  sed 's/^deb /deb-src /' "$work/apt/system.list" > "$work/apt/src.list"
else
  echo "build-tsan-tbb.sh: no Debian package sources found in /etc/apt" >&2; exit 1
fi
apt_private=(-o Dir::Etc::SourceParts="$work/apt" -o Dir::Etc::SourceList=/dev/null
             -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache")
as_root apt-get "${apt_private[@]}" update
version="$(dpkg-query -W -f='${source:Version}' libtbb-dev 2> /dev/null || true)"
package=onetbb
[[ -n "$version" ]] && package="onetbb=$version"
(cd "$work" && apt-get "${apt_private[@]}" source --download-only "$package")

tar -C "$work" -xJf "$work"/onetbb_*.orig.tar.xz
src="$(find "$work" -maxdepth 1 -type d -name 'oneTBB-*' | head -n 1)"
[[ -n "$src" ]] || { echo "build-tsan-tbb.sh: no oneTBB source tree in $work" >&2; exit 1; }

# Installed into a staging folder first and moved into place at the end, so an interrupted build
# never leaves a prefix that looks complete.
stage="$prefix.stage"
rm -rf "$stage"
cmake -S "$src" -B "$work/tbb-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTBB_TEST=OFF \
      -DTBB_STRICT=OFF -DTBB_SANITIZE=thread -DCMAKE_INSTALL_PREFIX="$stage"
cmake --build "$work/tbb-tsan" -j"$jobs"
cmake --install "$work/tbb-tsan"
# The pkg-config file names the folder it was installed into; the CMake files are relocatable.
sed -i "s|$stage|$prefix|g" "$stage/lib/pkgconfig/tbb.pc"
rm -rf "$prefix"
mv "$stage" "$prefix"
rm -rf "$work"

have_tbb || { echo "build-tsan-tbb.sh: install left no libtbb.so in $prefix" >&2; exit 1; }
echo "instrumented oneTBB installed in $prefix"
echo "$prefix"
