#!/usr/bin/env bash
# `zuzive lock`: commands started together under one name take turns, other
# names do not wait, the command's status comes back, bad usage exits 2, and
# nothing is left in the private directory.
set -euo pipefail
tool="$1"
falla() { echo "FAILED: $*" >&2; exit 1; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export XDG_RUNTIME_DIR="$tmp/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Four turns of "in, pause, out" under one name: never two inside at once.
for i in 1 2 3 4; do
  "$tool" lock turnos -- sh -c "echo in >>'$tmp/log'; sleep 0.2; echo out >>'$tmp/log'" &
done
wait
[ "$(tr '\n' ' ' <"$tmp/log")" = "in out in out in out in out " ] || falla "turns interleaved: $(tr '\n' ' ' <"$tmp/log")"

# While one name is held, another is not.
"$tool" lock uno -- sh -c "sleep 1" &
sleep 0.2
inicio=$(date +%s%N)
"$tool" lock otro -- true
[ $(( ($(date +%s%N) - inicio) / 1000000 )) -lt 700 ] || falla "another name waited"
wait

set +e
"$tool" lock n -- sh -c "exit 7"; rc=$?
[ "$rc" -eq 7 ] || falla "status $rc, not 7"
"$tool" lock n -- /no/such/command 2>/dev/null; rc=$?
[ "$rc" -eq 127 ] || falla "missing command gave $rc, not 127"
for malo in "" "n" "n --" "n x true" "'' -- true"; do
  eval "\"$tool\" lock $malo" >/dev/null 2>&1; rc=$?
  [ "$rc" -eq 2 ] || falla "lock $malo gave $rc, not 2"
done
set -e
[ -z "$(ls -A "$XDG_RUNTIME_DIR/zuzive")" ] || falla "left behind: $(ls -A "$XDG_RUNTIME_DIR/zuzive")"
echo "lock ok"
