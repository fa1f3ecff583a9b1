#!/usr/bin/env bash
# Idle CPU of ecgsim in a private Xvfb, from /proc/PID/stat (utime + stime
# over wall time, as a percentage of one core). Those count in clock ticks
# (10 ms), 0.2% of a core over 5 s, so the limit is checked on the run time
# the scheduler keeps in nanoseconds (/proc/PID/task/*/schedstat), shown
# beside it. Wake-ups are the voluntary context switches of all its threads
# (/proc/PID/task/*/status): each is a wait that ended.
#
#   tests/e2e/idle_cpu.sh [ECGSIM [SCREEN_TOOL]]
#
# 1. Main menu, nothing touched, 5 s.
# 2. Next menu (key N) with the pointer resting over the plot, where every
#    pass erases and redraws the readout, 5 s.
# 3. The pointer moving over the plot for 3 s; then the window must show the
#    readout of the last position (compared with the headless screen).
# 4. The pointer onto the Noise item: the window must show it highlighted;
#    then 3 s resting there.
# The promise is 0.1% of a core and 2 wake-ups a second, printed with the
# figures. Fails (exit 1) when an idle phase uses more than IDLE_FAIL_PCT of
# a core or wakes more than IDLE_FAIL_WAKEUPS times a second (the promise
# unless set; `make test-idle` sets generous ones, as the machine is
# shared), or the readout does not catch up; exit 77 when Xvfb, xdotool or
# import is missing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
ecgsim=${1:-$root/build/app/ecgsim}
tool=${2:-$root/build/tests/e2e/ecg_e2e_screen}
promise_pct=0.1
promise_wakeups=2
limit_pct=${IDLE_FAIL_PCT:-$promise_pct}
limit_wakeups=${IDLE_FAIL_WAKEUPS:-$promise_wakeups}

for t in Xvfb xdotool import python3; do
  if ! command -v "$t" >/dev/null 2>&1; then
    echo "idle_cpu: skipped, $t not installed"
    exit 77
  fi
done
for f in "$ecgsim" "$tool"; do
  [ -x "$f" ] || { echo "idle_cpu: $f: not built" >&2; exit 2; }
done
ecgsim=$(realpath "$ecgsim")
tool=$(realpath "$tool")

work=$(mktemp -d "${TMPDIR:-/tmp}/ecg-idle.XXXXXX")
xvfb_pid= sim_pid=
cleanup() {
  set +e
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 150); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "idle_cpu: Xvfb did not start" >&2; exit 2; }
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
export SDL_VIDEODRIVER=x11
unset WAYLAND_DISPLAY

mkdir "$work/run"
(cd "$work/run" && exec "$ecgsim") </dev/null >/dev/null 2>"$work/stderr" &
sim_pid=$!
wid=
for _ in $(seq 300); do
  wid=$(xdotool search --onlyvisible --name '^ECG Simulator$' 2>/dev/null | head -n 1) || true
  [ -n "$wid" ] && break
  kill -0 "$sim_pid" 2>/dev/null || { echo "idle_cpu: ecgsim ended: $(cat "$work/stderr")" >&2; exit 1; }
  sleep 0.05
done
[ -n "$wid" ] || { echo "idle_cpu: no ecgsim window" >&2; exit 1; }
xdotool windowfocus --sync "$wid"

