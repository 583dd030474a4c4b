#!/usr/bin/env bash
# The tool keeps the conventions of the system's own tools: hash prints and
# checks lists as md5sum, sha1sum and sha256sum do; options are read the
# GNU way; lock passes signals on and can give up waiting; hex decode skips
# white space as xxd -r -p; messages takes language names; -V; the manual.
set -uo pipefail
z="$1"
src="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export LANGUAGE=en
fallos=0
falla() { echo "FAILED: $*" >&2; fallos=$((fallos + 1)); }
espera() {  # espera CODE COMMAND...: runs the command, checks its exit code
  local code="$1"; shift
  "$@" >"$work/out" 2>"$work/err"
  local rc=$?
  [ "$rc" -eq "$code" ] || falla "exit $rc, expected $code: $* ($(head -c 400 "$work/err"))"
}
# The same standard output and exit code from the tool and from the
# reference command, both run in the directory of the lists.
igual() {  # igual "TOOL ARGS" "REFERENCE ARGS"
  (cd "$work/d" && eval "$1") >"$work/o1" 2>/dev/null </dev/null
  local r1=$?
  (cd "$work/d" && eval "$2") >"$work/o2" 2>/dev/null </dev/null
  local r2=$?
  [ "$r1" -eq "$r2" ] || falla "'$1' exit $r1, '$2' exit $r2"
  cmp -s "$work/o1" "$work/o2" || falla "'$1' and '$2' differ: $(diff "$work/o1" "$work/o2" | head -5)"
}

# --- hash: several files, -, --, escaped names, as md5sum prints them.
mkdir "$work/d"
cd "$work/d" || exit 1
printf abc >abc
head -c 100000 /dev/urandom >grande
: >vacio
printf x >'con\barra'
printf y >"$(printf 'con\nsalto')"
printf w >"$(printf 'con\rretorno')"
printf v >-guion
cd - >/dev/null || exit 1
for a in md5 sha1 sha256; do
  igual "'$z' hash $a abc grande 'con\\barra' \"\$(printf 'con\\nsalto')\" \"\$(printf 'con\\rretorno')\" - <abc" \
        "${a}sum abc grande 'con\\barra' \"\$(printf 'con\\nsalto')\" \"\$(printf 'con\\rretorno')\" - <abc"
  igual "'$z' hash $a -- -guion abc" "${a}sum -- -guion abc"
  igual "'$z' hash $a <grande" "${a}sum <grande"
  igual "'$z' hash $a abc no-esta grande" "${a}sum abc no-esta grande"
done

# --- hash -c: lists of md5sum, sha1sum and sha256sum, same output and codes.
cd "$work/d" || exit 1
for a in md5 sha1 sha256; do
  "${a}sum" abc grande 'con\barra' "$(printf 'con\nsalto')" >"$a.bien"
  "${a}sum" --tag abc grande >"$a.tag"
  cp "$a.bien" "$a.mal"
  printf 'abd' >abc.otro
  "${a}sum" abc.otro | sed 's/abc.otro/abc/' >>"$a.mal"       # a value that does not match
  "${a}sum" abc | sed 's/abc$/no-esta/' >>"$a.mal"           # a file that is not there
  { cat "$a.bien"; echo "not a checksum line"; } >"$a.formato"
  echo "nothing here" >"$a.nada"
  # The spellings md5sum accepts besides its own: one space or a tab after
  # the value, white space before it, the tagged form without its spaces.
  v="$("${a}sum" abc | cut -d' ' -f1)"
  e="$(echo "$a" | tr a-z A-Z)"
  printf '%s\n' "  $v  abc" "$(printf '\t')$v *abc" "$e(abc)= $v" "$e (abc)=$v" "$e(abc)=$v" \
    "  $e (abc) = $v" "$v abc" >"$a.formas"
  # A list whose first line has one space is of the reversed kind.
  printf '%s\n' "$v abc" "$v$(printf '\t')abc" "$v  abc" "$v *abc" >"$a.invertida"
