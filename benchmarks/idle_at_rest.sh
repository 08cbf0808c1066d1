#!/usr/bin/env bash
# The signed-out client at rest beside a minimal Qt Widgets window, in turns on one X server, each start on a
# fresh home: resident memory 5 s after the start, then CPU time (user + system) over the next 20 s as a share of
# one core, once with the window holding the input focus (active: the sign-in backdrop moves) and once without
# (the backdrop stops). Prints every sample and the medians.
#
# Usage: benchmarks/idle_at_rest.sh CLIENT MINIMAL_WINDOW [rounds]
#   CLIENT          the client program (a Release build; its base address does not matter, nothing is sent)
#   MINIMAL_WINDOW  the minimal window program (target startup_minimal_window of the benchmarks), or - for none
# Needs Xvfb and xdotool (focus); BENCH_DISPLAY picks the X display (default :97), BENCH_IDLE_SECONDS the CPU
# window (default 20).
set -euo pipefail
client="${1:?usage: idle_at_rest.sh CLIENT MINIMAL_WINDOW [rounds]}"
minimal="${2:?usage: idle_at_rest.sh CLIENT MINIMAL_WINDOW [rounds]}"
rounds="${3:-3}"
display="${BENCH_DISPLAY:-:97}"
idle_seconds="${BENCH_IDLE_SECONDS:-20}"
ticks_per_second="$(getconf CLK_TCK)"
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "idle_at_rest: needs $tool" >&2; exit 2; }
done

work="$(mktemp -d)"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
sleep 1
export DISPLAY="$display"

# user + system clock ticks of a process
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
resident_mb() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }

# One start: prints "resident_mb cpu_percent".
measure() {
  local program="$1" focused="$2" home="$work/home-$RANDOM"
  mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
  env -u DBUS_SESSION_BUS_ADDRESS HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=xcb "$program" >/dev/null 2>&1 &
  program_pid=$!
  sleep 5
  local resident
  resident="$(resident_mb "$program_pid")"
  local window
  window="$(xdotool search --sync --onlyvisible --pid "$program_pid" 2>/dev/null | head -n 1)"
  if [ "$focused" = 1 ]; then
    xdotool windowfocus --sync "$window"
  else
    # No window manager: the focus goes to the root window, no window is active.
    xdotool mousemove 1590 990
    xdotool windowfocus --sync "$(xdotool search --maxdepth 0 --name '' 2>/dev/null | head -n 1)" 2>/dev/null || true
  fi
  sleep 1
  local before after
  before="$(cpu_ticks "$program_pid")"
  sleep "$idle_seconds"
  after="$(cpu_ticks "$program_pid")"
  kill "$program_pid"
  wait "$program_pid" 2>/dev/null || true
  program_pid=""
  awk -v r="$resident" -v t="$((after - before))" -v hz="$ticks_per_second" -v s="$idle_seconds" \
    'BEGIN { printf "%s %.1f\n", r, 100 * t / hz / s }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

names="client minimal"
[ "$minimal" = - ] && names="client"
declare -A resident cpu
for ((round = 1; round <= rounds; ++round)); do
  for focused in 1 0; do
    for name in $names; do
      program="$client"
      [ "$name" = minimal ] && program="$minimal"
      read -r r c < <(measure "$program" "$focused")
      echo "round $round  $name  $([ "$focused" = 1 ] && echo focused || echo unfocused)  resident after 5 s ${r} MB  CPU ${c} %"
      resident[$name]+="$r "
      cpu[$name,$focused]+="$c "
    done
  done
done
for name in $names; do
  echo "$name: resident after 5 s $(tr ' ' '\n' <<<"${resident[$name]}" | grep . | median) MB;" \
    "CPU at rest over ${idle_seconds} s: focused $(tr ' ' '\n' <<<"${cpu[$name,1]}" | grep . | median) %," \
    "unfocused $(tr ' ' '\n' <<<"${cpu[$name,0]}" | grep . | median) % of one core (medians of $rounds)"
done
