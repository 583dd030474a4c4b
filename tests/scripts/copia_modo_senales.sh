#!/usr/bin/env bash
# `zuzive copy` gives a new DST the mode of SRC (as cp does), refuses
# "DIR/" when DIR is missing instead of making it, and a copy ended by
# SIGINT, SIGTERM or SIGHUP leaves no partial output.
set -uo pipefail
z="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fallos=0
falla() { echo "FAILED: $*" >&2; fallos=$((fallos + 1)); }
aparece() {  # aparece GLOB...: waits (bounded) until a file matches
  local i
  for ((i = 0; i < 3000; i++)); do
    compgen -G "$1" >/dev/null && return 0
    sleep 0.01
  done
  return 1
}

umask 022
for modo in 755 640 600 444; do
  echo datos >"$work/src$modo"
  chmod "$modo" "$work/src$modo"
  "$z" copy "$work/src$modo" "$work/dst$modo" 2>"$work/err" || falla "copy $modo: $(cat "$work/err")"
  [ "$(stat -c %a "$work/dst$modo")" = "$modo" ] || falla "copy of mode $modo gave $(stat -c %a "$work/dst$modo")"
done

"$z" copy "$work/src755" "$work/nodir/" >/dev/null 2>"$work/err"
rc=$?
[ "$rc" -eq 1 ] || falla "copy into a missing DIR/: exit $rc"
[ ! -e "$work/nodir" ] || falla "copy made the missing directory of DIR/"

for sig in INT TERM HUP; do
  rm -f "$work/copia"
  "$z" copy /dev/zero "$work/copia" 2>/dev/null &
  pid=$!
  aparece "$work/copia" || falla "copy of /dev/zero never made its DST"
  kill -"$sig" "$pid"
  wait "$pid"
  rc=$?
  [ ! -e "$work/copia" ] || falla "SIG$sig during copy left the partial DST"
  [ "$rc" -gt 128 ] || falla "SIG$sig during copy: exit $rc, not death by the signal"
done

[ "$fallos" -eq 0 ] || exit 1
echo "copy modes and signals ok"
