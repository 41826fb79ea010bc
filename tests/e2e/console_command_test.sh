#!/usr/bin/env bash
# `Velmora_enhanced console` becomes the desktop console program (same process)
# on the program folder, holding its lock like a run; SIGTERM closes its
# window as the close button does, saving the state.
set -uo pipefail
program=$1
source "$(dirname "$0")/lib.sh"
program=$(limited "$program")

QT_QPA_PLATFORM=offscreen "$program" console >"$home/console.out" 2>&1 &
console=$!
command=$(program_pid $console)
# The lock is taken first, the terminal's settings written just after.
for _ in $(seq 300); do
  [[ $(cat "$home/velmora.lock" 2>/dev/null) == "$command" && -f "$home/sim_terminal.json" ]] && break
  sleep 0.1
done
check "the console holds the folder's lock under the command's own process id" \
  '[[ $(cat "$home/velmora.lock") == "$command" ]]'
check "and is the console program" '[[ $(cat /proc/$command/comm) == Velmora_consol* ]]'
check "on the folder's simulated terminal" '[[ -f "$home/sim_terminal.json" ]]'
err=$("$program" run --symbols EURUSD --duration 1 2>&1 >/dev/null)
code=$?
check "a run on the same folder exits 2 (got $code)" '[[ $code -eq 2 ]]'
kill -TERM $console
wait $console
code=$?
check "SIGTERM ends it with status 0 (got $code)" '[[ $code -eq 0 ]]'
check "after saving the state" '[[ -f "$home/bot_state.pkl" ]]'

finish "console command"
