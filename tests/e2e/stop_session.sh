#!/usr/bin/env bash
# scripts/stop returns only once what it stopped is gone: the watchdog, its controller and
# their locks, so that scripts/run can start again at once. Three cases a user meets: a
# clean stop, a controller that does not stop in time (its watchdog hangs, here stopped
# with SIGSTOP) and is killed, and a controller whose watchdog was killed (it holds the
# database folder's lock, not the lock file's).
#   stop_session.sh <controller program> <source tree> <four|six>
set -euo pipefail
program="$1"
top="$2"
build="$3"

tmp="$(mktemp -d /tmp/varnos-stop-XXXXXX)"
export VARNOS_RUN_DIR="$tmp/run"
root="$VARNOS_RUN_DIR/$build/root"
lock="$root/tmp/vos.lock"
locks=("$lock" "$root/tmp" "$root/home/tovik/nfs_space")
started=()

cleanup() {
  local pid
  for pid in "${started[@]}"; do kill -CONT "$pid" 2>/dev/null || true; done
  "$top/scripts/stop" "$build" >/dev/null 2>&1 || true
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

[ "$program" -ef "$top/build/$build/src/varnos-$build" ] ||
  fail "$program is not the program scripts/run starts ($top/build/$build/src/varnos-$build)"

source "$top/tests/support/claim_port.sh"
claim_port hmi 5 && claim_port sdk 6 || fail "no free ports"
export VARNOS_HMI_PORT="$hmi" VARNOS_SDK_PORT="$sdk" VARNOS_ROS_MOTION_PORT=0 VARNOS_ROS_STATE_PORT=0

# Starts the controller; sets watchdog and controller.
start() {
  local output
  output=$("$top/scripts/run" "$build" 2>&1) || fail "scripts/run ($1): $output"
  watchdog=$("$top/scripts/lock-holder" "$lock")
  controller=$(pgrep -P "$watchdog")
  [ "$watchdog" != 0 ] && [ -n "$controller" ] || fail "no watchdog and controller after scripts/run ($1)"
  started+=("$watchdog" "$controller")
}

# scripts/stop returned: nothing of the controller is left, no lock held.
stop_and_check() {
  local expected="$1" output pid
  shift
  output=$(VARNOS_STOP_TIMEOUT="${stop_timeout:-20}" "$top/scripts/stop" "$build" 2>&1) ||
    fail "scripts/stop returned $? ($output)"
  for pid in "$@"; do
    # A zombie has ended: its locks are gone.
    if kill -0 "$pid" 2>/dev/null && [ "$(ps -o stat= -p "$pid" | cut -c1)" != Z ]; then
      fail "process $pid still there after scripts/stop said: $output"
    fi
  done
  ! "$top/scripts/lock-holder" --held "${locks[@]}" || fail "a lock is still held after: $output"
  grep -Eq "$expected" <<<"$output" || fail "scripts/stop said \"$output\", not \"$expected\""
}

# A clean stop, and a start right after it, a few times.
for round in 1 2 3; do
  start "clean round $round"
  stop_and_check "^stopped varnos-$build \(watchdog $watchdog, controller $controller\); its processes are gone and its locks free$" \
    "$watchdog" "$controller"
done

# A watchdog that cannot pass the request on: after the time-out both are killed, and
# scripts/stop waits for them to be gone.
start "before a hung watchdog"
kill -STOP "$watchdog"
stop_timeout=2 stop_and_check "did not stop within 2 s: killed .*; its processes are gone and its locks free" \
  "$watchdog" "$controller"

# A watchdog killed, its controller left with the database folder's lock: stopped too
# (unless it ended by itself first, as it does within seconds).
start "before a killed watchdog"
kill -KILL "$watchdog"
stop_and_check "^(stopped varnos-$build \(processes $controller, no watchdog\); its processes are gone and its locks free|no controller running)$" \
  "$controller"

start "after the killed watchdog"
stop_and_check "^stopped varnos-$build " "$watchdog" "$controller"
output=$("$top/scripts/stop" "$build" 2>&1) || fail "scripts/stop with nothing running returned $?"
[ "$output" = "no controller running" ] || fail "scripts/stop with nothing running said: $output"
echo "stop session: passed"
