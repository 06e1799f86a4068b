#!/usr/bin/env bash
# scripts/db beside a shell left inside a transaction, as the README's examples hold one
# (a write, a read, an immediate one), next to a running controller: a second shell's
# write waits for the lock, and then its answer names the shell that holds it and says
# to try again, as for an exclusive lock, with a status that is not 0. So also for a
# transaction of the second shell that read first, which SQLite refuses at once beside a
# held write, and whose own lock must not be named. The held shell's rollback then lets
# the write through.
#   db_lock_session.sh <controller program> <source tree> <four|six>
set -euo pipefail
program="$1"
top="$2"
build="$3"

tmp="$(mktemp -d /tmp/varnos-db-lock-XXXXXX)"
export VARNOS_RUN_DIR="$tmp/run"
holder=0

cleanup() {
  [ "$holder" = 0 ] || kill "$holder" 2>/dev/null || true
  "$top/scripts/stop" "$build" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT

source "$top/tests/support/session.sh"

run_session_ports

output=$("$top/scripts/run" "$build" 2>&1) || fail "scripts/run: $output"

write="UPDATE global_variables_t SET value = value WHERE name = 'PROG_LOOP_MODE';"
fifo="$tmp/shell-input"
mkfifo "$fifo"
# Starts a shell that runs `$1` and holds what it took; sets holder (the script's
# process) and shell (the sqlcipher process that holds the lock).
hold() {
  rm -f "$tmp/shell-output"
  "$top/scripts/db" "$build" <"$fifo" >"$tmp/shell-output" 2>&1 &
  holder=$!
  exec 7>"$fifo"
  printf '%s\nSELECT %s;\n' "$1" "'holds the lock'" >&7
  holds() { grep -qx "holds the lock" "$tmp/shell-output"; }
  wait_for "the shell's lock ($1)" 20 holds
  shell=$holder
  [ "$(cat "/proc/$holder/comm")" = sqlcipher ] || shell=$(pgrep -P "$holder" -x sqlcipher) ||
    fail "no sqlcipher process of the held shell"
}
release() {
  printf 'ROLLBACK;\n.quit\n' >&7
  exec 7>&-
  wait "$holder" || true
  holder=0
}

for held in "BEGIN; $write" "BEGIN; SELECT count(*) FROM global_variables_t;" "BEGIN IMMEDIATE;"; do
  hold "$held"
  for second in "$write" "BEGIN; SELECT count(*) FROM task_t; $write COMMIT;"; do
    status=0
    output=$("$top/scripts/db" "$build" "$second" 2>&1 7>&-) || status=$?
    [ "$status" != 0 ] || fail "a write beside \"$held\" succeeded: $output"
    grep -q "database is locked" <<<"$output" || fail "the write beside \"$held\" did not end for the lock: $output"
    grep -qF "is locked: process $shell (sqlcipher) holds it, not the controller; try again" <<<"$output" ||
      fail "scripts/db \"$second\" beside \"$held\" did not name the shell $shell that holds the lock: $output"
  done
  release
done

# Nothing held: the write goes through.
output=$("$top/scripts/db" "$build" "$write" 2>&1) || fail "the write after the rollbacks returned $?: $output"
[ -z "$output" ] || fail "the write after the rollbacks said: $output"
"$top/scripts/stop" "$build" >/dev/null || fail "scripts/stop"
echo "db lock session: passed"
