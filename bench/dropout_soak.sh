#!/usr/bin/env bash
# A long run over a radio link that drops out every minute: vex2 --simulate
# --fast on the quiet main, the line silent once a minute (from the first
# minute on) for 0.5, 1, 1.5, 2, 2.5 and 3 s in turn, nothing else wrong with
# it. Reports per dropout the run time it cost (the gap between the pairs
# around it less the run's median pair interval) and, over the run, the pairs
# lost (blocks basesim sent, from its record file, that became no pair), the
# comms failures, the resumes and the questions to the crew. Figures are
# reported, never asserted.
#
#   bench/dropout_soak.sh [MINUTES]       default 60 (the hour's soak)
# Needs vex2 and basesim built. Environment: BUILD (default build), OUT.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
minutes=${1:-60}
[[ "$minutes" =~ ^[0-9]+$ && "$minutes" -ge 2 ]] || { echo "dropout_soak: MINUTES must be a whole number, at least 2" >&2; exit 2; }
build=${BUILD:-build}
[[ "$build" = /* ]] || build="$root/$build"
out=${OUT:-$(mktemp -d /tmp/vex2-dropout-soak.XXXXXX)}
mkdir -p "$out"
out=$(cd "$out" && pwd)
vex2="$build/src/instrument/vex2"
basesim="$build/sim/basesim"
[[ -x "$vex2" && -x "$basesim" ]] || { echo "dropout_soak: build first ($vex2, $basesim)" >&2; exit 2; }

seconds=$((minutes * 60))
python3 - "$root/sim/scenarios/quiet-main.json" "$out/scenario.json" "$seconds" <<'EOF'
import json, sys
scenario = json.load(open(sys.argv[1]))
seconds = int(sys.argv[3])
durations = [0.5, 1, 1.5, 2, 2.5, 3]
scenario["name"] = "dropout-soak"
scenario.setdefault("faults", {})["link_outages"] = [
    {"at_s": at, "duration_s": durations[i % len(durations)]} for i, at in enumerate(range(60, seconds, 60))]
json.dump(scenario, open(sys.argv[2], "w"), indent=1)
EOF
"$basesim" --scenario "$out/scenario.json" --check >/dev/null || { echo "dropout_soak: basesim refused the scenario" >&2; exit 2; }
{
  sed -n '1,/^press enter                  # accept the setup/p' resources/e2e/quiet-main.keys
  echo "wait $((seconds * 1000))"
  echo "press enter"
  echo "wait 3000"
} >"$out/soak.keys"
cat >"$out/basesim-recording" <<EOF
#!/bin/sh
exec "$basesim" --record "$out/blocks.rec" "\$@"
EOF
chmod +x "$out/basesim-recording"
rm -f "$out/blocks.rec"

echo "dropout_soak: ${minutes} min, output in $out (load $(cut -d' ' -f1-3 /proc/loadavg))"
(cd "$out" && VEX2_BASESIM="$out/basesim-recording" VEX2_TRACE=time QT_QPA_PLATFORM=offscreen "$vex2" \
   --flash "$out/flash" --simulate="$out/scenario.json" --fast --key-script "$out/soak.keys" >"$out/trace.log" 2>&1) || true

python3 - "$out" <<'EOF'
import json, os, re, statistics, sys
out = sys.argv[1]
outages = json.load(open(f"{out}/scenario.json"))["faults"]["link_outages"]
pairs, failures, resumes, asked = [], 0, 0, 0
for line in open(f"{out}/trace.log", encoding="utf-8", errors="replace"):
    m = re.match(r"\s*([0-9.]+) (.*)", line)
    if not m:
        continue
    t, text = float(m.group(1)), m.group(2)
    if re.match(r"CKorvinView pair [0-9]+ drawn", text):
        pairs.append(t)
    elif "nDataBlockRetryCount completed" in text:
        failures += 1
    elif "Calling RequestDataBlock from RECORRELATE_TIMER" in text:
        resumes += 1
    elif "message 63260" in text:
        asked += 1
blocks = os.path.getsize(f"{out}/blocks.rec") // 2808 if os.path.exists(f"{out}/blocks.rec") else 0
if len(pairs) < 3:
    print(f"pairs drawn: {len(pairs)} (too few)"); sys.exit(0)
gaps = [b - a for a, b in zip(pairs, pairs[1:])]
typical = statistics.median(gaps)
# basesim counts its outages from its own start; vex2's trace clock starts
# with basesim (within a few milliseconds).
offset = 0.0
costs = {}
for o in outages:
    at, d = o["at_s"] + offset, o["duration_s"]
    before = [p for p in pairs if p <= at]
    after = [p for p in pairs if p > at]
    if not before or not after:
        continue
    costs.setdefault(d, []).append(after[0] - before[-1] - typical)
print(f"pairs drawn: {len(pairs)}, median pair interval {typical * 1000:.0f} ms; blocks sent {blocks}; "
      f"pairs lost {blocks // 2 - len(pairs)} (a block in flight at the stop counts) over {len(outages)} dropouts")
print(f"comms failures {failures}, resumes {resumes}, crew asked {asked}")
print("| Dropout | Dropouts | Run time lost, median | max |")
print("|---|---|---|---|")
for d in sorted(costs):
    c = costs[d]
    print(f"| {d} s | {len(c)} | {statistics.median(c):.2f} s | {max(c):.2f} s |")
EOF
