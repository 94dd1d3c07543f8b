#!/usr/bin/env bash
# Sets up the machine, builds Tessaryn (developer build) and runs it.
#
# It runs through tessaryn-demo (shell/tools/demo): when the build's service lies under the
# reserved .example domain, as with the shipped deployment settings, there is no such service
# anywhere, so the demo runs the unmodified program against a local demo service in a private
# network (the start page, then a small demo game, and an update offer in the log); a build for a
# real deployment runs the program directly.
#
# In a desktop session (Wayland: $WAYLAND_DISPLAY set; X11: $DISPLAY set) Tessaryn simply runs
# there until you close its window; GTK prefers Wayland when both are set, as every GTK program
# does. Without either, it runs on a private Xvfb: once the window has settled a screenshot is
# saved and its path printed, then the window is closed the way a user closes it
# (WM_DELETE_WINDOW). Either way the script ends with Tessaryn's own exit status.
#
# TESSARYN_SETTLE_SECONDS (default 8): how long the window may settle before the screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { echo "run: [$1/4] $2"; }

step 1 "setup: the Debian packages Tessaryn needs (a first run installs them, for some minutes)"
bash scripts/setup.sh
step 2 "configure: the developer build in build/dev"
cmake --preset dev
step 3 "build: tessaryn and the tools that run it (a first build takes some minutes)"
cmake --build --preset dev --target tessaryn tessaryn-xwin tessaryn-demo

app=build/dev/shell/tools/demo/tessaryn-demo
xwin=build/dev/shell/tools/tessaryn-xwin
title=Tessaryn

if [ -n "${WAYLAND_DISPLAY:-}" ] || [ -n "${DISPLAY:-}" ]; then
  step 4 "start: Tessaryn opens its window in this desktop session and runs until you close it"
  exec "$app"
fi

work=$(mktemp -d /tmp/tessaryn-run-XXXXXX)
xvfb_pid=
app_pid=
cleanup() {
  local pid
  for pid in $app_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number itself and writes it to descriptor 3 once it accepts clients.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 300); do
  grep -q . "$work/display" 2>/dev/null && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q . "$work/display" 2>/dev/null; then
  echo "run: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$work/display")"
step 4 "start: no display available; Tessaryn runs on a private Xvfb at $DISPLAY"

"$app" &
app_pid=$!

# Wait for the window, unless Tessaryn ends first (a start-up failure).
while true; do
  found=0
  "$xwin" wait "$title" 1 >/dev/null 2>"$work/xwin.log" || found=$?
  [ "$found" -eq 0 ] && break
  if [ "$found" -ne 1 ]; then
    cat "$work/xwin.log" >&2
    exit 1
  fi
  if ! kill -0 "$app_pid" 2>/dev/null; then
    status=0
    wait "$app_pid" || status=$?
    app_pid=
    echo "run: tessaryn ended before its window appeared (status $status)" >&2
    exit "$status"
  fi
done

sleep "${TESSARYN_SETTLE_SECONDS:-8}"
mkdir -p build/dev/screenshots
shot="$PWD/build/dev/screenshots/tessaryn-$(date +%Y%m%d-%H%M%S).png"
import -window root "$shot"
echo "run: screenshot saved to $shot"

"$xwin" close "$title"
for _ in $(seq 300); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
  echo "run: tessaryn did not end within 30 s of the close request" >&2
  exit 1
fi
status=0
wait "$app_pid" || status=$?
app_pid=
echo "run: tessaryn ended with status $status"
exit "$status"
