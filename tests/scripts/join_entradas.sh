#!/usr/bin/env bash
# `zuzive join` against what it is given: an OUTFILE that is a device, a
# FIFO, a symbolic link, an existing file or a file of the set itself; parts
# and manifests that are huge, endless or not files; damaged or swapped
# parts; several sets in one directory. A refused join leaves nothing.
set -uo pipefail
z="$1"
work="$(mktemp -d)"
lector=""
trap '[ -n "$lector" ] && kill "$lector" 2>/dev/null; rm -rf "$work"' EXIT
fallos=0
falla() { echo "FAILED: $*" >&2; fallos=$((fallos + 1)); }
espera() {  # espera CODE COMMAND...: runs the command (bounded), checks its exit code
  local code="$1"; shift
  timeout 60 "$@" >"$work/.stdout" 2>"$work/err"
  local rc=$?
  [ "$rc" -eq "$code" ] || falla "exit $rc, expected $code: $* ($(cat "$work/err"))"
}
sin_temporales() {  # no file of an unfinished join left in the directory
  local restos
  restos=$(ls -A "$1" | grep -c 'join-' || true)
  [ "$restos" -eq 0 ] || falla "$2: temporary files left in $1: $(ls -A "$1")"
}
nuevo_set() {  # nuevo_set DIR: 1000 random bytes in $work/a.bin cut in 4 parts of 300
  rm -rf "$1"
  head -c 1000 /dev/urandom >"$work/a.bin"
  "$z" split --block 300 "$work/a.bin" "$1" >/dev/null || falla "split into $1"
}

# ---- OUTFILE that is not a regular file: written as it is, never replaced.
nuevo_set "$work/p"
if mknod "$work/nulo" c 1 3 2>/dev/null && mknod "$work/lleno" c 1 7 2>/dev/null; then
  espera 0 "$z" join "$work/p" "$work/nulo"
  [ -c "$work/nulo" ] || falla "a device as OUTFILE was replaced: $(ls -l "$work/nulo")"
  timeout 60 "$z" join "$work/p" "$work/lleno" >/dev/null 2>"$work/err"
  rc=$?
  [ "$rc" -ne 0 ] || falla "a join onto a full device reported success"
  [ -c "$work/lleno" ] || falla "a full device as OUTFILE was replaced: $(ls -l "$work/lleno")"
  sin_temporales "$work" "full device"
else
  echo "no mknod here: the device cases are skipped"
fi
mkfifo "$work/tubo"
timeout 60 cat "$work/tubo" >"$work/del_tubo" &
lector=$!
espera 0 "$z" join "$work/p" "$work/tubo"
wait "$lector"
lector=""
[ -p "$work/tubo" ] || falla "a FIFO as OUTFILE was replaced: $(ls -l "$work/tubo")"
cmp -s "$work/a.bin" "$work/del_tubo" || falla "the FIFO's reader did not get the file"

# ---- OUTFILE that is the set's own manifest or part: refused, untouched.
for propio in a.bin.parts a.bin.0.b64 a.bin.3.b64; do
  cp "$work/p/$propio" "$work/antes"
  espera 1 "$z" join "$work/p" "$work/p/$propio"
  cmp -s "$work/antes" "$work/p/$propio" || falla "join wrote over its own $propio"
done
ln -s "$work/p/a.bin.1.b64" "$work/enlace_parte"
espera 1 "$z" join "$work/p" "$work/enlace_parte"
sin_temporales "$work/p" "own files"

# ---- An existing regular OUTFILE keeps its mode; a symbolic link is
# written through (the link stays, its target gets the file).
echo viejo >"$work/existente"
chmod 640 "$work/existente"
espera 0 "$z" join "$work/p" "$work/existente"
cmp -s "$work/a.bin" "$work/existente" || falla "existing OUTFILE not written"
[ "$(stat -c %a "$work/existente")" = 640 ] || falla "existing OUTFILE lost its mode: $(stat -c %a "$work/existente")"
echo viejo >"$work/objetivo"
ln -s objetivo "$work/enlace"
espera 0 "$z" join "$work/p" "$work/enlace"
[ -L "$work/enlace" ] || falla "the symbolic link OUTFILE was replaced by a file"
cmp -s "$work/a.bin" "$work/objetivo" || falla "the link's target did not get the file"

