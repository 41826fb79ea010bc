#!/usr/bin/env bash
# bench/http_bench.sh [BUILD_DIR]: a benchmark of the launcher's HTTP API, not
# a test. Prints, for /state, /logs (500 lines held) and /positions, the
# requests per second and the launcher's CPU time per request under
# `wrk -t2 -c50 -d10s`; then the launcher's idle resident memory and its time
# from start to the first answered request (median of 10 starts).
set -euo pipefail
build=${1:-build/release}
bridge=$build/app/mt5_local_bridge
command -v wrk >/dev/null || { echo "wrk is missing: run scripts/setup" >&2; exit 1; }
source "$(dirname "$0")/launcher.sh"
start_launcher "$bridge"
echo "idle resident memory: $(awk '/VmRSS/ {printf "%.1f MiB", $2 / 1024}' /proc/$pid/status)"

# Trade a while so the event feed is full and positions are open, then stop.
curl -s -X POST -d '{"symbols": ["EURUSD","GBPUSD","XAUUSD","BTCUSD","US30"], "initial_scan_seconds": -1}' "${url}start" >/dev/null
for _ in $(seq 600); do
  lines=$(curl -s "${url}logs" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')
  ((lines >= 500)) && break
  sleep 0.1
done
curl -s -X POST "${url}stop" >/dev/null
sleep 2
echo "event lines held: $lines; open positions: $(curl -s "${url}positions" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')"

cpu_ticks() { awk '{print $14 + $15}' /proc/$pid/stat; }
for route in state logs positions; do
  before=$(cpu_ticks)
  result=$(wrk -t2 -c50 -d10s "${url}${route}")
  after=$(cpu_ticks)
  requests=$(awk '/requests in/ {print $1}' <<<"$result")
  rate=$(awk '/Requests\/sec/ {print $2}' <<<"$result")
  per=$(awk -v t=$((after - before)) -v r="$requests" -v hz="$(getconf CLK_TCK)" 'BEGIN {printf "%.1f", t / hz / r * 1e6}')
  echo "/$route: $rate requests/s, ${per} µs CPU per request ($requests requests)"
done
kill -TERM $pid
wait $pid || true

python3 - "$bridge" <<'PY'
import os, socket, statistics, subprocess, sys, time
times = []
for i in range(10):
    port = 18400 + i
    env = dict(os.environ, VELMORA_PORT=str(port))
    start = time.perf_counter()
    proc = subprocess.Popen([sys.argv[1]], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while True:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
                s.sendall(f"GET /state HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode())
                if s.recv(12).startswith(b"HTTP/1.1 200"):
                    break
        except OSError:
            time.sleep(0.0005)
    times.append((time.perf_counter() - start) * 1000)
    proc.terminate()
    proc.wait()
print(f"start to first answer: median {statistics.median(times):.1f} ms (min {min(times):.1f}, max {max(times):.1f})")
PY
