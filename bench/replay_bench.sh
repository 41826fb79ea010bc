#!/usr/bin/env bash
# bench/replay_bench.sh [BUILD_DIR]: a benchmark of the replay, not a test.
# Replays one simulated day of EURUSD, GBPUSD, USDJPY, XAUUSD and BTCUSD and
# prints the real time it took and the speed-up over real time (86,400
# simulated seconds over the real seconds).
set -euo pipefail
build=${1:-build/release}
program=$build/app/Velmora_enhanced
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export VELMORA_HOME=$home

start=$(date +%s.%N)
"$program" replay --symbols EURUSD,GBPUSD,USDJPY,XAUUSD,BTCUSD --seed 1 \
  --from "2026-12-15 00:00:00" --to "2026-12-16 00:00:00" --report "$home/report" >"$home/summary.json" 2>/dev/null
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" -v t="$(grep -m1 '"trades"' "$home/summary.json")" \
  'BEGIN { r = e - s; printf "one simulated day of 5 symbols: %.1f s real, %.0fx real time (%s)\n", r, 86400 / r, t }'
