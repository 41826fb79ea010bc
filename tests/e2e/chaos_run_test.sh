#!/usr/bin/env bash
# The bot under chaos: an hour of simulated trading on fourteen symbols with a
# fault on 5 % of the terminal calls. The runner lasts the whole hour, every
# position left open has a stop, the journal counted each close once (as many
# as the terminal's deal history holds), the saved state loads in the next
# run, and the sound library writes nothing to standard error.
set -uo pipefail
program=$1
source "$(dirname "$0")/lib.sh"
program=$(limited "$program")

expect_usage_errors "$program" "run --faults 2" "run --faults -0.1" "run --faults nan" "run --faults abc" \
  "run --fault-seed 3"
check "bad fault options leave the program folder alone" '[[ -z $(ls -A "$home") ]]'

symbols=EURUSD,GBPUSD,USDJPY,AUDUSD,USDCHF,USDCAD,EURJPY,XAUUSD,XAGUSD,BTCUSD,ETHUSD,US30,US500,GER40
# From this start the market of seed 1 has the bot open and close positions within the hour.
"$program" run --symbols $symbols --duration 3600 --speed 60 --faults 0.05 --fault-seed 7 --lot 0.5 \
  --trades-per-order 2 --seed 1 --start "2026-12-17 14:30:00" >"$home/chaos.out" 2>"$home/chaos.err"
code=$?
out=$(cat "$home/chaos.out")
event() { grep -cE "^[0-9]{2}:[0-9]{2}:[0-9]{2} \| $1" <<<"$out"; }
check "exits 0 (got $code)" '[[ $code -eq 0 ]]'

faults=$(grep -E "^Faults injected: " <<<"$out")
check "reports the faults it injected" \
  '[[ $faults =~ ^Faults\ injected:\ disconnect=[0-9]+\ no_answer=[0-9]+\ requote=[0-9]+\ invalid_stops=[0-9]+\ market_closed=[0-9]+\ no_tick=[0-9]+$ ]]'
check "disconnects and unanswered calls among them" '[[ ! $faults =~ disconnect=0\  && ! $faults =~ no_answer=0\  ]]'

# A loop error drops the rest of its cycle; nothing may end the runner before its time.
seconds_of() { IFS=: read -r h m s <<<"$1"; echo $((10#$h * 3600 + 10#$m * 60 + 10#$s)); }
started=$(grep -m1 -oE "^[0-9]{2}:[0-9]{2}:[0-9]{2}" <<<"$out")
stopped=$(grep -E "^[0-9:]{8} \| ⚠️ Bot stopped$" <<<"$out" | cut -c1-8)
span=$((($(seconds_of "${stopped:-00:00:00}") - $(seconds_of "${started:-00:00:00}") + 86400) % 86400))
why=$(grep -E "stopping bot|MT5 init failed after" <<<"$out" | head -3 | paste -sd ';')  # a retried attach is a fault survived
check "the runner stops once${why:+ (but: $why)}" '[[ $(event "⚠️ Bot stopped$") -eq 1 && -z $why ]]'
check "when the hour is up (ran $span simulated seconds)" '[[ $span -ge 3590 ]]'

open_count=$(sed -nE "s/^Open positions: ([0-9]+)$/\1/p" <<<"$out")
listed=$(grep -cE "^  [0-9]+ [A-Z0-9]+ (BUY|SELL) [0-9.]+ at [0-9.]+ sl=[0-9.e+-]+ tp=[0-9.e+-]+$" <<<"$out")
check "lists every open position (got $listed of $open_count)" '[[ -n $open_count && $listed -eq $open_count ]]'
unguarded=$(grep -E "^  [0-9]+ " <<<"$out" | grep " sl=0 " | tr -s ' ' | paste -sd ';')
check "every open position has a stop${unguarded:+ (none on:$unguarded)}" '[[ -z $unguarded ]]'

journalled=$(sed -nE "s/^Performance: total_trades=([0-9]+),.*/\1/p" <<<"$out")
history=$(sed -nE "s/^Closing deals in the terminal's history: ([0-9]+)$/\1/p" <<<"$out")
announced=$(event "ℹ️ [A-Z0-9]+ closed at [0-9:]+ with Profit ")
check "the journal counts every closing deal of the history (journal $journalled, history $history)" \
  '[[ -n $history && $journalled == "$history" ]]'
check "each close is announced once (got $announced of $history)" '[[ $announced == "$history" ]]'

check "the sound library says nothing" '! grep -qiE "alsa|sdl|audio" "$home/chaos.err"'
check "standard error is empty" '[[ ! -s $home/chaos.err ]]'

# The saved state is read back by the next run on the same folder.
check "the state is saved" '[[ -s $home/bot_state.pkl ]]'
next=$("$program" run --symbols EURUSD --duration 2 --speed 10 2>&1)
code=$?
check "the next run starts (the folder is free again; got $code)" '[[ $code -eq 0 ]]'
check "the next run loads the saved state" '! grep -q "Failed to load state" "$home/tesmaro_bot.log"'
carried=$(sed -nE "s/^Performance: total_trades=([0-9]+),.*/\1/p" <<<"$next")
check "and carries its statistics on (got $carried, saved $journalled)" '[[ -n $carried && $carried -ge $journalled ]]'

echo "Chaos run: $faults"
echo "  cycles $(event "ℹ️ Starting new scan cycle$"), loop errors $(event "❌ Bot loop error"), orders sent $(event "💱 [A-Z0-9]+: (BUY|SELL) #"), executed $(event "✅ [A-Z0-9]+: (BUY|SELL) order [0-9]+ executed"), closes journalled $journalled, open at the end $open_count"
finish "chaos run"
