#!/usr/bin/env bash
# Builds the demo tool and takes it on a short tour of the library on a
# temporary file: hashes, a copy through the checked layer, splitting into
# Base64 parts and joining them again, and the localized messages.
# ZUZIVE_TOOL=path/to/zuzive skips the build and uses that binary.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${ZUZIVE_TOOL:-}" ]; then
  z="$ZUZIVE_TOOL"
else
  ./tools/instala.sh
  jobs="$(nproc 2>/dev/null || echo 2)"
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$jobs" --target zuzive_tool >/dev/null
  z=build/tools/zuzive
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

run() {
  echo "\$ zuzive $*"
  "$z" "$@"
}

run version
run help
echo
echo "# a 300 KiB file of pseudo-random bytes"
head -c 307200 /dev/urandom > "$work/datos.bin"
run hash md5 "$work/datos.bin"
run hash sha256 "$work/datos.bin"
run hash murmur64 "$work/datos.bin"
run hmac sha1 clave "$work/datos.bin"
echo
echo "# copy through the checked file layer, then compare"
run copy "$work/datos.bin" "$work/copia.bin"
cmp "$work/datos.bin" "$work/copia.bin" && echo "copy is identical"
echo
echo "# split into numbered Base64 parts of 64 KiB and join them again"
run split "$work/datos.bin" "$work/partes" --block 65536
ls "$work/partes"
run join "$work/partes" "$work/unido.bin"
cmp "$work/datos.bin" "$work/unido.bin" && echo "joined file is identical"
echo
echo "# the file-error messages, in Spanish and in German"
run messages 0
run messages 13 > "$work/de.txt"
head -n 5 "$work/de.txt"
echo
echo "# a failure the user caused: a missing file (exit code 1)"
set +e
"$z" hash md5 "$work/no-existe.bin"
echo "exit code: $?"
set -e
echo "tour done"
