#!/usr/bin/env bash
# One bot per program folder: a second run on a folder in use exits 2 with one
# line naming the folder and the process that holds it, and the first run goes
# on to its normal end; read-only commands need no lock.
set -uo pipefail
program=$1
source "$(dirname "$0")/lib.sh"
program=$(limited "$program")

"$program" run --symbols EURUSD --duration 40 --speed 4 >"$home/first.out" 2>&1 &
job=$!
first=$(program_pid $job)
for _ in $(seq 200); do
  [[ $(cat "$home/velmora.lock" 2>/dev/null) == "$first" ]] && break
  sleep 0.1
done
check "the first run writes its process id into the lock file" '[[ $(cat "$home/velmora.lock") == "$first" ]]'

err=$("$program" run --symbols GBPUSD --duration 5 2>&1 >/dev/null)
code=$?
check "a second run exits 2 (got $code)" '[[ $code -eq 2 ]]'
check "with one line naming the folder and the holder (got: $err)" \
  '[[ $err == "Program folder $home is in use by process $first (velmora.lock); stop that bot first or use another folder" ]]'
check "the sim command needs no lock" '"$program" sim --symbols EURUSD --duration 1 --speed 10 >/dev/null'

wait $job
code=$?
out=$(cat "$home/first.out")
check "the first run exits 0 (got $code)" '[[ $code -eq 0 ]]'
check "and ends as usual" 'grep -q "| ⚠️ Bot stopped$" <<<"$out" && grep -q "^Open positions: " <<<"$out" && grep -q "^Performance: " <<<"$out"'
check "it never saw the second run's symbol" '! grep -q "GBPUSD" <<<"$out"'

"$program" run --symbols EURUSD --duration 2 --speed 10 >/dev/null 2>&1
code=$?
check "once it has ended, the folder is free (got $code)" '[[ $code -eq 0 ]]'

finish "folder lock"
