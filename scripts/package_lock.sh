# Waiting for another package manager: sourced by the scripts that run apt-get.
#
# Right after a machine boots, unattended-upgrades or another apt-get often
# holds dpkg's and apt's locks, and apt-get fails at once. wait_for_package_manager
# waits until no process holds them, saying every VEX2_LOCK_INTERVAL seconds
# (default 10) who does, and gives up with a clear message after
# VEX2_LOCK_TIMEOUT seconds (default 600).
#
# apt and dpkg lock with fcntl(), flock(1) with flock(); /proc/locks lists both,
# so the holder is found whichever way it locked. VEX2_PACKAGE_LOCKS replaces
# the list of lock files (the tests use their own).

package_lock_files() {
  if [ -n "${VEX2_PACKAGE_LOCKS:-}" ]; then
    echo "$VEX2_PACKAGE_LOCKS"
  else
    echo /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock
  fi
}

# Prints "PID NAME" of a process holding one of the locks and succeeds, or fails
# when none is held.
package_lock_holder() {
  local lock dev ino id pid name
  for lock in $(package_lock_files); do
    [ -e "$lock" ] || continue
    read -r dev ino < <(stat -L -c '%d %i' "$lock") || continue
    # /proc/locks names the file as MAJOR:MINOR:INODE, the device numbers in hex.
    id=$(printf '%02x:%02x:%d' $(((dev >> 8) & 0xfff)) $(((dev & 0xff) | ((dev >> 12) & 0xfff00))) "$ino")
    # Lines with "->" are processes waiting for a lock, not holding it.
    pid=$(awk -v id="$id" '$2 != "->" && $6 == id { print $5; exit }' /proc/locks)
    if [ -n "$pid" ]; then
      name=$(cat "/proc/$pid/comm" 2>/dev/null || echo unknown)
      echo "$pid $name"
      return 0
    fi
  done
  return 1
}

wait_for_package_manager() {
  local timeout=${VEX2_LOCK_TIMEOUT:-600} interval=${VEX2_LOCK_INTERVAL:-10}
  local start=$SECONDS said=-1 holder waited
  while holder=$(package_lock_holder); do
    waited=$((SECONDS - start))
    if [ "$waited" -ge "$timeout" ]; then
      echo "another package manager still holds the lock after ${timeout} s (holder: $holder); nothing was installed. Run this again once it has finished." >&2
      return 1
    fi
    if [ "$said" -lt 0 ] || [ $((waited - said)) -ge "$interval" ]; then
      echo "waiting for another package manager to finish (holder: $holder)…" >&2
      said=$waited
    fi
    sleep 1
  done
  return 0
}
