#!/usr/bin/env bash
# scripts/status as a user reads it: nothing running; a controller started by scripts/run
# with its robot state, program state, current alarm and ports; the motors switched on by
# an SDK client and seen on; an alarm whose text holds line breaks, which forges nothing;
# a restart by the watchdog counted. scripts/run's answers
# beside it: a stored socket on a port the controller keeps for itself is named as such; a
# start on a database another shell holds locked is answered with the fault state and its
# alarm (status 4), which scripts/status shows too, while scripts/db names the shell that
# holds the lock, not the controller.
#   status_session.sh <controller program> <source tree> <four|six>
set -euo pipefail
program="$1"
top="$2"
build="$3"

tmp="$(mktemp -d /tmp/varnos-status-XXXXXX)"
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

status=0
output=$("$top/scripts/status" "$build" 2>&1) || status=$?
[ "$status" = 1 ] || fail "scripts/status with nothing running returned $status: $output"
[ "$output" = "varnos-$build: not running" ] || fail "scripts/status with nothing running said: $output"

output=$("$top/scripts/run" "$build" 2>&1) || fail "scripts/run: $output"
grep -q "state: scripts/status $build" <<<"$output" || fail "scripts/run does not name scripts/status: $output"
watchdog=$("$top/scripts/lock-holder" "$VARNOS_RUN_DIR/$build/root/tmp/vos.lock")
controller=$(pgrep -P "$watchdog")
output=$("$top/scripts/status" "$build" 2>&1) || fail "scripts/status of a running controller returned $?: $output"
for line in "varnos-$build: running (watchdog $watchdog, controller $controller since " "  robot state: MOTOR_OFF" \
  "  program state: unload" "  current alarm: none"; do
  grep -qF -- "$line" <<<"$output" || fail "scripts/status does not say \"$line\": $output"
done
ports=$(sed -n 's/^  listening on TCP ports: //p' <<<"$output")
for port in "$hmi" "$sdk"; do
  grep -qw "$port" <<<"$ports" || fail "scripts/status does not list port $port: $output"
done

# Motors on from the SDK: the state the controller writes follows. The client stays
# connected meanwhile (the SDK's motors-on lasts while its client does).
PYTHONPATH="$top/tests/support" python3 - "$sdk" "$top/scripts/status" "$build" <<'PY' ||
import subprocess, sys, time
from sdk_client import SdkClient, MSG_MOTOR_ON, OK
c = SdkClient(int(sys.argv[1]))
r = c.request(MSG_MOTOR_ON, timeout=20)
if r is None or r["status"] != OK:
    sys.exit("the SDK's motors-on was answered %r" % r)
deadline = time.monotonic() + 20
while True:
    shown = subprocess.run(sys.argv[2:], capture_output=True, text=True).stdout
    if "  robot state: MOTOR_ON" in shown.split("\n"):
        break
    if time.monotonic() > deadline:
        sys.exit("scripts/status did not show the motors on within 20 s:\n" + shown)
    time.sleep(0.2)
c.close()
PY
  fail "the motors-on was not seen in scripts/status"

# An alarm's text forges no line: the pendant inserts an error-level alarm (281) whose
# argument holds line breaks and other control characters, and scripts/status still knows
# the running controller, shows one robot state, the argument escaped as the status file
# holds it, and neither a restart nor a server that does not listen that the argument
# wrote into the log as lines of its own.
PYTHONPATH="$top/tests/support" python3 - "$hmi" "$top/scripts/status" "$build" <<'PY' ||
import struct, subprocess, sys, time
from pendant_client import Pendant, ACK
cases = [
    # (argument, what scripts/status shows of it)
    ("y\npid 1", r"y\npid 1"),
    ("x\nrobot_state INJECTED\r\nfault_state yes", r"x\nrobot_state INJECTED\r\nfault_state yes"),
    ("\x1b[2K\rmoved\x7f\\n", r"\x1b[2K\rmoved\x7f\\n"),
    ("z\n[W|01/01 00:00:00.000000     1]Controller restarted by its watchdog after process 1 ended (restart 9)",
     r"z\n[W|01/01 00:00:00.000000     1]Controller restarted by its watchdog after process 1 ended (restart 9)"),
    ("Controller restarted by its watchdog after process 1 ended (restart 8)",
     "Controller restarted by its watchdog after process 1 ended (restart 8)"),
    ("w\n[I|01/01 00:00:00.000000     1]Controller start-up finished (configured: yes, started: yes;"
     " not listening: teach pendant port 1)",
     r"w\n[I|01/01 00:00:00.000000     1]Controller start-up finished (configured: yes, started: yes;"
     " not listening: teach pendant port 1)"),
]
p = Pendant(int(sys.argv[1]))
def status():
    return subprocess.run(sys.argv[2:], capture_output=True, text=True).stdout
def shown_until(wanted, what):
    deadline = time.monotonic() + 20
    while True:
        shown = status()
        if wanted in shown.split("\n"):
            return shown
        if time.monotonic() > deadline:
            sys.exit("scripts/status did not show %r within 20 s (%s):\n%s" % (wanted, what, shown))
        time.sleep(0.2)
