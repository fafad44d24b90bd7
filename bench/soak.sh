#!/usr/bin/env bash
# A long two-station run of the whole application against the simulated base
# unit, driven by keys like a crew member: the pipe is typed, the run started
# and left running while a key (Up, which changes nothing in the view's main
# panel) is pressed every few seconds. Reports
#  - the time per pair from its data-block message (33810) to the graph painted
#    on screen, and the part of it spent decoding, correlating and analysing
#    (the view's trace line "CKorvinView pair N drawn in ..."),
#  - the longest stall of the screens' thread, from start-up on (its watchdog
#    timer, "Screens thread stall: ..."), and the time from each key message to
#    the screen repainted ("Key to repaint ..."), during the run and during the
#    restarts of sampling (every 20 pairs), median and 99th percentile, and
#  - the resident memory of vex2, sampled every 10 s (it must not grow).
# Figures are reported, never asserted.
#
#   bench/soak.sh [--real] [SECONDS]   default 600 s; --real: basesim at the
#                                      line's speed (57600 bit/s, sampling in
#                                      real time) instead of --fast
# Needs a built tree (scripts/test or cmake --build build).
# Environment: BUILD (default build), OUT (default a new temporary folder).
set -euo pipefail
cd "$(dirname "$0")/.."
speed=(--fast)
if [[ "${1:-}" == "--real" ]]; then
  speed=()
  shift
fi
seconds=${1:-600}
build=${BUILD:-build}
out=${OUT:-$(mktemp -d /tmp/vex2-soak.XXXXXX)}
mkdir -p "$out"
vex2="$build/src/instrument/vex2"
[[ -x "$vex2" && -x "$build/sim/basesim" ]] || { echo "soak: build first ($vex2, $build/sim/basesim)" >&2; exit 2; }
[[ "$seconds" =~ ^[0-9]+$ && "$seconds" -ge 30 ]] || { echo "soak: SECONDS must be a whole number, at least 30" >&2; exit 2; }

# The quiet main of resources/e2e/quiet-main.keys, then a key every 2.5 s
# (a tap takes 0.5 s) for as long as asked.
{
  sed -n '1,/^press enter                  # accept the setup/p' resources/e2e/quiet-main.keys
  left=$((seconds * 1000))
  while ((left > 0)); do
    echo "wait 2000"
    echo "press up"
    left=$((left - 2500))
  done
  echo "press enter"
  echo "wait 2000"
} >"$out/soak.keys"

echo "soak: ${seconds} s run${speed[*]:+ (basesim ${speed[*]})}, output in $out"
(cd "$out" && VEX2_TRACE=time VEX2_MEASURE=1 QT_QPA_PLATFORM=offscreen exec "$OLDPWD/$vex2" --flash "$out/flash" \
    --simulate=quiet-main "${speed[@]}" --key-script "$out/soak.keys" 2>&1 |
    tee "$out/trace.log" | grep --line-buffered -E "CKorvinView pair [0-9]+ drawn|vex2:|Screens thread stall|Key to repaint|ReStartSampling - (Start|result|no result)" \
    >"$out/pairs.log") &
runner=$!

# The application's own process (not the shell or grep around it).
pid=""
for _ in $(seq 100); do
  pid=$(pgrep -n -f -- "--flash $out/flash" | head -1 || true)
  [[ -n "$pid" ]] && break
  sleep 0.1
done
[[ -n "$pid" ]] || { echo "soak: vex2 did not start" >&2; wait "$runner" || true; exit 1; }

echo "elapsed_s,rss_kb,pairs" >"$out/rss.csv"
start=$(date +%s)
while kill -0 "$pid" 2>/dev/null; do
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
  pairs=$(grep -c "drawn in" "$out/pairs.log" || true)
  [[ -n "$rss" ]] && echo "$(($(date +%s) - start)),$rss,$pairs" >>"$out/rss.csv"
  sleep 10
