#!/usr/bin/env bash
# The relay end to end over TLS: a throw-away certificate authority, the relay
# server on a free port, the launcher's agent pulling from it, and a remote
# client that drives the bot through /bot/relay/ with its token; an order sent
# while the agent is cut off times out and is never performed.
set -uo pipefail
program=$1
bridge=$2
source "$(dirname "$0")/lib.sh"
program=$(limited "$program")
bridge=$(limited "$bridge")
export VELMORA_NO_BROWSER=1 VELMORA_PORT=0 VELMORA_SPEED=20 VELMORA_SEED=7 VELMORA_START="2026-03-04 10:00:00"
tls=$home/tls
mkdir -p "$tls"

# make_ca NAME: a self-signed authority in $tls/NAME.pem with its key.
make_ca() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$1" \
    -keyout "$tls/$1.key" -out "$tls/$1.pem" 2>/dev/null
}
make_ca relay-ca
make_ca other-ca
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' >"$tls/san.ext"
openssl x509 -req -in "$tls/server.csr" -CA "$tls/relay-ca.pem" -CAkey "$tls/relay-ca.key" -CAcreateserial \
  -days 2 -extfile "$tls/san.ext" -out "$tls/server.pem" 2>/dev/null
echo '{"default": "agent-secret-1"}' >"$home/agents.json"
echo '{"phone": "client-secret-1"}' >"$home/clients.json"

relay_args=(relay-server --bind 127.0.0.1 --port 0 --tls-cert "$tls/server.pem" --tls-key "$tls/server.key"
  --agent-tokens "$home/agents.json" --client-tokens "$home/clients.json")

# The server refuses to start without its files, naming what is missing.
err=$("$program" relay-server --tls-cert "$tls/server.pem" --agent-tokens "$home/agents.json" \
  --client-tokens "$home/clients.json" 2>&1 >/dev/null)
check "without a key the server does not start (got: $err)" 'grep -q -- "--tls-key" <<<"$err"'
echo '{}' >"$home/none.json"
err=$("$program" "${relay_args[@]/$home\/clients.json/$home/none.json}" 2>&1 >/dev/null)
check "a client-token file without tokens is refused (got: $err)" 'grep -q "none.json: holds no token" <<<"$err"'
err=$("$program" "${relay_args[@]/$tls\/server.key/$tls/missing.key}" 2>&1 >/dev/null)
check "an unreadable key is named (got: $err)" 'grep -q "TLS private key .*missing.key" <<<"$err"'

"$program" "${relay_args[@]}" --forward-wait 2 >"$home/relay.out" 2>&1 &
relay_pid=$!
wait_for_line "$home/relay.out"
relay_url=$(head -1 "$home/relay.out" | sed -n 's|^Relay server on \(https://127\.0\.0\.1:[0-9]*\)/bot/relay/ .*|\1|p')
check "the relay server prints its address (got: $(head -1 "$home/relay.out"))" '[[ -n $relay_url ]]'

