#!/usr/bin/env bash
# Cold start: the time from starting vex2 to the main menu on screen, ready for
# a key (its event loop runs; the start-up's link steps go on behind it), with
# basesim started by vex2 as a crew would have it. Also reports the first paint
# of every other screen that comes up on the way (a splash, a wait box).
# Each run starts with a new flash folder (the first start: files made, font
# installed) and is followed by one on the same folder (every later start).
# Also the longest stall of the screens' thread in each start (its watchdog,
# from start-up to the end 3 s after the menu), with the part that was ours
# (busy or blocked, not waiting for a CPU).
# Figures are reported, never asserted.
#
#   bench/cold_start.sh [RUNS]     default 5
# Needs a built tree. Environment: BUILD (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
build=${BUILD:-build}
vex2="$build/src/instrument/vex2"
[[ -x "$vex2" && -x "$build/sim/basesim" ]] || { echo "cold_start: build first ($vex2)" >&2; exit 2; }
[[ "$runs" =~ ^[0-9]+$ && "$runs" -ge 1 ]] || { echo "cold_start: RUNS must be a whole number, at least 1" >&2; exit 2; }
out=$(mktemp -d /tmp/vex2-cold.XXXXXX)
trap 'rm -rf "$out"' EXIT

start_once() {  # flash folder, log
  VEX2_TRACE=1 VEX2_MEASURE=1 QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$out/xdg" \
    "$vex2" --flash "$1" --simulate=quiet-main --fast >"$2" 2>&1 &
  local pid=$!
  for _ in $(seq 100); do
    grep -q "First paint of vex2::ui::CVEX2Dlg" "$2" 2>/dev/null && break
    sleep 0.1
  done
  sleep 3  # let the start-up finish (the font copied) before the next start
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

for i in $(seq "$runs"); do
  rm -rf "$out/flash" "$out/xdg"
  start_once "$out/flash" "$out/first.$i.log"
  start_once "$out/flash" "$out/later.$i.log"
done

python3 - "$out" "$runs" <<'EOF'
import re, statistics, sys
out, runs = sys.argv[1], int(sys.argv[2])
for kind in ("first", "later"):
    seen = {}
    stalls, own, long_ones = [], [], []
    for i in range(1, runs + 1):
        for line in open(f"{out}/{kind}.{i}.log", encoding="utf-8", errors="replace"):
            m = re.search(r"First paint of (\S+) ([0-9-]+) ms after the process started", line)
            if m:
                seen.setdefault(m.group(1), []).append(int(m.group(2)))
            m = re.search(r"Screens thread stall: longest ([0-9.]+) ms since start; own part ([0-9.]+) ms", line)
            if m:
                stalls.append(float(m.group(1)))
                own.append(float(m.group(2)))
            m = re.search(r"Screens thread stalled ([0-9.]+) ms \((.*)\)", line)
            if m:
                long_ones.append(f"{m.group(1)} ms ({m.group(2)})")
    label = "first start (new flash folder)" if kind == "first" else "later starts"
    print(f"{label}, {runs} runs:")
    for screen, ms in sorted(seen.items(), key=lambda kv: statistics.median(kv[1])):
        print(f"  {screen}: median {statistics.median(ms):.0f} ms, max {max(ms)} ms ({len(ms)} runs)")
    if not seen:
        print("  no screen painted")
    if stalls:
        print(f"  longest stall of the screens' thread: median {statistics.median(stalls):.1f} ms, max {max(stalls):.1f} ms;"
              f" own part median {statistics.median(own):.1f} ms, max {max(own):.1f} ms ({len(stalls)} runs)")
    for s in long_ones:
        print(f"  stall of 50 ms or more: {s}")
EOF
