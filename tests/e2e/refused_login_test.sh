#!/usr/bin/env bash
# A refused login leaves nothing to trade on: after a wrong password the
# launcher is not connected, the reply names the terminal's refusal, every
# route that trades refuses until a login succeeds, and no demo account gains
# a position; a login that succeeds trades on that account alone.
set -uo pipefail
bridge=$1
source "$(dirname "$0")/lib.sh"
export VELMORA_NO_BROWSER=1 VELMORA_PORT=0 VELMORA_SPEED=20 VELMORA_SEED=7 VELMORA_START="2026-03-04 10:00:00"

timeout 120 "$bridge" >"$home/bridge.out" 2>&1 &
pid=$!
for _ in $(seq 100); do [[ -s $home/bridge.out ]] && break; sleep 0.1; done
url=$(head -1 "$home/bridge.out" | sed -n 's|^Serving on \(http://127\.0\.0\.1:[0-9]*/\)$|\1|p')
check "the launcher prints its address (got: $(head -1 "$home/bridge.out"))" '[[ -n $url ]]'

# post PATH [BODY]: the reply's body.
post() { curl -s --max-time 60 -X POST -H 'Content-Type: application/json' -d "${2:-{\}}" "$url$1"; }
# account LOGIN [PASSWORD]: a /connect body for a demo account, with its own password unless one is given.
account() {
  jq -c --argjson login "$1" --arg password "${2-}" \
    '.accounts[] | select(.login == $login) | {login, server, password: (if $password == "" then .password else $password end)}' \
    "$home/sim_terminal.json"
}
logins=$(jq -r '.accounts[].login' "$home/sim_terminal.json")
other=$(jq -r '[.accounts[] | select(.login != .default_login)][0].login' "$home/sim_terminal.json")
default=$(jq -r '.default_login' "$home/sim_terminal.json")

# refused_everywhere WHEN: every route that trades answers not_logged_in.
refused_everywhere() {
  local route reply
  state=$(curl -s --max-time 30 "${url}state")
  check "$1: /state is not connected (got: $(jq -c '[.connected, .account]' <<<"$state"))" \
    '[[ $(jq -c "[.connected, .account]" <<<"$state") == "[false,null]" ]]'
  for route in 'order {"symbol":"EURUSD","side":"buy","lot":0.01}' 'start {"symbols":["EURUSD"],"initial_scan_seconds":-1}' \
    'close-selected {"tickets":[1]}' 'close-profitable' 'close-losing'; do
    reply=$(post ${route%% *} "$([[ $route == *' '* ]] && echo "${route#* }")")
    check "$1: /${route%% *} refuses (got: $reply)" '[[ $(jq -r .error <<<"$reply") == not_logged_in ]]'
  done
}

refused=$(post connect "$(account "$other" nope)")
check "a wrong password is refused (got: $(jq -c '[.connected, .error]' <<<"$refused"))" \
  '[[ $(jq -c "[.connected, .error, .account]" <<<"$refused") == "[false,[-6,\"Terminal: Authorization failed\"],null]" ]]'
refused_everywhere "after a refused first login"

good=$(log_in "$url")
check "the default account logs in (got: $(jq -c '[.connected, .account.login]' <<<"$good"))" \
  '[[ $(jq -c "[.connected, .account.login]" <<<"$good") == "[true,$default]" ]]'
order=$(post order '{"symbol":"EURUSD","side":"buy","lot":0.01}')
check "and trades (got: $order)" '[[ $(jq .retcode <<<"$order") == 10009 ]]'

post connect "$(account "$other" nope)" >/dev/null
refused_everywhere "after a refused login to another account"

for login in $logins; do
  connected=$(post connect "$(account "$login")" | jq .connected)
  held=$(curl -s --max-time 30 "${url}positions" | jq length)
  want=$([[ $login == "$default" ]] && echo 1 || echo 0)
  check "account $login holds $want position(s) (got: $connected, $held)" '[[ $connected == true && $held == "$want" ]]'
done

kill -TERM $pid
wait $pid
finish "refused login"
