#!/usr/bin/env bash
# A burst of orders in the launcher: a size above 50 is refused, /stop ends the
# burst under way within one order, and SIGTERM during a burst ends the
# launcher within 5 seconds. On seed 5 from this start GBPUSD is admitted at
# once; in real time each order of a burst takes about a third of a second.
set -uo pipefail
bridge=$1
source "$(dirname "$0")/lib.sh"
bridge=$(limited "$bridge")
export VELMORA_NO_BROWSER=1 VELMORA_PORT=0 VELMORA_SPEED=1 VELMORA_SEED=5 VELMORA_START="2026-12-15 10:02:00"

orders() { grep -cE "\| 💱 GBPUSD: (BUY|SELL) #[0-9]+ \|" "$home/$1"; }
# start_burst OUT: starts a 50-order bot on GBPUSD and waits for its first order.
start_burst() {
  started=$(curl -s -X POST -H 'Content-Type: application/json' \
    -d '{"symbols":["GBPUSD"],"initial_scan_seconds":1,"trades_per_order":50}' "${url}start")
  for _ in $(seq 600); do
    grep -qE "\| 💱 GBPUSD: (BUY|SELL) #1 \|" "$home/$1" && break
    sleep 0.1
  done
}

VELMORA_HOME=$home/stop start_server "$home/stop.out" "$bridge"
VELMORA_HOME=$home/stop log_in "$url" >/dev/null
reply=$(curl -s -w ' %{http_code}' -X POST -H 'Content-Type: application/json' \
  -d '{"symbols":["GBPUSD"],"trades_per_order":51}' "${url}start")
check "a burst of 51 is refused, naming the field (got: $reply)" \
  '[[ $reply == *"\"field\":\"trades_per_order\""*" 422" ]]'
check "and starts nothing" 'grep -q "\"running\":false" <<<"$(curl -s "${url}state")"'

start_burst stop.out
check "a burst of 50 starts (got: $started)" '[[ $started == *"\"started\":true"* && $(orders stop.out) -ge 1 ]]'
curl -s -X POST "${url}stop" >/dev/null
at_stop=$(orders stop.out)
for _ in $(seq 300); do
  grep -q "Bot stopped" "$home/stop.out" && break
  sleep 0.1
done
check "/stop ends the burst within one order ($at_stop sent at the stop, $(orders stop.out) in all)" \
  '[[ $(orders stop.out) -le $((at_stop + 1)) ]] && grep -qE "GBPUSD: Bot stopping — [0-9]+ of 50 orders not sent$" "$home/stop.out"'
kill -TERM $pid
wait $pid

VELMORA_HOME=$home/term start_server "$home/term.out" "$bridge"
VELMORA_HOME=$home/term log_in "$url" >/dev/null
start_burst term.out
check "another burst of 50 starts" '[[ $(orders term.out) -ge 1 ]]'
signalled=$(date +%s%N)
kill -TERM $pid
wait $pid
code=$?
took=$((($(date +%s%N) - signalled) / 1000000))
check "SIGTERM ends the launcher within 5 s during the burst (took $took ms)" '[[ $took -lt 5000 ]]'
check "with exit 0 (got $code)" '[[ $code -eq 0 ]]'
check "the burst ended before its next order ($(orders term.out) of 50 sent)" \
  'grep -qE "GBPUSD: Bot stopping — [0-9]+ of 50 orders not sent$" "$home/term.out" && [[ $(orders term.out) -lt 50 ]]'
check "and the server with it" '[[ $(tail -1 "$home/term.out") == "Server stopped" ]]'

finish "burst stop"
