#!/usr/bin/env bash
# Builds the "fuzz" preset and runs every libFuzzer target for a bounded time, several at
# once, each from a copy of its seed corpus fuzz/corpus/<name>/ and with the libFuzzer
# flags of fuzz/options/<name>, one a line (the stored-value loaders take inputs far
# above the default 4096 bytes, and a dictionary of stored values; the parser one of
# formulas). Fails when any target finds a crash, a leak, a timeout or runs out of memory.
# Usage: scripts/fuzz.sh [seconds per target] [target names...]   (default: 60, all)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true

scripts/setup.sh fuzz

targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for program in build/fuzz/fuzz/fuzz_*; do
    [ -x "$program" ] && targets+=("$(basename "$program" | sed 's/^fuzz_//')")
  done
fi

jobs=$(( $(nproc) / 2 ))
[ "$jobs" -ge 1 ] || jobs=1
export seconds
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen

run_one() {
  local name="$1" work="build/fuzz/run/$1"
  rm -rf "$work" && mkdir -p "$work/corpus"
  local options=()
  if [ -d "fuzz/corpus/$name" ]; then cp "fuzz/corpus/$name"/* "$work/corpus/" 2>/dev/null || true; fi
  if [ -f "fuzz/options/$name" ]; then mapfile -t options <"fuzz/options/$name"; fi
  if "build/fuzz/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$work/" "${options[@]}" "$work/corpus" >"$work/log" 2>&1; then
    echo "fuzz $name: clean for ${seconds}s ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz $name: FAILED"; tail -n 60 "$work/log"; return 1
  fi
}
export -f run_one

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {}
