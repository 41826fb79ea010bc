#!/usr/bin/env bash
# The `exchange-sim` command as a user runs it: a signed market buy made with
# curl and openssl, a wrong signature refused, the account kept over a
# restart, and its secret never printed; then the launcher's paper mode, which
# serves the same accounts in-process.
set -uo pipefail
program=$1
bridge=$2
source "$(dirname "$0")/lib.sh"
program=$(limited "$program")
bridge=$(limited "$bridge")

out=$home/exchange.out
settings=$home/exchange_sim.json

# start_exchange: serves on a free port in the background; sets $pid and $url.
start_exchange() {
  "$program" exchange-sim --port 0 --seed 4 >"$out" 2>&1 &
  pid=$!
  for _ in $(seq 100); do grep -qs '^Loopback exchange on ' "$out" && break; sleep 0.1; done
  url=$(sed -nE 's|^Loopback exchange on (http://127\.0\.0\.1:[0-9]+)/api/v3/ .*|\1|p' "$out")
}

# stop_exchange: SIGTERM, and the exit code in $code.
stop_exchange() { kill -TERM "$pid"; wait "$pid"; code=$?; }

# signed QUERY SECRET: the query with recvWindow, timestamp and its signature.
signed() {
  local query="$1&recvWindow=5000&timestamp=$(date +%s%3N)"
  local signature
  signature=$(printf '%s' "$query" | openssl dgst -sha256 -hmac "$2" -r | cut -d' ' -f1)
  echo "$query&signature=$signature"
}

field() { sed -nE "s/.*\"$1\": \"([^\"]+)\".*/\1/p" "$settings" | head -n 1; }

start_exchange
check "serves on a loopback address" '[[ -n $url ]]'
check "accounts written for their owner only" '[[ $(stat -c %a "$settings") == 600 ]]'
key=$(field api_key)
secret=$(field secret)
check "a key and a secret of 64 characters" '[[ ${#key} -eq 64 && ${#secret} -eq 64 ]]'

check "answers the heartbeat" '[[ $(curl -s "$url/api/v3/ping") == "{}" ]]'
price=$(curl -s "$url/api/v3/ticker/price?symbol=BTCUSDT")
check "quotes BTCUSDT" '[[ $price =~ ^\{\"symbol\":\"BTCUSDT\",\"price\":\"[0-9]+\.[0-9]{8}\"\}$ ]]'

buy=$(curl -s -X POST -H "X-MBX-APIKEY: $key" "$url/api/v3/order?$(signed 'symbol=BTCUSDT&side=BUY&type=MARKET&quantity=0.001' "$secret")")
check "a signed market buy fills ($buy)" '[[ $buy == *"\"status\":\"FILLED\""* && $buy == *"\"fills\":[{\"price\":\""* ]]'
account=$(curl -s -H "X-MBX-APIKEY: $key" "$url/api/v3/account?$(signed 'omitZeroBalances=false' "$secret")")
check "the account holds the coins" '[[ $account == *"{\"asset\":\"BTC\",\"free\":\"0.00100000\",\"locked\":\"0.00000000\"}"* ]]'

wrong=$(curl -s -w ' %{http_code}' -X POST -H "X-MBX-APIKEY: $key" \
  "$url/api/v3/order?$(signed 'symbol=BTCUSDT&side=BUY&type=MARKET&quantity=0.001' "not-the-secret")")
check "a wrong signature is refused ($wrong)" '[[ $wrong == "{\"code\":-1022,\"msg\":\"Signature for this request is not valid.\"} 400" ]]'

stop_exchange
check "SIGTERM ends it cleanly (got $code)" '[[ $code -eq 0 ]]'

start_exchange
trades=$(curl -s -H "X-MBX-APIKEY: $key" "$url/api/v3/myTrades?$(signed 'symbol=BTCUSDT' "$secret")")
check "the trade is still there after a restart" '[[ $trades == "[{\"symbol\":\"BTCUSDT\",\"id\":1,"* ]]'
stop_exchange
check "the secret is never printed" '! grep -qF "$secret" "$out"'

VELMORA_PAPER_EXCHANGE=1 VELMORA_NO_BROWSER=1 VELMORA_PORT=0 "$bridge" >"$home/bridge.out" 2>&1 &
bridge_pid=$!
for _ in $(seq 100); do grep -qs '^Paper exchange on ' "$home/bridge.out" && break; sleep 0.1; done
paper=$(sed -nE 's|^Paper exchange on (http://127\.0\.0\.1:[0-9]+) .*|\1|p' "$home/bridge.out")
check "the launcher's paper exchange is on a loopback address" '[[ -n $paper ]]'
sold=$(curl -s -X POST -H "X-MBX-APIKEY: $key" "$paper/api/v3/order?$(signed 'symbol=BTCUSDT&side=SELL&type=MARKET&quantity=0.001' "$secret")")
check "paper mode sells what exchange-sim bought ($sold)" '[[ $sold == *"\"status\":\"FILLED\""* ]]'
kill -TERM "$bridge_pid"
wait "$bridge_pid"
code=$?
check "the launcher stops cleanly with its exchange (got $code)" '[[ $code -eq 0 && $(tail -n 1 "$home/bridge.out") == "Server stopped" ]]'

expect_usage_errors "$program" "exchange-sim --speed 0" "exchange-sim --port nope" "exchange-sim --bogus"

finish "exchange-sim command"
