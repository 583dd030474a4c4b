#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages the build needs and the machine
# lacks. Nothing is done when all are there. Extra package names may be
# given as arguments (CI adds the fuzzing compiler); --windows adds what the
# Windows build and its test run need: the mingw-w64 cross compiler, Wine
# and the GoogleTest sources.
set -euo pipefail
paquetes=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libssl-dev pkg-config xxd)
for a in "$@"; do
  case "$a" in
    --windows) paquetes+=(g++-mingw-w64-x86-64-posix wine64 googletest) ;;
    *) paquetes+=("$a") ;;
  esac
done
faltan=()
for p in "${paquetes[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || faltan+=("$p")
done
[ ${#faltan[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "installing: ${faltan[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${faltan[@]}"
