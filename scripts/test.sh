#!/bin/sh
# Builds and runs every test: the normal build, a plain Release build (built
# only), the address and undefined-behaviour sanitizer build, the thread
# sanitizer on the threaded tests, and the fuzz targets under libFuzzer.
# Warnings are errors in each.
#
# Each pass names every option it depends on, whatever an earlier configure
# (scripts/run-door.sh, say) left in the build tree's cache, and every ctest
# run fails when it finds no tests to run.
set -e
root="$(cd "$(dirname "$0")/.."  && pwd)"
"$root/scripts/deps.sh"
cd "$root"
status=0
ctest_run() { ctest --output-on-failure --no-tests=error -j 2 "$@"; }
"$root/scripts/build.sh" build -DPORTICO_TESTS=ON -DPORTICO_BENCH=ON -DPORTICO_WERROR=ON -DPORTICO_DOCS=ON \
  -DPORTICO_SANITIZE=OFF -DPORTICO_TSAN=OFF -DPORTICO_LIBFUZZER=OFF
(cd build && ctest_run) || status=1
# A plain Release build (what a sysop builds: the programs, the kit and the
# example door, at -O3), warnings as errors: some warnings appear only there.
"$root/scripts/build.sh" build-release -DCMAKE_BUILD_TYPE=Release -DPORTICO_TESTS=OFF -DPORTICO_BENCH=OFF \
  -DPORTICO_WERROR=ON -DPORTICO_SANITIZE=OFF -DPORTICO_TSAN=OFF -DPORTICO_LIBFUZZER=OFF || status=1
"$root/scripts/build.sh" build-asan -DPORTICO_TESTS=ON -DPORTICO_BENCH=OFF -DPORTICO_WERROR=ON \
  -DPORTICO_SANITIZE=ON -DPORTICO_TSAN=OFF -DPORTICO_LIBFUZZER=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest_run) || status=1
# The thread sanitizer, on the tests where a second thread runs (countdown2's
# status thread beside the main thread, and the layers it shares; the
# bulletins board's wait for its lock).
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPORTICO_TESTS=ON -DPORTICO_BENCH=OFF \
  -DPORTICO_WERROR=ON -DPORTICO_SANITIZE=OFF -DPORTICO_TSAN=ON -DPORTICO_LIBFUZZER=OFF >/dev/null
cmake --build build-tsan -j 2 --target unit_status_line_test unit_output_pause_test unit_console_screen \
  unit_serial_line unit_setup_open unit_wait_platform unit_warnings_test unit_bulletin_board_test
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest_run -R "Thread|Status|BulletinBoard") || status=1
# The fuzz targets under libFuzzer (clang), with the address and undefined-
# behaviour sanitizers; each runs its seeds and a bounded number of inputs.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DPORTICO_TESTS=ON -DPORTICO_BENCH=OFF -DPORTICO_WERROR=ON -DPORTICO_SANITIZE=ON -DPORTICO_TSAN=OFF \
  -DPORTICO_LIBFUZZER=ON >/dev/null
fuzz_targets=$(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
cmake --build build-fuzz -j 2 --target $fuzz_targets
(cd build-fuzz && ctest_run -R "^fuzz_") || status=1
exit $status