done
wait "$runner" || true

python3 - "$out" <<'EOF'
import csv, os, re, statistics, sys
out = sys.argv[1]
total, work = [], []
for line in open(f"{out}/pairs.log", encoding="utf-8", errors="replace"):
    m = re.search(r"drawn in ([0-9.]+) ms \(decode, correlate and analyse ([0-9.]+) ms\)", line)
    if m:
        total.append(float(m.group(1)))
        work.append(float(m.group(2)))
def describe(name, values):
    if not values:
        print(f"{name}: no pairs"); return
    v = sorted(values)
    p95 = v[min(len(v) - 1, int(0.95 * len(v)))]
    print(f"{name}: median {statistics.median(v):.2f} ms, 95th percentile {p95:.2f} ms, max {v[-1]:.2f} ms")
print(f"pairs drawn: {len(total)}")
describe("33810 to graph painted", total)
describe("  of which decode, correlate and analyse", work)

# Keys: during a restart of sampling when they fall between its start and its
# outcome in the trace.
keys, keys_restarting, stall, own, worst = [], [], None, None, None
restarting = False
for line in open(f"{out}/pairs.log", encoding="utf-8", errors="replace"):
    if "ReStartSampling - Start." in line:
        restarting = True
    elif "ReStartSampling - result" in line or "ReStartSampling - no result" in line:
        restarting = False
    m = re.search(r"Key to repaint ([0-9.]+) ms", line)
    if m:
        (keys_restarting if restarting else keys).append(float(m.group(1)))
    m = re.search(r"Screens thread stall: longest .*?([0-9.]+) ms since start", line)
    if m:
        stall = float(m.group(1))
    m = re.search(r"own part ([0-9.]+) ms since start", line)
    if m:
        own = float(m.group(1))
    m = re.search(r"Screens thread stall: longest ([0-9.]+) ms in the last [0-9]+ s \(busy ([0-9.]+) ms, "
                  r"waiting for a CPU ([0-9.]+) ms, blocked ([0-9.]+) ms\)", line)
    if m and (worst is None or float(m.group(1)) > worst[0]):
        worst = tuple(float(g) for g in m.groups())
def describe_keys(name, values):
    if not values:
        print(f"{name}: no keys"); return
    v = sorted(values)
    p99 = v[min(len(v) - 1, int(0.99 * len(v)))]
    print(f"{name}: {len(v)} keys, median {statistics.median(v):.2f} ms, 99th percentile {p99:.2f} ms, max {v[-1]:.2f} ms")
describe_keys("key to repaint during the run", keys)
describe_keys("key to repaint during a restart of sampling", keys_restarting)
print(f"longest stall of the screens' thread since start-up: {stall:.1f} ms" if stall is not None
      else "longest stall of the screens' thread: not reported")
if worst is not None:
    print(f"  the longest: busy {worst[1]:.1f} ms, waiting for a CPU {worst[2]:.1f} ms (the machine's load), "
          f"blocked {worst[3]:.1f} ms")
if own is not None:
    print(f"longest stall of the screens' thread's own (busy or blocked, without waiting for a CPU): {own:.1f} ms")
print(f"load average at the end: {open('/proc/loadavg').read().split()[0]} on {os.cpu_count()} CPUs")
rows = list(csv.DictReader(open(f"{out}/rss.csv")))
if rows:
    rss = [(int(r["elapsed_s"]), int(r["rss_kb"])) for r in rows]
    settled = [kb for s, kb in rss if s >= 60] or [kb for _, kb in rss]
    print(f"resident memory: {rss[0][1] / 1024:.1f} MB at {rss[0][0]} s, "
          f"{settled[0] / 1024:.1f} MB after the first minute, {rss[-1][1] / 1024:.1f} MB at {rss[-1][0]} s, "
          f"highest {max(kb for _, kb in rss) / 1024:.1f} MB ({len(rss)} samples, rss.csv)")
EOF
