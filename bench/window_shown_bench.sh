#!/bin/sh
# Time from exec to the window being shown, for the program and for the least WebKitGTK 4.1
# program that shows a window when its page has loaded, run alternately on one Xvfb display.
# "Shown" is the X MapNotify of the program's top-level window with its title, seen by
# window-shown-timer, which starts each program itself. Prints every run, the two medians and
# their ratio.
#   bench/window_shown_bench.sh [BUILD_DIR] [RUNS]     (run it as: taskset -c 2-7 bench/...)
set -eu
build=$(cd "${1:-build/default}" && pwd)
runs=${2:-7}
timer="$build/bench/window-shown-timer"
peer="$build/bench/least-webkit-window"
app="$build/glyphtide"
for f in "$timer" "$peer" "$app"; do
  [ -x "$f" ] || { echo "missing $f: build the default preset first" >&2; exit 1; }
done

work=$(mktemp -d)
display=:$(( 200 + $$ % 500 ))
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT INT TERM
export DISPLAY="$display"
while ! xdpyinfo >/dev/null 2>&1; do
  kill -0 $xvfb 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.05
done

# The program keeps its database and caches in a home of its own; one run of each before the
# measured ones fills the caches of the system and of the program alike.
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" \
  XDG_CONFIG_HOME="$work/home/config"
mkdir -p "$HOME"
time_app() { "$timer" "glyphtide - Image to Text" "$app" 2>/dev/null; }
time_peer() { "$timer" "least webkit window" "$peer" "least webkit window" 2>/dev/null; }
time_app >/dev/null
time_peer >/dev/null

: >"$work/app"; : >"$work/peer"
i=0
while [ $i -lt "$runs" ]; do
  a=$(time_app); p=$(time_peer)
  echo "run $((i + 1)): glyphtide ${a}s  least-webkit-window ${p}s"
  echo "$a" >>"$work/app"; echo "$p" >>"$work/peer"
  i=$((i + 1))
done
median() { sort -n "$1" | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
ma=$(median "$work/app"); mp=$(median "$work/peer")
echo "median exec -> window shown: glyphtide ${ma}s, least-webkit-window ${mp}s"
awk -v a="$ma" -v p="$mp" 'BEGIN {printf "ratio glyphtide / least-webkit-window: %.3f\n", a / p}'
