#!/usr/bin/env bash
# The program folder keeps what it holds: the launcher makes it for its owner
# alone, and every file it writes there (accounts database and its write-ahead
# log, log file, saved state, settings, sounds) is the owner's alone too,
# whatever the umask. A saved state it cannot read is kept aside, and the
# temporary files a killed process left are removed at the next start.
set -uo pipefail
bridge=$1
source "$(dirname "$0")/lib.sh"
export VELMORA_NO_BROWSER=1 VELMORA_PORT=0 VELMORA_SPEED=20 VELMORA_SEED=7 VELMORA_START="2026-03-04 10:00:00"
export VELMORA_HOME=$home/missing/program
folder=$VELMORA_HOME
umask 022

# start_bot OUT: the launcher in the background with the bot running on EURUSD; sets $pid and $url.
start_bot() {
  timeout 120 "$bridge" >"$1" 2>&1 &
  pid=$!
  for _ in $(seq 100); do [[ -s $1 ]] && break; sleep 0.1; done
  url=$(head -1 "$1" | sed -n 's|^Serving on \(http://127\.0\.0\.1:[0-9]*/\)$|\1|p')
  log_in "$url" >/dev/null
  curl -s --max-time 10 -X POST -H 'Content-Type: application/json' \
    -d '{"symbols":["EURUSD"],"initial_scan_seconds":1}' "${url}start" >/dev/null
}
# wait_for_file FILE: true once it exists (within 30 s).
wait_for_file() { for _ in $(seq 300); do [[ -e $1 ]] && return 0; sleep 0.1; done; return 1; }
# wait_for_line TEXT FILE: true once FILE holds TEXT (within 10 s).
wait_for_line() { for _ in $(seq 100); do grep -qF "$1" "$2" && return 0; sleep 0.1; done; return 1; }
# stop_bot: SIGTERM, and at most 20 s for the launcher to end.
stop_bot() {
  kill -TERM $pid
  for _ in $(seq 200); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  wait $pid
}
# The files in the folder that others may read or write, with their modes.
open_files() { find "$folder" -type f ! -perm 600 -printf '%m %P\n'; }

start_bot "$home/first.out"
check "the bot runs and saves its state" 'wait_for_file "$folder/bot_state.pkl"'
curl -s --max-time 10 -X POST -H 'Content-Type: application/json' -d '{"symbols":["EURUSD"]}' "${url}save-config" >/dev/null
check "the folder is made for its owner alone (got $(stat -c %a "$folder"))" '[[ $(stat -c %a "$folder") == 700 ]]'
check "the database writes ahead" '[[ -e $folder/sim_accounts.db-wal ]]'
running=$(open_files)
check "while it runs every file is its owner's alone (others: ${running:-none})" '[[ -z $running ]]'
stop_bot
for file in sim_accounts.db tesmaro_bot.log bot_state.pkl sim_terminal.json bot_config.json; do
  check "$file is there" '[[ -e $folder/$file ]]'
done
stopped=$(open_files)
check "and after it ended (others: ${stopped:-none})" '[[ -z $stopped ]]'

# A state file cut short, temporary files (two of processes long gone, one of a
# live one: this script), and a database and log as an earlier version left them.
chmod 644 "$folder/sim_accounts.db" "$folder/tesmaro_bot.log"
printf '{"daily_trade_count": {"2026-03-04": {"EURU' >"$folder/bot_state.pkl"
cp "$folder/bot_state.pkl" "$home/garbled"
touch "$folder/bot_state.pkl.tmp.999999999.1" "$folder/models/model.json.tmp.999999999.4" \
  "$folder/bot_state.pkl.tmp.$$.2"
start_bot "$home/second.out"
check "the bot saves a new state" 'wait_for_file "$folder/bot_state.pkl"'
kept=$(cd "$folder" && ls bot_state.pkl.unreadable-* 2>/dev/null)
check "the unreadable one is kept aside (got: $kept)" \
  '[[ $kept =~ ^bot_state\.pkl\.unreadable-[0-9]{8}-[0-9]{6}$ ]] && cmp -s "$folder/$kept" "$home/garbled"'
feed=$(curl -s --max-time 10 "${url}logs")
check "the feed says so" 'grep -q "bot_state.pkl could not be read; it is kept as $kept" <<<"$feed"'
# The log file writes its lines once a second.
check "and the log file" 'wait_for_line "| WARNING | bot_state.pkl could not be read; it is kept as $kept" "$folder/tesmaro_bot.log"'
check "what processes long gone were writing is removed" \
  '[[ ! -e $folder/bot_state.pkl.tmp.999999999.1 && ! -e $folder/models/model.json.tmp.999999999.4 ]]'
check "what a live one writes is not" '[[ -e $folder/bot_state.pkl.tmp.$$.2 ]]'
modes=$(cd "$folder" && stat -c %a sim_accounts.db tesmaro_bot.log bot_state.pkl | sort -u)
check "the database and log are made the owner's alone again, as is the new state (got: $modes)" '[[ $modes == 600 ]]'
stop_bot

finish "program files"
