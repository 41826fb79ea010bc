#!/usr/bin/env bash
# The `sim` command as a user runs it: quote lines per symbol and second,
# the same market for the same seed, one-line errors with exit code 2.
set -uo pipefail
program=$1
source "$(dirname "$0")/lib.sh"
program=$(limited "$program")

out=$("$program" sim --symbols EURUSD,XAUUSD --duration 3 --speed 200 --seed 5 --start "2026-03-04 10:00:00")
code=$?
check "exits 0" '[[ $code -eq 0 ]]'
check "one line per symbol per second" '[[ $(wc -l <<<"$out") -eq 6 ]]'
check "first line is EURUSD at the start time" \
  '[[ $(head -n 1 <<<"$out") =~ ^2026-03-04\ 10:00:00\ \ EURUSD\ \ +bid\ [0-9]+\.[0-9]{5}\ \ ask\ [0-9]+\.[0-9]{5}\ \ M1\ 10:00\ O\  ]]'
check "gold has two decimals" '[[ $(sed -n 2p <<<"$out") =~ XAUUSD\ +bid\ [0-9]+\.[0-9]{2}\ \  ]]'
check "the last second is shown" '[[ $(tail -n 1 <<<"$out") == "2026-03-04 10:00:02  XAUUSD"* ]]'
check "settings file created" '[[ -f $home/sim_terminal.json ]]'

again=$("$program" sim --symbols EURUSD,XAUUSD --duration 3 --speed 200 --seed 5 --start "2026-03-04 10:00:00")
check "same seed, same market" '[[ "$out" == "$again" ]]'
other=$("$program" sim --symbols EURUSD,XAUUSD --duration 3 --speed 200 --seed 6 --start "2026-03-04 10:00:00")
check "other seed, other market" '[[ "$out" != "$other" ]]'

# Across the Friday close: currency pairs keep their last quote, crypto trades on.
weekend=$("$program" sim --symbols EURUSD,BTCUSD --duration 3 --speed 200 --start "2026-12-18 21:59:59")
check "EURUSD trades to the close" '[[ $(sed -n 1p <<<"$weekend") =~ ^2026-12-18\ 21:59:59\ \ EURUSD\ \ +bid\  ]]'
check "then shows its last quote" \
  '[[ $(sed -n 3p <<<"$weekend") =~ ^2026-12-18\ 22:00:00\ \ EURUSD\ \ +closed,\ last\ quote\ at\ 2026-12-18\ 21:59:59:\ bid ]]'
check "BTCUSD trades through" '[[ $(sed -n 6p <<<"$weekend") =~ ^2026-12-18\ 22:00:01\ \ BTCUSD\ \ +bid\ .*M1\ 22:00 ]]'

expect_usage_errors "$program" "sim --speed 0" "sim --duration -1" "sim --symbols NOPE" "sim --bogus" "bogus-command" "sim --start yesterday"  \
           "sim --replay EURUSD=/nonexistent.csv"

finish "sim command"
