#!/usr/bin/env bash
# bench/descriptor_bench.sh [BUILD_DIR]: a load script, not a test. The
# launcher runs with `ulimit -n 1024` and 2,000 idle connections are opened,
# more than it has descriptors for. Prints the launcher's CPU use over 10 s
# while it is out of descriptors, whether a new client is answered then, and
# how long a new client waits for its answer once 1,500 of the connections
# have closed.
set -euo pipefail
build=${1:-build/release}
bridge=$build/app/mt5_local_bridge
source "$(dirname "$0")/launcher.sh"
start_launcher bash -c 'ulimit -n 1024 && exec "$0"' "$bridge"

python3 - "$pid" "$url" <<'PY'
import os, resource, socket, sys, time, urllib.parse
pid, url = int(sys.argv[1]), urllib.parse.urlparse(sys.argv[2])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))

def cpu_seconds():
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

def state(timeout):
    started = time.monotonic()
    try:
        with socket.create_connection((url.hostname, url.port), timeout=timeout) as s:
            s.sendall(f"GET /state HTTP/1.1\r\nHost: {url.netloc}\r\nConnection: close\r\n\r\n".encode())
            if s.recv(12).startswith(b"HTTP/1.1 200"):
                return time.monotonic() - started
    except OSError:
        pass
    return None

idle = []
for _ in range(2000):
    idle.append(socket.create_connection((url.hostname, url.port)))
time.sleep(1)
before = cpu_seconds()
time.sleep(10)
used = cpu_seconds() - before
print(f"2,000 idle connections, 1,024 descriptors: {used:.2f} CPU-seconds in 10 s ({used * 10:.1f} %)")
answered = state(2)
print(f"a new client while out of descriptors: {'answered' if answered else 'not answered within 2 s'}")
for s in idle[:1500]:
    s.close()
answered = state(30)
print(f"once 1,500 connections closed, a new client is answered in {answered:.3f} s" if answered
      else "once 1,500 connections closed, a new client is not answered within 30 s")
for s in idle[1500:]:
    s.close()
PY
