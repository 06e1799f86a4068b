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
inheritor=""

cleanup() {
  local pid
  [ -z "$inheritor" ] || kill -KILL "$inheritor" 2>/dev/null || true
  for pid in "${started[@]}"; do kill -CONT "$pid" 2>/dev/null || true; done
  "$top/scripts/stop" "$build" >/dev/null 2>&1 || true
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

source "$top/tests/support/session.sh"

run_session_ports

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

# A watchdog that cannot pass the request on: after the time-out, counted in seconds,
# both are killed, and scripts/stop waits for them to be gone. Meanwhile a process that
# has the controller's folder open, as a child that inherited its locks does, ends, and
# its number goes to a bystander: scripts/stop leaves the bystander alone.
start "before a hung watchdog"
kill -STOP "$watchdog"
python3 -c 'import os, sys, time; fd = os.open(sys.argv[1], os.O_RDONLY); time.sleep(600)' "$root/tmp" &
inheritor=$!
holds_folder() { grep -qw "$inheritor" <<<"$("$top/scripts/lock-holder" --every "$root/tmp")"; }
wait_for "the folder's opening by process $inheritor" 10 holds_folder
# Hundredths of a second since boot.
now_cs() {
  local up
  read -r up _ </proc/uptime
  echo $((10#${up%.*} * 100 + 10#${up#*.}))
}
timeout=8
began=$(now_cs)
VARNOS_STOP_TIMEOUT=$timeout "$top/scripts/stop" "$build" >"$tmp/stop-output" 2>&1 &
stopper=$!
# Its request is sent once it has read the processes that hold the folders; the stopped
# watchdog keeps it pending.
asked() { (( 0x$(sed -n 's/^ShdPnd:\s*//p' "/proc/$watchdog/status") & (1 << 14) )); }
wait_for "scripts/stop's request to the watchdog" 10 asked
number=$inheritor
kill -KILL "$inheritor"
wait "$inheritor" 2>/dev/null || true
inheritor=""
coproc bystander { python3 "$top/tests/support/bystander.py" "$number"; }
read -r -t 40 placed <&"${bystander[0]}" || placed=""
[ "$placed" = "placed $number" ] || fail "no bystander with the number $number ($placed)"
kill -0 "$stopper" 2>/dev/null || fail "scripts/stop ended before the bystander had the number $number"
status=0
wait "$stopper" || status=$?
ended=$(now_cs)
output=$(cat "$tmp/stop-output")
exec {bystander[1]}>&-
read -r -t 20 fate <&"${bystander[0]}" || fate="no answer"
[ "$fate" = alive ] || fail "the bystander given the number $number was $fate by scripts/stop ($output)"
[ "$status" = 0 ] || fail "scripts/stop returned $status ($output)"
took=$((ended - began))
# The kill comes when the time-out has passed, not before, and not turns of its wait later
# (a wait that counted turns as seconds took about three times the time-out): what follows
# the kill (the kernel ends the processes, a last look at the locks) takes well under the
# time-out again, also on a machine whose CPUs other programs take.
[ "$took" -ge $((timeout * 100)) ] && [ "$took" -lt $((timeout * 2 * 100)) ] ||
  fail "scripts/stop with a time-out of $timeout s took $((took / 100)).$((took % 100)) s ($output)"
grep -q "did not stop within $timeout s: killed .*; its processes are gone and its locks free" <<<"$output" ||
  fail "scripts/stop said \"$output\""
for pid in "$watchdog" "$controller"; do
  if kill -0 "$pid" 2>/dev/null && [ "$(ps -o stat= -p "$pid" | cut -c1)" != Z ]; then
    fail "process $pid still there after scripts/stop said: $output"
  fi
done
! "$top/scripts/lock-holder" --held "${locks[@]}" || fail "a lock is still held after: $output"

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
