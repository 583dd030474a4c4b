#!/usr/bin/env bash
# Builds the library and runs every test. Options:
#   --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build, whole suite
#   --tsan      ThreadSanitizer build, the tests that use threads
#   --fuzz      clang libFuzzer targets, each for a bounded time
#   --windows   cross-built for Windows with mingw-w64 (./build-win), tests run
#               under Wine
set -euo pipefail

# OFF (the default): --windows builds the whole library and runs its own
# tests under Wine (those that only POSIX can run are skipped, ZZ_SOLO_POSIX
# in tests/common/zz_test.h) with the check of the Windows services that the
# Win32 backend uses (tests/win32). ON runs only that check.
# ZUZIVE_WINDOWS_SOLO=ON in the environment chooses it.
windows_solo_plataforma="${ZUZIVE_WINDOWS_SOLO:-OFF}"


cd "$(dirname "$0")/.."
modo="${1:-}"
if [ "$modo" = --windows ]; then
  ./tools/instala.sh --windows
else
  ./tools/instala.sh
fi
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
  --windows)
    inicio=$SECONDS
    cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DZUZIVE_WERROR=ON -DZUZIVE_SOLO_PLATAFORMA="$windows_solo_plataforma"
    cmake --build build-win -j"$jobs"
    # Wine in the build's own prefix (the one cmake/wine-run.sh is given),
    # with one server kept for the whole run, stopped however the run ends,
    # and every Wine process of the prefix with it. The server and the
    # prefix's services (started by wineboot, which also makes the prefix the
    # first time) are started apart from every stream of this script and of
    # ctest: a test or a test listing whose pipes they held would wait for
    # them.
    export WINEPREFIX="$PWD/build-win/wine" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml=d"
    wine=/usr/lib/wine/wine64
    wineserver=/usr/lib/wine/wineserver64
    mkdir -p "$WINEPREFIX"
    trap '"$wineserver" -k >/dev/null 2>&1 || true; "$wineserver" -w >/dev/null 2>&1 || true' EXIT
    "$wineserver" -p </dev/null >/dev/null 2>&1 &
    [ -f "$WINEPREFIX/system.reg" ] || echo "making the Wine prefix $WINEPREFIX" >&2
    "$wine" wineboot -i </dev/null >/dev/null 2>&1
    (cd build-win && ctest --output-on-failure -j"$jobs") | tee build-win/ctest.log
    n="$(sed -n 's/^100% tests passed, 0 tests failed out of \([0-9][0-9]*\)$/\1/p' build-win/ctest.log)"
    if [ -z "$n" ]; then
      echo "windows: no test ran" >&2
      exit 1
    fi
    # ctest counts a skipped test as passed, and lists it apart.
    saltados="$(grep -c '^[[:space:]]*[0-9][0-9]* - .* (Skipped)$' build-win/ctest.log || true)"
    que="the whole library"
    [ "$windows_solo_plataforma" = ON ] && que="the Windows services only (tests/win32)"
    echo "windows: $((n - saltados)) tests passed ($saltados skipped: POSIX only, or no desktop), $que," \
      "in $((SECONDS - inicio)) s"
    ;;
  *)
    echo "usage: tools/test.sh [--sanitize|--tsan|--fuzz|--windows]" >&2
    exit 2
    ;;
esac
