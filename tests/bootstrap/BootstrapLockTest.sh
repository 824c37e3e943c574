#!/usr/bin/env bash
# Runs scripts/bootstrap while another process holds a package manager lock:
# it says what it waits for, goes on once the lock is released, and gives up
# with a clear line once its time is over. apt-get, dpkg-query and sudo are
# fakes found first on PATH; the lock files are files of the test's own.
# Usage: BootstrapLockTest.sh <path of scripts/bootstrap>
set -euo pipefail

bootstrap=$1
work=$(mktemp -d)
holder=""
cleanup() {
  if [ -n "$holder" ]; then
    kill "$holder" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/out "$work"/err "$work"/apt.log; do
    [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }
  done
  exit 1
}

# Waits up to 30 s for the command to succeed.
wait_until() {
  local tries=0
  until "$@"; do
    tries=$((tries + 1))
    [ "$tries" -lt 300 ] || return 1
    sleep 0.1
  done
}

mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/bin/sh
exit 1
FAKE
cat >"$work/bin/apt-get" <<FAKE
#!/bin/sh
echo "\$*" >>"$work/apt.log"
FAKE
cat >"$work/bin/sudo" <<'FAKE'
#!/bin/sh
exec "$@"
FAKE
chmod +x "$work/bin/"*
lock_a=$work/lock-frontend
lock_b=$work/lists-lock
touch "$lock_a" "$lock_b"

# Holds $2 with an flock(2) lock ($1 = flock) or a POSIX record lock as dpkg
# takes it ($1 = posix) until the file "release" is written.
hold_lock() {
  rm -f "$work/ready" "$work/release"
  mkfifo "$work/release"
  # shellcheck disable=SC2016 # the inner shell expands its own arguments
  case $1 in
  flock) flock "$2" sh -c 'touch "$1"; head -c1 "$2" >/dev/null' _ "$work/ready" "$work/release" & ;;
  posix) python3 -c 'import fcntl, sys
lock = open(sys.argv[1], "w")
fcntl.lockf(lock, fcntl.LOCK_EX)
open(sys.argv[2], "w").close()
open(sys.argv[3]).read(1)' "$2" "$work/ready" "$work/release" & ;;
  esac
  holder=$!
  wait_until test -e "$work/ready" || fail "the test could not take $2"
}

release_lock() {
  echo >"$work/release"
  wait "$holder" || true
  holder=""
}

run_bootstrap() {
  rm -f "$work/apt.log" "$work/out" "$work/err"
  PATH="$work/bin:$PATH" TESSALINE_BOOTSTRAP_LOCKS="$lock_a $lock_b" TESSALINE_BOOTSTRAP_LOCK_TIMEOUT=$1 \
    bash "$bootstrap" >"$work/out" 2>"$work/err"
}

said_wait_for() {
  grep -q "^bootstrap: waiting for another package manager to finish ($1 is held by" "$work/err"
}

# 1. Nothing held: update then install, at once, without a wait line.
run_bootstrap 30 || fail "bootstrap failed without a lock held"
grep -q 'waiting' "$work/err" && fail "bootstrap waited with no lock held"
[ "$(wc -l <"$work/apt.log")" -eq 2 ] || fail "expected apt-get update and install"
head -1 "$work/apt.log" | grep -q 'update' || fail "apt-get update does not come first"
tail -1 "$work/apt.log" | grep -q 'install .*qt6-base-dev' || fail "apt-get install does not name the packages"
grep -q 'DPkg::Lock::Timeout=' "$work/apt.log" || fail "apt-get is not told to wait for the dpkg lock"

# 2. The lists lock held as flock: bootstrap says so, waits, and goes on
#    once it is released.
hold_lock flock "$lock_b"
run_bootstrap 60 &
runner=$!
wait_until said_wait_for "$lock_b" || fail "no line saying what bootstrap waits for"
[ -e "$work/apt.log" ] && fail "apt-get ran while the lock was held"
release_lock
wait "$runner" || fail "bootstrap failed after the lock was released"
[ "$(wc -l <"$work/apt.log")" -eq 2 ] || fail "apt-get did not run after the lock was released"
[ "$(grep -c 'waiting' "$work/err")" -eq 1 ] || fail "the wait line is repeated"

# 3. The dpkg frontend lock held as a POSIX lock past the bound: bootstrap
#    gives up with a line that says why, and installs nothing.
hold_lock posix "$lock_a"
if run_bootstrap 2; then
  fail "bootstrap succeeded while the lock stayed held"
fi
said_wait_for "$lock_a" || fail "no line saying what bootstrap waits for"
grep -q "^bootstrap: another package manager is still running after 2 s ($lock_a is held by [^,]*, pid $holder)" "$work/err" \
  || fail "no line saying why bootstrap gave up"
[ -e "$work/apt.log" ] && fail "apt-get ran while the lock was held"
release_lock

echo "bootstrap lock test passed"
