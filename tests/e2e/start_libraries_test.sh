#!/usr/bin/env bash
# The program starts without the sound library and the display and sound-server
# libraries it pulls in: they are opened when the first sound plays, so a short
# command such as --help does not pay for mapping them.
set -uo pipefail
program=$1
launcher=$2
source "$(dirname "$0")/lib.sh"

for binary in "$program" "$launcher"; do
  heavy=$(ldd "$binary" | grep -oE '^\s*lib(SDL|asound|X11|xcb|wayland|pulse|drm|gbm|dbus|decor)[^ ]*' | tr -d '\t' | tr '\n' ' ')
  check "$(basename "$binary") links no sound or display library${heavy:+: $heavy}" '[[ -z $heavy ]]'
done
check "--help works" '"$(limited "$program")" --help >/dev/null'

finish "start libraries"
