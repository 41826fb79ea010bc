#!/usr/bin/env bash
# The `train` and `backtest` commands as a user runs them: a model trained on
# the simulated terminal's history lands in the program folder's models/ and
# drives the ML Signal replay; the result prints on three lines and the trades
# go to a CSV file; faults say one line.
set -uo pipefail
program=$1
source "$(dirname "$0")/lib.sh"
program=$(limited "$program")

out=$("$program" train --symbol EURUSD --bars 1500 2>"$home/err")
code=$?
check "train exits 0 (got $code)" '[[ $code -eq 0 ]]'
check "train prints the CV line (got $out)" \
  '[[ $(head -n 1 <<<"$out") =~ ^"Model for EURUSD CV scores: "[01]\.[0-9][0-9]" ± "[01]\.[0-9][0-9]$ ]]'
check "the model file is in the program folder" '[[ -s $home/models/EURUSD_gb.json ]]'
check "the model file is the library's JSON model" 'grep -q "\"learner\"" "$home/models/EURUSD_gb.json"'
check "the CV line is in the log file" 'grep -qF "| INFO | $(head -n 1 <<<"$out")" "$home/tesmaro_bot.log"'

out=$("$program" backtest --symbol EURUSD --strategy "ML Signal" --trades "$home/trades.csv" 2>"$home/err")
code=$?
check "backtest exits 0 (got $code)" '[[ $code -eq 0 ]]'
# Its last 1000 bars are among the 1500 the model learned from.
check "says in one line that the test is in sample" \
  '[[ $(wc -l <"$home/err") -eq 1 ]] && grep -q "^Warning: in-sample test: the model of EURUSD (bars from " "$home/err"'
check "three lines (got $out)" '[[ $(wc -l <<<"$out") -eq 3 ]]'
trades=$(sed -n 's/^Trades: \([0-9]*\)$/\1/p' <<<"$out")
check "the learned model traded" '[[ -n $trades && $trades -gt 0 ]]'
check "win rate and total profit" \
  '[[ $(sed -n 2p <<<"$out") =~ ^"Win Rate: "[0-9]+\.[0-9][0-9]%$ && $(sed -n 3p <<<"$out") =~ ^"Total Profit: "-?[0-9]+\.[0-9][0-9]$ ]]'
check "the trades file has a header and a row per trade" \
  '[[ $(head -n 1 "$home/trades.csv") == entry_time,exit_time,side,entry,stop,target,exit,profit,type && $(($(wc -l <"$home/trades.csv") - 1)) -eq $trades ]]'
check "every trade lost 0.20 or won 0.60" \
  '[[ -z $(tail -n +2 "$home/trades.csv" | grep -vE ",(-0\.20,SL|0\.60,TP)$") ]]'

# Out of sample: a random walk of 3000 M15 bars, the test on its last 1000.
awk 'BEGIN { srand(7); p = 1.1; print "time,open,high,low,close"
  for (i = 0; i < 3000; i++) { o = p; p += (rand() - 0.5) * 0.0008
    printf "%d,%.5f,%.5f,%.5f,%.5f\n", 1765152000 + 900 * i, o, (o > p ? o : p) + 0.0002, (o < p ? o : p) - 0.0002, p } }' \
  >"$home/walk.csv"
{ head -n 1 "$home/walk.csv"; tail -n 1000 "$home/walk.csv"; } >"$home/last1000.csv"
split="2025-12-28 20:00:00"  # the first of the last 1000 bars
out=$("$program" train --symbol EURUSD --csv "$home/walk.csv" --until "$split")
check "train --until learns from the bars closed by then ($out)" \
  '[[ $out == *"Trained on 1966 rows"* && $out == *"Learned from bars from 2025-12-08 00:00:00 to $split UTC"* ]]'
"$program" backtest --csv "$home/last1000.csv" --strategy "ML Signal" >/dev/null 2>"$home/err"
check "a backtest after it is out of sample: no warning" '[[ ! -s $home/err ]]'
"$program" replay --symbols EURUSD,GBPUSD --from "$split" --to "2025-12-28 20:10:00" >/dev/null 2>"$home/err"
check "nor in a replay after it" '! grep -qE "^(Warning|Note): " "$home/err"'
"$program" replay --symbols EURUSD,GBPUSD --from "2025-12-20 10:00:00" --to "2025-12-20 10:10:00" >/dev/null 2>"$home/err"
check "a replay inside it warns once" \
  '[[ $(grep -c "^Warning: in-sample test: the model of EURUSD (bars from 2025-12-08 00:00:00 to $split UTC) learned from bars inside the span tested (2025-12-20 10:00:00 to 2025-12-20 10:10:00 UTC); train it with --until \"2025-12-20 10:00:00\" for an out-of-sample result$" "$home/err") -eq 1 ]]'
"$program" train --symbol EURUSD --csv "$home/walk.csv" >/dev/null
"$program" backtest --csv "$home/last1000.csv" --strategy "ML Signal" >/dev/null 2>"$home/err"
check "a model of every bar is in sample there" '[[ $(grep -c "^Warning: in-sample test: " "$home/err") -eq 1 ]]'
# A model file from before the span was kept loads and trades, with a note.
sed -i -E 's/"attributes":\{[^}]*\}/"attributes":{}/' "$home/models/EURUSD_gb.json"
out=$("$program" backtest --csv "$home/last1000.csv" --strategy "ML Signal" 2>"$home/err")
check "an older model still trades" '[[ $(sed -n "s/^Trades: //p" <<<"$out") -gt 0 ]]'
check "with a note that it cannot be checked" \
  '[[ $(cat "$home/err") == "Note: the model of EURUSD does not say which bars it learned from (trained before that was kept); train it again to have the test checked for bars in sample" ]]'

# Fifty flat bars: nothing breaks out, and too few rows to train on.
{
  echo "time,open,high,low,close"
  for ((i = 0; i < 50; i++)); do echo "$((1704153600 + 900 * i)),1.1,1.1001,1.0999,1.1"; done
} >"$home/flat.csv"
out=$("$program" backtest --csv "$home/flat.csv" --strategy Breakout)
check "no trades (got $out)" '[[ $? -eq 0 && $out == "No trades executed" ]]'
err=$("$program" train --symbol GBPUSD --csv "$home/flat.csv" 2>&1 >/dev/null)
check "a failed training exits 1 with its reason (got $err)" \
  '[[ $? -eq 1 && $err == "Failed to train model for GBPUSD: "* && $(wc -l <<<"$err") -eq 1 ]]'
check "and stores nothing" '[[ ! -e $home/models/GBPUSD_gb.json ]]'

err=$("$program" backtest --csv "$home/flat.csv" --strategy Nope 2>&1 >/dev/null)
check "an unknown strategy exits 2 (got $?)" '[[ $? -eq 2 ]]'
check "and lists the names in one line (got $err)" \
  '[[ $(wc -l <<<"$err") -eq 1 && $err == *"unknown strategy \"Nope\"; one of: Break & Retest, "*", Double Top/Bottom" ]]'

expect_usage_errors "$program" "train --symbol EURUSD" "train --symbol EURUSD --bars 10 --csv $home/flat.csv" \
  "train --symbol EURUSD --bars 10 --timeframe M2" "train --symbol EURUSD --bars 10 --until 2026-12-01" \
  "backtest --strategy Breakout" \
  "backtest --csv $home/flat.csv --symbol EURUSD --strategy Breakout" "backtest --csv $home/flat.csv"

finish "train and backtest commands"
