#!/usr/bin/env bash
# The replay as a user starts it: the whole bot over a span of simulated time,
# the same arguments giving the same trades byte for byte, a managed replay
# journalling closes and break-even moves as a headless run does, a report
# folder whose figures agree with its CSV files and a chart that decodes, and
# one-line errors with exit code 2.
set -uo pipefail
program=$1
source "$(dirname "$0")/lib.sh"
program=$(limited "$program")
says() { grep -qE "^[0-9]{2}:[0-9]{2}:[0-9]{2} \| $1\$" "$2"; }

# An hour of four markets, managed, with lots large enough that stops move.
replay=(replay --symbols EURUSD,GBPUSD,USDJPY,XAUUSD --lot 1.0 --seed 5 --auto-manage
  --from "2026-12-15 10:02:00" --to "2026-12-15 11:02:00")
"$program" "${replay[@]}" --report "$home/first" --events >"$home/first.out" 2>"$home/first.err"
code=$?
check "exits 0 (got $code)" '[[ $code -eq 0 ]]'
check "writes its report" '[[ -s $home/first/trades.csv && -s $home/first/summary.json && -s $home/first/equity.png ]]'
check "with the positions left open, the equity curve and the page" \
  '[[ -s $home/first/open_positions.csv && -s $home/first/equity.csv && -s $home/first/report.html ]]'
check "every figure agrees with the CSV files" '/usr/bin/python3 "$(dirname "$0")/replay_report_check.py" "$home/first"'
check "prints the summary it writes" 'diff -q "$home/first.out" "$home/first/summary.json" >/dev/null'
check "shows its progress on standard error" 'grep -qE "Replay at 2026-12-15 [0-9:]{8} UTC, [0-9]+x real time" "$home/first.err"'
rows=$(($(wc -l <"$home/first/trades.csv") - 1))
closed=$(grep -vc ",end of replay," "$home/first/trades.csv")
check "closes trades (got $((closed - 1)))" '[[ $closed -ge 2 ]]'
check "its summary counts them" 'grep -q "\"trades\": $rows," "$home/first/summary.json"'
check "each closed trade says why it closed" \
  '[[ $(grep -cE ",(SL|TP|SO|manager|manual),[01],-?[0-9.]+,-?[0-9.]+,[0-9.]+,[0-9]+$" "$home/first/trades.csv") -eq $((closed - 1)) ]]'
check "each row names both times, its side, prices, stop and strategy" \
  '[[ $(grep -cE "^2026-12-15 [0-9:]{8},2026-12-15 [0-9:]{8},[A-Z]+,(BUY|SELL),[0-9.]+,[0-9.]+,[0-9.]+,[0-9.]+,[0-9.]+,-?[0-9.]+,.+$" "$home/first/trades.csv") -eq $rows ]]'
check "journals closed positions" \
  'says "ℹ️ [A-Z]+ closed at [0-9:]{8} with Profit [+-][0-9,]+\.[0-9]{2} USD \(Strategy: .+\)" "$home/first/events.log"'
check "moves stops to break-even" 'says "✅ [A-Z]+: Breakeven set at [0-9.]+ for ticket [0-9]+" "$home/first/events.log"'
check "ends with Bot stopped" 'says "⚠️ Bot stopped" "$home/first/events.log"'
check "leaves the program's own state alone" '[[ ! -e $home/bot_state.pkl && ! -e $home/sim_accounts.db ]]'

# The same arguments: the same trades and figures, byte for byte.
"$program" "${replay[@]}" --report "$home/second" >/dev/null 2>&1
check "a second replay closes the same trades" 'cmp -s "$home/first/trades.csv" "$home/second/trades.csv"'
check "and sums them up the same" 'cmp -s "$home/first/summary.json" "$home/second/summary.json"'
check "with the same equity curve" 'cmp -s "$home/first/equity.csv" "$home/second/equity.csv"'

# In chaos mode too: the faults come from the simulated time and the calls, not
# from which thread reaches the terminal first, so the same arguments meet the
# same faults and close the same trades.
chaos=("${replay[@]}" --trades-per-order 2 --faults 0.05 --fault-seed 3)
for run in chaos1 chaos2; do
  timeout -s KILL 120 "$program" "${chaos[@]}" --report "$home/$run" >"$home/$run.out" 2>/dev/null
  code=$?
  check "a chaos replay exits 0 (got $code)" '[[ $code -eq 0 ]]'
done
faults=$(grep -E "^Faults injected: " "$home/chaos1.out")
check "a chaos replay reports its faults" '[[ $faults =~ disconnect=[1-9][0-9]*\ no_answer=[1-9] ]]'
check "a chaos replay closes trades" '[[ $(wc -l <"$home/chaos1/trades.csv") -ge 2 ]]'
check "two chaos replays close the same trades" 'cmp -s "$home/chaos1/trades.csv" "$home/chaos2/trades.csv"'
check "and count the same faults" '[[ -n $faults && $faults == "$(grep -E "^Faults injected: " "$home/chaos2.out")" ]]'
check "and sum them up the same" 'cmp -s "$home/chaos1/summary.json" "$home/chaos2/summary.json"'
check "whose figures agree with the CSV files" '/usr/bin/python3 "$(dirname "$0")/replay_report_check.py" "$home/chaos1"'

# The chart: a PNG signature, then an IHDR of 800 × 300 pixels.
png=$home/first/equity.png
check "equity.png starts with the PNG signature" '[[ $(od -An -tx1 -N8 "$png" | tr -d " \n") == 89504e470d0a1a0a ]]'
check "and an IHDR of 800 x 300" '[[ $(od -An -tx1 -j12 -N12 "$png" | tr -d " \n") == 49484452000003200000012c ]]'

# Errors whose arguments hold blanks, one line and exit 2 each.
for bad in "--symbols NOPE" "--symbols EURUSD --replay EURUSD=$home/missing.csv" "--symbols EURUSD --replay EURUSD"; do
  err=$("$program" replay $bad --from "2026-12-15 10:00:00" --to "2026-12-15 11:00:00" 2>&1 >/dev/null)
  code=$?
  check "'$bad' exits 2 with one line (got $code: $err)" '[[ $code -eq 2 && $(wc -l <<<"$err") -eq 1 ]]'
done
err=$("$program" replay --symbols EURUSD --from "2026-12-15 11:00:00" --to "2026-12-15 10:00:00" 2>&1 >/dev/null)
code=$?
check "an end before the start exits 2 (got $code: $err)" '[[ $code -eq 2 && $(wc -l <<<"$err") -eq 1 ]]'

expect_usage_errors "$program" "replay" "replay --symbols EURUSD --from 2026-12-15" \
  "replay --symbols EURUSD --from 2026-12-15T10:00:00 --to 2026-12-15T11:00:00" \
  "replay --symbols EURUSD --trades-per-order 0" "replay --bogus" "replay --symbols EURUSD --events"
finish "replay command"
