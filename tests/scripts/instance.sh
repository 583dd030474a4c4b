#!/usr/bin/env bash
# `zuzive instance`: a second instance of a held name is refused with exit 1
# and does not run its command; once the holder ends the name is free; the
# command's status comes back; bad usage exits 2.
set -euo pipefail
tool="$1"
falla() { echo "FAILED: $*" >&2; exit 1; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export XDG_RUNTIME_DIR="$tmp/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"

"$tool" instance planos -- sh -c "touch '$tmp/dentro'; sleep 1" &
holder=$!
for _ in $(seq 50); do [ -e "$tmp/dentro" ] && break; sleep 0.05; done
[ -e "$tmp/dentro" ] || falla "the first instance never ran"

set +e
"$tool" instance planos -- touch "$tmp/segunda" 2>"$tmp/err"; rc=$?
set -e
[ "$rc" -eq 1 ] || falla "second instance: exit $rc, not 1"
[ ! -e "$tmp/segunda" ] || falla "the second instance ran its command"
grep -q "held by another instance" "$tmp/err" || falla "no word of the holder: $(cat "$tmp/err")"
wait "$holder"

"$tool" instance planos -- touch "$tmp/tercera"
[ -e "$tmp/tercera" ] || falla "the name stayed taken after the holder ended"

set +e
"$tool" instance otra -- sh -c "exit 5"; rc=$?
[ "$rc" -eq 5 ] || falla "status $rc, not 5"
"$tool" instance 2>/dev/null; rc=$?
[ "$rc" -eq 2 ] || falla "bad usage: exit $rc, not 2"
"$tool" instance nombre sin-separador 2>/dev/null; rc=$?
[ "$rc" -eq 2 ] || falla "bad usage without --: exit $rc, not 2"
set -e
echo "instance ok"
