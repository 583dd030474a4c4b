#!/usr/bin/env bash
# Installs the library into a temporary prefix and builds a C and a C++
# consumer against it, once with CMake and once with pkg-config.
set -euo pipefail
src="$2"
build="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
lib="$(ls "$work"/prefix/lib*/libzuzive.so.0 2>/dev/null || ls "$work"/prefix/lib/*/libzuzive.so.0)"
libdir="$(dirname "$lib")"
test -L "$libdir/libzuzive.so" && test -L "$libdir/libzuzive.so.0"
# (Outputs are read whole before grep -q: leaving early it would kill the
# writer with SIGPIPE, and pipefail would take that for the answer.)
cabeceras="$(objdump -p "$lib")"
grep -q 'SONAME *libzuzive.so.0' <<<"$cabeceras"
# A sanitizer build's library needs its runtime first in every consumer;
# the plain build runs this check.
simbolos="$(nm -D "$lib")"
if grep -q ' U __asan_init\| U __tsan_init' <<<"$simbolos"; then
  echo "sanitizer build: consumers not built"
  exit 77
fi

cmake -S "$src/tests/consumidores" -B "$work/cm" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cm" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/cm/consumidor_c"
LD_LIBRARY_PATH="$libdir" "$work/cm/consumidor_cpp"

export PKG_CONFIG_PATH="$libdir/pkgconfig"
cc -std=c11 -Wall -Werror "$src/tests/consumidores/consumidor.c" $(pkg-config --cflags --libs zuzive) -o "$work/pc_c"
c++ -std=c++17 -Wall -Werror "$src/tests/consumidores/consumidor.cpp" $(pkg-config --cflags --libs zuzive) -o "$work/pc_cpp"
LD_LIBRARY_PATH="$libdir" "$work/pc_c"
LD_LIBRARY_PATH="$libdir" "$work/pc_cpp"
echo "installed tree consumers ok"
