#!/usr/bin/env bash
# The package as a user meets it: its size, the time `apt-get install ./vex2_*.deb`
# takes, and the installed vex2's first start (new flash folder, font installed)
# and two later starts to the main menu on screen, read from the trace line of
# its first paint (VEX2_MEASURE), with basesim started by vex2 (--simulate
# --fast). Figures are reported, never asserted.
#
#   bench/package_install.sh [--fresh] [DEB]   DEB default: built by scripts/package
#
# Without --fresh: installs on this machine (whose dependencies are mostly there
# already) and removes the package again; vex2 must not be installed before.
# --fresh: on a new Debian 12 (a minimal debootstrap in a temporary folder,
# chroot with /proc and /dev bound in; it needs debootstrap and downloads the
# base system first, which is not timed), so apt-get fetches every dependency as
# on a fresh machine. The folder is removed at the end. Needs root (or sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
fresh=false
if [ "${1:-}" = "--fresh" ]; then
  fresh=true
  shift
fi
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
deb=${1:-$(scripts/package | tail -n 1)}
deb=$(realpath "$deb")
out=$(mktemp -d /tmp/vex2-install.XXXXXX)
root=""  # the fresh system, when there is one

cleanup() {
  if [ -n "$root" ]; then
    for m in dev/pts dev proc; do
      mountpoint -q "$root/$m" && $sudo umount "$root/$m"
    done
    $sudo rm -rf --one-file-system "$root"
  fi
  rm -rf --one-file-system "$out"
}
trap cleanup EXIT

echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes, installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"
if $fresh; then
  command -v debootstrap >/dev/null || { echo "package_install: --fresh needs debootstrap" >&2; exit 2; }
  root=$out/debian12
  echo "making a minimal Debian 12 in $root (not timed)"
  $sudo debootstrap --variant=minbase bookworm "$root" >"$out/debootstrap.log" 2>&1 ||
    { tail -n 20 "$out/debootstrap.log" >&2; exit 1; }
  $sudo mount -t proc proc "$root/proc"
  $sudo mount --bind /dev "$root/dev"
  $sudo mount --bind /dev/pts "$root/dev/pts"
  $sudo cp /etc/resolv.conf "$root/etc/resolv.conf"
  $sudo cp "$deb" "$root/tmp/"
  $sudo chroot "$root" apt-get update -qq >"$out/update.log" 2>&1 || { cat "$out/update.log" >&2; exit 1; }
  in=($sudo chroot "$root")
  target=/tmp/$(basename "$deb")
  scratch=/tmp/vex2-measure   # inside the fresh system
else
  if dpkg-query -W -f='${Status}' vex2 2>/dev/null | grep -q "install ok installed"; then
    echo "package_install: vex2 is installed already; remove it first" >&2
    exit 2
  fi
  . scripts/package_lock.sh
  wait_for_package_manager
  in=($sudo)
  target=$deb
  scratch=$out/measure
fi
host_path() { echo "${root}$1"; }  # a path of the measured system, seen from here
mkdir -p "$(host_path "$scratch")"

start=$(date +%s.%N)
"${in[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y "$target" \
  >"$out/apt.log" 2>&1 || { cat "$out/apt.log" >&2; exit 1; }
installed=$(date +%s.%N)
echo "apt-get install: $(python3 -c "print(f'{$installed - $start:.1f}')") s;" \
  "$(grep -E 'newly installed' "$out/apt.log" || true) $(grep -E '^Need to get' "$out/apt.log" || true)"

menu_ms() {  # run name: prints the main menu's first paint in ms
  local log=$scratch/$1.log
  "${in[@]}" env VEX2_TRACE=1 VEX2_MEASURE=1 QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$scratch/xdg" \
    /usr/bin/vex2 --flash "$scratch/flash" --simulate=quiet-main --fast >"$(host_path "$log")" 2>&1 &
  local pid=$!
  for _ in $(seq 100); do
    grep -q "First paint of vex2::ui::CVEX2Dlg" "$(host_path "$log")" 2>/dev/null && break
    sleep 0.1
  done
  sleep 3  # let the start-up finish (the font copied) before ending it
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  sed -n 's/.*First paint of vex2::ui::CVEX2Dlg \([0-9-]*\) ms after the process started.*/\1/p' \
    "$(host_path "$log")" | head -n 1
}
first=$(menu_ms first)
later1=$(menu_ms later1)
later2=$(menu_ms later2)
echo "installed vex2 to the main menu: first start ${first:-?} ms, later starts ${later1:-?} and ${later2:-?} ms"
echo "apt-get install to the main menu: $(python3 -c "print(f'{$installed - $start + ${first:-0} / 1000:.1f}')") s" \
  "(load average $(cut -d' ' -f1-3 /proc/loadavg))"

if ! $fresh; then
  wait_for_package_manager
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 remove -y -qq vex2 \
    >"$out/remove.log" 2>&1 || { cat "$out/remove.log" >&2; exit 1; }
  echo "removed vex2 again"
fi
