#!/usr/bin/env bash
# An hour (by default) of continuous two-station correlation against basesim
# over a bad line, watching vex2 for anything that grows.
#
# basesim runs --fast with the quiet main's pipe and leak, and a line that
# corrupts and drops bytes, delays every reply, goes silent now and then (1.5 s
# and 6 s: the link is lost after about a second and the block requests
# resynchronise it and ask again until the line is back; 12 s: longer than they
# ride out, so the comms thread gives up and the view resumes the run; a
# silence that meets a restart of sampling is resumed too), fails Blue's first
# starts of sampling and resets
# the base unit once mid-run. vex2 is driven by keys as in bench/soak.sh: the
# pipe typed, the run started and left running, Up pressed every 2.5 s.
#
# Every minute vex2's resident memory (VmRSS), open file descriptors
# (/proc/PID/fd), threads (/proc/PID/task), the longest stall of its screens'
# thread in that minute (VEX2_MEASURE's watchdog: the longest of its 10 s
# reports, and the part of it that was not waiting for a CPU) and the pairs drawn
# go into soak.csv (basesim's memory too, for reference). At the end: first,
# last and max of each column, and the verdict. It fails (exit 1) when
#  - resident memory grew: the median of the last 10 minutes above the median
#    of the first 10 by more than 5 % or 2 MiB, whichever is larger (the heap
#    settles within the first minutes; a leak of 2 MiB an hour still shows);
#  - file descriptors or threads grew: any count in the last 10 minutes above
#    the highest of the first 10 (a helper that comes and goes is no growth);
#  - no pair was drawn in the last 10 minutes (the run had stopped), or vex2
#    did not end cleanly.
# (Runs shorter than 30 minutes compare the first and last thirds.)
#
#   nice -n 10 bench/soak_hour.sh [--no-build] [--no-byte-damage] [MINUTES]
# MINUTES defaults to 60. --no-byte-damage leaves the corrupted and dropped
# bytes out (the outages, slow replies, failed starts and the reset stay).
# Builds vex2 and basesim into BUILD (default build-soak: RelWithDebInfo, no
# benchmarks) first, unless --no-build. Environment: BUILD, OUT (default a new
# temporary folder).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_first=1
byte_damage=1
while [[ "${1:-}" == --* ]]; do
  case "$1" in
    --no-build) build_first=0 ;;
    --no-byte-damage) byte_damage=0 ;;
    *) echo "soak_hour: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
