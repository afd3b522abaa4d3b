#!/bin/bash
# jalv.gtk3 opens the plug-in with its own window, not the generic
# controls: under a virtual X server (and a JACK server on the dummy
# driver), jalv must choose the plug-in's window and embed it: an X window
# of at least 200x150 inside the plug (GtkPlug) that jalv's window holds;
# jalv's generic controls are drawn by GTK and make no such window.
# Optionally saves a screenshot of jalv's window.
# Usage: check-jalv-window.sh URI [SCREENSHOT.png]
set -euo pipefail
uri=$1 shot=${2:-}
if [ -z "${DISPLAY_READY:-}" ]; then
  exec env DISPLAY_READY=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
work=$(mktemp -d)
export JACK_DEFAULT_SERVER=rotary-ui-$$
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
jackd=$!
cleanup() {
  [ -n "${jalv:-}" ] && kill "$jalv" 2> /dev/null && wait "$jalv" 2> /dev/null
  kill "$jackd" 2> /dev/null && wait "$jackd" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT
jack_wait -w -t 10 > /dev/null
jalv.gtk3 "$uri" > "$work/jalv.log" 2>&1 < /dev/null &
jalv=$!
# The first unnamed window below jalv's plug: the plug-in's.
embedded() {
  xwininfo -root -tree 2> /dev/null | awk '
    /"jalv.gtk3": \("jalv.gtk3"/ && !/ 10x10/ { plug = 1; next }
    plug && /\(has no name\)/ { split($6, wh, "+"); print wh[1]; exit }'
}
size=""
for _ in $(seq 1 100); do
  size=$(embedded)
  [ -n "$size" ] && break
  sleep 0.1
done
if ! [[ "$size" =~ ^[0-9]+x[0-9]+$ ]] || [ "${size%x*}" -lt 200 ] || [ "${size#*x}" -lt 150 ]; then
  echo "no window of at least 200x150 embedded in jalv.gtk3's (found '${size}')" >&2
  xwininfo -root -tree >&2 || true
  cat "$work/jalv.log" >&2
  exit 1
fi
grep -q "^UI: *${uri}/ui" "$work/jalv.log" || { echo "jalv did not choose the plug-in's window" >&2; cat "$work/jalv.log" >&2; exit 1; }
echo "jalv.gtk3 shows the plug-in's ${size} window"
if [ -n "$shot" ]; then
  sleep 1.5
  top=$(xwininfo -root -tree | awk '/\("jalv.gtk3" "Jalv.gtk3"\)/ && !/ 10x10/ { print $1; exit }')
  [ -n "$top" ] || { echo "jalv's window not found for the screenshot" >&2; exit 1; }
  import -window "$top" "$shot"
  echo "screenshot: $shot"
fi
