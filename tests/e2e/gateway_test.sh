#!/usr/bin/env bash
# The bot on a terminal behind its gateway: the gateway (with the stand-in of
# the platform's package) on 127.0.0.1 over TLS with a throw-away CA, and
# `run --terminal gateway://…` logging in, trading, setting its stops and
# journalling a close the stand-in's market makes, its report agreeing with
# the stand-in's own account. A wrong token stops the bot with one line; a
# gateway killed or frozen mid-run costs calls ("no answer"), not the run, and
# no order goes out twice.
set -uo pipefail
program=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
source "$(dirname "$0")/lib.sh"
program=$(limited "$program")
python=/usr/bin/python3
tls=$home/tls
mkdir -p "$tls"

# A CA of this test's own, and the gateway's certificate for 127.0.0.1 signed by it.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Test gateway CA" \
  -keyout "$tls/ca.key" -out "$tls/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$tls/gateway.key" -out "$tls/gateway.csr" 2>/dev/null
openssl x509 -req -in "$tls/gateway.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -days 1 \
  -extfile <(echo "subjectAltName=IP:127.0.0.1") -out "$tls/gateway.pem" 2>/dev/null
openssl rand -hex 24 >"$tls/token"
echo "another-token-of-24-chars" >"$tls/wrong_token"

# The stand-in's market as it stood at a moment its trades are known from,
# whenever the test runs: its waves follow the clock.
shift=$(($(date +%s) - 1799059645))

# start_gateway PORT LOG: the gateway in the background on PORT (0: any), its
# account kept in the folder; sets $gateway (the limited start) and $port.
start_gateway() {
  PYTHONPATH=$source_dir/tests/gateway MT5_STANDIN_STATE=$home/standin.json MT5_STANDIN_JUMP=10:25 \
    MT5_STANDIN_SHIFT=$shift \
    timeout 300 "$python" "$source_dir/gateway/velmora_mt5_gateway.py" --port "$1" --cert "$tls/gateway.pem" \
    --key "$tls/gateway.key" --token-file "$tls/token" >>"$2" 2>&1 &
  gateway=$!
  for _ in $(seq 100); do grep -q "gateway listening" "$2" 2>/dev/null && break; sleep 0.05; done
  port=$(sed -n 's/.*gateway listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$2" | tail -n 1)
}
stop_gateway() { kill "$gateway" 2>/dev/null; wait "$gateway" 2>/dev/null; }
account() { "$python" "$source_dir/tests/gateway/list_account.py" 127.0.0.1 "$port" "$tls/ca.pem" "$tls/token"; }
run_bot() {
  "$program" run --terminal "gateway://127.0.0.1:$port" --terminal-ca "$tls/ca.pem" --login 7001001 \
    --password standin-pass --server StandIn-Demo --symbols EURUSD,GBPUSD,XAUUSD "$@"
}
# since FILE N TEXT: how many lines of FILE past line N hold TEXT.
since() { tail -n +$(($2 + 1)) "$1" | grep -cF -- "$3"; }
says() { grep -qE "^[0-9]{2}:[0-9]{2}:[0-9]{2} \| $1" <<<"$out"; }

# Trading: the stand-in's prices jump 25 % ten seconds after a fill, past any
# stop or target the bot sets, so a position closes within the run.
start_gateway 0 "$home/gateway.log"
check "the gateway listens (log: $(head -c 300 "$home/gateway.log"))" '[[ -n $port ]]'
out=$(run_bot --terminal-token-file "$tls/token" --duration 30)
check "exits 0" '[[ $? -eq 0 ]]'
check "logs in" 'says "✅ MT5 initialized successfully"'
check "scans every symbol" 'says "ℹ️ Scanning symbol: EURUSD" && says "ℹ️ Scanning symbol: GBPUSD" && says "ℹ️ Scanning symbol: XAUUSD"'
executed=$(grep -cE "\| ✅ [A-Z]+: (BUY|SELL) order 1 executed, Ticket: [0-9]+$" <<<"$out")
check "sends orders that are executed (got $executed)" '[[ $executed -ge 1 ]]'
((executed)) || { echo "the run said:"; grep -vF "Checking deals" <<<"$out" | tail -n 60; }
check "sets their protective stops" 'says "ℹ️ [A-Z]+: Protective SL set and TP attached at [0-9.]+ for ticket [0-9]+$"'
check "journals the close the market made" 'says "ℹ️ [A-Z]+ closed at [0-9:]+ with Profit -?[0-9.]+ USD"'
listing=$(account)
reported=$(sed -nE 's/^  ([0-9]+ [A-Z]+ (BUY|SELL)) [0-9.]+ at .*/\1/p' <<<"$out" | sort)
held=$(grep -vE "^closed " <<<"$listing" | cut -d' ' -f1-3 | sort)
check "the report's open positions are the stand-in's ($reported vs $held)" '[[ $reported == "$held" ]]'
closed=$(grep -c "^closed " <<<"$listing")
check "and so are its closing deals ($closed)" \
  '[[ $closed -ge 1 ]] && grep -qx "Closing deals in the terminal'"'"'s history: $closed" <<<"$out"'
check "every position carries a stop-loss and a take-profit" '[[ $(grep -vE "^closed " <<<"$listing" | grep -cE "sl=0(\.0)? |tp=0(\.0)?$") -eq 0 ]]'
check "the gateway logs calls with their codes" 'grep -qE "\| INFO \| order_send [0-9.]+ ms retcode=10009$" "$home/gateway.log"'
check "and no secret" '! grep -qE "standin-pass|$(cat "$tls/token")" "$home/gateway.log"'

# A wrong token: refused at the gateway, which never calls the terminal; the
# bot stops at once with one line naming the cause.
lines_before=$(wc -l <"$home/gateway.log")
err=$(run_bot --terminal-token-file "$tls/wrong_token" --duration 5 2>&1 >/dev/null)
check "a wrong token exits 2 (got $?)" '[[ $? -eq 2 ]]'
check "with one line naming the cause (got: $err)" '[[ $(wc -l <<<"$err") -eq 1 && $err == *"the terminal gateway refused the token"* ]]'
check "the gateway refused it without calling the terminal" \
  '[[ $(since "$home/gateway.log" "$lines_before" "refused a request with a wrong token") -eq 1 &&
     $(since "$home/gateway.log" "$lines_before" "| INFO | initialize") -eq 0 ]]'

