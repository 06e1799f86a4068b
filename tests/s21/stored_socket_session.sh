#!/usr/bin/env bash
# A user's session with the stored socket, scripted as users script it: a root of its own
# with its own database key, the stored socket set in the database with the sqlcipher
# shell (a server on a free port, messages ended by a line feed) and the pendant disabled
# (no safety PLC: the controller starts in automatic mode), programs run once, a project
# "demo" with two moves in the workspace, the controller started in simulation mode, and
# text commands over socat: motors on, the project loaded and run to its end on its last
# target, motors off.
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
# The language as the pendant writes it: CRLF line ends.
printf '%s\r\n' \
  'MODULE main' \
  '  CONST jointtarget aside = j:{10,0,0,0,0,0}' \
  '  CONST jointtarget last = j:{20,-10,0,0,0,0}' \
  '  speed vmove = v:{50,500,100,10,20}' \
  '  zone zfine = s:{0,0}' \
  'PROC main()' \
  '  MoveAbsJ aside, vmove, zfine, tool0' \
  '  MoveAbsJ last, vmove, zfine, tool0' \
  'EndProc' \
  'ENDMODULE' >"$project/main.mod"

# The first start makes the database under the root's key.
start_controller
stop_controller
[ -f "$db" ] || fail "no database was made"

# The stored socket: a server on a free port, suffix "\n" as typed on the pendant.
source "$top/tests/support/claim_port.sh"
claim_port port 9 || fail "no free port for the stored socket"
set_variable() { printf "UPDATE %s SET value = '[ %s ]' WHERE name = '%s';\n" "$1" "$3" "$2"; }
# The key reaches the shell on its standard input only.
{
  printf "PRAGMA key = '%s';\n" "$(cat "$key_file")"
  set_variable global_variables_t SOCKET_NAME '"ext"'
  set_variable global_variables_t SOCKET_IP '"0.0.0.0"'
  set_variable global_variables_t SOCKET_PORT "$port"
  set_variable global_variables_t SOCKET_TYPE 2
  set_variable global_variables_t SOCKET_SUFFIX '"\\n"'
  set_variable global_variables_t SOCKET_RECONNECT_ENABLE true
  # The pendant disabled and no safety PLC (one would enable the pendant again).
  set_variable global_variables_t TEACH_PENDANT_ENABLE_STATE false
  set_variable io_params_t SAFE_PLC_ENABLE false
  # Programs run once (not in a loop).
  set_variable global_variables_t PROG_LOOP_MODE 0
  printf "SELECT value FROM global_variables_t WHERE name IN ('SOCKET_PORT', 'TEACH_PENDANT_ENABLE_STATE');\n"
} | sqlcipher "$db" | tr -d '\n' | grep -q "\[ $port \]\[ false \]" ||
  fail "the sqlcipher shell did not store the settings"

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

expect state MOTOR_OFF
expect control_mode 'control_mode : AUTO_MODE'
asked=$(date +%s%3N)
expect motor_on true
took=$(($(date +%s%3N) - asked))
[ "$took" -ge 1200 ] || fail "motor_on answered after $took ms, not after at least 1.2 s"
expect state MOTOR_ON
# One name a line; the seeded workspace also holds the SDK task program.
first=$(ask list_prog)
IFS= read -r -t 10 second <&"${SOCAT[0]}" || fail "list_prog listed \"$first\" only"
listed=$(printf '%s\n%s\n' "$first" "$second" | LC_ALL=C sort | tr '\n' ' ')
[[ "$listed" == "__Dovra_SDK_Task__ demo " ]] || fail "list_prog listed $listed"
expect load_prog:demo true
expect pp_to_main true
expect start true
# The program runs, then ends.
seen_running=0
for _ in $(seq 1 300); do
  answer=$(ask program_state)
  case "$answer" in
    'program_state : running') seen_running=1 ;;
    'program_state : stopped') break ;;
    *) fail "program_state answered \"$answer\"" ;;
  esac
  sleep 0.1
done
[ "$answer" = 'program_state : stopped' ] || fail "the program did not end"
[ "$seen_running" = 1 ] || fail "the program was never seen running"
# The robot stands on the last target [deg]: 20, -10 and 0 for the other joints.
positions=$(ask jnt_pos)
python3 - "$positions" <<'PY' || fail "jnt_pos $positions is not the last target"
import sys
values = [float(v) for v in sys.argv[1].split(",")]
target = [20.0, -10.0] + [0.0] * (len(values) - 2)
sys.exit(0 if len(values) >= 3 and all(abs(v - t) < 0.01 for v, t in zip(values, target)) else 1)
PY
expect motor_off true
expect state MOTOR_OFF
# A path is no project name: refused before any file is touched.
expect 'load_prog:../demo' false
# The controller keeps serving.
expect state MOTOR_OFF
expect program_state 'program_state : (unload|stopped)'
# The connection bound everything its commands call.
! grep -q "m_set_run_para_caller is not ready" "$log" || fail "the command mode's bindings are incomplete"

exec {SOCAT[1]}>&-
stop_controller
echo "stored socket session: passed"
