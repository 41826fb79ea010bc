#!/usr/bin/env bash
# The headless run as a user starts it: the runner's start-up and cycle lines
# on standard output, "Bot stopped" at the end of the time or on Ctrl-C, and
# one-line errors with exit code 2 for bad arguments.
set -uo pipefail
program=$1
source "$(dirname "$0")/lib.sh"
program=$(limited "$program")
says() { grep -qE "^[0-9]{2}:[0-9]{2}:[0-9]{2} \| $1\$" <<<"$out"; }

out=$("$program" run --symbols EURUSD,XAUUSD --duration 30 --speed 10 --start "2026-12-16 10:00:00")
code=$?
check "exits 0" '[[ $code -eq 0 ]]'
check "attaches" 'says "✅ MT5 initialized successfully"'
check "names its symbols" 'says "ℹ️ Bot started for symbols: EURUSD, XAUUSD"'
check "names the session" 'says "ℹ️ Current session: (Tokyo|London|New York)"'
cycles=$(grep -c "Starting new scan cycle" <<<"$out")
check "dozens of cycles in 30 simulated seconds (got $cycles)" '[[ $cycles -ge 24 && $cycles -le 61 ]]'
# The stop may land between the two symbols of the last cycle.
check "scans each symbol every cycle" \
  '[[ $(grep -c "Scanning symbol: EURUSD" <<<"$out") -eq $cycles && $(grep -c "Scanning symbol: XAUUSD" <<<"$out") -ge $((cycles - 1)) ]]'
check "ends with Bot stopped" '[[ $(grep -E "^[0-9]{2}:[0-9]{2}:[0-9]{2} \| " <<<"$out" | tail -n 1) =~ \|\ ⚠️\ Bot\ stopped$ ]]'
check "then lists what it left open" '[[ $(grep -A1000 "Bot stopped" <<<"$out" | grep -c "^Open positions: ") -eq 1 ]]'
check "keeps its files in the program folder" '[[ -f $home/tesmaro_bot.log && -f $home/sim_terminal.json && -f $home/order_executed.wav ]]'

# The per-symbol scan: analysis lines for every symbol, and on the default
# market seed (1) from this start some symbols pass every admission gate.
# Paper accounts continue from where the last run left them, so each of these
# runs starts on fresh ones to see the market from its own start.
fresh_accounts
out=$("$program" run --symbols EURUSD,GBPUSD,USDJPY,XAUUSD,BTCUSD --duration 600 --speed 20 \
  --start "2026-12-15 10:02:00")
for symbol in EURUSD GBPUSD USDJPY XAUUSD BTCUSD; do
  check "$symbol is analysed" 'says "📊 $symbol: M5 EMA-200 Direction: (BUY|SELL) \(Price: [0-9.]+, EMA200: [0-9.]+\)" &&
    says "ℹ️ $symbol: Enhanced Trends: W1: [a-z]+, D1: [a-z]+, H4: [a-z]+, H1: [a-z]+, M15: [a-z]+"'
done
passed=$(grep -c "Pre-order gates passed — preparing to send orders" <<<"$out")
check "some symbol passes every gate (got $passed)" '[[ $passed -ge 1 ]]'
check "no scan cycle fails" '! grep -q "Bot loop error" <<<"$out"'

# Trading end to end: on seed 1 from this start EURUSD and USDJPY get orders;
# each fill is followed by its protective stop, and every position left open
# carries a stop-loss and a take-profit (non-zero, below 1 on EURUSD).
fresh_accounts
out=$("$program" run --symbols EURUSD,GBPUSD,USDJPY,XAUUSD,BTCUSD --duration 1800 --speed 30 --seed 1 \
  --start "2026-12-15 10:02:00")
trades=$(grep -cE "\| 💱 [A-Z]+: (BUY|SELL) #1 \| Entry: [0-9.]+, TP: [0-9.]+, Lot: 0\.01 \| Strategy: " <<<"$out")
executed=$(grep -cE "\| ✅ [A-Z]+: (BUY|SELL) order 1 executed, Ticket: [0-9]+$" <<<"$out")
check "sends orders (got $trades)" '[[ $trades -ge 2 ]]'
check "every order is executed (got $executed of $trades)" '[[ $executed -eq $trades ]]'
check "protective stops follow the fills" \
  '[[ $(grep -cE "Protective SL set and TP attached at [0-9.]+ for ticket [0-9]+$" <<<"$out") -ge $executed ]]'
check "no order or modification fails" '! grep -qE "Order [0-9]+ failed|modify failed|Bot loop error" <<<"$out"'
nonzero='(0\.0*[1-9][0-9]*|[1-9][0-9.]*)'
open_count=$(sed -nE "s/^Open positions: ([0-9]+)$/\1/p" <<<"$out")
check "positions stay open (got $open_count)" '[[ $open_count -ge 1 ]]'
check "each carries a stop-loss and a take-profit" \
  '[[ $(grep -cE "^  [0-9]+ [A-Z]+ (BUY|SELL) [0-9.]+ at [0-9.]+ sl=$nonzero tp=$nonzero$" <<<"$out") -eq $open_count ]]'

# Ctrl-C, sent as a terminal sends it (to the process group of the job) once
# the bot has said its first line: the cycle under way finishes and the
# program exits 0.
"$program" run --symbols EURUSD --speed 10 >"$home/interrupted.out" &
pid=$!
wait_for_line "$home/interrupted.out"
kill -INT -- -$pid
wait $pid
code=$?
out=$(cat "$home/interrupted.out")
check "exits 0 on SIGINT (got $code)" '[[ $code -eq 0 ]]'
check "says Bot stopped on SIGINT" 'says "⚠️ Bot stopped"'

password=$(grep -m1 '"password"' "$home/sim_terminal.json" | sed -E 's/.*"password": "([^"]+)".*/\1/')
out=$("$program" run --symbols EURUSD --duration 2 --speed 10 --login 5010002 --password "$password" --server VelmoraSim-Demo 2>&1)
check "a wrong password for another account is refused" '[[ $? -eq 2 ]]'

# The bot trades only on hedging accounts: on the netting demo account it stops at once, saying why.
netting_password=$(grep -A2 '"login": 5010003' "$home/sim_terminal.json" | sed -nE 's/.*"password": "([^"]+)".*/\1/p')
out=$("$program" run --symbols EURUSD --duration 2 --speed 10 --login 5010003 --password "$netting_password" \
  --server VelmoraSim-Demo 2>&1)
check "the netting account is refused at start" 'says "❌ Hedging account required: account 5010003 nets its positions"'
check "before any scan" '! grep -q "Scanning symbol" <<<"$out"'

expect_usage_errors "$program" "run --lot" "run --symbols NOPE" "run --speed 0" "run --trades-per-order 0" "run --trades-per-order 51" "run --login 5010001"  \
           "run --login 5010001 --password nope --server VelmoraSim-Demo" "run --bogus" \
  "run --start 2026-12-15"

finish "run command"