# A served bot named the gateway in its environment: the login panel's /connect logs in through it.
VELMORA_NO_BROWSER=1 VELMORA_TERMINAL=gateway://127.0.0.1:$port VELMORA_TERMINAL_TOKEN_FILE=$tls/token \
  VELMORA_TERMINAL_CA=$tls/ca.pem start_server "$home/serve.out" "$program" serve --port 0
reply=$(curl -s -X POST -H 'Content-Type: application/json' \
  -d '{"login": 7001001, "server": "StandIn-Demo", "password": "standin-pass", "terminal_path": ""}' "${url}connect")
check "a served bot connects through the gateway (got: ${reply:0:200})" \
  '[[ $(jq -c "[.connected, .account.login, .attempts[0][0]]" <<<"$reply") == "[true,7001001,\"initialize(path, creds)\"]" ]]'
kill "$pid"
wait "$pid" 2>/dev/null

# Faults mid-run: the gateway killed and started again, then frozen past the
# bot's call time-out. The run goes on, and each order the bot saw executed
# is one entry deal at the stand-in: none went out twice.
executed_before=$executed
run_bot --terminal-token-file "$tls/token" --duration 45 >"$home/faults.out" 2>&1 &
bot=$!
sleep 8
kill -9 "$(program_pid "$gateway")"
wait "$gateway" 2>/dev/null
restarted_at=$(wc -l <"$home/gateway.log")
start_gateway "$port" "$home/gateway.log"
check "the gateway is back on its port" '[[ -n $port ]]'
sleep 5
check "the bot reconnected to it" '[[ $(since "$home/gateway.log" "$restarted_at" "| INFO | account_info") -ge 1 ]]'
frozen=$(program_pid "$gateway")
frozen_at=$(wc -l <"$home/tesmaro_bot.log")
kill -STOP "$frozen"
sleep 13
kill -CONT "$frozen"
resumed_at=$(wc -l <"$home/faults.out")
wait "$bot"
check "the run outlives the faults (exit $?)" '[[ $? -eq 0 ]]'
out=$(cat "$home/faults.out")
check "and ends as it should" 'says "⚠️ Bot stopped"'
# The runner meets the no answer where the call was: a terminal check, an
# account read or a bar request, whichever the freeze caught.
no_answer() {
  echo $(( $(since "$home/tesmaro_bot.log" "$frozen_at" "MT5 terminal not answering - attaching again") +
      $(since "$home/tesmaro_bot.log" "$frozen_at" "Account info unavailable, attempt") +
      $(since "$home/tesmaro_bot.log" "$frozen_at" ": no data") ))
}
check "a call the frozen gateway left unanswered is the terminal's no answer" '[[ $(no_answer) -ge 1 ]]'
check "it scans on once the gateway answers again" '[[ $(since "$home/faults.out" "$resumed_at" "Scanning symbol") -ge 1 ]]'
executed=$((executed_before + $(grep -cE "\| ✅ [A-Z]+: (BUY|SELL) order 1 executed, Ticket: [0-9]+$" <<<"$out")))
entries=$(jq "[.deals[] | select(.entry == 0)] | length" "$home/standin.json")
check "no order went out twice (executed $executed, entry deals $entries)" '[[ $entries -eq $executed ]]'
stop_gateway

finish gateway
