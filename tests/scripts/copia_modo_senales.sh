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

# The source is a FIFO that this script keeps open and feeds a little, so
# the copy waits in its read (a copy of /dev/zero would fill the disk if a
# signal came before the tool's handler). Data in DST means the handler is
# in place: it is set before the first byte is copied.
mkfifo "$work/fuente"
lleno() {  # lleno FILE: waits (bounded) until the file has data
  local i
  for ((i = 0; i < 3000; i++)); do
    [ -s "$1" ] && return 0
    sleep 0.01
  done
  return 1
}
for sig in INT TERM HUP; do
  rm -f "$work/copia"
  exec 3<>"$work/fuente"
  "$z" copy "$work/fuente" "$work/copia" 2>/dev/null &
  pid=$!
  head -c 4194304 /dev/zero >&3 &
  escritor=$!
  lleno "$work/copia" || falla "the copy never wrote to its DST"
  kill -"$sig" "$pid"
  wait "$pid"
  rc=$?
  kill "$escritor" 2>/dev/null
  wait "$escritor" 2>/dev/null
  exec 3>&-
  [ ! -e "$work/copia" ] || falla "SIG$sig during copy left the partial DST"
  [ "$rc" -gt 128 ] || falla "SIG$sig during copy: exit $rc, not death by the signal"
done

[ "$fallos" -eq 0 ] || exit 1
echo "copy modes and signals ok"
