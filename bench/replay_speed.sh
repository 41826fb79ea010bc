#!/usr/bin/env bash
# bench/replay_speed.sh [BUILD_DIR [SCENARIO…]]: a benchmark of the replay, not a test.
# Replays each scenario once and prints its real time, the speed-up over real
# time, the peak memory and the "Market closed" order failures of its event
# feed. Scenarios (default: weekday weekend weekday54):
#   weekday    Tue 2026-12-08 00:00 -> Wed 00:00, EURUSD GBPUSD USDJPY XAUUSD BTCUSD, seed 3
#   weekend    Fri 2026-12-18 20:00 -> Mon 02:00, EURUSD GBPUSD XAUUSD BTCUSD, seed 1
#   weekday54  Tue 2026-12-15 20:00 -> Fri 02:00, the weekend's symbols and seed: its weekday match,
#              54 hours like the weekend
#   sixteen    Tue 2026-12-08 00:00 -> Wed 00:00, every simulated symbol, seed 3
#   feed       the weekday with --events: prints the feed's checksum, to compare two builds
#   month      2026-11-02 00:00 -> 2026-12-02 00:00, the weekday's symbols, seed 3
# The weekend and its match run with --events, their event feed counted through
# a pipe (no event file lands on the disk); the others without. With both, the
# weekend's cost is also given as a share of its match's.
# KEEP=DIR keeps each scenario's trades.csv as DIR/SCENARIO.trades.csv (to
# compare two builds byte for byte).
set -euo pipefail
build=${1:-build/release}
shift || true
scenarios=("$@")
[ ${#scenarios[@]} -gt 0 ] || scenarios=(weekday weekend weekday54)
program=$(realpath "$build/app/Velmora_enhanced")
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing: run scripts/setup" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VELMORA_HOME=$work/home
mkdir -p "$VELMORA_HOME"

five=EURUSD,GBPUSD,USDJPY,XAUUSD,BTCUSD
four=EURUSD,GBPUSD,XAUUSD,BTCUSD
sixteen=EURUSD,GBPUSD,USDJPY,AUDUSD,USDCHF,USDCAD,EURJPY,XAUUSD,XAGUSD,BTCUSD,ETHUSD,US30,US500,GER40,USDSEK,USDTRY

run() {  # name symbols seed from to [--events]
  local name=$1 symbols=$2 seed=$3 from=$4 to=$5 events=${6:-} report=$work/$1 counter=
  mkdir -p "$report"
  echo - >"$work/$name.closed"
  if [ -n "$events" ]; then
    mkfifo "$report/events.log"
    { tee >(sha256sum | cut -c1-16 >"$work/$name.feed") <"$report/events.log" | grep -c "Market closed" || true; } \
      >"$work/$name.closed" &
    counter=$!
  fi
  /usr/bin/time -v -o "$work/$name.time" "$program" replay --symbols "$symbols" --seed "$seed" \
    --from "$from" --to "$to" --report "$report" $events >"$work/$name.summary" 2>/dev/null
  [ -z "$counter" ] || { wait "$counter"; sleep 1; }
  local wall peak seconds trades
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { print $2 }' "$work/$name.time")
  peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/$name.time")
  seconds=$(( $(date -ud "$to" +%s) - $(date -ud "$from" +%s) ))
  trades=$(grep -o '"trades": *[0-9]*' "$work/$name.summary" | head -1 | grep -o '[0-9]*$')
  work=$work awk -v n="$name" -v w="$wall" -v p="$peak" -v s="$seconds" -v c="$(cat "$work/$name.closed")" -v t="$trades" '
    BEGIN {
      k = split(w, part, ":"); r = 0
      for (i = 1; i <= k; i++) r = r * 60 + part[i]
      printf "%.3f\n", r > (ENVIRON["work"] "/" n ".real")
      printf "%-10s %8.1f s real  %7.0fx real time  %6.1f MB peak  %7s \"Market closed\"  %s trades\n",
             n, r, s / r, p / 1024, c, t
    }'
  [ ! -s "$work/$name.feed" ] || echo "$name event feed sha256 $(cat "$work/$name.feed")…"
  if [ -n "${KEEP:-}" ]; then mkdir -p "$KEEP" && cp "$report/trades.csv" "$KEEP/$name.trades.csv"; fi
}

for scenario in "${scenarios[@]}"; do
  case $scenario in
    weekday) run weekday "$five" 3 "2026-12-08 00:00:00" "2026-12-09 00:00:00" ;;
    weekend) run weekend "$four" 1 "2026-12-18 20:00:00" "2026-12-21 02:00:00" --events ;;
    weekday54) run weekday54 "$four" 1 "2026-12-15 20:00:00" "2026-12-18 02:00:00" --events ;;
    feed) run feed "$five" 3 "2026-12-08 00:00:00" "2026-12-09 00:00:00" --events ;;
    sixteen) run sixteen "$sixteen" 3 "2026-12-08 00:00:00" "2026-12-09 00:00:00" ;;
    month) run month "$five" 3 "2026-11-02 00:00:00" "2026-12-02 00:00:00" ;;
    *) echo "unknown scenario: $scenario" >&2; exit 2 ;;
  esac
done
if [ -s "$work/weekend.real" ] && [ -s "$work/weekday54.real" ]; then
  awk -v a="$(cat "$work/weekend.real")" -v b="$(cat "$work/weekday54.real")" \
    'BEGIN { printf "weekend cost %.1f %% of weekday54\n", 100 * a / b }'
fi
