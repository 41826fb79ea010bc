#!/usr/bin/env bash
# The launcher: prints its address first, answers the API, stops a running bot
# and exits 0 on SIGTERM; a program folder that cannot be made gives the 503
# fallback and a line in startup_error.log; the program's serve command serves
# the same API.
set -uo pipefail
bridge=$1
program=$2
source "$(dirname "$0")/lib.sh"
program=$(limited "$program")
bridge=$(limited "$bridge")
export VELMORA_NO_BROWSER=1 VELMORA_PORT=0 VELMORA_SPEED=20 VELMORA_SEED=7 VELMORA_START="2026-03-04 10:00:00"

start_server "$home/bridge.out" "$bridge"
check "the first line is the address (got: $(head -1 "$home/bridge.out"))" '[[ -n $url ]]'
state=$(curl -s "${url}state")
check "/state answers before any start" 'grep -q "\"running\":false" <<<"$state" && grep -q "\"phase\":\"execute\"" <<<"$state"'
code=$(curl -s -o /dev/null -w '%{http_code}' -H 'Host: rebound.example:8000' "${url}state")
check "a foreign Host is refused (got $code)" '[[ $code == 403 ]]'
code=$(curl -s -o /dev/null -w '%{http_code}' -H 'Origin: http://evil.example' "${url}state")
check "a foreign Origin is refused (got $code)" '[[ $code == 403 ]]'
check "the bot logs into the demo account" '[[ $(log_in "$url" | jq .connected) == true ]]'
started=$(curl -s -X POST -H 'Content-Type: application/json' -d '{"symbols":["EURUSD"],"initial_scan_seconds":1}' "${url}start")
check "/start starts the bot (got: $started)" '[[ $started == "{\"started\":true,\"symbols\":[\"EURUSD\"]}" ]]'
for _ in $(seq 100); do
  grep -q '"running":true' <<<"$(curl -s "${url}state")" && grep -q 'Scanning EURUSD' "$home/bridge.out" && break
  sleep 0.1
done
check "the bot runs and its event lines reach the console" 'grep -q "Scanning EURUSD" "$home/bridge.out"'
threads=$(ls "/proc/$(program_pid $pid)/task" | wc -l)
kill -TERM $pid
wait $pid
code=$?
check "SIGTERM ends the launcher with exit 0 (got $code)" '[[ $code -eq 0 ]]'
check "after the bot stopped and the server with it ($threads threads were running)" \
  'grep -q "Bot stopped" "$home/bridge.out" && [[ $(tail -1 "$home/bridge.out") == "Server stopped" ]]'

# /start runs the program's whole scan: on seed 5 from this start the runner
# admits and fills orders by itself, and each gets its protective stop.
mkdir -p "$home/trade"
VELMORA_HOME=$home/trade VELMORA_SPEED=60 VELMORA_SEED=5 VELMORA_START="2026-12-15 10:02:00" \
  start_server "$home/trade.out" "$bridge"
VELMORA_HOME=$home/trade log_in "$url" >/dev/null
curl -s -X POST -H 'Content-Type: application/json' \
  -d '{"symbols":["GBPUSD","XAUUSD","BTCUSD"],"initial_scan_seconds":1}' "${url}start" >/dev/null
stops_placed() { jq -e 'length > 0 and all(.[]; .sl != 0)' <<<"$(curl -s "${url}positions")" >/dev/null; }
for _ in $(seq 600); do
  grep -qE "\| ✅ [A-Z]+: (BUY|SELL) order 1 executed, Ticket: [0-9]+$" "$home/trade.out" && stops_placed && break
  sleep 0.1
done
check "/start fills the runner's own orders" \
  'grep -qE "\| 💱 [A-Z]+: (BUY|SELL) #1 \| Entry" "$home/trade.out" && grep -qE "\| ✅ [A-Z]+: (BUY|SELL) order 1 executed" "$home/trade.out"'
check "each with its protective stop (got: $(curl -s "${url}positions" | jq -c '[.[].sl]'))" 'stops_placed'
kill -TERM $pid; wait $pid

ENABLE_RELAY=yes start_server "$home/relay-no.out" "$bridge"
kill -TERM $pid; wait $pid
check "ENABLE_RELAY other than 1 starts no agent" '! grep -q "Relay agent" "$home/relay-no.out"'
ENABLE_RELAY=1 start_server "$home/relay-yes.out" "$bridge"
kill -TERM $pid; wait $pid
check "ENABLE_RELAY=1 without a relay server says so" 'grep -q "^Relay agent not started: RELAY_SERVER_URL" "$home/relay-yes.out"'

# A program folder below a plain file cannot be created.
touch "$home/plain-file"
workdir=$(mktemp -d)
(cd "$workdir" && VELMORA_HOME="$home/plain-file/bot" start_server "$home/dummy.out" "$bridge" &&
  reply=$(curl -s -i "${url}state") && kill -TERM $pid && wait $pid && echo "$reply" >"$home/dummy.reply")
check "without an application every request gets 503 in plain text" \
  'grep -q "^HTTP/1.1 503" "$home/dummy.reply" && grep -qi "^content-type: text/plain" "$home/dummy.reply"'
check "and startup_error.log in the working folder says why" \
  'grep -Eq "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}\.[0-9]{6}: Creating the web application failed: " "$workdir/startup_error.log"'
check "and the console warns" 'grep -q "^WARNING: api_app not defined. Creating dummy app.$" "$home/dummy.out"'
rm -rf "$workdir"

start_server "$home/serve.out" "$program" serve --port 0
check "the program's serve command prints its address" '[[ -n $url ]]'
check "and answers the API" 'grep -q "^\[" <<<"$(curl -s "${url}logs")"'
kill -TERM $pid
wait $pid
code=$?
check "and ends with 0 on SIGTERM (got $code)" '[[ $code -eq 0 ]]'

finish "launcher"
