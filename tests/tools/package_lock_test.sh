#!/usr/bin/env bash
# scripts/deps waits for another package manager instead of failing at once.
# A lock file of the test's own is held with flock(1) in the background; the
# wait says who holds it and goes on once it is released, or gives up after its
# time-out. Nothing is installed.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../../scripts/package_lock.sh"

work=$(mktemp -d)
holder_pid=""
cleanup() {
  [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Holds `lock` until released, as flock(1) itself (the process that took it); returns once the lock is really taken.
hold_lock() {
  local lock=$1
  rm -f "$work/held"
  flock -x "$lock" bash -c "touch '$work/held'; exec sleep 1000" &
  holder_pid=$!
  until [ -e "$work/held" ]; do sleep 0.1; done
}

release_lock() {
  pkill -P "$holder_pid" 2>/dev/null
  wait "$holder_pid" 2>/dev/null
  holder_pid=""
}

export VEX2_PACKAGE_LOCKS="$work/lock-frontend $work/lists-lock"
touch "$work/lock-frontend" "$work/lists-lock"

# 1. Nothing held: no wait and no message.
VEX2_LOCK_TIMEOUT=5 wait_for_package_manager 2>"$work/free.txt" || fail "a free lock was waited for"
[ -s "$work/free.txt" ] && fail "a free lock printed: $(cat "$work/free.txt")"

# 2. Held, then released: the message names the holder, the wait goes on.
for lock in lock-frontend lists-lock; do
  hold_lock "$work/$lock"
  VEX2_LOCK_INTERVAL=1 VEX2_LOCK_TIMEOUT=600 wait_for_package_manager 2>"$work/wait.txt" &
  waiter=$!
  for _ in $(seq 1 300); do
    grep -q "waiting for another package manager" "$work/wait.txt" && break
    sleep 0.1
  done
  expected="waiting for another package manager to finish (holder: $holder_pid flock)…"
  grep -qF "$expected" "$work/wait.txt" || fail "$lock: expected '$expected', got '$(cat "$work/wait.txt")'"
  kill -0 "$waiter" 2>/dev/null || fail "$lock: the wait ended while the lock was held"
  release_lock
  wait "$waiter"
  rc=$?
  [ "$rc" -eq 0 ] || fail "$lock: the wait failed ($rc) after the lock was released"
done

# 3. Held beyond the time-out: a clear failure, not a silent success.
hold_lock "$work/lock-frontend"
VEX2_LOCK_INTERVAL=1 VEX2_LOCK_TIMEOUT=2 wait_for_package_manager 2>"$work/timeout.txt"
rc=$?
[ "$rc" -ne 0 ] || fail "a lock held beyond the time-out was reported as free"
grep -qF "still holds the lock after 2 s (holder: $holder_pid flock)" "$work/timeout.txt" ||
  fail "time-out message: '$(cat "$work/timeout.txt")'"
release_lock

# 4. A waiter on the lock is not its holder: only the holder is named.
hold_lock "$work/lock-frontend"
flock -x "$work/lock-frontend" true &
blocked=$!
sleep 0.2
name=$(package_lock_holder)
[ "$name" = "$holder_pid flock" ] || fail "holder named '$name', expected '$holder_pid flock'"
release_lock
wait "$blocked"

# 5. apt and dpkg lock with fcntl(), not flock(): such a holder is found too.
if command -v python3 >/dev/null; then
  rm -f "$work/held"
  python3 -c "
import fcntl, sys, time
f = open(sys.argv[1], 'w'); fcntl.lockf(f, fcntl.LOCK_EX); open(sys.argv[2], 'w').close(); time.sleep(1000)" \
    "$work/lists-lock" "$work/held" &
  holder_pid=$!
  until [ -e "$work/held" ]; do sleep 0.1; done
  name=$(package_lock_holder)
  [ "$name" = "$holder_pid python3" ] || fail "fcntl holder named '$name', expected '$holder_pid python3'"
  kill "$holder_pid"
  wait "$holder_pid" 2>/dev/null
  holder_pid=""
  package_lock_holder >/dev/null && fail "a released fcntl lock still has a holder"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package lock wait: all checks passed"