minutes=${1:-60}
[[ "$minutes" =~ ^[0-9]+$ && "$minutes" -ge 3 ]] || { echo "soak_hour: MINUTES must be a whole number, at least 3" >&2; exit 2; }
build=${BUILD:-build-soak}
[[ "$build" = /* ]] || build="$root/$build"
out=${OUT:-$(mktemp -d /tmp/vex2-soak-hour.XXXXXX)}
mkdir -p "$out"
out=$(cd "$out" && pwd)

if ((build_first)); then
  echo "soak_hour: building vex2 and basesim in $build"
  if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEX2_BENCH=OFF >"$out/configure.log" ||
      { cat "$out/configure.log" >&2; exit 2; }
  fi
  cmake --build "$build" --target vex2 basesim -j 2 >"$out/build.log" 2>&1 ||
    { tail -n 30 "$out/build.log" >&2; echo "soak_hour: build failed" >&2; exit 2; }
fi
vex2="$build/src/instrument/vex2"
[[ -x "$vex2" && -x "$build/sim/basesim" ]] || { echo "soak_hour: build first ($vex2, $build/sim/basesim)" >&2; exit 2; }

seconds=$((minutes * 60))
# The line's faults: outages every 150 s from 90 s on, 1.5, 6 and 12 s long in turn.
python3 - "$root/sim/scenarios/flaky-radio.json" "$out/soak-hour.json" "$seconds" "$byte_damage" <<'EOF'
import json, sys
scenario = json.load(open(sys.argv[1]))
seconds, byte_damage = int(sys.argv[3]), sys.argv[4] == "1"
scenario["name"] = "soak-hour"
scenario["description"] = "The quiet main over a bad line for a long soak: damaged bytes, slow replies, repeated outages."
durations = [1.5, 6, 12]
scenario["faults"] = {
    "byte_corruption_rate": 0.0001 if byte_damage else 0,
    "dropped_byte_rate": 0.00002 if byte_damage else 0,
    "reply_delay_ms": 50,
    "link_outages": [{"at_s": at, "duration_s": durations[i % 3]}
                     for i, at in enumerate(range(90, max(91, seconds - 30), 150))],
    "start_failures": [{"unit": "blue", "kind": "not_responding", "count": 3}],
    "base_reset_after_blocks": 600,
}
json.dump(scenario, open(sys.argv[2], "w"), indent=1)
EOF
"$build/sim/basesim" --scenario "$out/soak-hour.json" --check >/dev/null ||
  { echo "soak_hour: basesim refused the scenario" >&2; exit 2; }

{
  sed -n '1,/^press enter                  # accept the setup/p' resources/e2e/quiet-main.keys
  left=$((seconds * 1000 + 30000))  # the start-up's half minute on top
  while ((left > 0)); do
    echo "wait 2000"
    echo "press up"
    left=$((left - 2500))
  done
  echo "press enter"
  echo "wait 2000"
} >"$out/soak.keys"

echo "soak_hour: ${minutes} min, output in $out"
cd "$out"
VEX2_TRACE=time VEX2_MEASURE=1 QT_QPA_PLATFORM=offscreen "$vex2" --flash "$out/flash" \
  --simulate="$out/soak-hour.json" --fast --key-script "$out/soak.keys" >"$out/trace.log" 2>&1 &
pid=$!

sim_pid() { pgrep -P "$pid" -f basesim | head -1 || true; }
field() { awk -v k="$1:" '$1 == k {print $2}' "/proc/$2/status" 2>/dev/null || true; }

echo "minute,elapsed_s,rss_kb,fds,threads,stall_ms,stall_own_ms,pairs_total,pairs_minute,basesim_rss_kb" >"$out/soak.csv"
start=$(date +%s)
stall_lines=0
pairs_before=0
minute=0
while kill -0 "$pid" 2>/dev/null; do
  minute=$((minute + 1))
  # Sleep to the next whole minute since the start, a second at a time, so an
  # early end is noticed.
  while kill -0 "$pid" 2>/dev/null && (($(date +%s) - start < minute * 60)); do
    sleep 1
  done
  kill -0 "$pid" 2>/dev/null || break
  rss=$(field VmRSS "$pid")
  fds=$(find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
  threads=$(find "/proc/$pid/task" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
  spid=$(sim_pid)
  simrss=$([[ -n "$spid" ]] && field VmRSS "$spid" || true)
  # The watchdog's 10 s reports that came in this minute: the longest, and
  # that stall less its wait for a CPU.
  grep -E "Screens thread stall: longest [0-9.]+ ms in the last" "$out/trace.log" >"$out/stall.now" || true
  read -r stall own < <(tail -n +$((stall_lines + 1)) "$out/stall.now" | python3 -c '
import re, sys
best = None
for line in sys.stdin:
    m = re.search(r"longest ([0-9.]+) ms in the last [0-9]+ s \(busy ([0-9.]+) ms, waiting for a CPU ([0-9.]+) ms", line)
    if m and (best is None or float(m.group(1)) > best[0]):
        best = (float(m.group(1)), float(m.group(1)) - float(m.group(3)))
print("%.1f %.1f" % best if best else " ")')
  stall_lines=$(wc -l <"$out/stall.now")
  pairs=$(grep -c "CKorvinView pair [0-9]* drawn" "$out/trace.log" || true)
  echo "$minute,$(($(date +%s) - start)),${rss:-},$fds,$threads,${stall:-},${own:-},$pairs,$((pairs - pairs_before)),${simrss:-}" >>"$out/soak.csv"
  pairs_before=$pairs
  echo "  minute $minute: rss ${rss:-?} kB, fds $fds, threads $threads, stall ${stall:-?} ms, pairs $pairs"
done
set +e
wait "$pid"
status=$?
set -e
rm -f "$out/stall.now"

python3 - "$out" "$status" <<'EOF'
import csv, re, statistics, sys
out, status = sys.argv[1], int(sys.argv[2])
rows = list(csv.DictReader(open(f"{out}/soak.csv")))
trace = open(f"{out}/trace.log", encoding="utf-8", errors="replace").read()
failures = []
if status != 0:
    failures.append(f"vex2 ended with status {status}")
if len(rows) < 3:
    print(f"soak_hour: only {len(rows)} samples")
    sys.exit(1)

def column(name):
    return [float(r[name]) for r in rows if r[name] != ""]

print(f"samples: {len(rows)} (one a minute), soak.csv in {out}")
print(f"{'column':<16}{'first':>10}{'last':>10}{'max':>10}")
for name in ["rss_kb", "fds", "threads", "stall_ms", "stall_own_ms", "pairs_minute", "pairs_total", "basesim_rss_kb"]:
    v = column(name)
    if v:
        print(f"{name:<16}{v[0]:>10g}{v[-1]:>10g}{max(v):>10g}")

window = 10 if len(rows) >= 30 else max(1, len(rows) // 3)
first, last = rows[:window], rows[-window:]
def values(part, name):
    return [float(r[name]) for r in part if r[name] != ""]
rss_first, rss_last = statistics.median(values(first, "rss_kb")), statistics.median(values(last, "rss_kb"))
margin = max(0.05 * rss_first, 2048)
print(f"resident memory: median {rss_first / 1024:.1f} MiB over the first {window} min, "
      f"{rss_last / 1024:.1f} MiB over the last {window} (allowed growth {margin / 1024:.1f} MiB)")
if rss_last > rss_first + margin:
    failures.append(f"resident memory grew by {(rss_last - rss_first) / 1024:.1f} MiB")
for name in ["fds", "threads"]:
    before, after = max(values(first, name)), max(values(last, name))
    print(f"{name}: at most {before:g} over the first {window} min, at most {after:g} over the last {window}")
    if after > before:
        failures.append(f"{name} grew from {before:g} to {after:g}")
late_pairs = sum(values(last, "pairs_minute"))
if late_pairs == 0:
    failures.append(f"no pair drawn in the last {window} min: the run had stopped")

def count(text):
    return trace.count(text)
print(f"line faults met: {count('nDataBlockRetryCount completed')} comms failures (block requests given up), "
      f"{count('OnCommsFailure Calling RequestDataBlock')} resumes by the view, "
      f"{count('resynchronisation not confirmed')} restarts not confirmed, "
      f"{count('START_SAMPLING_RETRY - 1')} starts retried, "
      f"{count('GetDataBlock E_CORRELATION_RESET')} base-unit reset replies, "
      f"{count('CErrorDialog - message')} messages shown")
stalls = [float(m.group(1)) for m in re.finditer(r"Screens thread stall: longest ([0-9.]+) ms since start", trace)]
if stalls:
    print(f"longest stall of the screens' thread over the whole run: {stalls[-1]:.1f} ms")
print(f"load average at the end: {open('/proc/loadavg').read().split()[0]}")
if failures:
    print("soak_hour: FAILED: " + "; ".join(failures))
    sys.exit(1)
print("soak_hour: nothing grew")
EOF
