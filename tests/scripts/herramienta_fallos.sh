#!/usr/bin/env bash
# The tool on its failure paths: an incomplete set of parts, a full file
# system (a size-limited tmpfs), output that cannot be written (/dev/full),
# a file too large for SHA-256, a private directory that cannot be had, the
# same file as source and destination, and tracked memory left at exit.
set -uo pipefail
z="$1"
work="$(mktemp -d)"
montado=""
limpia() {
  [ -n "$montado" ] && umount "$montado" 2>/dev/null
  rm -rf "$work"
}
trap limpia EXIT
export LANGUAGE=en
fallos=0
falla() { echo "FAILED: $*" >&2; fallos=$((fallos + 1)); }
espera() {  # espera CODE COMMAND...: runs the command, checks its exit code
  local code="$1"; shift
  "$@" >"$work/out" 2>"$work/err"
  local rc=$?
  [ "$rc" -eq "$code" ] || falla "exit $rc, expected $code: $* ($(head -c 600 "$work/err"))"
}
# A sanitizer build reserves address space that a memory limit would refuse.
simbolos="$(nm "$z" 2>/dev/null; nm -D "$(dirname "$z")/../libzuzive.so" 2>/dev/null)"
sanitizado=no
grep -q '__asan_init\|__tsan_init' <<<"$simbolos" && sanitizado=si

# --- A set whose last part is lost, or whose manifest is: refused, no output.
head -c 350 /dev/urandom >"$work/m.bin"
espera 0 "$z" split --block 100 "$work/m.bin" "$work/pm"
[ -f "$work/pm/m.bin.parts" ] || falla "split wrote no manifest"
rm "$work/pm/m.bin.3.b64"
espera 1 "$z" join "$work/pm" "$work/m.out"
grep -q "part 3 of m.bin is missing" "$work/err" || falla "a lost last part not named: $(cat "$work/err")"
[ ! -e "$work/m.out" ] || falla "output written for a set without its last part"
ls "$work" | grep >/dev/null 'm.out' && falla "a temporary output was left: $(ls "$work")"
espera 0 "$z" split --block 100 "$work/m.bin" "$work/pm"
rm "$work/pm/m.bin.parts"
espera 1 "$z" join "$work/pm" "$work/m.out"
[ ! -e "$work/m.out" ] || falla "output written for a set without a manifest"
# A last part cut short at a whole number of Base64 units.
espera 0 "$z" split --block 100 "$work/m.bin" "$work/pm"
head -c 4 "$work/pm/m.bin.3.b64" >"$work/corto" && mv "$work/corto" "$work/pm/m.bin.3.b64"
printf 'viejo' >"$work/m.out"
espera 1 "$z" join "$work/pm" "$work/m.out"
[ "$(cat "$work/m.out")" = viejo ] || falla "a refused join changed the OUTFILE that was there"
rm -f "$work/m.out"

