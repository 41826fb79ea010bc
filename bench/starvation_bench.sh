#!/usr/bin/env bash
# bench/starvation_bench.sh [BUILD_DIR]: a benchmark, not a test. With eight
# /connect calls under way that each take seconds (a wrong password: the
# terminal is retried with pauses), how long the dashboard's /state poll
# takes: wrk's latency percentiles for /state over 8 s, first with nothing
# else under way, then during the eight logins, and then the time of one more
# /state while logins are still under way.
set -euo pipefail
build=${1:-build/release}
bridge=$build/app/mt5_local_bridge
command -v wrk >/dev/null || { echo "wrk is missing: run scripts/setup" >&2; exit 1; }
source "$(dirname "$0")/launcher.sh"
# Real time (speed 1), so the terminal's retry pauses last as long as a user's.
VELMORA_SPEED=1 start_launcher "$bridge"

state_latency() {
  wrk -t1 -c4 -d8s --timeout 30s --latency "${url}state" |
    awk '/Requests\/sec/ {rate=$2} $1=="50%" {p50=$2} $1=="99%" {p99=$2} /requests in/ {n=$1}
         END {printf "p50 %s, p99 %s, %s requests/s (%s requests)\n", p50, p99, rate, n}'
}

echo "/state alone:                    $(state_latency)"
body='{"login": 5010001, "server": "VelmoraSim-Demo", "password": "wrong", "terminal_path": ""}'
connects=()
for _ in $(seq 8); do
  curl -s -m 120 -o /dev/null -w '%{time_total}\n' -X POST -H 'Content-Type: application/json' -d "$body" \
    "${url}connect" >>"$home/connects" &
  connects+=($!)
done
sleep 1
echo "/state during 8 wrong /connect:  $(state_latency)"
echo "one /state during 8 wrong /connect: $(curl -s -m 60 -o /dev/null -w '%{time_total}' "${url}state") s"
wait "${connects[@]}"
echo "the 8 /connect took (s): $(sort -n "$home/connects" | tr '\n' ' ')"
kill -TERM $pid
wait $pid || true
