#!/usr/bin/env bash
# Builds the telemetry fuzz target with clang (libFuzzer, ASan, UBSan) in
# build-fuzz/ and runs it for SECONDS seconds (default 60), starting from the
# seed corpus in tests/telemetry/corpus. New inputs go to build-fuzz/corpus,
# crashes to build-fuzz/artifacts/. Without clang it says so and exits 0.
#   tests/telemetry/run_fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 [SECONDS]" >&2
  exit 2
fi

compiler=$(command -v clang++ || command -v clang++-14 || true)
if [ -z "$compiler" ]; then
  echo "run_fuzz.sh: clang++ not found, telemetry fuzzing skipped"
  exit 0
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/probe.cpp"
if ! "$compiler" -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
  echo "run_fuzz.sh: $compiler cannot link libFuzzer (libclang-rt-dev missing?), telemetry fuzzing skipped"
  exit 0
fi

cmake -S tests/telemetry/fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER="$compiler" -DBRIVAN_WERROR=ON >/dev/null
cmake --build build-fuzz --target fuzz_telemetry fuzz_ini
mkdir -p build-fuzz/corpus build-fuzz/artifacts
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# -max_len lets inputs cross the search's 32,767-byte chunk boundary.
build-fuzz/fuzz_telemetry -max_total_time="$seconds" -max_len=40000 -timeout=10 -rss_limit_mb=2048 \
  -dict=tests/telemetry/fuzz_telemetry.dict -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/ \
  build-fuzz/corpus tests/telemetry/corpus

# The settings file parser, a shorter run.
mkdir -p build-fuzz/corpus-ini
build-fuzz/fuzz_ini -max_total_time=$(( seconds / 3 + 1 )) -max_len=4096 -timeout=10 -print_final_stats=1 \
  -artifact_prefix=build-fuzz/artifacts/ build-fuzz/corpus-ini tests/settings/corpus
