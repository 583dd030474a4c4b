#!/usr/bin/env bash
# `zuzive b64` and `zuzive hex` against coreutils `base64 -w0` and `xxd -p`
# (its line breaks taken out), byte for byte, on files and standard input
# of many sizes (across the tool's pieces of 384 KiB, 512 KiB of Base64
# text), and their exit codes.
set -euo pipefail
tool="$1"
command -v base64 >/dev/null && command -v xxd >/dev/null || { echo "base64 or xxd missing"; exit 77; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
falla() { echo "FAILED: $*" >&2; exit 1; }

tamanyos="0 1 2 3 4 5 31 32 33 63 64 65 100 299 300 4096 65537 393215 393216 393217 786433 3145727 3145728 3145729 7340033"
for n in $tamanyos; do
  f="$tmp/d$n"
  head -c "$n" /dev/urandom >"$f"
  base64 -w0 "$f" >"$tmp/ref.b64"
  xxd -p "$f" | tr -d '\n' >"$tmp/ref.hex"
  "$tool" b64 encode "$f" >"$tmp/b64" || falla "b64 encode $n"
  cmp -s "$tmp/b64" "$tmp/ref.b64" || falla "b64 encode $n differs from base64 -w0"
  "$tool" hex encode - <"$f" >"$tmp/hex" || falla "hex encode $n"
  cmp -s "$tmp/hex" "$tmp/ref.hex" || falla "hex encode $n differs from xxd -p"
  "$tool" b64 decode "$tmp/ref.b64" >"$tmp/vuelta" || falla "b64 decode $n"
  cmp -s "$tmp/vuelta" "$f" || falla "b64 decode $n"
  "$tool" hex decode - <"$tmp/ref.hex" >"$tmp/vuelta" || falla "hex decode $n"
  cmp -s "$tmp/vuelta" "$f" || falla "hex decode $n"
done

# Line breaks as the coreutils tools write them by default are skipped.
f="$tmp/d65537"
base64 "$f" | "$tool" b64 decode - | cmp -s - "$f" || falla "b64 decode with line breaks"
xxd -p "$f" | "$tool" hex decode - | cmp -s - "$f" || falla "hex decode of xxd -p"
xxd -p "$f" | tr a-f A-F | "$tool" hex decode - | cmp -s - "$f" || falla "hex decode, upper case"
printf 'Zm9v\r\nYmFy\n' | "$tool" b64 decode - | cmp -s - <(printf foobar) || falla "CRLF"

# Text that is not valid: exit 1, nothing taken for valid.
expect_rc() {
  local esperado="$1"; shift
  set +e
  "$@" >/dev/null 2>&1
  local rc=$?
  set -e
  [ "$rc" -eq "$esperado" ] || falla "$* gave $rc, not $esperado"
}
for malo in 'Zg=' 'Zm9v!A==' 'Zg==Zg==' '=Zg=' 'Zm=v' 'Zm 9v' 'Zm9vYg=A'; do
  printf '%s' "$malo" >"$tmp/malo"
  expect_rc 1 "$tool" b64 decode "$tmp/malo"
done
# A character outside the alphabet is named, with where it stands.
printf 'aGVs bG8K' | "$tool" b64 decode - 2>"$tmp/err" >/dev/null && falla "a space in Base64 was taken"
grep -q "' ' at byte 4 is not a Base64 character" "$tmp/err" || falla "the space is not named: $(cat "$tmp/err")"
# Padding that ends one of the tool's pieces (the eighth, at 4 MiB of text) with more text
# after it is inside the text: refused. At the very end it is padding.
{ head -c 3145725 /dev/zero | base64 -w0; printf 'Zg=='; head -c 30 /dev/zero | base64 -w0; } >"$tmp/medio"
expect_rc 1 "$tool" b64 decode "$tmp/medio"
{ head -c 3145725 /dev/zero | base64 -w0; printf 'Zg=='; } >"$tmp/bien"
"$tool" b64 decode "$tmp/bien" | cmp -s - <(head -c 3145725 /dev/zero; printf f) || falla "padding at the end"
{ head -c 3145728 /dev/zero | base64 -w0; printf 'Zg=='; } >"$tmp/bien2"
"$tool" b64 decode "$tmp/bien2" | cmp -s - <(head -c 3145728 /dev/zero; printf f) || falla "padding after a piece"
for malo in '0' 'abc' '0g' 'zz' '12 4'; do
  printf '%s' "$malo" >"$tmp/malo"
  expect_rc 1 "$tool" hex decode "$tmp/malo"
done
# Output that cannot be written (a full device): exit 1 with one message,
# whether the failure shows at a piece's write or only at the last flush.
if [ -w /dev/full ]; then
  printf 'Zm9v' >"$tmp/corto"
  for caso in "b64 encode $tmp/d7340033" "hex encode $tmp/d3145729" "b64 decode $tmp/ref.b64" \
              "b64 encode $tmp/d1" "b64 decode $tmp/corto"; do
    set +e
    # shellcheck disable=SC2086
    "$tool" $caso >/dev/full 2>"$tmp/err"
    rc=$?
    set -e
    [ "$rc" -eq 1 ] || falla "$caso >/dev/full gave $rc, not 1"
    [ "$(wc -l <"$tmp/err")" -eq 1 ] && grep -q "cannot write the output: No space left on device" "$tmp/err" ||
      falla "$caso >/dev/full said: $(cat "$tmp/err")"
  done
fi
expect_rc 1 "$tool" b64 encode "$tmp/no-existe"
expect_rc 1 "$tool" hex decode "$tmp/no-existe"
expect_rc 2 "$tool" b64
expect_rc 2 "$tool" b64 encode
expect_rc 2 "$tool" b64 push "$tmp/d1"
expect_rc 2 "$tool" hex encode "$tmp/d1" extra
echo "codec cli ok"
