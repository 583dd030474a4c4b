#!/usr/bin/env bash
# `zuzive lock` and `zuzive instance` when the private directory of named
# objects cannot be had (a plain file in its place): exit 1 without running
# the command, the library's reason told once, and no chain of reports
# about a mutex or claim that was never made.
set -uo pipefail
tool="$1"
fallos=0
falla() { echo "FAILED: $*" >&2; fallos=$((fallos + 1)); }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export XDG_RUNTIME_DIR="$tmp/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
: >"$XDG_RUNTIME_DIR/zuzive"

for orden in "lock n" "lock -n n" "lock -w 1 n" "instance n"; do
  rm -f "$tmp/corrio"
  # shellcheck disable=SC2086
  timeout 60 "$tool" $orden -- touch "$tmp/corrio" >"$tmp/out" 2>"$tmp/err"
  rc=$?
  [ "$rc" -eq 1 ] || falla "$orden: exit $rc, expected 1: $(cat "$tmp/err")"
  [ ! -e "$tmp/corrio" ] || falla "$orden: the command ran"
  [ "$(grep -c "not a private directory" "$tmp/err")" -eq 1 ] ||
    falla "$orden: the reason is not told once: $(cat "$tmp/err")"
  ! grep -q "!= NULL\|crea [0-9]\|destruye [0-9]\|reclama [0-9]\|internal error" "$tmp/err" ||
    falla "$orden: reports of what was never made: $(cat "$tmp/err")"
  [ "$(wc -l <"$tmp/err")" -eq 2 ] || falla "$orden: expected the reason and one line of the tool: $(cat "$tmp/err")"
done

[ "$fallos" -eq 0 ] || exit 1
echo "named objects without their directory ok"
