# Shared by the whole-program tests: a fresh program folder, named checks,
# and the usage-error check every command must pass.
home=$(mktemp -d)
wrappers=$(mktemp -d)
trap 'rm -rf "$home" "$wrappers"' EXIT
export VELMORA_HOME=$home
failures=0

# limited PROGRAM: the path of a wrapper that starts PROGRAM under a time limit
# (step_limit seconds, then SIGKILL 10 s after SIGTERM), so that a program that
# hangs fails its step in minutes. The wrapper becomes `timeout`, which passes
# SIGTERM and SIGINT on to the program; a background start's $! is timeout's,
# and `kill -9 -- -$pid` ends both (timeout leads a process group of its own).
step_limit=${VELMORA_E2E_STEP_LIMIT:-300}
limited() {
  local wrapper
  wrapper=$wrappers/$(basename "$1")
  printf '#!/bin/sh\nexec timeout --kill-after=10 %s "%s" "$@"\n' "$step_limit" "$1" >"$wrapper"
  chmod +x "$wrapper"
  echo "$wrapper"
}

# program_pid PID: the program that the limited start PID runs (timeout's
# child), once it has started; empty when it never does.
program_pid() {
  local child=
  for _ in $(seq 100); do
    child=$(cat "/proc/$1/task/$1/children" 2>/dev/null) && [[ -n $child ]] && break
    sleep 0.05
  done
  echo "${child%% *}"
}

# Requests to the programs under test end too: at most a minute each.
export CURL_HOME=$wrappers
echo 'max-time = 60' >"$CURL_HOME/.curlrc"

# check NAME CONDITION: CONDITION is evaluated; a false one is reported and counted.
check() { if ! eval "$2"; then echo "FAILED: $1"; failures=$((failures + 1)); fi; }

# expect_usage_errors PROGRAM ARGS…: each argument string exits 2 with one line on stderr.
expect_usage_errors() {
  local program=$1 bad err code
  shift
  for bad in "$@"; do
    err=$("$program" $bad 2>&1 >/dev/null)
    code=$?
    check "'$bad' exits 2 (got $code)" '[[ $code -eq 2 ]]'
    check "'$bad' says one line" '[[ $(wc -l <<<"$err") -eq 1 && -n $err ]]'
  done
}

# start_server OUT COMMAND…: runs it in the background, waits for its first
# line and sets $pid and $url.
start_server() {
  local out=$1
  shift
  "$@" >"$out" 2>&1 &
  pid=$!
  wait_for_line "$out"
  url=$(head -1 "$out" | sed -n 's|^Serving on \(http://127\.0\.0\.1:[0-9]*/\)$|\1|p')
}

# wait_for_line OUT: waits until the file has a first line (a minute at most).
wait_for_line() { for _ in $(seq 600); do [[ -s $1 ]] && break; sleep 0.1; done; }

# fresh_accounts: the next run starts on new paper accounts instead of
# continuing the stored ones (and their market time).
fresh_accounts() { rm -f "$home"/sim_accounts.db*; }

# log_in URL: logs the launcher at URL into the folder's default demo account,
# as a user does before starting the bot; prints the reply.
log_in() {
  curl -s --max-time 60 -X POST -H 'Content-Type: application/json' \
    -d "$(jq -c '.default_login as $l | .accounts[] | select(.login == $l) | {login, server, password}' "${VELMORA_HOME:-$home}/sim_terminal.json")" \
    "${1}connect"
}

# finish NAME: the closing line, and the exit code.
finish() {
  if ((failures)); then exit 1; fi
  echo "$1: all checks passed"
}
