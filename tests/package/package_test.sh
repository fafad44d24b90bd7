#!/usr/bin/env bash
# The Debian package as a user gets it: built by CPack from the build tree,
# its contents listed, checked by lintian (an error fails, warnings are shown),
# then unpacked into a folder of its own and run from there: vex2 --simulate
# --fast runs the shipped key script to a located, saved leak, and the unpacked
# kcdtool reads the saved file back. The position must lie within
# max(0.5 m, 1 % of the sensor spacing) of the scenario's leak.
#
# Usage: package_test.sh BUILD_DIR VERSION
# The work folder BUILD_DIR/package-test is left behind for a look.
set -uo pipefail

build=$(realpath "$1")
version=$2
work=$build/package-test
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1

echo "== cpack"
if ! cpack --config "$build/CPackConfig.cmake" -B "$work" >cpack.log 2>&1; then
  cat cpack.log
  echo "FAIL: cpack"
  exit 1
fi
deb=$work/vex2_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { ls "$work"; echo "FAIL: no $deb"; exit 1; }
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"

echo "== contents"
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >contents.txt
for path in /usr/bin/vex2 /usr/bin/basesim /usr/bin/kcdtool \
  /usr/share/man/man1/vex2.1.gz /usr/share/man/man1/basesim.1.gz /usr/share/man/man1/kcdtool.1.gz \
  /usr/share/applications/vex2.desktop /usr/share/icons/hicolor/scalable/apps/vex2.svg \
  /usr/share/doc/vex2/copyright /usr/share/doc/vex2/changelog.gz \
  /usr/share/doc/vex2/manual/en/index.html /usr/share/doc/vex2/manual/zh/index.html \
  /usr/share/vex2/factory/mlist.fd /usr/share/vex2/factory/filters.fd /usr/share/vex2/factory/filtrhyd.fd \
  /usr/share/vex2/factory/PresetFilters.fd /usr/share/vex2/strings/strings.tsv \
  /usr/share/vex2/demo/correlate.keys /usr/share/vex2/e2e/quiet-main.keys \
  /usr/share/vex2/scenarios/quiet-main.json /usr/share/vex2/recordings/leak-hiss.wav \
  /usr/share/vex2/recordings/README.md; do
  grep -qx "$path" contents.txt || fail "the package lacks $path"
done
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Found from the binaries (dpkg-shlibdeps), not written by hand.
for lib in libqt6widgets6 libfftw3-single3 libsndfile1 libc6; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib"
done

echo "== lintian"
# Exit status 1 on an error tag (lintian's default --fail-on); every tag is shown.
lintian --info "$deb" >lintian.txt 2>&1
lintian_status=$?
grep -v '^running with root privileges' lintian.txt
echo "lintian: $(grep -c '^E:' lintian.txt) errors, $(grep -c '^W:' lintian.txt) warnings, exit $lintian_status"
[ $lintian_status -eq 0 ] || fail "lintian found errors"

echo "== unpacked"
root=$work/root
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x"; exit 1; }
for program in vex2 basesim kcdtool; do
  answer=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/$program" --version 2>/dev/null | head -n 1)
  [ "$answer" = "$program $version" ] || fail "$program --version says '$answer', not '$program $version'"
done
zcat "$root/usr/share/man/man1/vex2.1.gz" | grep -q dialout || fail "vex2's manual page does not mention dialout"

# Files that exist only in the unpacked tree: found there, they prove that the
# programs look beside themselves and not in the checkout they were built from.
cp "$root/usr/share/vex2/scenarios/quiet-main.json" "$root/usr/share/vex2/scenarios/package-test-main.json"
cp "$root/usr/share/vex2/factory/mlist.fd" "$root/usr/share/vex2/factory/package-test.fd"

run=$work/run
mkdir -p "$run"
(
  cd "$run" &&
    env -u VEX2_FACTORY_DIR -u VEX2_BASESIM -u VEX2_STRINGS -u VEX2_FLASH -u DISPLAY -u WAYLAND_DISPLAY \
      QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$work/xdg-data" \
      timeout 600 "$root/usr/bin/vex2" --flash "$run/flash" --simulate=package-test-main --fast \
      --key-script "$root/usr/share/vex2/e2e/quiet-main.keys" >vex2.stdout 2>vex2.stderr
)
status=$?
if [ $status -ne 0 ]; then
  tail -n 30 "$run/vex2.stderr"
  fail "the unpacked vex2 ended with $status"
fi
[ -f "$run/flash/package-test.fd" ] || fail "the flash folder was not seeded from the unpacked factory files"

saved=$run/flash/1234.kcd
if [ ! -f "$saved" ]; then
  fail "no saved file $saved"
else
  "$root/usr/bin/kcdtool" info "$saved" | tee info.txt || fail "kcdtool info"
  grep -q '^Pipe: .*180.00 m' info.txt || fail "kcdtool info does not show the 180 m pipe typed on the screens"
  # The file holds the correlation, not a position: recorrelating it gives the position.
  "$root/usr/bin/kcdtool" recorrelate "$saved" --json >recorrelate.json || fail "kcdtool recorrelate"
  python3 - "$root/usr/share/vex2/scenarios/quiet-main.json" recorrelate.json "$run/filtered.txt" <<'EOF' || fail "the leak's position"
import json, sys
scenario = json.load(open(sys.argv[1]))
result = json.load(open(sys.argv[2]))
red = scenario["units"]["red"]["position_m"]
blue = scenario["units"]["blue"]["position_m"]
truth = scenario["leaks"][0]["position_m"] - red
allowed = max(0.5, 0.01 * (blue - red))
found = result["leak"]["from_sensor1_m"]
shown = None
for line in open(sys.argv[3], encoding="utf-8"):
    key, _, text = line.rstrip("\n").partition("\t")
    if key == "1009":  # the view's distance from Red
        shown = float(text.split()[0])
print(f"leak {found:.2f} m from Red (kcdtool), {shown} m on the screen; true {truth:.2f} m, allowed {allowed:.2f} m")
ok = abs(found - truth) <= allowed and shown is not None and abs(shown - truth) <= allowed
sys.exit(0 if ok else 1)
EOF
fi

echo "package test: $fails failure(s)"
[ $fails -eq 0 ]
