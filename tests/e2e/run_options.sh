#!/usr/bin/env bash
# What a user sees of a program that ends without starting: the program itself returns 0
# (it detaches before it reads its options); scripts/run shows its answer and returns, 0
# for -h and 1 for an unknown option, with no controller left running. Asked for help,
# scripts/run tells its own use first.
#   run_options.sh <controller program> <source tree> <four|six>
set -euo pipefail
program="$1"
top="$2"
build="$3"

tmp="$(mktemp -d /tmp/varnos-options-XXXXXX)"
export VARNOS_RUN_DIR="$tmp/run"
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

[ "$program" -ef "$top/build/$build/src/varnos-$build" ] ||
  fail "$program is not the program scripts/run starts ($top/build/$build/src/varnos-$build)"
lock="$VARNOS_RUN_DIR/$build/root/tmp/vos.lock"
console="$VARNOS_RUN_DIR/$build/work/varnos.out"

# scripts/run <expected status> <options...>: its output.
run_with() {
  local expected="$1" status=0 output
  shift
  output=$("$top/scripts/run" "$build" "$@" 2>&1) || status=$?
  [ "$status" = "$expected" ] || fail "scripts/run $build $* returned $status, not $expected: $output"
  [ "$("$top/scripts/lock-holder" "$lock")" = 0 ] || fail "scripts/run $build $* left a controller running"
  printf '%s' "$output"
}

help=$(run_with 0 -h)
grep -q -- "-h \[ --help \]  *Print useage msg." <<<"$help" || fail "-h did not show the options: $help"
grep -q "did not start" <<<"$help" || fail "-h did not say that nothing started: $help"
! grep -q "ERROR:" <<<"$help" || fail "-h showed an error: $help"
# The script's own use comes first: the programs and the variables it reads.
grep -q "^usage: scripts/run \[four|six\] \[options\]" <<<"$help" || fail "-h did not show the script's use: $help"
for variable in VARNOS_RUN_DIR VARNOS_BUILD_JOBS VARNOS_HMI_PORT VARNOS_SDK_PORT VARNOS_ROS_MOTION_PORT \
  VARNOS_ROS_STATE_PORT VARNOS_SIMU_DI; do
  grep -q "^  $variable " <<<"$help" || fail "-h did not name $variable: $help"
done
long_help=$(run_with 0 --help)
grep -q "^usage: scripts/run \[four|six\] \[options\]" <<<"$long_help" || fail "--help did not show the script's use"
grep -q -- "-h \[ --help \]  *Print useage msg." <<<"$long_help" || fail "--help did not show the options: $long_help"

bogus=$(run_with 1 --bogus)
grep -q "ERROR: unrecognised option '--bogus'" <<<"$bogus" || fail "--bogus did not show the error: $bogus"
grep -q -- "-t \[ --interp_period \] arg" <<<"$bogus" || fail "--bogus did not show the options: $bogus"

# Started by hand, the program answers its caller 0 at once, whatever the options; the
# detached process says why it ended in the console output.
: >"$console"
(cd "$VARNOS_RUN_DIR/$build/work" && VARNOS_ROOT="$VARNOS_RUN_DIR/$build/root" "$program" -m --bogus >>"$console" 2>&1) ||
  fail "the program returned $? to its caller"
for _ in $(seq 1 150); do
  grep -q "CmdLine params is illegal, program exit..." "$console" && break
  sleep 0.2
done
grep -q "CmdLine params is illegal, program exit..." "$console" || fail "the detached program did not say why it ended"
for _ in $(seq 1 50); do
  [ "$("$top/scripts/lock-holder" "$lock")" = 0 ] && break
  sleep 0.2
done
[ "$("$top/scripts/lock-holder" "$lock")" = 0 ] || fail "the program's watchdog still runs"
echo "run options: passed"
