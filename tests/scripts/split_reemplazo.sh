#!/usr/bin/env bash
# `zuzive split` over an earlier set: the new set is written beside it and
# takes its place only when whole, so a full disk leaves the earlier set
# whole; directories it made are removed after a failure; symbolic links in
# the destination are replaced, their targets never written.
set -uo pipefail
z="$1"
work="$(mktemp -d)"
montado=""
trap '[ -n "$montado" ] && umount "$montado"; rm -rf "$work"' EXIT
fallos=0
falla() { echo "FAILED: $*" >&2; fallos=$((fallos + 1)); }

# ---- Symbolic links where the parts and the manifest go.
head -c 250 /dev/urandom >"$work/s.bin"
mkdir "$work/ds"
echo fuera >"$work/fuera0"
echo fuera >"$work/fuera1"
ln -s "$work/fuera0" "$work/ds/s.bin.0.b64"
ln -s "$work/fuera1" "$work/ds/s.bin.parts"
"$z" split --block 100 "$work/s.bin" "$work/ds" >/dev/null 2>"$work/err" || falla "split over links: $(cat "$work/err")"
[ "$(cat "$work/fuera0")" = fuera ] && [ "$(cat "$work/fuera1")" = fuera ] || falla "split wrote through a link"
[ ! -L "$work/ds/s.bin.0.b64" ] && [ ! -L "$work/ds/s.bin.parts" ] || falla "links left in place of the set"
"$z" join "$work/ds" "$work/s.out" >/dev/null 2>&1 && cmp -s "$work/s.bin" "$work/s.out" || falla "set over links"

# ---- A full disk: a size-limited tmpfs (needs root and mount).
mkdir "$work/disco"
if ! mount -t tmpfs -o size=1m tmpfs "$work/disco" 2>/dev/null; then
  echo "no tmpfs can be mounted here: the full-disk cases are skipped"
  [ "$fallos" -eq 0 ] || exit 1
  exit 77
fi
montado="$work/disco"
head -c 100000 /dev/urandom >"$work/f.bin"
cp "$work/f.bin" "$work/f.viejo"
"$z" split --block 30000 "$work/f.bin" "$work/disco/set" >/dev/null || falla "first split"
head -c 2000000 /dev/urandom >"$work/f.bin"
timeout 60 "$z" split --block 30000 "$work/f.bin" "$work/disco/set" >/dev/null 2>"$work/err"
rc=$?
[ "$rc" -ne 0 ] || falla "split onto a full disk reported success"
grep -q "^zuzive split: .*free space" "$work/err" || falla "full disk not told under the command's name: $(cat "$work/err")"
"$z" join "$work/disco/set" "$work/f.out" >/dev/null 2>"$work/err2" || falla "earlier set lost: $(cat "$work/err2")"
cmp -s "$work/f.viejo" "$work/f.out" || falla "earlier set no longer the earlier file"
[ "$(ls -A "$work/disco/set" | wc -l)" -eq 5 ] || falla "left beside the earlier set: $(ls -A "$work/disco/set")"

timeout 60 "$z" split --block 30000 "$work/f.bin" "$work/disco/nuevo/a/b" >/dev/null 2>"$work/err"
rc=$?
[ "$rc" -ne 0 ] || falla "split into new directories on a full disk reported success"
[ ! -e "$work/disco/nuevo" ] || falla "directories made by a failed split left: $(find "$work/disco/nuevo")"

[ "$fallos" -eq 0 ] || exit 1
echo "split replacement ok"
