#!/usr/bin/env bash
# Runs the console's credential-store tests inside a session bus of their own
# with a throw-away keyring, started and stopped here: the user's keyring is
# never touched.
set -euo pipefail
tests=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run XDG_CONFIG_HOME=$home/config
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
dbus-run-session -- bash -c '
  set -euo pipefail
  # The new login keyring is created with this password and unlocked at once.
  printf "throw-away" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring=$!
  trap "kill $keyring 2>/dev/null; wait $keyring 2>/dev/null || true" EXIT
  for _ in $(seq 100); do
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true && break
    sleep 0.1
  done
  VELMORA_KEYRING=1 QT_QPA_PLATFORM=offscreen "$0" \
    --gtest_filter="ConsoleTest.CredentialStore*"
' "$tests" 2>&1 | grep -v "Failed to set fd limit"
exit "${PIPESTATUS[0]}"
