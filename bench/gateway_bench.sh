#!/usr/bin/env bash
# bench/gateway_bench.sh [BUILD_DIR]: the terminal gateway with the platform
# package's stand-in on loopback over TLS, and gateway_bench timing a
# symbol_info_tick round trip through it (the median is the figure).
set -euo pipefail
build=${1:-build/release}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
home=$(mktemp -d)
pid=
trap '[[ -n $pid ]] && kill $pid 2>/dev/null; wait 2>/dev/null; rm -rf "$home"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1" \
  -keyout "$home/gateway.key" -out "$home/gateway.pem" 2>/dev/null
openssl rand -hex 24 >"$home/token"
PYTHONPATH=$source_dir/tests/gateway /usr/bin/python3 "$source_dir/gateway/velmora_mt5_gateway.py" --port 0 \
  --cert "$home/gateway.pem" --key "$home/gateway.key" --token-file "$home/token" >"$home/log" 2>&1 &
pid=$!
until grep -q "gateway listening" "$home/log"; do sleep 0.05; done
port=$(sed -n 's/.*gateway listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$home/log")
VELMORA_BENCH_GATEWAY=gateway://127.0.0.1:$port VELMORA_BENCH_TOKEN_FILE=$home/token VELMORA_BENCH_CA=$home/gateway.pem \
  "$build/bench/gateway_bench" --benchmark_min_time=2
