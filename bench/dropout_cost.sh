#!/usr/bin/env bash
# What a short radio dropout costs a run at the line's speed: vex2 against
# basesim at 57600 bit/s with sampling in real time (no --fast), the quiet main
# typed by keys, 40 pairs timed, the line silent for D seconds once basesim has
# sent the 30th data block. For each D (0 = no silence, the reference) it
# reports the seconds from the first pair drawn to the 40th, the run time lost
# against the reference, the pairs lost (blocks basesim sent that became no
# pair, from its record file, against the reference) and whether the run went
# through a comms failure. Figures are reported, never asserted.
#
#   bench/dropout_cost.sh [D ...]        default 0 0.5 1.5 3 6
# Needs vex2 and basesim built (cmake --build build --target vex2 basesim).
# Environment: BUILD (default build), OUT (default a new temporary folder).
# One run at a time: each takes about a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD:-build}
[[ "$build" = /* ]] || build="$root/$build"
out=${OUT:-$(mktemp -d /tmp/vex2-dropout.XXXXXX)}
mkdir -p "$out"
out=$(cd "$out" && pwd)
vex2="$build/src/ui/vex2"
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
import os, re, sys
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
    # Blocks sent that made no pair; a block or two in flight at the stop
    # count here as well, so the reference's figure is taken off.
    unpaired = blocks // 2 - len(pairs)
    rows[d] = (t40, unpaired, failure, asked, len(pairs), blocks)

ref = rows.get("0") or rows.get(durations[0])
print("| Silence | First to 40th pair | Run time lost | Pairs lost | Comms failure | Crew asked |")
print("|---|---|---|---|---|---|")
for d in durations:
    t40, unpaired, failure, asked, npairs, blocks = rows[d]
    if t40 is None:
        print(f"| {d} s | only {npairs} pairs | - | - | {'yes' if failure else 'no'} | {'yes' if asked else 'no'} |")
        continue
    lost = t40 - ref[0] if ref and ref[0] is not None else float("nan")
    plost = unpaired - ref[1] if ref else unpaired
    print(f"| {d} s | {t40:.1f} s | {lost:+.1f} s | {plost} | {'yes' if failure else 'no'} | {'yes' if asked else 'no'} |")
EOF
