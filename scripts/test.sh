#!/usr/bin/env bash
# Installs what is missing, builds everything twice (normal and ASan+UBSan),
# runs every test in both builds, then runs each fuzz target briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-20}

bash scripts/install-deps.sh

echo "== normal build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$JOBS"
# Window tests need a display: one virtual X server serves the whole run. It
# does not reset when its last client leaves: a test program connecting in
# that moment would find no display.
# No key repeats itself (-r; one turned on again waits long): a test's key
# held down past the repeat delay (its typing tool starved on a busy
# machine) would type its character again.
XVFB=(xvfb-run -a -s "-screen 0 1440x900x24 -nolisten tcp -noreset -r -ardelay 3600000 -arinterval 3600000")
# Each test's ceiling is set in CMake (tests/CMakeLists.txt).
(cd build && "${XVFB[@]}" ctest -j"$JOBS" --output-on-failure)

echo "== sanitizer build (ASan+UBSan)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVT_SANITIZE=ON -DVT_BENCH=OFF >/dev/null
cmake --build build-asan -j"$JOBS"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd build-asan && "${XVFB[@]}" ctest -j"$JOBS" --output-on-failure)

echo "== fuzz targets (${FUZZ_SECONDS}s each)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVT_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$JOBS"
bash scripts/fuzz.sh build-fuzz "$FUZZ_SECONDS"

echo "== all tests passed"
