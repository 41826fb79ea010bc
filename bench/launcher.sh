# Sourced by the load scripts: start_launcher BRIDGE [ARGS] starts the launcher on
# a free port in a fresh program folder, with the paper market (speed
# $VELMORA_SPEED, 50 unless set), and sets `home`, `pid` and `url` (ending in
# "/"); the launcher is stopped and the folder removed on exit.
start_launcher() {
  home=$(mktemp -d)
  trap 'kill $pid 2>/dev/null; wait 2>/dev/null; rm -rf "$home"' EXIT
  export VELMORA_HOME=$home VELMORA_NO_BROWSER=1 VELMORA_PORT=0 VELMORA_SPEED=${VELMORA_SPEED:-50} VELMORA_SEED=1
  export VELMORA_START="2026-12-15 10:02:00"
  "$@" >"$home/out" 2>&1 &
  pid=$!
  until [[ -s $home/out ]]; do sleep 0.05; done
  url=$(head -1 "$home/out" | sed -n 's|^Serving on \(.*\)$|\1|p')
  sleep 1
}
