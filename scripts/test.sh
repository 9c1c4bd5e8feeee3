#!/bin/sh
# Builds and runs every test: the normal build, the address and undefined-
# behaviour sanitizer build, the thread sanitizer on the threaded tests, and
# the fuzz targets under libFuzzer.
set -e
root="$(cd "$(dirname "$0")/.."  && pwd)"
"$root/scripts/deps.sh"
cd "$root"
status=0
"$root/scripts/build.sh" build
(cd build && ctest --output-on-failure -j 2) || status=1
"$root/scripts/build.sh" build-asan -DPORTICO_SANITIZE=ON -DPORTICO_BENCH=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j 2) || status=1
# The thread sanitizer, on the tests where a second thread runs (countdown2's
# status thread beside the main thread, and the layers it shares).
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPORTICO_TSAN=ON -DPORTICO_BENCH=OFF >/dev/null
cmake --build build-tsan -j 2 --target unit_status_line_test unit_output_pause_test unit_console_screen \
  unit_serial_line unit_setup_open unit_wait_platform
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j 2 -R "Thread|Status") || status=1
# The fuzz targets under libFuzzer (clang), with the address and undefined-
# behaviour sanitizers; each runs a bounded number of inputs.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DPORTICO_LIBFUZZER=ON -DPORTICO_SANITIZE=ON -DPORTICO_BENCH=OFF >/dev/null
fuzz_targets=$(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
cmake --build build-fuzz -j 2 --target $fuzz_targets
(cd build-fuzz && ctest --output-on-failure -j 2 -R "^fuzz_") || status=1
exit $status
