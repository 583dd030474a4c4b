#!/usr/bin/env bash
# Runs the README's demo command with the tool just built and checks what
# the tour reports.
set -euo pipefail
tool="$1"
src="$2"
out="$(ZUZIVE_TOOL="$tool" "$src/tools/demo.sh" 2>&1)"
echo "$out"
grep -q "copy is identical" <<<"$out"
grep -q "joined file is identical" <<<"$out"
grep -q "Error CERRANDO fichero" <<<"$out"
grep -q "exit code: 1" <<<"$out"
grep -q "tour done" <<<"$out"
