#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target, one after another, for
# SECONDS each (default 600) on a copy of its seed corpus in fuzz/corpus/<target>.
# Prints, per target: executions, seconds, coverage (cov/ft) and findings; a
# finding's input is kept in build-fuzz/fuzz-run/<target>/artifacts.
#
#   fuzz/run.sh [SECONDS]             every target
#   FUZZ_TARGETS="krf scenario" fuzz/run.sh 60   only these (names without _fuzz)
#
# One fuzzing process at a time: the machine is shared.
set -euo pipefail

seconds=${1:-600}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
cd "$root"

mkdir -p "$build"
if ! { cmake --preset fuzz && cmake --build --preset fuzz -j"${FUZZ_BUILD_JOBS:-2}"; } >"$build/fuzz-build.log" 2>&1; then
    tail -30 "$build/fuzz-build.log" >&2
    echo "fuzz/run.sh: the fuzz preset did not build (log: $build/fuzz-build.log)" >&2
    exit 2
fi

if [[ -n ${FUZZ_TARGETS:-} ]]; then
    read -r -a targets <<<"$FUZZ_TARGETS"
else
    targets=()
    for src in fuzz/*_fuzz.cpp; do
        name=$(basename "$src" .cpp)
        [[ -x $build/fuzz/$name ]] && targets+=("${name%_fuzz}")
    done
fi

printf '%-20s %12s %8s %8s %8s %9s\n' target executions seconds cov ft findings
status=0
for t in "${targets[@]}"; do
    exe=$build/fuzz/${t}_fuzz
    if [[ ! -x $exe ]]; then
        echo "$t: no such target ($exe)" >&2
        status=1
        continue
    fi
    work=$build/fuzz-run/$t
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/artifacts"
    [[ -d fuzz/corpus/$t ]] && cp -r "fuzz/corpus/$t/." "$work/corpus/"
    start=$(date +%s)
    set +e
    "$exe" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log" 2>&1
    set -e
    elapsed=$(( $(date +%s) - start ))
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$work/log" | tail -1 | cut -d' ' -f2)
    ft=$(grep -o 'ft: [0-9]*' "$work/log" | tail -1 | cut -d' ' -f2)
    findings=$(find "$work/artifacts" -type f | wc -l)
    printf '%-20s %12s %8s %8s %8s %9s\n' "$t" "${execs:-?}" "$elapsed" "${cov:-?}" "${ft:-?}" "$findings"
    if (( findings > 0 )); then
        status=1
        find "$work/artifacts" -type f -printf '    %p\n'
        grep -m3 -E 'ERROR: |runtime error|deadly signal' "$work/log" | sed 's/^/    /' || true
    fi
done
exit $status
