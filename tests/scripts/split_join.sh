#!/usr/bin/env bash
# `zuzive split` and `zuzive join`: round trips around the block size, an
# empty file, and the failures a user can cause (a missing part, a damaged
# one, parts of two files, bad usage), each with its exit code.
set -uo pipefail
z="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fallos=0
falla() { echo "FAILED: $*" >&2; fallos=$((fallos + 1)); }
espera() {  # espera CODE COMMAND...: runs the command, checks its exit code
  local code="$1"; shift
  "$@" >"$work/.stdout" 2>"$work/err"
  local rc=$?
  [ "$rc" -eq "$code" ] || falla "exit $rc, expected $code: $* ($(cat "$work/err"))"
}

for n in 0 1 99 100 101 307; do
  head -c "$n" /dev/urandom >"$work/f$n.bin"
  espera 0 "$z" split "$work/f$n.bin" "$work/p$n" --block 100
  partes=$(ls "$work/p$n" | grep -c '\.b64$')
  [ -f "$work/p$n/f$n.bin.parts" ] || falla "$n bytes: no manifest"
  esperadas=$(( n == 0 ? 1 : (n + 99) / 100 ))
  [ "$partes" -eq "$esperadas" ] || falla "$n bytes gave $partes parts, expected $esperadas"
  espera 0 "$z" join "$work/p$n" "$work/out/sub/f$n.bin"
  cmp -s "$work/f$n.bin" "$work/out/sub/f$n.bin" || falla "$n bytes did not come back the same"
done

# A new split of a shorter file removes the parts it no longer has.
head -c 50 /dev/urandom >"$work/f307.bin"
espera 0 "$z" split "$work/f307.bin" "$work/p307" --block 100
[ "$(ls "$work/p307" | grep -c '\.b64$')" -eq 1 ] || falla "stale parts left behind"

# The default block size.
head -c 300000 /dev/urandom >"$work/grande.bin"
espera 0 "$z" split "$work/grande.bin" "$work/pg"
[ -f "$work/pg/grande.bin.1.b64" ] && [ ! -f "$work/pg/grande.bin.2.b64" ] || falla "default block is not 262144"
espera 0 "$z" join "$work/pg" "$work/grande.out"
cmp -s "$work/grande.bin" "$work/grande.out" || falla "default block round trip"

# A missing part, a damaged one, parts of two files: refused, output untouched.
head -c 350 /dev/urandom >"$work/m.bin"
"$z" split "$work/m.bin" "$work/pm" --block 100 >/dev/null
rm "$work/pm/m.bin.1.b64"
espera 1 "$z" join "$work/pm" "$work/m.out"
grep -q "part 1 of m.bin is missing" "$work/err" || falla "missing part not named: $(cat "$work/err")"
[ ! -e "$work/m.out" ] || falla "output written despite a missing part"
"$z" split "$work/m.bin" "$work/pm" --block 100 >/dev/null
printf 'AAAA*AAA' >"$work/pm/m.bin.2.b64"
espera 1 "$z" join "$work/pm" "$work/m.out"
[ ! -e "$work/m.out" ] || falla "output written despite a damaged part"
"$z" split "$work/m.bin" "$work/pm" --block 100 >/dev/null
"$z" split "$work/m.bin" "$work/pm" --block 50 >/dev/null
espera 0 "$z" join "$work/pm" "$work/m.out"
cmp -s "$work/m.bin" "$work/m.out" || falla "re-split with another block size"
cp "$work/f99.bin" "$work/otro.bin"
"$z" split "$work/otro.bin" "$work/pm" --block 100 >/dev/null
espera 1 "$z" join "$work/pm" "$work/m2.out"
espera 1 "$z" split "$work/no-existe.bin" "$work/px"
espera 1 "$z" join "$work/no-existe" "$work/x.out"

espera 2 "$z" split "$work/m.bin"
espera 2 "$z" split "$work/m.bin" "$work/py" --block 0
espera 2 "$z" split "$work/m.bin" "$work/py" --block
espera 2 "$z" split "$work/m.bin" "$work/py" --block 4294967296
espera 2 "$z" split "$work/m.bin" "$work/py" --bloque 5
espera 2 "$z" join "$work/pm"
espera 0 "$z" split --help

[ "$fallos" -eq 0 ] || exit 1
echo "split/join ok"
