#!/usr/bin/env bash
# The ports the controller serves are its own wherever they are set: with the pendant, the
# SDK and trajectory streaming on ports of their own, a stored server socket on any of
# them never takes it (the stored socket starts before the pendant and the SDK listen).
# The server it belongs to listens and answers, each try of the stored socket raises
# 13051 with the port, and scripts/run names what the controller keeps the port for,
# blaming no other program. A program's server socket on one of them is refused as a
# reserved port (13049), not as one another program holds.
#   own_ports.sh <controller program> <source tree> <four|six>
set -euo pipefail
program="$1"
top="$2"
build="$3"

tmp="$(mktemp -d /tmp/varnos-own-ports-XXXXXX)"
export VARNOS_RUN_DIR="$tmp/run"
root="$VARNOS_RUN_DIR/$build/root"

cleanup() {
  "$top/scripts/stop" "$build" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT

source "$top/tests/support/session.sh"

run_session_ports streaming

output=$("$top/scripts/run" "$build" 2>&1) || fail "scripts/run with free ports: $output"
"$top/scripts/stop" "$build" >/dev/null

# The server on `port` is the controller's own and serves: the pendant answers its
# version request, the SDK a request for the robot state, the streaming state port
# publishes, the motion port takes a client.
serves() {
  PYTHONPATH="$top/tests/support" python3 - "$1" "$2" <<'PY'
import socket, sys, time
kind, port = sys.argv[1], int(sys.argv[2])
if kind == "hmi":
    from pendant_client import Pendant
    r = Pendant(port).ask(36)
    sys.exit(0 if r["id"] == 36 and len(r["data"]) == 240 else "the pendant's version request answered %r" % r)
if kind == "sdk":
    from sdk_client import SdkClient, MSG_GET_ROBOT_STATE
    r = SdkClient(port).request(MSG_GET_ROBOT_STATE, timeout=20)
    sys.exit(0 if r is not None else "no answer on the SDK port")
s = socket.create_connection(("127.0.0.1", port), timeout=20)
if kind == "state":
    sys.exit(0 if s.recv(4) else "nothing published on the state port")
PY
}

for case in "hmi:the teach pendant's port" "sdk:the SDK's port" "motion:trajectory streaming's motion port" \
  "state:trajectory streaming's state port"; do
  kind="${case%%:*}" use="${case#*:}"
  port="${!kind}"
  "$top/scripts/db" "$build" <<SQL || fail "storing the socket on $port"
UPDATE global_variables_t SET value = '[ "ext" ]' WHERE name = 'SOCKET_NAME';
UPDATE global_variables_t SET value = '[ $port ]' WHERE name = 'SOCKET_PORT';
UPDATE global_variables_t SET value = '[ 2 ]' WHERE name = 'SOCKET_TYPE';
UPDATE global_variables_t SET value = '[ true ]' WHERE name = 'SOCKET_RECONNECT_ENABLE';
SQL
  status=0
  output=$("$top/scripts/run" "$build" 2>&1) || status=$?
  [ "$status" = 3 ] || fail "scripts/run with the stored socket on $use returned $status, not 3: $output"
  grep -qF "does not listen on stored socket ext port $port ($use): the controller keeps the ports it serves" <<<"$output" ||
    fail "scripts/run did not name $use: $output"
  ! grep -q "Another program holds them" <<<"$output" || fail "scripts/run blamed another program for $use: $output"
  serves "$kind" "$port" || fail "the controller's own server on $use does not serve"
  wait_for "alarm 13051 ($port)" 20 has_line 13051 "$port"
  "$top/scripts/stop" "$build" >/dev/null || fail "scripts/stop"
done
"$top/scripts/db" "$build" "UPDATE global_variables_t SET value = '[ false ]' WHERE name = 'SOCKET_RECONNECT_ENABLE';" ||
  fail "switching the stored socket off"

# A program (a static motion task) that makes a server on the SDK's port.
project="$root/home/tovik/nfs_space/workspace/own"
mkdir -p "$project"
touch "$project/.VK"
printf 'MODULE main\r\nPROC main()\r\n  SocketCreate(%s, server, "\\\\r", s1)\r\n  Pause\r\nEndProc\r\nENDMODULE\r\n' "$sdk" \
  >"$project/main.mod"
"$top/scripts/db" "$build" "INSERT INTO task_t (id, task_name, task_in_foreground_id, task_type, is_motion_task, trust_level, main_entry, project_path) VALUES (1, 'own', -1, 1, '1', 1, 'main', '$project');" ||
  fail "storing the task"
before=$("$top/scripts/db" "$build" "SELECT COALESCE(MAX(id), 0) FROM system_log_t;")
output=$("$top/scripts/run" "$build" 2>&1) || fail "scripts/run with the task: $output"
refused() { [ -n "$(alarm_args 13049 "$before")$(alarm_args 13051 "$before")" ]; }
wait_for "the program's refusal" 30 refused
[ -z "$(alarm_args 13051 "$before")" ] ||
  fail "the program's server on the SDK's port was taken for one another program holds (13051: $(alarm_args 13051 "$before"))"
serves sdk "$sdk" || fail "the SDK server does not serve beside the program"
"$top/scripts/stop" "$build" >/dev/null || fail "scripts/stop"
echo "own ports: passed"
