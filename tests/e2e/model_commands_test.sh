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
check "says nothing on stderr" '[[ ! -s $home/err ]]'
check "three lines (got $out)" '[[ $(wc -l <<<"$out") -eq 3 ]]'
trades=$(sed -n 's/^Trades: \([0-9]*\)$/\1/p' <<<"$out")
check "the learned model traded" '[[ -n $trades && $trades -gt 0 ]]'
check "win rate and total profit" \
  '[[ $(sed -n 2p <<<"$out") =~ ^"Win Rate: "[0-9]+\.[0-9][0-9]%$ && $(sed -n 3p <<<"$out") =~ ^"Total Profit: "-?[0-9]+\.[0-9][0-9]$ ]]'
check "the trades file has a header and a row per trade" \
  '[[ $(head -n 1 "$home/trades.csv") == entry_time,exit_time,side,entry,stop,target,exit,profit,type && $(($(wc -l <"$home/trades.csv") - 1)) -eq $trades ]]'
check "every trade lost 0.20 or won 0.60" \
  '[[ -z $(tail -n +2 "$home/trades.csv" | grep -vE ",(-0\.20,SL|0\.60,TP)$") ]]'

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
  "train --symbol EURUSD --bars 10 --timeframe M2" "backtest --strategy Breakout" \
  "backtest --csv $home/flat.csv --symbol EURUSD --strategy Breakout" "backtest --csv $home/flat.csv"

finish "train and backtest commands"
