#!/usr/bin/env bash
# A user's session with the stored socket, scripted as users script it: a root of its own
# with its own database key, the stored socket set in the database with the sqlcipher
# shell (a server on a free port, messages ended by a line feed), a project "demo" in the
# workspace, the controller started in simulation mode, and text commands over socat.
#   stored_socket_session.sh <controller program> <source tree> <four|six>
set -euo pipefail
program="$1"
top="$2"
build="$3"

root="$(mktemp -d /tmp/varnos-session-XXXXXX)"
work="$root/work"
export VARNOS_ROOT="$root"
db="$root/home/tovik/nfs_space/varnos.db"
key_file="$root/home/tovik/robotcfg/db.key"
lock="$root/tmp/vos.lock"
log="$work/log/VOS.log"
watchdog=0

fail() {
  echo "FAILED: $*" >&2
  [ -f "$log" ] && tail -n 40 "$log" >&2
  exit 1
}

stop_controller() {
  [ "$watchdog" != "0" ] || return 0
  local children
  children=$(pgrep -P "$watchdog" || true)
  kill -TERM "$watchdog" 2>/dev/null || true
  for _ in $(seq 1 100); do
    local alive=0
    for pid in "$watchdog" $children; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ "$alive" = "0" ] && break
    sleep 0.2
  done
  kill -KILL "$watchdog" $children 2>/dev/null || true
  watchdog=0
}

cleanup() {
  [ -n "${SOCAT_PID:-}" ] && kill "$SOCAT_PID" 2>/dev/null || true
  stop_controller
  rm -rf "$root"
}
trap cleanup EXIT

start_controller() {
  (cd "$work" && "$program" -m >>"$work/varnos.out" 2>&1)
  for _ in $(seq 1 150); do
    watchdog=$("$top/scripts/lock-holder" "$lock")
    if [ "$watchdog" != "0" ] && [ -f "$log" ] &&
      grep -q "Controller start-up finished" "$log"; then
      return 0
    fi
    sleep 0.2
  done
  fail "the controller did not start"
}

# The root and its own database key, readable by its owner only.
"$top/scripts/seed-root" "$build" "$root" "$work" >/dev/null
mkdir -p "$(dirname "$key_file")"
(umask 077 && head -c 30 /dev/urandom | base64 | tr -d '/+=\n' >"$key_file")

# A project with two moves.
project="$root/home/tovik/nfs_space/workspace/demo"
mkdir -p "$project"
: >"$project/.VK"
cat >"$project/main.mod" <<'EOF'
MODULE main
  CONST jointtarget home := [[0,0,0,0,0,0],[0,0,0,0,0,0]];
  CONST jointtarget aside := [[10,0,0,0,0,0],[0,0,0,0,0,0]];
  PROC main()
    MoveAbsJ aside, v100, fine, tool0;
    MoveAbsJ home, v100, fine, tool0;
  ENDPROC
ENDMODULE
EOF

# The first start makes the database under the root's key.
start_controller
stop_controller
[ -f "$db" ] || fail "no database was made"

# The stored socket: a server on a free port, suffix "\n" as typed on the pendant.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
set_variable() { printf "UPDATE global_variables_t SET value = '[ %s ]' WHERE name = '%s';\n" "$2" "$1"; }
# The key reaches the shell on its standard input only.
{
  printf "PRAGMA key = '%s';\n" "$(cat "$key_file")"
  set_variable SOCKET_NAME '"ext"'
  set_variable SOCKET_IP '"0.0.0.0"'
  set_variable SOCKET_PORT "$port"
  set_variable SOCKET_TYPE 2
  set_variable SOCKET_SUFFIX '"\\n"'
  set_variable SOCKET_RECONNECT_ENABLE true
  printf "SELECT value FROM global_variables_t WHERE name = 'SOCKET_PORT';\n"
} | sqlcipher "$db" | grep -q "\[ $port \]" || fail "the sqlcipher shell did not store the socket settings"

rm -rf "$work/log" && mkdir -p "$work/log"  # the session's log only
start_controller

# One connection for the whole session; answers are lines.
for _ in $(seq 1 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.2
done
coproc SOCAT { exec socat -t 5 - "TCP:127.0.0.1:$port"; }
SOCAT_PID=$SOCAT_PID

ask() {
  printf '%s\n' "$1" >&"${SOCAT[1]}"
  local answer
  IFS= read -r -t 10 answer <&"${SOCAT[0]}" || fail "no answer to $1"
  printf '%s' "$answer"
}

expect() {
  local answer
  answer=$(ask "$1")
  [[ "$answer" =~ ^($2)$ ]] || fail "\"$1\" answered \"$answer\", expected $2"
}

expect state 'INIT|MOTOR_OFF|MOTOR_ON|GSTOP|ESTOP|ERROR'
expect control_mode 'control_mode : (MANUAL_MODE|AUTO_MODE|WAIT_MODE)'
# One name a line; the seeded workspace also holds the SDK task program.
first=$(ask list_prog)
IFS= read -r -t 10 second <&"${SOCAT[0]}" || fail "list_prog listed \"$first\" only"
listed=$(printf '%s\n%s\n' "$first" "$second" | LC_ALL=C sort | tr '\n' ' ')
[[ "$listed" == "__Dovra_SDK_Task__ demo " ]] || fail "list_prog listed $listed"
expect load_prog:demo true
# A path is no project name: refused before any file is touched.
expect 'load_prog:../demo' false
expect program_state 'program_state : (unload|running|stopped)'
expect jnt_pos '(-?[0-9]+\.[0-9]{4},)*-?[0-9]+\.[0-9]{4}'
# Without a safety controller the motors stay off: each answer is still given.
expect motor_on 'true|false'
expect motor_off 'true|false'
# The controller keeps serving.
expect state 'INIT|MOTOR_OFF|MOTOR_ON|GSTOP|ESTOP|ERROR'

exec {SOCAT[1]}>&-
stop_controller
echo "stored socket session: passed"
