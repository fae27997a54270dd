#!/usr/bin/env bash
# A stop request from outside (SIGTERM, SIGINT) closes the main program the
# normal way: it exits with 0 and has stored the ribbon state. On the way the
# toolkit reports nothing (no GTK or GLib warning or critical error).
#
#   stop_signal_test.sh <folder of the built Morvatel and libPexadrin.so>
#
# The program runs from a copy in a fresh folder, so that its AppInfo folder
# starts empty; it needs an X display.
set -u
bin=$1
golden='010000000000000001000000000000000700000064000000000000000000000000000000000000006D'

fail() { echo "FAIL: $*" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || fail "no X display"

work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# True once the program's own window (other tests may show windows with the
# same title on this display) is mapped.
window_shown() {
  local id
  for id in $(xwininfo -root -tree 2>/dev/null | awk '/"Velquist"/ {print $1}'); do
    xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $pid\$" || continue
    xwininfo -id "$id" 2>/dev/null | grep -q IsViewable && return 0
  done
  return 1
}

for signal in INT TERM; do
  dir="$work/$signal"
  mkdir -p "$dir/AppInfo"
  cp "$bin/Morvatel" "$bin/libPexadrin.so" "$dir/" || fail "cannot copy the program"

  "$dir/Morvatel" 2>"$dir/stderr" &
  pid=$!
  # The signal handlers are set before the window is shown (mapped; it
  # exists unmapped a little earlier).
  shown=0
  for _ in $(seq 200); do
    if window_shown; then shown=1; break; fi
    kill -0 "$pid" 2>/dev/null || fail "SIG$signal: the program ended before its window came up"
    sleep 0.1
  done
  [ "$shown" -eq 1 ] || fail "SIG$signal: no window titled Velquist shown"

  kill -"$signal" "$pid"
  ended=0
  for _ in $(seq 200); do
    if ! kill -0 "$pid" 2>/dev/null; then ended=1; break; fi
    sleep 0.1
  done
  [ "$ended" -eq 1 ] || fail "SIG$signal: the program did not end"
  wait "$pid"
  rc=$?
  pid=
  [ "$rc" -eq 0 ] || fail "SIG$signal: exit status $rc (killed by the signal instead of closing)"
  if grep -E '(Gtk|Gdk|GLib|GLib-GObject|Pango)-(CRITICAL|WARNING)' "$dir/stderr" >&2; then
    fail "SIG$signal: the toolkit reported the lines above"
  fi

  ini="$dir/AppInfo/CANInfo.ini"
  [ -f "$ini" ] || fail "SIG$signal: no settings stored"
  grep -q '^\[MainOpInfo\]' "$ini" || fail "SIG$signal: no [MainOpInfo] section"
  value=$(sed -n 's/^CanOpInfo=\([0-9A-F]*\)\r\{0,1\}$/\1/p' "$ini")
  [ "$value" = "$golden" ] || fail "SIG$signal: CanOpInfo=$value, expected $golden"
  echo "SIG$signal: closed normally, ribbon state stored"
done
