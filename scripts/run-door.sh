#!/bin/sh
# Builds the door and runs it in local mode with the shipped sample
# configuration: scripts/run-door.sh [countdown|countdown2] [switches...]
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build" -DPORTICO_TESTS=OFF -DPORTICO_BENCH=OFF \
  -DPORTICO_SANITIZE=OFF -DPORTICO_TSAN=OFF -DPORTICO_LIBFUZZER=OFF
program=${1:-countdown}
[ $# -gt 0 ] && shift
cd "$root/config"
exec "$root/build/$program" "$@"
