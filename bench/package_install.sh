#!/usr/bin/env bash
# The package as a user meets it: its size, the time `apt-get install ./vex2_*.deb`
# takes on this machine, and the installed vex2's first start (new flash
# folder, font installed) and a later start to the main menu on screen, read
# from the trace line of its first paint (VEX2_MEASURE), with basesim started
# by vex2 (--simulate --fast). Removes the package again at the end.
# Figures are reported, never asserted.
#
#   bench/package_install.sh [DEB]   default: builds it with scripts/package
# Needs root (or sudo) and no vex2 package installed already.
set -euo pipefail
cd "$(dirname "$0")/.."
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if dpkg-query -W -f='${Status}' vex2 2>/dev/null | grep -q "install ok installed"; then
  echo "package_install: vex2 is installed already; remove it first" >&2
  exit 2
fi
deb=${1:-$(scripts/package | tail -n 1)}
deb=$(realpath "$deb")
out=$(mktemp -d /tmp/vex2-install.XXXXXX)
trap 'rm -rf "$out"' EXIT

echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes, installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"
. scripts/package_lock.sh
wait_for_package_manager
start=$(date +%s.%N)
$sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "$deb" >"$out/apt.log" 2>&1 ||
  { cat "$out/apt.log" >&2; exit 1; }
installed=$(date +%s.%N)
echo "apt-get install: $(python3 -c "print(f'{$installed - $start:.1f}')") s" \
  "($(grep -c '^Unpacking' "$out/apt.log" || true) packages unpacked)"

menu_ms() {  # flash folder, log: prints the main menu's first paint in ms
  VEX2_TRACE=1 VEX2_MEASURE=1 QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$out/xdg" \
    /usr/bin/vex2 --flash "$1" --simulate=quiet-main --fast >"$2" 2>&1 &
  local pid=$!
  for _ in $(seq 100); do
    grep -q "First paint of vex2::ui::CVEX2Dlg" "$2" 2>/dev/null && break
    sleep 0.1
  done
  sleep 3  # let the start-up finish (the font copied) before ending it
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  sed -n 's/.*First paint of vex2::ui::CVEX2Dlg \([0-9-]*\) ms after the process started.*/\1/p' "$2" | head -n 1
}
first=$(menu_ms "$out/flash" "$out/first.log")
later=$(menu_ms "$out/flash" "$out/later.log")
echo "installed vex2 to the main menu: first start ${first:-?} ms, later start ${later:-?} ms"
echo "apt-get install to the main menu: $(python3 -c "print(f'{$installed - $start + ${first:-0} / 1000:.1f}')") s"

wait_for_package_manager
$sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 remove -y -qq vex2 >"$out/remove.log" 2>&1 ||
  { cat "$out/remove.log" >&2; exit 1; }
echo "removed vex2 again"
