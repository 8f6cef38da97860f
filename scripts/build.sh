#!/usr/bin/env bash
# scripts/build.sh [DIR [KIND [TARGET...]]]: configure and build into DIR (default build).
# KIND is release (default), asan, tsan (ThreadSanitizer, for the job tests) or fuzz. A folder
# configured for another kind is configured again. Builds take a lock so that only one runs at a
# time; ccache is used where it is installed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build}"; kind="${2:-release}"; shift $(( $# > 2 ? 2 : $# )) || true
case "$dir" in /*) ;; *) dir="$root/$dir" ;; esac
args=(-G Ninja -S "$root" -B "$dir")
case "$kind" in
  release) args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)    args+=(-DCMAKE_BUILD_TYPE=Debug -DCORVANA_SANITIZE=ON -DCORVANA_BENCH=OFF) ;;
  tsan)    args+=(-DCMAKE_BUILD_TYPE=Debug -DCORVANA_TSAN=ON -DCORVANA_BENCH=OFF) ;;
  fuzz)    args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANA_FUZZ=ON
                  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang) ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
if command -v ccache >/dev/null; then
  args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
fi
jobs="${CORVANA_JOBS:-$(nproc)}"
lock="${TMPDIR:-/tmp}/corvana-build.lock"
(
  flock 9
  if [ ! -f "$dir/build.ninja" ] || [ "$(cat "$dir/.corvana-kind" 2>/dev/null)" != "$kind" ]; then
    [ -f "$dir/CMakeCache.txt" ] && rm -f "$dir/CMakeCache.txt"
    cmake "${args[@]}" >/dev/null
    echo "$kind" >"$dir/.corvana-kind"
  fi
  cmake --build "$dir" -j "$jobs" ${1:+--target "$@"}
) 9>"$lock"