ticks_per_s=$(getconf CLK_TCK)
# utime + stime in clock ticks; fields counted after the ")" that ends comm.
cpu_ticks() { sed 's/.*) //' "/proc/$sim_pid/stat" | awk '{ printf "%.0f\n", $12 + $13 }'; }
# Run time of all the process's threads in ns (printf: mawk prints large
# sums in e-notation); empty without schedstat.
cpu_ns() { cat "/proc/$sim_pid"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { if (NR) printf "%.0f\n", s }'; }
# Voluntary context switches of all the process's threads.
wakeups() { cat "/proc/$sim_pid"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { s += $2 } END { printf "%.0f\n", s }'; }
now() { date +%s.%N; }

# measure SECONDS LABEL [COMMAND...]: CPU of ecgsim while COMMAND runs (or
# while it sleeps SECONDS); prints the percentages and wake-ups, leaves the
# finer percentage in $pct and the wake-ups a second in $rate.
measure() {
  local secs=$1 label=$2
  shift 2
  local c0 n0 t0 w0 c1 n1 t1 w1 fine
  c0=$(cpu_ticks)
  n0=$(cpu_ns)
  w0=$(wakeups)
  t0=$(now)
  if [ $# -gt 0 ]; then "$@"; else sleep "$secs"; fi
  c1=$(cpu_ticks)
  n1=$(cpu_ns)
  w1=$(wakeups)
  t1=$(now)
  rate=$(awk -v w="$((w1 - w0))" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", w / (b - a) }')
  pct=$(awk -v c="$((c1 - c0))" -v hz="$ticks_per_s" -v a="$t0" -v b="$t1" \
    'BEGIN { printf "%.2f", 100 * c / hz / (b - a) }')
  fine=
  if [ -n "$n0" ] && [ -n "$n1" ]; then
    fine=$(awk -v n="$((n1 - n0))" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", 100 * n / 1e9 / (b - a) }')
  fi
  printf 'idle_cpu: %-44s %6s%% of a core over %.1f s%s, %s wake-ups/s\n' "$label" "$pct" \
    "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" "${fine:+ (run time $fine%)}" "$rate"
  [ -z "$fine" ] || pct=$fine
}
over_limit() {
  awk -v p="$pct" -v l="$limit_pct" -v r="$rate" -v lw="$limit_wakeups" 'BEGIN { exit !(p > l || r > lw) }'
}

# Window position of a screen pixel at the window's scale.
size=$(xdotool getwindowgeometry --shell "$wid" | awk -F= '/^WIDTH|^HEIGHT/ { printf "%s ", $2 }')
read -r win_w win_h <<<"$size"
scale=$((win_w / 640 < win_h / 480 ? win_w / 640 : win_h / 480))
[ "$scale" -ge 1 ] || scale=1
ox=$(((win_w - 640 * scale) / 2))
oy=$(((win_h - 480 * scale) / 2))
wx() { echo $((ox + $1 * scale)); }
wy() { echo $((oy + $1 * scale)); }

# Waits until start-up is over: the program ran for under 0.5 ms in the
# last half second (a slow or instrumented build takes longer to settle).
settle() {
  local a b
  for _ in $(seq 1 40); do
    a=$(cpu_ns)
    sleep 0.5
    b=$(cpu_ns)
    [ -n "$a" ] && [ -n "$b" ] || { sleep 1; return; }
    [ $((b - a)) -lt 500000 ] && return
  done
}

failed=0
xdotool mousemove --window "$wid" "$(wx 10)" "$(wy 470)"
settle
measure 5 "main menu, untouched"
over_limit && failed=1

xdotool mousemove --window "$wid" "$(wx 300)" "$(wy 100)"
xdotool key n
sleep 0.5
measure 5 "next menu, pointer resting over the plot"
over_limit && failed=1

# Pointer moving: one xdotool run, a move every 10 ms across the plot.
moves=()
for i in $(seq 0 299); do
  x=$((180 + (i * 7) % 450))
  y=$((20 + (i * 3) % 170))
  moves+=(mousemove --window "$wid" "$(wx "$x")" "$(wy "$y")" sleep 0.01)
done
last_x=$x last_y=$y
measure 3 "pointer moving over the plot (300 moves)" xdotool "${moves[@]}"
# The amplitude's last columns (x 635..639) keep glyph pixels of earlier
# numbers, as the eraser stops at 634: they depend on the path, not the end.
if took=$(python3 "$here/xwin.py" --display "$DISPLAY" --wid "$wid" --tool "$tool" \
  --out "$work/shots" --name readout_after_moves --timeout 10 --ignore 635,410,639,417 \
  key:n "move:$last_x,$last_y" passes:2); then
  echo "idle_cpu: readout shows the last position ($last_x, $last_y) within $took s of the last move (promised at once)"
else
  echo "idle_cpu: readout did not catch up: $took" >&2
  failed=1
fi

# The highlight follows the pointer onto a menu item (Noise) at once, and
# resting there is as idle as anywhere.
xdotool mousemove --window "$wid" "$(wx 60)" "$(wy 250)"
if took=$(python3 "$here/xwin.py" --display "$DISPLAY" --wid "$wid" --tool "$tool" \
  --out "$work/shots" --name highlight_after_move --timeout 10 --ignore 635,410,639,417 \
  key:n "move:$last_x,$last_y" passes:2 move:60,250 passes:2); then
  echo "idle_cpu: the Noise item is highlighted within $took s of the move"
else
  echo "idle_cpu: highlight did not follow the pointer: $took" >&2
  failed=1
fi
measure 3 "next menu, pointer resting on an item"
over_limit && failed=1

if [ "$failed" -ne 0 ]; then
  echo "idle_cpu: FAIL (fails above ${limit_pct}% of a core and $limit_wakeups wake-ups/s when idle; promised ${promise_pct}% and $promise_wakeups)"
  exit 1
fi
echo "idle_cpu: ok (fails above ${limit_pct}% of a core and $limit_wakeups wake-ups/s when idle; promised ${promise_pct}% and $promise_wakeups)"
