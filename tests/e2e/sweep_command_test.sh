#!/usr/bin/env bash
# The sweep as a user starts it: twelve passes of a grid, four at a time; a
# kill, and a second start that runs only what had not finished; the same
# sweep on two ssh logins of an sshd the test starts on 127.0.0.1, giving the
# same table; a split into in-sample and out-of-sample replays, here and over
# ssh, with values a shell would read as commands; and one-line refusals.
set -uo pipefail
program=$1
source "$(dirname "$0")/lib.sh"
program=$(limited "$program")
sshd_pid=
trap '[[ -n $sshd_pid ]] && kill "$sshd_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$home" "$wrappers"' EXIT

rows() { echo $(($(wc -l <"$1/sweep.csv") - 1)); }
# The sequence numbers of the jobs that succeeded, one per line.
succeeded() { awk -F'\t' 'NR > 1 && $7 == 0 && $8 == 0 { print $1 }' "$1/joblog" | sort -n; }

# Twelve short passes of three markets: lots, burst sizes and the manager.
echo '{"lot": [0.1, 1.0], "auto_manage": [false, true], "trades_per_order": [1, 2, 3]}' >"$home/grid.json"
sweep=(sweep --grid "$home/grid.json" --symbols EURUSD,GBPUSD,XAUUSD
  --from "2026-12-15 10:00:00" --to "2026-12-15 13:00:00")

# Killed once a few passes have finished.
"$program" "${sweep[@]}" --jobs 4 --out "$home/local" >"$home/killed.out" 2>"$home/killed.err" &
pid=$!
for _ in $(seq 1200); do
  [[ $(succeeded "$home/local" 2>/dev/null | wc -l) -ge 4 ]] && break
  sleep 0.1
done
kill -TERM "$pid"
wait "$pid"
code=$?
check "a killed sweep exits 130 (got $code)" '[[ $code -eq 130 ]]'
finished=$(succeeded "$home/local" | wc -l)
check "some passes finished before the kill, not all (got $finished)" '[[ $finished -ge 4 && $finished -lt 12 ]]'
check "its table lists those passes" '[[ $(rows "$home/local") -eq $finished ]]'
first=$(succeeded "$home/local")
outputs() { for n in $first; do stat -c '%n %y' "$home/local/runs/$n/stdout"; done; }
before=$(outputs)

"$program" "${sweep[@]}" --jobs 4 --out "$home/local" >"$home/resumed.out" 2>"$home/resumed.err"
code=$?
check "the resumed sweep exits 0 (got $code)" '[[ $code -eq 0 ]]'
check "it says how many passes were done before" \
  'grep -q "^Sweep: 12 passes of 1 replay, $finished done before, 4 at a time$" "$home/resumed.err"'
check "it shows its progress" 'grep -qE "Sweep: 12 of 12 passes done, 0 failed, [0-9]+ s$" "$home/resumed.err"'
check "its table has 12 rows" '[[ $(rows "$home/local") -eq 12 ]]'
check "every pass ran to its end once" '[[ $(succeeded "$home/local" | uniq | wc -l) -eq 12 && $(($(wc -l <"$home/local/joblog") - 1)) -eq 12 ]]'
check "the passes finished before the kill did not run again" '[[ -n $before && $before == "$(outputs)" ]]'
check "the table names the values and the figures" \
  'head -1 "$home/local/sweep.csv" | grep -q "^rank,pass,lot,auto_manage,trades_per_order,trades,win_rate,profit_factor,total_profit,"'
check "ranked by total profit, highest first" \
  '[[ $(tail -n +2 "$home/local/sweep.csv" | cut -d, -f9 | sort -gr | tr "\n" " ") == $(tail -n +2 "$home/local/sweep.csv" | cut -d, -f9 | tr "\n" " ") ]]'
check "the passes differ" '[[ $(tail -n +2 "$home/local/sweep.csv" | cut -d, -f6- | sort -u | wc -l) -ge 3 ]]'
check "the page lists the same passes, with nothing to fetch" \
  '[[ $(grep -c "^<tr><td>" "$home/local/sweep.html") -eq 12 ]] && ! grep -qE "(src|href)=" "$home/local/sweep.html"'

