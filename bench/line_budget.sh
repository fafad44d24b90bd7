#!/usr/bin/env bash
# Where the time of a pair goes at the line's speed: vex2 against basesim at
# 57600 bit/s (sampling in real time), the quiet main typed by keys and left
# running, every trace line stamped (VEX2_TRACE=time). Reports
#  - pairs per minute over the run, restarts of sampling included, and the time
#    per pair against the wire's own time for two data-block replies,
#  - per data block: the exchange (request out to reply in, from the comms
#    thread's "TM_GET_DATA_BLOCK - start/end") and the gap before the next one,
#  - per restart of sampling (every 20 pairs): from its start to the next pair.
# Figures are reported, never asserted.
#
#   bench/line_budget.sh [SECONDS]    default 120 s
# Needs a built tree (scripts/test or cmake --build build).
# Environment: BUILD (default build), OUT (default a new temporary folder).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
build=${BUILD:-build}
out=${OUT:-$(mktemp -d /tmp/vex2-budget.XXXXXX)}
mkdir -p "$out"
vex2="$build/src/instrument/vex2"
[[ -x "$vex2" && -x "$build/sim/basesim" ]] || { echo "line_budget: build first ($vex2, $build/sim/basesim)" >&2; exit 2; }
[[ "$seconds" =~ ^[0-9]+$ && "$seconds" -ge 30 ]] || { echo "line_budget: SECONDS must be a whole number, at least 30" >&2; exit 2; }

{
  sed -n '1,/^press enter                  # accept the setup/p' resources/e2e/quiet-main.keys
  echo "wait $((seconds * 1000))"
  echo "press enter"
  echo "wait 2000"
} >"$out/budget.keys"

echo "line_budget: ${seconds} s at line speed, output in $out"
(cd "$out" && VEX2_TRACE=time QT_QPA_PLATFORM=offscreen "$OLDPWD/$vex2" --flash "$out/flash" \
    --simulate=quiet-main --key-script "$out/budget.keys" >"$out/trace.log" 2>&1) || true

python3 - "$out" <<'EOF'
import re, statistics, sys
out = sys.argv[1]
pairs, starts, ends, restarts = [], [], [], []
for line in open(f"{out}/trace.log", encoding="utf-8", errors="replace"):
    m = re.match(r"\s*([0-9.]+) (.*)", line)
    if not m:
        continue
    t, text = float(m.group(1)), m.group(2)
    if re.match(r"CKorvinView pair [0-9]+ drawn", text):
        pairs.append(t)
    elif text == "TM_GET_DATA_BLOCK - start":
        starts.append(t)
    elif text == "TM_GET_DATA_BLOCK - end":
        ends.append(t)
    elif text == "CVEX2App::ReStartSampling - Start.":
        restarts.append(t)

def describe(name, values, unit="ms", scale=1000.0):
    if not values:
        print(f"{name}: none"); return
    v = sorted(x * scale for x in values)
    p95 = v[min(len(v) - 1, int(0.95 * len(v)))]
    print(f"{name}: {len(v)}, median {statistics.median(v):.1f} {unit}, 95th percentile {p95:.1f} {unit}, max {v[-1]:.1f} {unit}")

if len(pairs) < 3:
    print(f"pairs drawn: {len(pairs)} (too few for figures)"); sys.exit(0)
span = pairs[-1] - pairs[0]
per_pair = span / (len(pairs) - 1)
# A data block reply: 2808 bytes in 12 frames (0x24, LEN, CTRL, CHK around up to
# 252 bytes), about 0.8 % stuffing on noise; 10 bits a byte at 57600 bit/s.
wire_block = (2808 + 12 * 4) * 1.008 * 10 / 57600
print(f"pairs drawn: {len(pairs)} in {span:.1f} s: {60 / per_pair:.1f} pairs per minute, {per_pair:.3f} s per pair")
print(f"wire time of a pair (two data-block replies): {2 * wire_block:.3f} s; measured / wire = {per_pair / (2 * wire_block):.2f}")
exchanges = [e - s for s, e in zip(starts, ends) if e >= s]
describe("data-block exchanges", exchanges)
gaps = [s2 - e for e, s2 in zip(ends, starts[1:]) if s2 >= e]
describe("gap from a block to the next request served", [g for g in gaps if g < 0.5])
restart_costs = []
for r in restarts:
    # The pair that reached 20 is drawn just after the restart is asked for.
    before = [p for p in pairs if p <= r + 0.05]
    after = [p for p in pairs if p > r + 0.05]
    if before and after:
        restart_costs.append(after[0] - before[-1])
describe("pair to pair across a restart of sampling", restart_costs)
# What no hand-held speaking this protocol can beat: every pair's two replies on
# the wire, and per restart (every 20 pairs) the base unit's synchronisation of
# the units (1 s) and the sampling of the first block (0.839 s) before it can
# be sent, with nothing on the wire meanwhile.
floor = (20 * 2 * wire_block + 1.0 + 0.8388608) / 20
print(f"protocol floor per pair, restarts included: {floor:.3f} s ({floor / (2 * wire_block):.2f} x the wire); "
      f"measured / floor = {per_pair / floor:.3f}")
EOF
