#!/bin/sh
# Builds two commits' programs (Release) and measures them side by side,
# alternating run by run: start-up, a whole session's time and processor
# time, peak RSS, PSS per node with many nodes, ENTER and hang-up to exit, a
# stuck caller's hang-up to exit, threads. Prints each row's medians and the
# ratio new/old.
#
#   scripts/compare-builds.sh OLD NEW [runs] [nodes] [stuck runs]
#   scripts/compare-builds.sh 06d8117 HEAD          # 30 runs, 200 nodes, 5 stuck callers
#
# Each commit is exported (git archive) to $PORTICO_COMPARE_DIR/<commit>
# (default /tmp/portico-compare) and built there once; later runs reuse it.
# Run it on a quiet machine: every figure is a whole-process one.
set -e
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: $0 OLD NEW [runs] [nodes] [stuck runs]" >&2
  exit 2
fi
old=$1
new=$2
shift 2
work=${PORTICO_COMPARE_DIR:-/tmp/portico-compare}
mkdir -p "$work"

build() {
  sha=$(git rev-parse --verify "$1^{commit}")
  dir=$work/$sha
  if [ ! -d "$dir/src" ]; then
    mkdir -p "$dir/src"
    git archive "$sha" | tar -x -C "$dir/src"
  fi
  # Older commits treat every warning as an error; a newer compiler must not
  # stop their build.
  cmake -S "$dir/src" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-w >/dev/null
  cmake --build "$dir/build" -j 2 --target countdown countdown2 portico >/dev/null
  # The stuck caller's door, on that commit's own kit.
  c++ -std=c++20 -O2 -w -I"$dir/src" bench/stuck_door.cpp "$dir/build/libportico.a" \
    -Wl,--as-needed $(pkg-config --libs ncursesw) -pthread -lfmt -o "$dir/build/stuck_door"
  echo "$dir/build"
}

old_dir=$(build "$old")
new_dir=$(build "$new")
c++ -std=c++20 -O2 -I. -DSOURCE_DIR="\"$PWD\"" bench/compare_builds.cpp -o "$work/compare_builds"
echo "old: $old ($(git rev-parse --short "$old")), new: $new ($(git rev-parse --short "$new"))"
"$work/compare_builds" "$old_dir" "$new_dir" "$@"
