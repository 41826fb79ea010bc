#!/usr/bin/env bash
# The `sim` command as a user runs it: quote lines per symbol and second,
# the same market for the same seed, one-line errors with exit code 2.
set -uo pipefail
program=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export VELMORA_HOME=$home
failures=0
check() { if ! eval "$2"; then echo "FAILED: $1"; failures=$((failures + 1)); fi; }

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

for bad in "sim --speed 0" "sim --duration -1" "sim --symbols NOPE" "sim --bogus" "" "sim --start yesterday" \
           "sim --replay EURUSD=/nonexistent.csv"; do
  err=$("$program" $bad 2>&1 >/dev/null)
  code=$?
  check "'$bad' exits 2 (got $code)" '[[ $code -eq 2 ]]'
  check "'$bad' says one line" '[[ $(wc -l <<<"$err") -eq 1 && -n $err ]]'
done

if ((failures)); then exit 1; fi
echo "sim command: all checks passed"
