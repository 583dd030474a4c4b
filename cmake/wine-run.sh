#!/bin/sh
# Runs a Windows program under Wine in the given prefix:
#   wine-run.sh PREFIX PROGRAM [ARGUMENTS...]
# The emulator of the mingw-w64 build (cmake/mingw-w64.cmake). Wine's own
# messages are silenced; the program's output and exit status are its own.
# ZZ_WINE names another Wine loader (default: Debian's wine64).
if [ $# -lt 2 ]; then
  echo "usage: wine-run.sh PREFIX PROGRAM [ARGUMENTS...]" >&2
  exit 2
fi
WINEPREFIX=$1
shift
export WINEPREFIX
export WINEDEBUG=-all
# No desktop menus, no .NET or HTML engine offered when the prefix is made.
export WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml=d"
exec "${ZZ_WINE:-/usr/lib/wine/wine64}" "$@"
