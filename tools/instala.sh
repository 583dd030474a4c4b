#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages the build needs and the machine
# lacks. Nothing is done when all are there. Extra package names may be
# given as arguments (CI adds the fuzzing compiler).
set -euo pipefail
paquetes=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libssl-dev pkg-config xxd "$@")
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
