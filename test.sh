#!/usr/bin/env bash
# Builds everything and runs every test headless; the libraries without a
# window run a second time in an AddressSanitizer + UBSan build; the Debian
# package is built, unpacked and started.
set -euo pipefail
cd "$(dirname "$0")"
started=$(date +%s)
jobs=$(nproc)

scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIVAN_WERROR=ON >/dev/null
cmake --build build -j"$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRIVAN_GUI=OFF -DBRIVAN_SANITIZE=ON \
  -DBRIVAN_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"

export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
echo "== tests =="
xvfb-run -a -s "-screen 0 1280x800x24" ctest --test-dir build --output-on-failure --timeout 300 -j"$jobs" || status=1
echo "== tests without a window, ASan + UBSan =="
ctest --test-dir build-asan --output-on-failure --timeout 300 -j"$jobs" || status=1

echo "== the Debian package, unpacked and started =="
xvfb-run -a -s "-screen 0 1280x800x24" scripts/check-package.sh build || status=1

echo "== fuzzing the telemetry readers (30 s) =="
tests/telemetry/run_fuzz.sh 30 > build/fuzz.log 2>&1 || { tail -40 build/fuzz.log; status=1; }
grep -E "stat::number_of_executed_units|Done" build/fuzz.log | tail -2 || true

echo "test.sh: finished in $(( $(date +%s) - started )) s"
exit $status
