#!/usr/bin/env bash
# A busy unmanaged run over every symbol: no position is left without its
# stop-loss at the end, the statistics name the strategies that opened the
# positions (not how they closed), and standard error carries nothing from the
# sound library.
set -uo pipefail
program=$1
source "$(dirname "$0")/lib.sh"
program=$(limited "$program")

symbols=EURUSD,GBPUSD,USDJPY,AUDUSD,USDCHF,USDCAD,EURJPY,XAUUSD,XAGUSD,BTCUSD,ETHUSD,US30,US500,GER40
out=$("$program" run --symbols "$symbols" --duration 3600 --speed 60 --seed 4 --lot 0.5 --trades-per-order 2 \
  --start "2026-12-15 10:02:00" 2>"$home/stderr")
check "exits 0" '[[ $? -eq 0 ]]'
open=$(sed -nE 's/^Open positions: ([0-9]+)$/\1/p' <<<"$out")
check "lists its open positions (${open:-none})" '[[ ${open:-0} -ge 1 ]]'
unprotected=$(grep -E '^  [0-9]+ [A-Z0-9]+ (BUY|SELL) .* sl=0 ' <<<"$out")
check "every open position has a stop-loss${unprotected:+: $unprotected}" '[[ -z $unprotected ]]'
strategies=$(sed -n '/^Performance: /,$p' <<<"$out" | tail -n +2)
check "statistics are kept per strategy" '[[ -n $strategies ]]'
closers=$(grep -E '^  (\[sl|\[tp|\[so|Closed by|Partial)' <<<"$strategies")
check "no statistics keyed by how a position closed${closers:+: $closers}" '[[ -z $closers ]]'
sound=$(grep -iE 'alsa|snd_|sdl|audio' "$home/stderr")
check "no sound library lines on standard error${sound:+: $sound}" '[[ -z $sound ]]'

finish "protected run"
