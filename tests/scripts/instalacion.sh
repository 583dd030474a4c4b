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

# The headers are reached under their prefix, <zuzive/md5.h>; the flags
# give no directory in which a plain <md5.h> would be ours.
cat >"$work/prefijo.c" <<'FIN'
/* Another package's md5.h, included first, takes the plain guard name. */
#define MD5_H 1
#include <stdio.h>
#include <string.h>
#include <zuzive/md5.h>
#include <zuzive/zuzive.h>
#include <zuzive/zuzive_mensajes.h>
#include <zuzive/zuzive_version.h>
#define TEXTO2(x) #x
#define TEXTO(x) TEXTO2(x)
int main(void) {
  const char *compilada = TEXTO(ZUZIVE_VERSION_MAJOR) "." TEXTO(ZUZIVE_VERSION_MINOR) "." TEXTO(ZUZIVE_VERSION_PATCH);
  char *d = md5_str("abc");
  int bien = d && strcmp(d, "900150983cd24fb0d6963f7d28e17f72") == 0 && strcmp(zuzive_version(), compilada) == 0;
  /* The catalogue: German is slot 13; an id outside it has no text. */
  zuzive_pon_idioma(zuzive_ranura_idioma("de"));
  bien = bien && zuzive_ranura_idioma("de") == 13 && zuzive_ranura_idioma("xx") == -1 &&
         zuzive_ranura_idioma(NULL) == 13 && zuzive_mensaje_u(53988) && !zuzive_mensaje_u(1);
  printf("%s %s\n", zuzive_version(), compilada);
  zuzive_libera_texto(&d);
  return bien ? 0 : 1;
}
FIN
cc -std=c11 -Wall -Werror "$work/prefijo.c" $(pkg-config --cflags --libs zuzive) -o "$work/prefijo"
LD_LIBRARY_PATH="$libdir" "$work/prefijo"
printf '#include <md5.h>\n' >"$work/sin_prefijo.c"
if cc -std=c11 -c "$work/sin_prefijo.c" $(pkg-config --cflags zuzive) -o "$work/sin_prefijo.o" 2>/dev/null; then
  echo "a plain <md5.h> resolves with the library's flags" >&2
  exit 1
fi
# Every installed header's include guard carries the project's prefix.
for h in "$work"/prefix/include/zuzive/*.h; do
  guarda="$(grep -m1 '^#ifndef ' "$h" | cut -d' ' -f2)"
  case "$guarda" in ZUZIVE_*) ;; *) echo "$(basename "$h"): include guard $guarda" >&2; exit 1 ;; esac
done
[ ! -e "$work/prefix/include/md5.h" ] || { echo "md5.h installed outside include/zuzive/" >&2; exit 1; }

# The tool runs with the installed library (found from where the tool lies)
# and says which version it is;
# its manual page is installed.
[ "$(env -u LD_LIBRARY_PATH "$work/prefix/bin/zuzive" version)" = "zuzive $(sed -n 's/^project(zuzive VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")" ]
cabeceras="$(objdump -p "$work/prefix/bin/zuzive")"
grep -q 'NEEDED *libzuzive.so.0' <<<"$cabeceras"
[ -s "$work/prefix/share/man/man1/zuzive.1" ]
echo "installed tree consumers ok"
