#!/bin/sh
# Builds the Debian packages: scripts/package.sh [build directory]
# A build of the two programs and the kit's libraries alone (no tests, no
# benchmarks; the same optimisation as the tested build, stripped in the
# packages), then cpack; the packages, quellmark, libportico1 and
# libportico-dev (<name>_<version>_<architecture>.deb), are left in the build
# directory (build-package unless named).
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
dir=${1:-$root/build-package}
"$root/scripts/deps.sh"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPORTICO_TESTS=OFF -DPORTICO_BENCH=OFF \
  -DPORTICO_SANITIZE=OFF -DPORTICO_TSAN=OFF -DPORTICO_LIBFUZZER=OFF >/dev/null
cmake --build "$dir" -j 2 --target countdown countdown2 portico portico_shared
(cd "$dir" && cpack -G DEB)
ls "$dir"/quellmark_*.deb "$dir"/libportico1_*.deb "$dir"/libportico-dev_*.deb