done
cd - >/dev/null || exit 1
for a in md5 sha1 sha256; do
  igual "'$z' hash $a -c $a.bien" "${a}sum -c $a.bien"
  igual "'$z' hash $a --check $a.tag" "${a}sum --check $a.tag"
  igual "'$z' hash $a -c $a.mal" "${a}sum -c $a.mal"
  igual "'$z' hash $a -c --quiet $a.mal" "${a}sum -c --quiet $a.mal"
  igual "'$z' hash $a -c --status $a.mal" "${a}sum -c --status $a.mal"
  igual "'$z' hash $a -c --status $a.bien" "${a}sum -c --status $a.bien"
  igual "'$z' hash $a -c $a.formato" "${a}sum -c $a.formato"
  igual "'$z' hash $a -c --strict $a.formato" "${a}sum -c --strict $a.formato"
  igual "'$z' hash $a -c $a.nada" "${a}sum -c $a.nada"
  igual "'$z' hash $a -c $a.formas" "${a}sum -c $a.formas"
  igual "'$z' hash $a -c $a.invertida" "${a}sum -c $a.invertida"
  igual "'$z' hash $a -c --ignore-missing $a.mal" "${a}sum -c --ignore-missing $a.mal"
  igual "'$z' hash $a -c - <$a.bien" "${a}sum -c - <$a.bien"
  igual "'$z' hash $a -c $a.bien $a.mal" "${a}sum -c $a.bien $a.mal"
done
(cd "$work/d" && "$z" hash md5 -c md5.mal) >/dev/null 2>"$work/err"
grep -q "WARNING: 1 computed checksum did NOT match" "$work/err" || falla "hash -c warning: $(cat "$work/err")"
grep -q "WARNING: 1 listed file could not be read" "$work/err" || falla "hash -c unread: $(cat "$work/err")"

# --- Options: --opt=value, --opt value, suffixes, --, unknown options.
head -c 200000 /dev/urandom >"$work/s.bin"
for forma in "--block=64K" "--block 64K" "-b 64K" "-b65536"; do
  rm -rf "$work/ps"
  # shellcheck disable=SC2086
  espera 0 "$z" split $forma "$work/s.bin" "$work/ps"
  [ "$(ls "$work/ps" | grep -c '\.b64$')" -eq 4 ] || falla "split $forma: $(ls "$work/ps" | grep -c '\.b64$') parts, not 4"
  grep -qx 'block 65536' "$work/ps/s.bin.parts" || falla "split $forma: manifest $(cat "$work/ps/s.bin.parts")"
done
espera 0 "$z" split --block 1M "$work/s.bin" "$work/p1m"
grep -qx 'block 1048576' "$work/p1m/s.bin.parts" || falla "1M is not 1048576"
espera 0 "$z" split -b 1G "$work/s.bin" "$work/p1g"
for malo in 0 4G 5K3 K -1 1.5K 64k 4294967296; do
  espera 2 "$z" split --block "$malo" "$work/s.bin" "$work/pm"
done
cp "$work/s.bin" "$work/-raro"
(cd "$work" && "$z" split -- -raro pr) >/dev/null 2>&1 || falla "split -- -raro"
[ -f "$work/pr/-raro.0.b64" ] || falla "split -- did not take -raro for a file"
for orden in "copy --bogus a b" "split --bloque 5 a b" "join -x a b" "hash md5 --bogus" "hash --nope md5" \
             "hmac -q sha1 k" "b64 -z encode a" "hex --x decode a" "lock --bogus n -- true" \
             "instance -q n -- true" "messages --bogus" "version --bogus" "help --bogus"; do
  # shellcheck disable=SC2086
  espera 2 "$z" $orden
  grep -q "usage: zuzive" "$work/err" || falla "'$orden': no usage line: $(cat "$work/err")"
  grep -q "unrecognized option\|invalid option" "$work/err" || falla "'$orden': option not named: $(cat "$work/err")"
done
espera 2 "$z" split --block
grep -q "requires an argument" "$work/err" || falla "--block without a value: $(cat "$work/err")"
for c in copy split join hash hmac b64 hex lock instance messages version help; do
  espera 0 "$z" "$c" --help
  grep -q "^usage: zuzive $c" "$work/out" || falla "$c --help: $(head -1 "$work/out")"
done

# --- hex decode: white space skipped as by xxd -r -p; a bad digit named.
printf '0a 0b\t0C\n\r 1f  \n' >"$work/h"
"$z" hex decode "$work/h" >"$work/hb" || falla "hex decode with white space"
xxd -r -p "$work/h" | cmp -s - "$work/hb" || falla "hex decode differs from xxd -r -p"
printf '0a 0g' >"$work/h"
espera 1 "$z" hex decode "$work/h"
grep -q "'g' at byte 4 is not a hexadecimal digit" "$work/err" || falla "a bad digit: $(cat "$work/err")"
grep -q "odd" "$work/err" && falla "a bad digit taken for an odd length"
printf '0a0' >"$work/h"
espera 1 "$z" hex decode "$work/h"
grep -q "odd number of hexadecimal digits" "$work/err" || falla "odd length: $(cat "$work/err")"