for arg, escaped in cases:
    r = p.ask(281, 0, struct.pack("<i", 13017) + arg.encode() + b"\0")
    if r["id"] != ACK:
        sys.exit("281 with %r answered %d" % (arg, r["id"]))
    shown = shown_until("  current alarm: 13017 " + escaped, repr(arg))
    lines = shown.split("\n")
    robot = [l for l in lines if l.startswith("  robot state: ")]
    if len(robot) != 1 or robot[0] not in ("  robot state: MOTOR_OFF", "  robot state: MOTOR_ON"):
        sys.exit("scripts/status shows the robot state as %r after %r:\n%s" % (robot, arg, shown))
    for forged in ("state: not known yet", "restarts by the watchdog", "not listening at the start", "\x1b", "\r"):
        if forged in shown:
            sys.exit("scripts/status shows %r after %r:\n%s" % (forged, arg, shown))
    r = p.ask(39, 0, struct.pack("<i", 11))
    if r["id"] != ACK:
        sys.exit("the alarm clear (39) after %r answered %d" % (arg, r["id"]))
    shown_until("  current alarm: none", "the clear after %r" % arg)
p.close()
PY
  fail "an alarm's text forged what scripts/status shows"

# A controller killed is started again by its watchdog: scripts/status names the new one
# and counts the restart once its start-up is through.
kill -KILL "$controller"
restarted() {
  local now
  now=$("$top/scripts/status" "$build" 2>/dev/null) &&
    grep -qxF "  restarts by the watchdog: 1 (console output: $VARNOS_RUN_DIR/$build/work/varnos.out)" <<<"$now" &&
    grep -q "^varnos-$build: running (watchdog $watchdog, controller " <<<"$now" &&
    ! grep -q "controller $controller since" <<<"$now" && grep -qx "  robot state: MOTOR_OFF" <<<"$now"
}
wait_for "the restarted controller in scripts/status" 90 restarted
"$top/scripts/stop" "$build" >/dev/null || fail "scripts/stop"

# A stored socket on a port the controller keeps for itself: scripts/run says so, and not
# that another program holds it.
"$top/scripts/db" "$build" <<'SQL' || fail "storing the socket"
UPDATE global_variables_t SET value = '[ "ext" ]' WHERE name = 'SOCKET_NAME';
UPDATE global_variables_t SET value = '[ 5050 ]' WHERE name = 'SOCKET_PORT';
UPDATE global_variables_t SET value = '[ 2 ]' WHERE name = 'SOCKET_TYPE';
UPDATE global_variables_t SET value = '[ true ]' WHERE name = 'SOCKET_RECONNECT_ENABLE';
SQL
status=0
output=$("$top/scripts/run" "$build" 2>&1) || status=$?
[ "$status" = 3 ] || fail "scripts/run with the stored socket on 5050 returned $status, not 3: $output"
grep -q "does not listen on stored socket ext port 5050 (a port the controller keeps for itself): the controller keeps" <<<"$output" ||
  fail "scripts/run did not say that 5050 is the controller's own: $output"
! grep -q "Another program holds them" <<<"$output" || fail "scripts/run blamed another program: $output"
"$top/scripts/stop" "$build" >/dev/null || fail "scripts/stop"
"$top/scripts/db" "$build" "UPDATE global_variables_t SET value = '[ false ]' WHERE name = 'SOCKET_RECONNECT_ENABLE';" ||
  fail "switching the stored socket off"

# A shell inside a transaction holds the database's write lock through the next start.
fifo="$tmp/shell-input"
mkfifo "$fifo"
"$top/scripts/db" "$build" <"$fifo" >"$tmp/shell-output" 2>&1 &
holder=$!
exec 7>"$fifo"
echo "BEGIN EXCLUSIVE;" >&7
# The shell answers the line after the transaction's begin once it holds the exclusive lock
# (any lock of the kernel's is there from its first read, while readers still get in).
echo "SELECT 'holds the lock';" >&7
locked() { grep -qx "holds the lock" "$tmp/shell-output"; }
wait_for "the shell's lock" 20 locked
status=0
output=$("$top/scripts/db" "$build" "SELECT 1;" 2>&1 7>&-) || status=$?
[ "$status" != 0 ] || fail "scripts/db read a database another shell holds locked: $output"
grep -q "stayed locked for .* s: process [0-9]* (sqlcipher) holds it, not the controller" <<<"$output" ||
  fail "scripts/db did not name the shell that holds the lock: $output"
status=0
output=$("$top/scripts/run" "$build" 2>&1 7>&-) || status=$?
[ "$status" = 4 ] || fail "scripts/run on a locked database returned $status, not 4: $output"
grep -q "runs in its fault state (robot state ERROR, alarm 10077" <<<"$output" ||
  fail "scripts/run did not name the fault state and its alarm: $output"
output=$("$top/scripts/status" "$build" 2>&1) || fail "scripts/status in the fault state returned $?: $output"
grep -q "^  robot state: ERROR, the fault state (alarm 10077)" <<<"$output" ||
  fail "scripts/status does not name the fault state: $output"
grep -q "^  current alarm: 10077 " <<<"$output" || fail "scripts/status does not name the current alarm: $output"
printf 'ROLLBACK;\n.quit\n' >&7
exec 7>&-
wait "$holder" || true
holder=0
"$top/scripts/stop" "$build" >/dev/null || fail "scripts/stop in the fault state"
echo "status session: passed"
