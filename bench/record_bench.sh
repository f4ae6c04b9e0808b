#!/bin/sh
# record_bench.sh [BUILD-DIR] [SECONDS]: how long the automation takes to
# record SECONDS (default 10) of the 1480 x 940 window under Xvfb with the
# software renderer, from the "record" step to the finished file. Needs Xvfb
# and ffmpeg; run by hand.
set -eu
build=${1:-build}
seconds=${2:-10}
exe=$(cd "$build" && pwd)/vandrel
work=$(mktemp -d /tmp/vandrel-record-bench-XXXXXX)
display=:$(( 150 + $$ % 100 ))
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/config" "$work/home"
echo '{"cursor_blink": false, "restore_session": false}' >"$work/config/settings.json"
echo '1.0.0-beta.11' >"$work/config/last-version"
printf '#lang racket\n(define (square x) (* x x))\n' >"$work/demo.rkt"
cat >"$work/script.json" <<JSON
{"steps": [
  {"open": "$work/demo.rkt"},
  {"wait_frames": 5},
  {"log": "recording"},
  {"record": {"path": "$work/bench.mp4", "seconds": $seconds}},
  {"quit": true}
]}
JSON
# The recording's wall time: from the step's line to the process's end.
env -i DISPLAY="$display" VANDREL_RENDERER=software VANDREL_CONFIG_DIR="$work/config" HOME="$work/home" \
    PATH=/usr/bin:/bin VANDREL_AUTOMATION="$work/script.json" VANDREL_UPDATE_FEED=http://127.0.0.1:9/version.json \
    LSAN_OPTIONS=detect_leaks=0 "$exe" 2>&1 | while IFS= read -r line; do
        case "$line" in
        "automation: recording") start=$(date +%s.%N) ;;
        "automation: recorded "*) echo "$line"; echo "recording took $(echo "$(date +%s.%N) - $start" | bc) s" ;;
        "automation: recording failed"*) echo "$line" ;;
        esac
    done
