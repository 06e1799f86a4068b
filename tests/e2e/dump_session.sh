#!/usr/bin/env bash
# A stop while the controller writes its core dump (its watchdog killed, it dumps itself:
# gcore, then bzip2, then the uncompressed core removed). scripts/stop waits for the
# dump's end and returns once the dump's programs are gone too: one whole compressed dump
# in the log folder, no uncompressed core beside it. A dump that hangs is cut by the
# controller's stop after a bounded wait, its files removed. A stop whose time-out cuts the dump
# kills the dump's programs with the controller, and the next start removes what the cut
# dump left (the uncompressed core, the compressed file never completed).
#   dump_session.sh <controller program> <source tree> <four|six>
set -euo pipefail
program="$1"
top="$2"
build="$3"

tmp="$(mktemp -d /tmp/varnos-dump-XXXXXX)"
export VARNOS_RUN_DIR="$tmp/run"
root="$VARNOS_RUN_DIR/$build/root"
lock="$root/tmp/vos.lock"
logs="$VARNOS_RUN_DIR/$build/work/log"

cleanup() {
  "$top/scripts/stop" "$build" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT

source "$top/tests/support/session.sh"

run_session_ports

# "<pid>:<start time>" of a running process, as scripts/stop knows its processes.
process_key() {
  local stat fields
  read -r stat 2>/dev/null </proc/"$1"/stat || return 1
  read -ra fields <<<"${stat##*) }"
  [ "${fields[0]}" != Z ] || return 1
  echo "$1:${fields[19]}"
}
# The descendants of process $1, as keys.
descendants() {
  local pid
  for pid in $(pgrep -P "$1"); do
    process_key "$pid" || true
    descendants "$pid"
  done
}
# Starts the controller and kills its watchdog: the controller dumps itself. Returns once
# the dump's compressor runs (the core written); sets controller and dumpers (the keys of
# the controller's descendants then).
start_dump() {
  local output watchdog
  output=$("$top/scripts/run" "$build" 2>&1) || fail "scripts/run ($1): $output"
  watchdog=$("$top/scripts/lock-holder" "$lock")
  controller=$(pgrep -P "$watchdog")
  [ "$watchdog" != 0 ] && [ -n "$controller" ] || fail "no watchdog and controller after scripts/run ($1)"
  kill -KILL "$watchdog"
  compressing() { pgrep -P "$controller" -x bzip2 >/dev/null; }
  wait_for "the dump's compression ($1)" 120 compressing
  dumpers=$(descendants "$controller")
}
# None of the dump's programs runs any more.
dumpers_gone() {
  local key
  for key in $dumpers; do
    [ "$(process_key "${key%%:*}")" != "$key" ] || fail "the dump's process ${key%%:*} ($(cat "/proc/${key%%:*}/comm" 2>/dev/null)) still runs after: $1"
  done
}
# Every compressed dump in the log folder is whole.
dumps_whole() {
  local dump
  for dump in "$logs"/@0x42.*.bz2; do
    [ -e "$dump" ] || continue
    bzip2 -t "$dump" 2>/dev/null || fail "the dump $(basename "$dump") is not whole ($1)"
  done
}

# A stop during the dump waits for its end.
start_dump "a stop during the dump"
output=$("$top/scripts/stop" "$build" 2>&1) || fail "scripts/stop during the dump returned $? ($output)"
grep -q "^stopped varnos-$build (processes $controller, no watchdog); its processes are gone and its locks free$" <<<"$output" ||
  fail "scripts/stop during the dump said: $output"
dumpers_gone "$output"
left=$(ls "$logs" | grep -F ".raw." || true)
[ -z "$left" ] || fail "an uncompressed core is left beside the dump after scripts/stop: $left"
dumps=$(ls "$logs" | grep -c "^@0x42\..*\.$controller\.bz2$" || true)
[ "$dumps" = 1 ] || fail "$dumps compressed dumps of process $controller after scripts/stop: $(ls "$logs")"
dumps_whole "after a stop during the dump"
grep -q "Stop requested while a core dump is written: the stop waits for it" "$logs/VOS.log" ||
  fail "the controller did not say that its stop waits for the dump"

# A dump that does not end (its compressor stopped, as one that hangs): the controller's
# stop waits for it a bounded time, then cuts it and removes its files.
start_dump "a stop during a dump that hangs"
kill -STOP $(pgrep -P "$controller" -x bzip2)
output=$(VARNOS_STOP_TIMEOUT=60 "$top/scripts/stop" "$build" 2>&1) ||
  fail "scripts/stop during a dump that hangs returned $? ($output)"
grep -q "^stopped varnos-$build (processes $controller, no watchdog); its processes are gone and its locks free$" <<<"$output" ||
  fail "scripts/stop during a dump that hangs said: $output"
dumpers_gone "$output"
left=$(ls "$logs" | grep "^@0x42\..*\.$controller\(\.\|$\)" || true)
[ -z "$left" ] || fail "the cut dump left $left"
grep -q "The core dump was not through 15 s after the stop request: cut, its files removed" "$logs/VOS.log" ||
  fail "the controller did not say that it cut the dump"
dumps_whole "after a dump that hung"

# A stop whose time-out cuts the dump: the dump's programs go with the controller. Its
# compressor is held, so that the dump is still under way when the time-out comes (a
# small core is compressed within a second).
start_dump "a stop that cuts the dump"
kill -STOP $(pgrep -P "$controller" -x bzip2)
output=$(VARNOS_STOP_TIMEOUT=1 "$top/scripts/stop" "$build" 2>&1) || fail "scripts/stop cutting the dump returned $? ($output)"
grep -q "did not stop within 1 s: killed (processes $controller, no watchdog); its processes are gone and its locks free" <<<"$output" ||
  fail "scripts/stop cutting the dump said: $output"
dumpers_gone "$output"
cut=$(cd "$logs" && ls -d @0x42.*."$controller".raw."$controller" 2>/dev/null || true)
[ -n "$cut" ] || fail "the dump was through before scripts/stop cut it: $(ls "$logs")"
# The next start removes what the cut dump left.
output=$("$top/scripts/run" "$build" 2>&1) || fail "scripts/run after the cut dump: $output"
left=$(ls "$logs" | grep -F ".raw." || true)
[ -z "$left" ] || fail "the start left the cut dump's uncompressed core: $left"
! ls "$logs" | grep -q "^@0x42\..*\.$controller\.bz2$" || fail "the start left the cut dump's compressed file: $(ls "$logs")"
dumps_whole "after the start"
grep -q "Removed what a core dump cut short left: .*/${cut}$" "$logs/VOS.log" ||
  fail "the start did not say that it removed $cut"
"$top/scripts/stop" "$build" >/dev/null || fail "scripts/stop after the start"
echo "dump session: passed"
