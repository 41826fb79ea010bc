#!/usr/bin/env bash
# bench/quote_moves.sh [BUILD_DIR [SYMBOL START SEED]]: a figure of the simulated
# market, not a test. Watches an hour of one symbol's quotes (default: USDJPY
# over the roll-over hour 2026-12-08 21:00, seed 1) and prints how many
# one-second moves of the mid price exceed 3 and 5 pips, the largest move and
# the hour's range, in pips (a point of a 3- or 5-digit quote is a tenth of a pip).
set -euo pipefail
build=${1:-build/release}
symbol=${2:-USDJPY}
start=${3:-2026-12-08 21:00:00}
seed=${4:-1}
program=$(realpath "$build/app/Velmora_enhanced")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VELMORA_HOME=$work/home
mkdir -p "$VELMORA_HOME"
timeout 120 "$program" sim --symbols "$symbol" --start "$start" --duration 3600 --speed 2000 --seed "$seed" \
  >"$work/quotes"
awk -v symbol="$symbol" -v start="$start" '
  $4 == "bid" {
    split($5, d, "."); pip = (length(d[2]) == 3 || length(d[2]) == 5) ? 10 ^ -(length(d[2]) - 1) : 10 ^ -length(d[2])
    mid = ($5 + $7) / 2
    if (n++) {
      move = (mid > last ? mid - last : last - mid) / pip
      if (move > 3) ++over3
      if (move > 5) ++over5
      if (move > largest) largest = move
    }
    if (n == 1 || mid > high) high = mid
    if (n == 1 || mid < low) low = mid
    last = mid
  }
  END {
    printf "%s from %s: %d one-second moves, %d above 3 pips, %d above 5 pips, largest %.1f pips, range %.1f pips\n",
           symbol, start, n - 1, over3, over5, largest, (high - low) / pip
  }' "$work/quotes"
