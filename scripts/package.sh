#!/bin/sh
# Builds the Debian packages: scripts/package.sh [build directory]
# A build of what the packages install (no tests, no benchmarks; the same
# optimisation as the tested build, stripped in the packages), then cpack;
# the packages, quellmark, libportico1 and libportico-dev
# (<name>_<version>-<revision>_<architecture>.deb, the version as
# cmake/debian/changelog's latest entry gives it), are left in the build
# directory (build-package unless named). Works in a fresh clone.
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
dir=${1:-$root/build-package}
"$root/scripts/deps.sh"
# Installed below /usr, GNUInstallDirs puts the libraries and the kit's build
# files in the multiarch directory (lib/<triplet>), as Debian wants.
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DPORTICO_WERROR=ON -DPORTICO_TESTS=OFF -DPORTICO_BENCH=OFF -DPORTICO_DOCS=ON \
  -DPORTICO_SANITIZE=OFF -DPORTICO_TSAN=OFF -DPORTICO_LIBFUZZER=OFF >/dev/null
# Everything the packages install: the programs, the kit, the example door,
# the compressed manual pages and changelog, and the kit's API reference.
cmake --build "$dir" -j 2
(cd "$dir" && cpack -G DEB)
ls "$dir"/quellmark_*.deb "$dir"/libportico1_*.deb "$dir"/libportico-dev_*.deb
