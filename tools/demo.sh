#!/usr/bin/env bash
# Builds the demo tool and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc 2>/dev/null || echo 2)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs" --target zuzive_tool >/dev/null
z=build/tools/zuzive
echo "\$ zuzive version"; "$z" version
echo "\$ zuzive help"; "$z" help
