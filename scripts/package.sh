#!/bin/sh
# Builds the Debian package: scripts/package.sh [build directory]
# A build of the two programs alone (no tests, no benchmarks; the same
# optimisation as the tested build, stripped in the package), then
# cpack; the package, quellmark_<version>_<architecture>.deb, is left in the
# build directory (build-package unless named).
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
dir=${1:-$root/build-package}
"$root/scripts/deps.sh"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPORTICO_TESTS=OFF -DPORTICO_BENCH=OFF \
  -DPORTICO_SANITIZE=OFF -DPORTICO_TSAN=OFF -DPORTICO_LIBFUZZER=OFF >/dev/null
cmake --build "$dir" -j 2 --target countdown countdown2
(cd "$dir" && cpack -G DEB)
ls "$dir"/quellmark_*.deb
