#!/usr/bin/env bash
# A managed headless run with a copy account: closed positions are journalled,
# stops move to break-even, orders are mirrored on the copy account, the
# statistics survive into the next run, and closing a main position closes
# its copy.
set -uo pipefail
program=$1
source "$(dirname "$0")/lib.sh"
program=$(limited "$program")
says() { grep -qE "^[0-9]{2}:[0-9]{2}:[0-9]{2} \| $1\$" <<<"$out"; }

"$program" run --symbols EURUSD --duration 1 --speed 10 >/dev/null 2>&1  # writes the terminal's settings
password=$(grep -A2 '"login": 5010002' "$home/sim_terminal.json" | sed -nE 's/.*"password": "([^"]+)".*/\1/p')
printf '[{"login": 5010002, "server": "VelmoraSim-Demo", "password": "%s"}]\n' "$password" >"$home/copies.json"
rm -f "$home/bot_state.pkl"
# Paper accounts continue from where the last run left them; the scenarios
# below start on fresh ones to see the market from their own start.
fresh_accounts

run=(run --symbols EURUSD,GBPUSD,USDJPY,XAUUSD --lot 1.0 --seed 5 --start "2026-12-15 10:02:00"
  --copy-accounts "$home/copies.json")
out=$("$program" "${run[@]}" --auto-manage --duration 3600 --speed 60 2>/dev/null)
check "exits 0" '[[ $? -eq 0 ]]'
check "journals the deposit once" '[[ $(grep -c "Account credited: +10000.00 USD" <<<"$out") -eq 1 ]]'
check "journals closed positions" 'says "ℹ️ [A-Z]+ closed at [0-9:]{8} with Profit [+-][0-9,]+\.[0-9]{2} USD \(Strategy: .+\)"'
check "moves stops to break-even" 'says "✅ [A-Z]+: Breakeven set at [0-9.]+ for ticket [0-9]+"'
copies=$(sed -nE "s/^Copy account 5010002: open positions ([0-9]+)$/\1/p" <<<"$out")
check "mirrors orders on the copy account (got ${copies:-none})" '[[ ${copies:-0} -ge 1 ]]'
check "every copy login works" '! grep -q "Failed to connect to copy account" "$home/tesmaro_bot.log"'
trades=$(sed -nE "s/^Performance: total_trades=([0-9]+), .*/\1/p" <<<"$out")
check "reports its statistics (total_trades=${trades:-none})" '[[ ${trades:-0} -ge 1 ]]'
check "keeps them in the saved state" '[[ -s $home/bot_state.pkl ]] && grep -q "\"total_trades\":$trades" "$home/bot_state.pkl"'

# The next run starts from the saved statistics.
out=$("$program" run --symbols EURUSD --duration 5 --speed 10 2>/dev/null)
again=$(sed -nE "s/^Performance: total_trades=([0-9]+), .*/\1/p" <<<"$out")
check "a second run starts from them ($again >= $trades)" '[[ ${again:-0} -ge ${trades:-1} ]]'

# A drawdown stop closes every main position, and with each its copy.
fresh_accounts
out=$("$program" "${run[@]}" --drawdown 0.05 --duration 600 --speed 60 2>/dev/null)
check "stops on the drawdown" 'says "❌ Maximum drawdown \(0.05\) exceeded - stopping bot"'
check "closes the main positions" 'grep -qx "Open positions: 0" <<<"$out"'
check "and their copies" 'grep -qx "Copy account 5010002: open positions 0" <<<"$out"'
check "no close fails" '! grep -qE "Failed to close position" "$home/tesmaro_bot.log"'

finish "managed run"
