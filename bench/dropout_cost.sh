#!/usr/bin/env bash
# What a short radio dropout costs a run at the line's speed: vex2 against
# basesim at 57600 bit/s with sampling in real time (no --fast), the quiet main
# typed by keys, 40 pairs timed, the line silent for D seconds once basesim has
# sent the 30th data block (right after the 15th pair). For each D (0 = no
# silence, the reference) it reports
#  - the seconds from the first pair drawn to the 40th, and the run time lost
#    against the reference (under load the pace of pairs varies from run to
#    run by seconds, so also:)
#  - the gap from the 15th pair to the 16th, across the silence, and what it
#    lost against the run's own median pair interval,
#  - the pairs lost (blocks basesim sent, from its record file, that became no
#    pair, against the reference), and whether the run went through a comms
#    failure or asked the crew.
# Figures are reported, never asserted.
#
#   bench/dropout_cost.sh [D ...]        default 0 0.5 1.5 3 6
# Needs vex2 and basesim built (cmake --build build --target vex2 basesim).
# Environment: BUILD (default build), OUT (default a new temporary folder);
# ANALYSE_ONLY=1 reads the runs already in OUT again. One run at a time: each
# takes about a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD:-build}
[[ "$build" = /* ]] || build="$root/$build"
out=${OUT:-$(mktemp -d /tmp/vex2-dropout.XXXXXX)}
mkdir -p "$out"
out=$(cd "$out" && pwd)
vex2="$build/src/instrument/vex2"
basesim="$build/sim/basesim"
[[ -x "$vex2" && -x "$basesim" ]] || { echo "dropout_cost: build first ($vex2, $basesim)" >&2; exit 2; }
durations=("$@")
((${#durations[@]})) || durations=(0 0.5 1.5 3 6)
for d in "${durations[@]}"; do
  [[ "$d" =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "dropout_cost: D must be seconds, got '$d'" >&2; exit 2; }
done

{
  sed -n '1,/^press enter                  # accept the setup/p' resources/e2e/quiet-main.keys
  echo "wait-pairs 40 300000"
  echo "press enter"
  echo "wait 3000"
} >"$out/dropout.keys"

# basesim as vex2 starts it, with its record file: every data block it sent.
cat >"$out/basesim-recording" <<EOF
#!/bin/sh
exec "$basesim" --record "\$DROPOUT_RECORD" "\$@"
EOF
chmod +x "$out/basesim-recording"

echo "dropout_cost: output in $out (load $(cut -d' ' -f1-3 /proc/loadavg))"
for d in "${durations[@]}"; do
  [[ "${ANALYSE_ONLY:-0}" == 1 ]] && break
  run="$out/d$d"
  mkdir -p "$run"
  python3 - "$root/sim/scenarios/quiet-main.json" "$run/scenario.json" "$d" <<'EOF'
import json, sys
scenario = json.load(open(sys.argv[1]))
d = float(sys.argv[3])
scenario["name"] = "dropout"
faults = scenario.setdefault("faults", {})
faults["link_outages"] = [{"after_blocks": 30, "duration_s": d}] if d > 0 else []
json.dump(scenario, open(sys.argv[2], "w"), indent=1)
EOF
  "$basesim" --scenario "$run/scenario.json" --check >/dev/null ||
    { echo "dropout_cost: basesim refused the scenario for $d s" >&2; exit 2; }
  rm -f "$run/blocks.rec"
  (cd "$run" && DROPOUT_RECORD="$run/blocks.rec" VEX2_BASESIM="$out/basesim-recording" VEX2_TRACE=time \
     QT_QPA_PLATFORM=offscreen "$vex2" --flash "$run/flash" --simulate="$run/scenario.json" \
     --key-script "$out/dropout.keys" >"$run/trace.log" 2>&1) || true
  echo "  silence $d s: done"
done

python3 - "$out" "${durations[@]}" <<'EOF'
import os, re, statistics, sys
out, durations = sys.argv[1], sys.argv[2:]

def measure(d):
    run = f"{out}/d{d}"
    pairs, failure, asked = [], False, False
    for line in open(f"{run}/trace.log", encoding="utf-8", errors="replace"):
        m = re.match(r"\s*([0-9.]+) (.*)", line)
        if not m:
            continue
        t, text = float(m.group(1)), m.group(2)
        if re.match(r"CKorvinView pair [0-9]+ drawn", text):
            pairs.append(t)
        elif "nDataBlockRetryCount completed" in text:
            failure = True
        elif "message 63260" in text:
            asked = True
    size = os.path.getsize(f"{run}/blocks.rec") if os.path.exists(f"{run}/blocks.rec") else 0
    blocks = size // 2808
    return pairs, blocks, failure, asked

rows = {}
for d in durations:
    pairs, blocks, failure, asked = measure(d)
    t40 = pairs[39] - pairs[0] if len(pairs) >= 40 else None
    gaps = [b - a for a, b in zip(pairs, pairs[1:40])]
    gap = gaps[14] if len(gaps) > 14 else None  # the 15th pair to the 16th
    typical = statistics.median(gaps) if gaps else None
    # Blocks sent that made no pair; a block or two in flight at the stop
    # count here as well, so the reference's figure is taken off.
    unpaired = blocks // 2 - len(pairs)
    rows[d] = (t40, gap, typical, unpaired, failure, asked, len(pairs))

ref = rows.get("0") or rows.get(durations[0])
print("| Silence | First to 40th pair | Lost (against no silence) | 15th to 16th pair | Lost (against the median pair) | Pairs lost | Comms failure | Crew asked |")
print("|---|---|---|---|---|---|---|---|")
yes = lambda b: "yes" if b else "no"
for d in durations:
    t40, gap, typical, unpaired, failure, asked, npairs = rows[d]
    if t40 is None:
        print(f"| {d} s | only {npairs} pairs | - | - | - | - | {yes(failure)} | {yes(asked)} |")
        continue
    lost = t40 - ref[0] if ref and ref[0] is not None else float("nan")
    plost = unpaired - ref[3] if ref else unpaired
    print(f"| {d} s | {t40:.1f} s | {lost:+.1f} s | {gap:.1f} s | {gap - typical:+.1f} s (median {typical:.2f} s) | {plost} | {yes(failure)} | {yes(asked)} |")
EOF