# The same sweep on two ssh logins: an sshd of the test's own on 127.0.0.1
# with throw-away keys, the hosts reached as two names, two replays each.
ssh_dir=$home/ssh
mkdir "$ssh_dir"
ssh-keygen -q -t ed25519 -N '' -f "$ssh_dir/host_key" && ssh-keygen -q -t ed25519 -N '' -f "$ssh_dir/user_key"
cp "$ssh_dir/user_key.pub" "$ssh_dir/authorized_keys"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$ssh_dir/sshd_config" <<EOF
ListenAddress 127.0.0.1:$port
HostKey $ssh_dir/host_key
AuthorizedKeysFile $ssh_dir/authorized_keys
PidFile none
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AcceptEnv VELMORA_HOME
EOF
echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$ssh_dir/host_key.pub")" >"$ssh_dir/known_hosts"
cat >"$ssh_dir/ssh_config" <<EOF
Host sweep-a sweep-b
  HostName 127.0.0.1
  Port $port
  User $(id -un)
  IdentityFile $ssh_dir/user_key
  IdentitiesOnly yes
  UserKnownHostsFile $ssh_dir/known_hosts
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 20
  SendEnv VELMORA_HOME
EOF
printf 'sweep-a\nsweep-b\n' >"$ssh_dir/hosts"
# sshd started by root wants the privilege-separation folder that the
# package's service would make at boot.
[[ $(id -u) -eq 0 && ! -d /run/sshd ]] && mkdir -m 0755 /run/sshd
timeout "$step_limit" /usr/sbin/sshd -D -e -f "$ssh_dir/sshd_config" 2>"$ssh_dir/sshd.log" &
sshd_pid=$!
for _ in $(seq 100); do grep -q "Server listening" "$ssh_dir/sshd.log" && break; sleep 0.1; done
check "sshd listens on 127.0.0.1 ($(tail -1 "$ssh_dir/sshd.log"))" 'grep -q "Server listening on 127.0.0.1 port $port" "$ssh_dir/sshd.log"'

PARALLEL_SSH="ssh -F $ssh_dir/ssh_config" "$program" "${sweep[@]}" --jobs 2 --hosts "$ssh_dir/hosts" \
  --out "$home/remote" >"$home/remote.out" 2>"$home/remote.err"
code=$?
check "the sweep over ssh exits 0 (got $code: $(tail -1 "$home/remote.err"))" '[[ $code -eq 0 ]]'
check "it ran on both logins" '[[ $(tail -n +2 "$home/remote/joblog" | cut -f2 | sort -u | tr "\n" " ") == "sweep-a sweep-b " ]]'
check "sshd let the test key in" 'grep -q "Accepted publickey for $(id -un) from 127.0.0.1" "$ssh_dir/sshd.log"'
check "it gives the same sweep.csv" 'cmp -s "$home/local/sweep.csv" "$home/remote/sweep.csv"'

# A host without the program: the pass fails, and runs again at the next start.
echo '{"lot": [1.0]}' >"$home/one.json"
one=(sweep --grid "$home/one.json" --symbols EURUSD --from "2026-12-15 10:00:00" --to "2026-12-15 10:30:00"
  --jobs 1 --hosts "$ssh_dir/hosts" --out "$home/failed")
PARALLEL_SSH="ssh -F $ssh_dir/ssh_config" "$program" "${one[@]}" --remote-program "/no/such program" \
  >/dev/null 2>"$home/failed.err"
code=$?
check "a sweep whose pass fails exits 1 (got $code)" '[[ $code -eq 1 ]]'
check "naming the pass and why" \
  'grep -qE "^Sweep: pass 1 failed \(exit 127\): .*/no/such program: No such file or directory$" "$home/failed.err"'
PARALLEL_SSH="ssh -F $ssh_dir/ssh_config" "$program" "${one[@]}" >/dev/null 2>"$home/failed_again.err"
code=$?
check "the next start runs it again (got $code: $(tail -1 "$home/failed_again.err"))" \
  '[[ $code -eq 0 && $(rows "$home/failed") -eq 1 ]]'

# A split, with a dotted key of the settings document and texts a shell would
# run: every value stays a value, in the replay, the table and the page.
jq -n --arg home "$home" '{"lot": [1.0], "auto_manage": [true], "limits.max_open_trades": [0, 10],
  "general.direction_filter": ["$(touch \($home)/pwned1)", "\u0027; touch \($home)/pwned2; \u0027",
                               "\"<b>,`touch \($home)/pwned3`"]}' >"$home/hostile.json"
split=(sweep --grid "$home/hostile.json" --symbols EURUSD,GBPUSD,XAUUSD --from "2026-12-15 10:00:00"
  --to "2026-12-15 13:00:00" --split "2026-12-15 11:30:00" --rank trades)
out="$home/split dir \$(touch pwned4)"
(cd "$home" && "$program" "${split[@]}" --out "$out" >"$home/split.out" 2>"$home/split.err")
code=$?
check "the split sweep exits 0 (got $code: $(tail -1 "$home/split.err"))" '[[ $code -eq 0 ]]'
# Over ssh the command goes through one shell more.
(cd "$home" && PARALLEL_SSH="ssh -F $ssh_dir/ssh_config" "$program" "${split[@]}" \
  --out "$home/remote \$(touch pwned5)" --jobs 2 --hosts "$ssh_dir/hosts" >"$home/remote_split.out" 2>"$home/remote_split.err")
