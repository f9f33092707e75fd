#!/usr/bin/env bash
# xvfb-run.sh - runs one command on a private Xvfb server that this script starts and stops.
# Usage: scripts/xvfb-run.sh COMMAND [ARGS...]
# Exit code: the command's; 77 (skipped) when no X server can be started, except under CI=true,
# where that is a failure (1).
set -uo pipefail

fail_or_skip() {
  echo "xvfb-run: $1" >&2
  if [ "${CI:-}" = "true" ]; then
    echo "xvfb-run: CI=true, so a missing X server is a failure" >&2
    exit 1
  fi
  exit 77
}

command -v Xvfb >/dev/null 2>&1 || fail_or_skip "Xvfb not found (Debian package xvfb; scripts/setup.sh installs it)"
command -v xauth >/dev/null 2>&1 || fail_or_skip "xauth not found (Debian package xauth)"

work="$(mktemp -d "${TMPDIR:-/tmp}/tvx-xvfb.XXXXXX")" || fail_or_skip "cannot make a temporary folder"
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A cookie of our own, so no other client of the machine talks to this server.
export XAUTHORITY="$work/Xauthority"
cookie="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
# The server loads every cookie of the file at start; the display number is not known yet.
xauth -q -f "$XAUTHORITY" add ":0" . "$cookie" 2>/dev/null || fail_or_skip "xauth could not write a cookie"

# -displayfd lets the server pick a free display number and tell it to us: several test runs
# (and several people) share the machine.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -auth "$XAUTHORITY" +extension GLX \
  3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display=""
if read -r -t 20 display <"$work/displayfd"; then :; fi
if [ -z "$display" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
  cat "$work/xvfb.log" >&2
  fail_or_skip "Xvfb did not start"
fi
xauth -q -f "$XAUTHORITY" add ":$display" . "$cookie" 2>/dev/null || fail_or_skip "xauth could not add the cookie"

export DISPLAY=":$display"
export QT_QPA_PLATFORM=xcb
"$@"
