#!/usr/bin/env bash
# The demo tool's hash and hmac subcommands against the system's own tools,
# on files, on standard input and on a pipe.
set -euo pipefail
tool="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf abc > "$work/abc"
head -c 3000017 /dev/urandom > "$work/big"
: > "$work/empty"
for f in abc big empty; do
  for a in md5 sha1 sha256; do
    got="$("$tool" hash "$a" "$work/$f" | cut -d' ' -f1)"
    want="$("${a}sum" < "$work/$f" | cut -d' ' -f1)"
    [ "$got" = "$want" ] || { echo "hash $a $f: $got, expected $want"; exit 1; }
  done
done
[ "$("$tool" hash sha1 - < "$work/big" | cut -d' ' -f1)" = "$(sha1sum < "$work/big" | cut -d' ' -f1)" ]
[ "$(cat "$work/big" | "$tool" hash md5 - | cut -d' ' -f1)" = "$(md5sum < "$work/big" | cut -d' ' -f1)" ]
[ "$("$tool" hash bytesum "$work/abc")" = "00000126  $work/abc" ]
[ "$("$tool" hash weighted "$work/abc")" = "00000128  $work/abc" ]
[ "$("$tool" hash jenkins "$work/abc")" = "ed131f5b  $work/abc" ]
[ "$("$tool" hash murmur32 "$work/abc")" = "01d5de28  $work/abc" ]
[ "$("$tool" hash murmur64 "$work/abc")" = "02f4fe7691c76395  $work/abc" ]
printf 'what do ya want for nothing?' > "$work/m"
[ "$("$tool" hmac sha1 Jefe "$work/m" | cut -d' ' -f1)" = effcdf6ae5eb2fa2d27416d5f184df9c259a7c79 ]
[ "$("$tool" hmac sha256 Jefe - < "$work/m" | cut -d' ' -f1)" = \
  5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843 ]
# A list with an empty file checks as sha256sum's does; unknown names and
# missing files are refused.
(cd "$work" && sha256sum abc empty >list && "$tool" hash sha256 -c list >out) ||
  { echo "sha256 -c of a list with an empty file failed: $(cat "$work/out")"; exit 1; }
[ "$(cat "$work/out")" = "$(printf 'abc: OK\nempty: OK')" ] || { echo "sha256 -c: $(cat "$work/out")"; exit 1; }
set +e
"$tool" hash crc64 "$work/abc" 2>/dev/null; [ $? -eq 2 ] || { echo "unknown algorithm not refused"; exit 1; }
"$tool" hash md5 "$work/nonexistent" 2>/dev/null; [ $? -eq 1 ] || { echo "missing file not refused"; exit 1; }
"$tool" hmac md5 k "$work/abc" 2>/dev/null; [ $? -eq 2 ] || { echo "hmac md5 not refused"; exit 1; }
echo "hash tool ok"
