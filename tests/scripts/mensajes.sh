#!/usr/bin/env bash
# `zuzive messages`: the thirteen messages in a chosen or the current
# language, and exit code 2 on bad usage.
set -euo pipefail
tool="$1"
falla() { echo "FAILED: $*" >&2; exit 1; }

salida="$("$tool" messages 8)"
[ "$(printf '%s\n' "$salida" | wc -l)" -eq 14 ] || falla "slot 8: not a heading and 13 lines"
printf '%s\n' "$salida" | sed -n 1p | grep >/dev/null -x 'language slot 8' || falla "slot 8: heading"
printf '%s\n' "$salida" | grep >/dev/null -x '53994 Error CLOSING file' || falla "slot 8: 53994"
printf '%s\n' "$salida" | grep >/dev/null -x '53988 Error OPENING file %s to %s (module:%s, line:%d)' || falla "slot 8: 53988"
"$tool" messages 0 | grep >/dev/null -x '53995 Error leyendo fichero' || falla "slot 0: 53995"
"$tool" messages 6 | grep >/dev/null -x '53994 Error CERRANDO archivo' || falla "slot 6: archivo"
# The current language comes from the environment.
env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=fr_FR.UTF-8 "$tool" messages | sed -n 1p | grep >/dev/null -x 'language slot 1' ||
  falla "LANG=fr_FR"

for malo in 41 -1 x 1.5 ""; do
  set +e
  "$tool" messages "$malo" >/dev/null 2>&1
  rc=$?
  set -e
  [ "$rc" -eq 2 ] || falla "messages '$malo' gave $rc, not 2"
done
set +e
"$tool" messages 1 2 >/dev/null 2>&1
rc=$?
set -e
[ "$rc" -eq 2 ] || falla "two slots gave $rc, not 2"
echo "messages ok"
