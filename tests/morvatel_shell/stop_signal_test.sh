#!/usr/bin/env bash
# A stop request from outside (SIGTERM, SIGINT) closes the main program the
# normal way: it exits with 0 and has stored the ribbon state. On the way the
# toolkit reports nothing (no GTK or GLib warning or critical error). A
# message box open at the time (F5 finds no adapter: "无法启动设备!") ends
# first, as from its close box.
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

# The program's own mapped windows titled Velquist (other tests may show
# windows with the same title on this display): the main window, and a box.
shown_windows() {
  local id
  for id in $(xwininfo -root -tree 2>/dev/null | awk '/"Velquist"/ {print $1}'); do
    xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $pid\$" || continue
    xwininfo -id "$id" 2>/dev/null | grep -q IsViewable && echo "$id"
  done
}
window_shown() { [ -n "$(shown_windows)" ]; }

for case in INT TERM TERM-over-a-box; do
  signal=${case%%-*}
  dir="$work/$case"
  mkdir -p "$dir/AppInfo"
  cp "$bin/Morvatel" "$bin/libPexadrin.so" "$dir/" || fail "cannot copy the program"

  "$dir/Morvatel" 2>"$dir/stderr" &
  pid=$!
  # The signal handlers are set before the window is shown (mapped; it
  # exists unmapped a little earlier).
  shown=0
  for _ in $(seq 600); do
    if window_shown; then shown=1; break; fi
    kill -0 "$pid" 2>/dev/null || { cat "$dir/stderr" >&2; fail "$case: the program ended before its window came up"; }
    sleep 0.1
  done
  [ "$shown" -eq 1 ] || fail "$case: no window titled Velquist shown"

  if [ "$case" = TERM-over-a-box ]; then
    main=$(shown_windows | head -n 1)
    xdotool windowfocus --sync "$main" key F5 2>/dev/null || fail "$case: cannot type F5"
    boxed=0
    for _ in $(seq 600); do
      if [ "$(shown_windows | wc -l)" -ge 2 ]; then boxed=1; break; fi
      sleep 0.1
    done
    [ "$boxed" -eq 1 ] || fail "$case: F5 showed no box"
  fi

  kill -"$signal" "$pid"
  ended=0
  for _ in $(seq 600); do
    if ! kill -0 "$pid" 2>/dev/null; then ended=1; break; fi
    sleep 0.1
  done
  [ "$ended" -eq 1 ] || fail "$case: the program did not end"
  wait "$pid"
  rc=$?
  pid=
  [ "$rc" -eq 0 ] || fail "$case: exit status $rc (killed by the signal instead of closing)"
  if grep -E '(Gtk|Gdk|GLib|GLib-GObject|Pango)-(CRITICAL|WARNING)' "$dir/stderr" >&2; then
    fail "$case: the toolkit reported the lines above"
  fi

  ini="$dir/AppInfo/CANInfo.ini"
  [ -f "$ini" ] || fail "$case: no settings stored"
  grep -q '^\[MainOpInfo\]' "$ini" || fail "$case: no [MainOpInfo] section"
  value=$(sed -n 's/^CanOpInfo=\([0-9A-F]*\)\r\{0,1\}$/\1/p' "$ini")
  [ "$value" = "$golden" ] || fail "$case: CanOpInfo=$value, expected $golden"
  echo "$case: closed normally, ribbon state stored"
done
