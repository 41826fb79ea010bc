#!/usr/bin/env bash
# A week's replay that leaves positions open at the end: the report lists
# them, its final equity is the terminal's and what the trades add up to, and
# every figure of summary.json agrees with the CSV files, the equity having
# fallen at least as far as the balance.
set -uo pipefail
program=$1
source "$(dirname "$0")/lib.sh"
program=$(limited "$program")

"$program" replay --symbols EURUSD,GBPUSD,XAUUSD --seed 3 --lot 0.05 --auto-manage \
  --from "2026-12-07 00:00:00" --to "2026-12-14 00:00:00" --report "$home/week" >"$home/week.out" 2>/dev/null
code=$?
check "exits 0 (got $code)" '[[ $code -eq 0 ]]'
summary=$home/week/summary.json
open=$(($(wc -l <"$home/week/open_positions.csv") - 1))
check "leaves positions open (got $open)" '[[ $open -ge 1 ]]'
check "lists them in the summary" '[[ $(jq ".open_positions | length" "$summary") -eq $open && $(jq .open_trades "$summary") -eq $open ]]'
check "and as trades valued at the end" '[[ $(grep -c ",2026-12-14 00:00:00,.*,end of replay," "$home/week/trades.csv") -eq $open ]]'
check "closes trades too" '[[ $(jq .closed_trades "$summary") -ge 5 ]]'
check "every figure agrees with the CSV files" '/usr/bin/python3 "$(dirname "$0")/replay_report_check.py" "$home/week"'
check "the equity fell further than the balance" '[[ $(jq ".equity_drawdown > .max_drawdown" "$summary") == true ]]'
finish "replay week"
