#!/usr/bin/env bash
# bench/tls_idle_bench.sh [BUILD_DIR]: a load script, not a test. The relay
# server over TLS with 2,000 connections that finish their handshake and then
# send nothing. Prints the server's resident memory before, with them open,
# and after its idle time-out, with how many it has closed by then.
set -euo pipefail
build=${1:-build/release}
program=$build/app/Velmora_enhanced
home=$(mktemp -d)
pid=
trap 'kill $pid 2>/dev/null; wait 2>/dev/null; rm -rf "$home"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" \
  -keyout "$home/server.key" -out "$home/server.pem" 2>/dev/null
echo '{"default": "agent-secret"}' >"$home/agents.json"
echo '{"phone": "client-secret"}' >"$home/clients.json"
"$program" relay-server --bind 127.0.0.1 --port 0 --tls-cert "$home/server.pem" --tls-key "$home/server.key" \
  --agent-tokens "$home/agents.json" --client-tokens "$home/clients.json" >"$home/out" 2>&1 &
pid=$!
until [[ -s $home/out ]]; do sleep 0.05; done
port=$(head -1 "$home/out" | sed -n 's|^Relay server on https://127\.0\.0\.1:\([0-9]*\)/.*|\1|p')
sleep 1

python3 - "$pid" "$port" <<'PY'
import resource, socket, ssl, sys, time
pid, port = int(sys.argv[1]), int(sys.argv[2])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))

def rss():
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS"):
            return f"{int(line.split()[1]) / 1024:.1f} MiB"

context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
context.check_hostname = False
context.verify_mode = ssl.CERT_NONE
print(f"resident memory, no connections: {rss()}")
idle = [context.wrap_socket(socket.create_connection(("127.0.0.1", port))) for _ in range(2000)]
time.sleep(1)
print(f"resident memory, 2,000 idle TLS connections: {rss()}")
time.sleep(16)
closed = 0
for s in idle:
    s.setblocking(False)
    try:
        closed += s.recv(1) == b""  # the server's goodbye
    except ssl.SSLWantReadError:
        pass  # still open, nothing to read
    except OSError:
        closed += 1
print(f"after 17 s: {closed} of 2,000 closed by the server, resident memory {rss()}")
PY