# ---- Parts and manifests that are too large, endless or not files: refused
# at once, without running out of memory (bounded address space) or hanging.
# A sanitizer build reserves address space that a memory limit would refuse:
# there the cases run without the limit (the size checks still answer).
simbolos="$(nm "$z" 2>/dev/null; nm -D "$(dirname "$z")/../libzuzive.so" 2>/dev/null)"
limita=(bash -c 'ulimit -v 1000000 && exec "$@"' limita)
grep -q '__asan_init\|__tsan_init' <<<"$simbolos" && limita=(env)
caso_parte() {  # caso_parte NAME SETUP: damages part 1 with SETUP, expects a refusal
  nuevo_set "$work/q"
  rm -f "$work/q_out"
  (cd "$work/q" && eval "$2")
  espera 1 "${limita[@]}" "$z" join "$work/q" "$work/q_out"
  [ ! -e "$work/q_out" ] || falla "$1: OUTFILE written"
  sin_temporales "$work" "$1"
}
caso_parte "5 GiB part" 'truncate -s 5G a.bin.1.b64'
caso_parte "part grown by a byte too many" 'printf "QUFB" >>a.bin.1.b64'
caso_parte "part linked to /dev/zero" 'rm a.bin.1.b64 && ln -s /dev/zero a.bin.1.b64'
caso_parte "part that is a FIFO" 'rm a.bin.1.b64 && mkfifo a.bin.1.b64'
caso_parte "part that is a directory" 'rm a.bin.1.b64 && mkdir a.bin.1.b64'
caso_parte "3 GiB manifest" 'truncate -s 3G a.bin.parts'
caso_parte "manifest linked to /dev/zero" 'rm a.bin.parts && ln -s /dev/zero a.bin.parts'
caso_parte "manifest that is a FIFO" 'rm a.bin.parts && mkfifo a.bin.parts'
caso_parte "one long line" 'head -c 100000000 /dev/zero | tr "\0" x >a.bin.parts'
grep -q "bad_alloc\|terminate" "$work/err" && falla "allocation failure not caught: $(cat "$work/err")"

# ---- Damage the sizes cannot see: the checksums do.
caso_parte "two parts swapped" 'mv a.bin.0.b64 t && mv a.bin.1.b64 a.bin.0.b64 && mv t a.bin.1.b64'
grep -q "checksum" "$work/err" || falla "swapped parts not told as a checksum failure: $(cat "$work/err")"
caso_parte "one character changed" \
  'c=$(head -c 1 a.bin.1.b64); n=$([ "$c" = A ] && echo B || echo A); { printf %s "$n"; tail -c +2 a.bin.1.b64; } >t && mv t a.bin.1.b64'
grep -q "part 1 .*checksum" "$work/err" || falla "a changed character not told for part 1: $(cat "$work/err")"
caso_parte "manifest checksum changed" \
  'h1=$(sed -n "s/^part 1 //p" a.bin.parts) && sed -i "s/^part 2 .*/part 2 $h1/" a.bin.parts'

# ---- A name with a line end cannot write lines into the manifest.
nombre=$'x\nparts 1'
head -c 700 /dev/urandom >"$work/$nombre"
timeout 60 "$z" split --block 300 "$work/$nombre" "$work/nl" >/dev/null 2>"$work/err"
if [ $? -eq 0 ]; then
  espera 0 "$z" join "$work/nl" "$work/nl_out"
  cmp -s "$work/$nombre" "$work/nl_out" || falla "a name with a line end did not come back the same"
else
  [ ! -e "$work/nl" ] || [ -z "$(ls -A "$work/nl")" ] || falla "a refused split left files: $(ls -A "$work/nl")"
fi

# ---- A directory with several sets: one is named by its manifest.
nuevo_set "$work/varios"
cp "$work/a.bin" "$work/primero.bin"
mv "$work/varios" "$work/tmpset" && mkdir "$work/varios"
"$z" split --block 300 "$work/primero.bin" "$work/varios" >/dev/null
head -c 444 /dev/urandom >"$work/segundo.bin"
"$z" split --block 100 "$work/segundo.bin" "$work/varios" >/dev/null
espera 1 "$z" join "$work/varios" "$work/v_out"
grep -q "NAME.parts" "$work/err" || falla "several sets: no hint to name one: $(cat "$work/err")"
espera 0 "$z" join "$work/varios/segundo.bin.parts" "$work/v2"
cmp -s "$work/segundo.bin" "$work/v2" || falla "second set of a shared directory"
espera 0 "$z" join "$work/varios/primero.bin.parts" "$work/v1"
cmp -s "$work/primero.bin" "$work/v1" || falla "first set of a shared directory"

[ "$fallos" -eq 0 ] || exit 1
echo "join inputs ok"