# --- A full file system: what was started is removed, the exit code is 4.
lleno="$work/lleno"
mkdir "$lleno"
if mount -t tmpfs -o size=1m tmpfs "$lleno" 2>/dev/null; then
  montado="$lleno"
  head -c 3000000 /dev/urandom >"$work/grande"
  espera 4 "$z" copy "$work/grande" "$lleno/copia"
  grep -q "There is no free space in disk" "$work/err" || falla "copy on a full disk: $(cat "$work/err")"
  [ -z "$(ls -A "$lleno")" ] || falla "copy left on a full disk: $(ls -A "$lleno")"
  espera 4 "$z" split --block 100K "$work/grande" "$lleno/partes"
  [ -z "$(ls -A "$lleno/partes")" ] || falla "split left on a full disk: $(ls -A "$lleno/partes" | head -3)"
  rm -rf "$lleno/partes"
  espera 0 "$z" split --block 100K "$work/grande" "$work/pg"
  "$z" join "$work/pg" "$lleno/unido" >"$work/out" 2>"$work/err"
  rc=$?
  [ "$rc" -eq 1 ] || [ "$rc" -eq 4 ] || falla "join on a full disk gave $rc"
  [ -z "$(ls -A "$lleno")" ] || falla "join left on a full disk: $(ls -A "$lleno")"
  # Nothing of the tool's own stays reserved when the library ends the process.
  ENPRUEBA=1 "$z" copy "$work/grande" "$lleno/copia" 2>"$work/err"
  grep -q 'siguen reservados' "$work/err" && falla "copy on a full disk: $(grep reservados "$work/err")"
  ENPRUEBA=1 "$z" split --block 100K "$work/grande" "$lleno/p2" 2>"$work/err"
  grep -q 'siguen reservados' "$work/err" && falla "split on a full disk: $(grep reservados "$work/err")"
  rm -rf "$lleno/p2"
  ENPRUEBA=1 "$z" join "$work/pg" "$lleno/unido" >/dev/null 2>"$work/err"
  grep -q 'siguen reservados' "$work/err" && falla "join on a full disk: $(grep reservados "$work/err")"
  umount "$lleno" && montado=""
else
  echo "no tmpfs could be mounted: the full-disk cases are skipped"
  saltados=1
fi

# --- Output that cannot be written: exit 1 and a word of why.
printf 'abc' >"$work/abc"
printf '616263' >"$work/abc.hex"
printf 'YWJj' >"$work/abc.b64"
espera 0 "$z" split "$work/abc" "$work/pabc"
while IFS= read -r orden; do
  # shellcheck disable=SC2086
  eval "set -- $orden"
  "$z" "$@" >/dev/full 2>"$work/err"
  rc=$?
  [ "$rc" -eq 1 ] || falla "'$orden' > /dev/full gave $rc, not 1"
  grep -q "cannot write the output" "$work/err" || falla "'$orden' > /dev/full said: $(cat "$work/err")"
  grep -q "not valid" "$work/err" && falla "'$orden' > /dev/full took a write error for bad text"
done <<EOF2
hash md5 "$work/abc"
hash sha256 "$work/abc"
hmac sha1 k "$work/abc"
b64 encode "$work/abc"
b64 decode "$work/abc.b64"
hex encode "$work/abc"
hex decode "$work/abc.hex"
messages 8
version
help
copy --help
split "$work/abc" "$work/pabc"
join "$work/pabc" "$work/abc.out"
EOF2

# --- The digests stream: SHA-256 of a file of 4 GiB or more, and of 5 GB
# on standard input, within a memory limit far below their size.
truncate -s 4500000000 "$work/disperso" 2>/dev/null || falla "no sparse file"
truncate -s 300000000 "$work/medio"
if [ "$sanitizado" = no ]; then
  esperado=$(sha256sum <"$work/disperso" | cut -d' ' -f1)
  got="$( (ulimit -v 200000; "$z" hash sha256 "$work/disperso") 2>"$work/err" | cut -d' ' -f1)"
  [ "$got" = "$esperado" ] || falla "sha256 of 4.5 GB within 200 MB: '$got' $(cat "$work/err")"
  got="$( (ulimit -v 200000; "$z" hash sha256 <"$work/disperso") 2>"$work/err" | cut -d' ' -f1)"
  [ "$got" = "$esperado" ] || falla "sha256 of 4.5 GB of standard input within 200 MB: '$got' $(cat "$work/err")"
  for a in md5 sha1; do
    got="$( (ulimit -v 200000; "$z" hash "$a" "$work/medio") | cut -d' ' -f1)"
    [ "$got" = "$("${a}sum" <"$work/medio" | cut -d' ' -f1)" ] || falla "$a of 300 MB within 200 MB: '$got'"
  done
else
  echo "sanitizer build: the memory-limited cases are skipped"
fi
rm -f "$work/disperso" "$work/medio"

