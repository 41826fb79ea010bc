#!/usr/bin/env bash
# The lot mode "risk" as a user starts it: a replay at 1 % of equity with a
# 1.5 ATR stop sizes every order to lose at most that much at its stop, and
# says nothing of far stops; the same replay at the fixed default lot tells
# each position once that its stop lies far away; out-of-range values are
# one-line errors with exit code 2.
set -uo pipefail
program=$1
source "$(dirname "$0")/lib.sh"
program=$(limited "$program")

span=(--symbols EURUSD,USDJPY,XAUUSD --seed 1 --from "2026-12-15 10:02:00" --to "2026-12-15 11:02:00")
"$program" replay "${span[@]}" --risk-percent 1 --stop-atr 1.5 --stop-atr-timeframe M15 --report "$home/risk" --events \
  >/dev/null 2>&1
code=$?
check "a risk-mode replay exits 0 (got $code)" '[[ $code -eq 0 ]]'
events=$home/risk/events.log
sized=$(grep -cE "\| ℹ️ [A-Z]+: Risk 1\.0% \(Equity [0-9.]+\) -> Stop [0-9.]+ -> Lot [0-9.]+ \(loses \\\$[0-9.]+ at the stop\)$" "$events")
check "sizes its orders (got $sized)" '[[ $sized -ge 2 ]]'
# Each order loses at most 1 % of the equity it was sized on, and less only by
# what a volume step costs (some 0.5 % of it at these lots).
off=$(grep -E "Risk 1\.0% \(Equity" "$events" | sed -E 's/.*Equity ([0-9.]+)\).*loses \$([0-9.]+) at.*/\1 \2/' |
  awk '{ asked = $1 / 100; if ($2 > asked + 0.005 || $2 < asked * 0.95) print }')
check "each loses 1 % of equity at its stop (off: $off)" '[[ -z $off ]]'
filled=$(grep -cE "\| ✅ [A-Z]+: (BUY|SELL) order 1 executed" "$events")
check "sends them (got $filled)" '[[ $filled -eq $sized ]]'
check "and tells of no far stop" '! grep -q "pips away" "$events"'

"$program" replay "${span[@]}" --report "$home/fixed" --events >/dev/null 2>&1
events=$home/fixed/events.log
filled=$(grep -cE "\| ✅ [A-Z]+: (BUY|SELL) order 1 executed" "$events")
far=$(grep -cE "\| ⚠️ [A-Z]+: stop [0-9,]+ pips away \(2 % of equity at 0\.01 lot\): raise the lot or set a per-symbol stop$" "$events")
check "the default lot's far stops are told once per position ($far for $filled)" '[[ $filled -ge 2 && $far -eq $filled ]]'

for bad in "--risk-percent 12" "--risk-percent 0" "--stop-atr 2" "--risk-percent 1 --stop-atr 21" \
  "--risk-percent 1 --stop-atr-timeframe M2"; do
  err=$("$program" replay --symbols EURUSD --from "2026-12-15 10:00:00" --to "2026-12-15 10:01:00" $bad 2>&1 >/dev/null)
  code=$?
  check "replay $bad exits 2 (got $code)" '[[ $code -eq 2 ]]'
  check "replay $bad says why on one line: $err" '[[ $(wc -l <<<"$err") -eq 1 && $err == *--* ]]'
done
err=$("$program" run --risk-percent 11 --duration 1 2>&1 >/dev/null)
code=$?
check "run --risk-percent 11 exits 2 (got $code)" '[[ $code -eq 2 && $err == *"--risk-percent must be above 0 and at most 10 (got 11)"* ]]'

finish "lot mode risk"
