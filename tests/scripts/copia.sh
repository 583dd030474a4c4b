#!/usr/bin/env bash
# `zuzive copy`: a copy through the checked layer, the library's reports on
# failure, and the exit codes 0, 1, 2 (and 4 on a full disk).
set -euo pipefail
tool="$1"
falla() { echo "FAILED: $*" >&2; exit 1; }
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
export LANGUAGE=en

head -c 12582917 /dev/urandom >"$dir/origen"
"$tool" copy "$dir/origen" "$dir/nuevo/dir/destino" || falla "copy gave $?"
cmp -s "$dir/origen" "$dir/nuevo/dir/destino" || falla "the copy differs"
: >"$dir/vacio"
"$tool" copy "$dir/vacio" "$dir/vacio2" && [ -f "$dir/vacio2" ] && [ ! -s "$dir/vacio2" ] || falla "empty file"
printf 'por una tuberia' | "$tool" copy /dev/stdin "$dir/tuberia" || falla "pipe"
[ "$(cat "$dir/tuberia")" = "por una tuberia" ] || falla "pipe contents"

codigo() { set +e; "$@" 2>"$dir/err"; rc=$?; set -e; }
codigo "$tool" copy "$dir/no-esta" "$dir/x"
[ "$rc" -eq 1 ] || falla "missing source gave $rc"
grep -q "Error OPENING file $dir/no-esta to rb" "$dir/err" || falla "missing source: $(cat "$dir/err")"
grep -q "(module:zuzive copy, line:[1-9][0-9]*)" "$dir/err" || falla "missing source: no module and line: $(cat "$dir/err")"
[ ! -e "$dir/x" ] || falla "missing source left a destination"

# The same file as source and destination is refused, not emptied.
cp "$dir/origen" "$dir/mismo"
codigo "$tool" copy "$dir/mismo" "$dir/mismo"
[ "$rc" -eq 1 ] || falla "same file gave $rc"
cmp -s "$dir/origen" "$dir/mismo" || falla "same file: the source changed"

# /dev/full is one file for every process of the machine: another program
# may hold it open through the library for a while (its sharing rule then
# refuses this copy's exclusive open). That is waited out, within a minute.
for _ in $(seq 120); do
  codigo "$tool" copy "$dir/origen" /dev/full
  grep -q "in use by another process" "$dir/err" || break
  sleep 0.5
done
[ "$rc" -eq 4 ] || falla "/dev/full gave $rc"
grep -q "There is no free space in disk" "$dir/err" || falla "/dev/full: $(cat "$dir/err")"

for malo in "" "$dir/origen" "$dir/origen $dir/a $dir/b"; do
  # shellcheck disable=SC2086
  codigo "$tool" copy $malo
  [ "$rc" -eq 2 ] || falla "usage '$malo' gave $rc"
done
echo "copy ok"
