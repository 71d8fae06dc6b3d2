#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts Parvanel.
#   tools/run-parvanel.sh <path to Parvanel>
# With a display, Parvanel simply runs on it. Without one (DISPLAY empty), a virtual X display
# (Xvfb) is started for it, a screenshot of the main window is saved to build/screenshot.png (or
# to the file PV_SCREENSHOT names) and its path printed, and everything keeps running until
# interrupted (Ctrl+C), which stops Parvanel and the virtual display.
set -uo pipefail
bin=${1:-}
if [ -z "$bin" ] || [ ! -x "$bin" ]; then
  echo "usage: $0 <path to the Parvanel executable>" >&2
  exit 2
fi
if [ -n "${DISPLAY:-}" ]; then
  exec "$bin"
fi

for tool in Xvfb xdotool xprop; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (tools/parvanel.sh run installs it)" >&2; exit 1; }
done
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$top/build"
shot=${PV_SCREENSHOT:-$top/build/screenshot.png}
rm -f "$shot"
tmp=$(mktemp -d)
app_pid=""
xvfb_pid=""
drain_pid=""

out=""

# Ends a process with TERM and reaps it; KILL if it is still there after 10 seconds.
end_process() {
  local pid=$1 timer
  kill -TERM "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return; }
  sleep 10 &
  timer=$!
  wait -n "$pid" "$timer" 2>/dev/null
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null
  fi
  wait "$pid" 2>/dev/null
  kill "$timer" 2>/dev/null
  wait "$timer" 2>/dev/null
}

stop_all() {
  # Parvanel first: on TERM it ends its event loop and runs its destruction steps. Its last
  # output is still passed on, then the display goes.
  if [ -n "$out" ] && [ -z "$drain_pid" ]; then
    cat <&"$out" &
    drain_pid=$!
  fi
  [ -n "$app_pid" ] && end_process "$app_pid"
  [ -n "$drain_pid" ] && wait "$drain_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && end_process "$xvfb_pid"
  app_pid="" drain_pid="" xvfb_pid=""
  rm -rf "$tmp"
}
trap 'stop_all; exit 130' INT
trap 'stop_all; exit 143' TERM

# Xvfb picks a free display and writes its number to the pipe named by -displayfd.
mkfifo "$tmp/displayfd"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/displayfd" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
if ! read -r -t 30 num <"$tmp/displayfd" || [ -z "$num" ]; then
  echo "the virtual X display did not start:" >&2
  cat "$tmp/xvfb.log" >&2
  stop_all
  exit 1
fi
export DISPLAY=":$num"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  # A session without a login manager has none; Qt wants a private one.
  mkdir -m 700 "$tmp/runtime"
  export XDG_RUNTIME_DIR="$tmp/runtime"
fi
echo "no display: running on a virtual X display :$num"

# Parvanel's output comes through a pipe: it prints "screenshot: PATH" once the file is saved.
mkfifo "$tmp/out"
PV_SCREENSHOT="$shot" "$bin" >"$tmp/out" 2>&1 &
app_pid=$!
exec {out}<"$tmp/out"

# A box that asks for an answer at start-up (for example that no extension list exists yet) would
# wait forever on a display nobody sees: each one is answered with Enter and reported.
answer_boxes() {
  local w
  for w in $(xdotool search --onlyvisible --name '^Parvanel$' 2>/dev/null); do
    if xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q DIALOG; then
      echo "a message box was waiting on the virtual display: answered with Enter"
      xdotool windowfocus --sync "$w" key Return 2>/dev/null
    fi
  done
}

saved=""
deadline=$((SECONDS + 60))
while [ -z "$saved" ] && [ $SECONDS -lt $deadline ]; do
  if read -r -t 2 line <&"$out"; then
    case "$line" in
      "screenshot: "*) saved=${line#screenshot: } ;;
      *) printf '%s\n' "$line" ;;
    esac
  elif ! kill -0 "$app_pid" 2>/dev/null; then
    break
  else
    answer_boxes
  fi
done
if [ -n "$saved" ]; then
  echo "screenshot of the main window: $saved"
else
  echo "no screenshot was saved (see the output above)" >&2
fi
# Keep passing Parvanel's output on, so it never blocks on a full pipe.
cat <&"$out" &
drain_pid=$!
echo "Parvanel is running (process $app_pid); press Ctrl+C to stop it."
wait "$app_pid"
rc=$?
app_pid=""
stop_all
exit $rc
