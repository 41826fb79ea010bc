# Shared by the whole-program tests: a fresh program folder, named checks,
# and the usage-error check every command must pass.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export VELMORA_HOME=$home
failures=0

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