# remote METHOD PATH [BODY] [TOKEN]: a client call through the relay; sets $status and $body.
remote() {
  local args=(-s --max-time 40 -w '\n%{http_code}' --cacert "$tls/relay-ca.pem" -X "$1") out
  [[ -n ${4-client-secret-1} ]] && args+=(-H "Authorization: Bearer ${4-client-secret-1}")
  [[ -n ${3-} ]] && args+=(-H 'Content-Type: application/json' -d "$3")
  out=$(curl "${args[@]}" "$relay_url/bot/relay/$2")
  status=${out##*$'\n'}
  body=${out%$'\n'*}
}

RELAY_SERVER_URL=$relay_url RELAY_CA_FILE=$tls/relay-ca.pem BRIDGE_AGENT_TOKEN=agent-secret-1 ENABLE_RELAY=1 \
  "$bridge" >"$home/bridge.out" 2>&1 &
bridge_pid=$!
wait_for_line "$home/bridge.out"
local_url=$(head -1 "$home/bridge.out" | sed -n 's|^Serving on \(http://127\.0\.0\.1:[0-9]*/\)$|\1|p')
for _ in $(seq 50); do grep -q "Relay agent" "$home/bridge.out" && break; sleep 0.1; done
check "the launcher starts its agent" 'grep -q "^Relay agent started$" "$home/bridge.out"'

remote GET state
check "GET /bot/relay/state with a client token answers 200 (got: $status)" '[[ $status == 200 ]]'
remote_keys=$(jq -c 'keys' <<<"$body")
local_keys=$(curl -s "${local_url}state" | jq -c 'keys')
check "with the shape of the local /state ($remote_keys)" '[[ -n $local_keys && $remote_keys == "$local_keys" ]]'

check "the launcher logs into the demo account" '[[ $(log_in "$local_url" | jq .connected) == true ]]'
remote POST start '{"symbols":["EURUSD"],"initial_scan_seconds":1}'
check "POST /bot/relay/start starts the bot (got: $body)" '[[ $body == "{\"started\":true,\"symbols\":[\"EURUSD\"]}" ]]'
check "and the bot runs" 'curl -s "${local_url}state" | grep -q "\"running\":true"'

for token in "" "client-secret-2" "agent-secret-1"; do
  remote GET state "" "$token"
  check "a client without its token is refused (token '$token', got: $status $body)" \
    '[[ $status == 401 && $body == "{\"error\":\"unauthorized\"}" ]]'
done
reply=$(curl -s -o /dev/null -w '%{http_code}' --cacert "$tls/other-ca.pem" "$relay_url/bot/relay/state")
check "a client trusting another authority does not connect (got $reply)" '[[ $reply == 000 ]]'

remote POST order '{"symbol":"EURUSD","side":"hold","lot":0.1}'
check "a request the bot refuses (422) reaches the client as a time-out (got: $body)" '[[ $body == "{\"error\":\"timeout\"}" ]]'

# The agent cut off (its process stopped): an order sent now answers "timeout",
# and the agent must never perform it when it comes back, since the caller may
# well send it again. A pull the agent had parked takes the first request sent,
# so a harmless one goes first.
launcher_pid=$(program_pid $bridge_pid)
kill -STOP $launcher_pid
remote GET state
remote POST order '{"symbol":"EURUSD","side":"buy","lot":0.07,"comment":"withdrawn"}'
check "an order forwarded while the agent is cut off answers timeout (got: $body)" \
  '[[ $body == "{\"error\":\"timeout\"}" ]]'
kill -CONT $launcher_pid
remote GET positions
check "the agent is back (got: $status)" '[[ $status == 200 ]]'
check "and performed nothing queued for it before ($body)" '! jq -e "any(.[]; .volume == 0.07)" <<<"$body" >/dev/null'
remote POST order '{"symbol":"EURUSD","side":"buy","lot":0.03,"comment":"performed"}'
check "an order forwarded now is performed (got: $body)" '[[ $(jq -r .retcode <<<"$body") == 10009 ]]'

kill -TERM $bridge_pid
wait $bridge_pid
check "the launcher stops with its agent" '[[ $(tail -1 "$home/bridge.out") == "Server stopped" ]]'
accounts=$(timeout 30 "$program" sim --accounts)
check "the account holds the order sent after the agent came back" 'grep -q "comment=\"performed\"" <<<"$accounts"'
check "and no deal of the one withdrawn" '! grep -q "comment=\"withdrawn\"" <<<"$accounts"'

# An agent given another authority never reaches the server, so nothing is performed.
RELAY_SERVER_URL=$relay_url RELAY_CA_FILE=$tls/other-ca.pem BRIDGE_AGENT_TOKEN=agent-secret-1 ENABLE_RELAY=1 \
  "$bridge" >"$home/bridge-other.out" 2>&1 &
bridge_pid=$!
wait_for_line "$home/bridge-other.out"
check "its agent starts" 'grep -q "^Relay agent started$" "$home/bridge-other.out"'
remote GET state
check "a forwarded request times out when the agent distrusts the server (got: $body)" \
  '[[ $body == "{\"error\":\"timeout\"}" ]]'

kill -TERM $bridge_pid
wait $bridge_pid

kill -TERM $relay_pid
wait $relay_pid
code=$?
check "the relay server ends with 0 on SIGTERM (got $code)" '[[ $code -eq 0 && $(tail -1 "$home/relay.out") == "Server stopped" ]]'
check "no token reaches the output" '! grep -q "secret" "$home/relay.out" "$home"/bridge*.out'

finish "relay server"
