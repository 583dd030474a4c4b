#!/usr/bin/env bash
# Builds the library and runs every test. Options:
#   --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build, whole suite
#   --tsan      ThreadSanitizer build, the tests that use threads
#   --fuzz      clang libFuzzer targets, each for a bounded time
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/instala.sh
modo="${1:-}"
jobs="$(nproc 2>/dev/null || echo 2)"

case "$modo" in
  "")
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUZIVE_WERROR=ON
    cmake --build build -j"$jobs"
    (cd build && ctest --output-on-failure -j"$jobs")
    ;;
  --sanitize)
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZUZIVE_WERROR=ON -DZUZIVE_SANITIZE=ON -DZUZIVE_BENCH=OFF
    cmake --build build-asan -j"$jobs"
    (cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --output-on-failure -j"$jobs")
    ;;
  --tsan)
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUZIVE_WERROR=ON -DZUZIVE_TSAN=ON -DZUZIVE_BENCH=OFF
    cmake --build build-tsan -j"$jobs"
    (cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j"$jobs" -R Hilos)
    ;;
  --fuzz)
    if [ -d fuzz ]; then
      CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUZIVE_FUZZ=ON \
        -DZUZIVE_TESTS=OFF -DZUZIVE_BENCH=OFF
      cmake --build build-fuzz -j"$jobs"
      for f in build-fuzz/fuzz/fuzz_*; do
        [ -x "$f" ] || continue
        name="$(basename "$f")"
        corpus="fuzz/corpus/${name#fuzz_}"
        mkdir -p "$corpus"
        work="$(mktemp -d)"
        cp -r "$corpus"/. "$work"/ 2>/dev/null || true
        echo "== $name"
        "$f" -max_total_time="${ZUZIVE_FUZZ_SECONDS:-30}" -rss_limit_mb=2048 "$work"
        rm -rf "$work"
      done
    fi
    ;;
  *)
    echo "usage: tools/test.sh [--sanitize|--tsan|--fuzz]" >&2
    exit 2
    ;;
esac