# --- A private directory that cannot be had is not a claim held by another.
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
: >"$XDG_RUNTIME_DIR/zuzive"  # a file squats the directory's name
espera 1 "$z" instance nombre -- touch "$work/corrio"
[ ! -e "$work/corrio" ] || falla "instance ran its command without the claim"
grep -q "held by another instance" "$work/err" && falla "a squatted private directory was told as held"
grep -q "cannot be made" "$work/err" || falla "instance said: $(cat "$work/err")"
# The tool's own line and, after it, the library's report of the cause.
[ "$(grep -vc "the claim on 'nombre' cannot be made" "$work/err")" -ge 1 ] ||
  falla "the library's report was not shown: $(cat "$work/err")"
rm "$XDG_RUNTIME_DIR/zuzive"
# Held for real, by a holder that waits for this side's word.
mkfifo "$work/listo" "$work/sigue"
"$z" instance nombre -- sh -c "echo >'$work/listo'; read x <'$work/sigue'" &
holder=$!
read -r _ <"$work/listo"
espera 1 "$z" instance nombre -- true
grep -q "held by another instance" "$work/err" || falla "a held claim: $(cat "$work/err")"
echo >"$work/sigue"
wait "$holder"

# --- The same file twice; a directory as the destination.
head -c 1000 /dev/urandom >"$work/mismo"
cp "$work/mismo" "$work/mismo.ref"
espera 1 "$z" copy "$work/mismo" "$work/mismo"
grep -q "are the same file" "$work/err" || falla "copy A A said: $(cat "$work/err")"
grep -q "another process" "$work/err" && falla "copy A A blamed another process"
cmp -s "$work/mismo" "$work/mismo.ref" || falla "copy A A changed the file"
ln "$work/mismo" "$work/enlace"
espera 1 "$z" copy "$work/mismo" "$work/enlace"
grep -q "are the same file" "$work/err" || falla "copy onto a hard link said: $(cat "$work/err")"
mkdir "$work/dentro"
espera 0 "$z" copy "$work/mismo" "$work/dentro"
cmp -s "$work/mismo" "$work/dentro/mismo" || falla "copy into a directory"
espera 0 "$z" copy "$work/mismo" "$work/dentro/"
espera 1 "$z" copy "$work/dentro/mismo" "$work/dentro"
grep -q "are the same file" "$work/err" || falla "copy into its own directory said: $(cat "$work/err")"

# --- A test run of every subcommand ends with no tracked block left.
printf 'Zm9v' >"$work/foo.b64"
while IFS= read -r orden; do
  eval "set -- $orden"
  ENPRUEBA=1 "$z" "$@" >/dev/null 2>"$work/err" </dev/null
  grep -q 'siguen reservados' "$work/err" && falla "ENPRUEBA=1 zuzive $orden: $(grep reservados "$work/err")"
done <<EOF2
copy "$work/abc" "$work/abc2"
copy "$work/no-esta" "$work/abc3"
copy "$work/abc" /dev/full
hash md5 "$work/abc"
hash sha256 "$work/abc"
hash sha256 /dev/null
hash weighted "$work/abc"
hmac sha256 k "$work/abc"
hmac sha1 k "$work/abc" "$work/no-esta"
hash md5 -c "$work/abc"
hash murmur64 "$work/abc" -
b64 encode "$work/abc"
b64 decode "$work/foo.b64"
b64 decode "$work/abc"
hex decode "$work/abc.hex"
hex decode "$work/abc"
split "$work/abc" "$work/pe"
join "$work/pe" "$work/abc4"
join "$work/pm" "$work/abc5"
messages de
messages
instance e -- true
lock e -- true
lock -w 1 e -- true
lock -n e -- false
version
help
EOF2

[ "$fallos" -eq 0 ] || exit 1
[ "${saltados:-0}" -eq 0 ] || exit 77
echo "tool failure paths ok"
