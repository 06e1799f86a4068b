#!/usr/bin/env bash
# A controller whose ports another program holds, as a second controller on the machine
# does: scripts/run says which servers do not listen and returns 3, the controller
# running; each server raised its alarm naming its port (13034, the stored socket 13051);
# once the ports are free, every server listens within a few of its retries, no restart.
#   taken_ports.sh <controller program> <source tree> <four|six>
set -euo pipefail
program="$1"
top="$2"
build="$3"

tmp="$(mktemp -d /tmp/varnos-ports-XXXXXX)"
export VARNOS_RUN_DIR="$tmp/run"
lock="$VARNOS_RUN_DIR/$build/root/tmp/vos.lock"
log="$VARNOS_RUN_DIR/$build/work/log/VOS.log"
holder=0

cleanup() {
  local watchdog
  [ "$holder" = 0 ] || kill "$holder" 2>/dev/null || true
  watchdog=$("$top/scripts/lock-holder" "$lock" 2>/dev/null || echo 0)
  [ "$watchdog" = 0 ] || kill -KILL "$watchdog" $(pgrep -P "$watchdog" || true) 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

source "$top/tests/support/session.sh"

run_session_ports streaming socket

# With every port free the start says nothing of ports (and makes the database).
output=$("$top/scripts/run" "$build" 2>&1) || fail "scripts/run with free ports: $output"
! grep -q "not listen" <<<"$output" || fail "a server does not listen on a free port: $output"
"$top/scripts/stop" "$build" >/dev/null

"$top/scripts/db" "$build" <<SQL
UPDATE global_variables_t SET value = '[ "ext" ]' WHERE name = 'SOCKET_NAME';
UPDATE global_variables_t SET value = '[ $socket ]' WHERE name = 'SOCKET_PORT';
UPDATE global_variables_t SET value = '[ 2 ]' WHERE name = 'SOCKET_TYPE';
UPDATE global_variables_t SET value = '[ "\\\\n" ]' WHERE name = 'SOCKET_SUFFIX';
UPDATE global_variables_t SET value = '[ true ]' WHERE name = 'SOCKET_RECONNECT_ENABLE';
SQL

# A plain listener holds all five ports, on every address, as a controller's servers would.
python3 - "$tmp/held" "$hmi" "$sdk" "$motion" "$state" "$socket" <<'PY' &
import signal, socket, sys, time
held = []
for port in sys.argv[2:]:
    s = socket.socket()
    s.bind(("0.0.0.0", int(port)))
    s.listen(8)
    held.append(s)
open(sys.argv[1], "w").close()
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
time.sleep(600)
PY
holder=$!
wait_for "the listener's bind" 10 test -e "$tmp/held"

status=0
output=$("$top/scripts/run" "$build" 2>&1) || status=$?
[ "$status" = 3 ] || fail "scripts/run returned $status, not 3: $output"
[ "$("$top/scripts/lock-holder" "$lock")" != 0 ] || fail "the controller does not run"
for server in "teach pendant port $hmi" "SDK port $sdk" "trajectory streaming ports $motion and $state" \
  "stored socket ext port $socket"; do
  grep -qF "$server" <<<"$output" || fail "scripts/run does not say: $server is not listening: $output"
done
grep -q "does not listen on every port" <<<"$output" || fail "scripts/run does not say what is wrong: $output"
for arg in "teach pendant $hmi" "SDK $sdk" "trajectory streaming $motion" "trajectory streaming $state"; do
  wait_for "alarm 13034 ($arg)" 20 has_line 13034 "$arg"
done
wait_for "alarm 13051 ($socket)" 20 has_line 13051 "$socket"

# The ports free again: every server listens, and serves.
kill "$holder"
wait "$holder" || true
holder=0
for server in "teach pendant" SDK "trajectory streaming"; do
  wait_for "the $server server's listening" 20 grep -q "The $server server listens now" "$log"
done
# The stored server tries every 6 s.
wait_for "the stored socket's listening" 30 grep -q "CREATE SOCKET SUCCESS" "$log"
for port in "$hmi" "$sdk" "$motion" "$state"; do
  bash -c ": >/dev/tcp/127.0.0.1/$port" 2>/dev/null || fail "nothing listens on port $port"
done
answer=$( (echo state; sleep 1) | socat -t 5 - "TCP:127.0.0.1:$socket")
[ "$answer" = MOTOR_OFF ] || fail "the stored socket answered [$answer]"
"$top/scripts/stop" "$build" >/dev/null
[ "$("$top/scripts/lock-holder" "$lock")" = 0 ] || fail "the controller still runs"
echo "taken ports: passed"