# --- messages takes language names as well as slots.
while read -r nombre ranura; do
  espera 0 "$z" messages "$nombre"
  head -1 "$work/out" | grep >/dev/null -x "language slot $ranura" || falla "messages $nombre: $(head -1 "$work/out")"
  "$z" messages "$ranura" | cmp -s - "$work/out" || falla "messages $nombre differs from slot $ranura"
done <<FIN
de 13
pt_BR 2
fr_FR.UTF-8 1
es 0
en 8
C 8
FIN
grep -qx '53994 Fehler beim Schließen der Datei' <("$z" messages de) || grep >/dev/null '^53994 ' <("$z" messages de) ||
  falla "messages de: no 53994"
espera 2 "$z" messages xx
espera 2 "$z" messages klingon

# --- -V, --version and version name the library the tool runs with.
version="$(sed -n 's/^project(zuzive VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")"
for v in -V --version version; do
  [ "$("$z" $v)" = "zuzive $version" ] || falla "$v: $("$z" $v)"
done
objdump -p "$z" | grep >/dev/null 'NEEDED *libzuzive.so' || falla "the tool is not linked with libzuzive.so"

# --- The manual page names every subcommand that help lists.
[ -s "$src/docs/zuzive.1" ] || falla "no manual page"
for c in $("$z" help | awk '/^  [a-z]/ {print $1}'); do
  grep -q "^\.B[IR]* \"*$c" "$src/docs/zuzive.1" || grep >/dev/null "^\.BR $c\|^\.B $c" "$src/docs/zuzive.1" ||
    falla "the manual page does not describe $c"
done

# --- lock: -n and -w give up on a held mutex; signals reach the command.
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkfifo "$work/listo" "$work/sigue"
"$z" lock tenido -- sh -c "echo >'$work/listo'; read x <'$work/sigue'" &
holder=$!
read -r _ <"$work/listo"
espera 1 "$z" lock -n tenido -- touch "$work/corrio"
grep -q "held by another process" "$work/err" || falla "lock -n: $(cat "$work/err")"
espera 1 "$z" lock -w 0.3 tenido -- touch "$work/corrio"
espera 1 "$z" lock --timeout=0.3 tenido -- touch "$work/corrio"
[ ! -e "$work/corrio" ] || falla "lock -n / -w ran the command without the mutex"
espera 0 "$z" lock -n otro -- touch "$work/otro"
[ -e "$work/otro" ] || falla "lock -n on a free mutex did not run the command"
echo >"$work/sigue"
wait "$holder"
espera 0 "$z" lock -w 5 tenido -- true
espera 7 "$z" lock -n tenido -- sh -c 'exit 7'
espera 2 "$z" lock -n -w 1 tenido -- true
espera 2 "$z" lock -w x tenido -- true
"$z" lock --help | grep >/dev/null "killed" || falla "lock's help does not say what happens when the tool is killed"

# Each signal is passed on: the command traps it and exits with a code of
# its own, which the tool exits with; an untrapped one ends the command.
# (The command's shell waits in `wait`, which a trapped signal ends.)
set -m  # background jobs keep SIGINT
for s in INT TERM HUP; do
  "$z" lock senyal -- sh -c "sleep 600 & trap 'kill \$!; exit 42' $s; echo \$\$ \$! >'$work/listo'; wait" &
  pid=$!
  read -r hijos <"$work/listo"
  kill -s "$s" "$pid"
  wait "$pid"
  rc=$?
  [ "$rc" -eq 42 ] || falla "SIG$s: the tool exited $rc, not the command's 42"
  # shellcheck disable=SC2086
  kill $hijos 2>/dev/null  # (only when the signal did not reach them)
done
"$z" lock senyal -- sh -c "echo \$\$ >'$work/listo'; exec sleep 600" &
pid=$!
read -r hijo <"$work/listo"
kill -s TERM "$pid"
wait "$pid"
rc=$?
[ "$rc" -eq 143 ] || falla "a command ended by SIGTERM: the tool exited $rc, not 143"
kill "$hijo" 2>/dev/null
set +m

[ "$fallos" -eq 0 ] || exit 1
echo "conventions ok"