code=$?
check "so does it over ssh (got $code: $(tail -1 "$home/remote_split.err"))" '[[ $code -eq 0 ]]'
check "with the same table" 'cmp -s "$out/sweep.csv" "$home/remote \$(touch pwned5)/sweep.csv"'
check "no value ran as a command" '! compgen -G "$home/pwned[0-9]" >/dev/null'
check "each figure in and out of sample side by side" \
  'head -1 "$out/sweep.csv" | grep -q ",in.trades,out.trades,in.win_rate,out.win_rate,"'
check "six rows" '[[ $(rows "$out") -eq 6 ]]'
check "each value as it was given" \
  '[[ $(grep -cF "\$(touch $home/pwned1)" "$out/sweep.csv") -eq 2 && $(grep -cF "\"\"<b>,\`touch" "$out/sweep.csv") -eq 2 ]]'
check "the settings value reaches the bot: no trade with max_open_trades 0" \
  '[[ $(grep -cE "^[0-9]+,[0-9]+,1,true,0,.*,0,0,0.0,0.0," "$out/sweep.csv") -eq 3 ]]'
check "and trades with 10, ranked first" '[[ $(sed -n 2p "$out/sweep.csv" | cut -d, -f5) == 10 ]]'
check "the page shows the texts, escaped" \
  'grep -qF "&quot;&lt;b&gt;," "$out/sweep.html" && ! grep -qF "<b>" "$out/sweep.html"'

# A folder keeps its sweep: another grid is refused there.
err=$("$program" sweep --grid "$home/hostile.json" --symbols EURUSD,GBPUSD,XAUUSD --from "2026-12-15 10:00:00" \
  --to "2026-12-15 13:00:00" --out "$home/local" 2>&1 >/dev/null)
code=$?
check "another sweep in a used folder exits 2 with one line (got $code: $err)" '[[ $code -eq 2 && $(wc -l <<<"$err") -eq 1 ]]'

# Grids and options refused with one line and exit 2 each.
bad_grids=('[1]' '{}' '{"stops": [1]}' '{"limits.x; touch y": [1]}' '{"lot": []}' '{"lot": [-1]}'
  '{"lot": 0.1}' '{"trades_per_order": [0]}' '{"trades_per_order": [1.5]}' '{"auto_manage": ["yes"]}'
  '{"risk_percent": [12]}' '{"limits.max_open_trades": [null]}' '{"limits.max_open_trades": [[1]]}'
  "{\"lot\": [$(seq -s, 1 101)], \"trades_per_order\": [$(seq -s, 1 50)], \"limits.x\": [1, 2]}")
for grid in "${bad_grids[@]}"; do
  echo "$grid" >"$home/bad.json"
  err=$("$program" sweep --grid "$home/bad.json" --symbols EURUSD --from "2026-12-15 10:00:00" \
    --to "2026-12-15 11:00:00" --out "$home/bad" 2>&1 >/dev/null)
  code=$?
  check "grid ${grid:0:40} exits 2 with one line (got $code: $err)" '[[ $code -eq 2 && $(wc -l <<<"$err") -eq 1 ]]'
done
check "a refused grid leaves no folder" '[[ ! -e $home/bad ]]'
for bad in "--split|2026-12-15 09:00:00" "--split|2026-12-15 11:00:00" "--hosts|$home/missing" "--symbols|NOPE"; do
  err=$("$program" sweep --grid "$home/grid.json" --symbols EURUSD --from "2026-12-15 10:00:00" \
    --to "2026-12-15 11:00:00" --out "$home/bad" "${bad%%|*}" "${bad#*|}" 2>&1 >/dev/null)
  code=$?
  check "'$bad' exits 2 with one line (got $code: $err)" '[[ $code -eq 2 && $(wc -l <<<"$err") -eq 1 ]]'
done
for set in "limits.max_open_trades" "limits=5" "limits.max_open_trades=five" "limits.max_open_trades=5 limits.max_open_trades.x=1"; do
  args=()
  for pair in $set; do args+=(--set "$pair"); done
  err=$("$program" replay --symbols EURUSD --from "2026-12-15 10:00:00" --to "2026-12-15 10:10:00" "${args[@]}" 2>&1 >/dev/null)
  code=$?
  check "replay --set '$set' exits 2 with one line (got $code: $err)" '[[ $code -eq 2 && $(wc -l <<<"$err") -eq 1 ]]'
done
expect_usage_errors "$program" "sweep" "sweep --grid $home/grid.json --symbols EURUSD --from x --to y --jobs 0" \
  "sweep --remote-program /x --grid $home/grid.json" "sweep --bogus"
finish "sweep command"
