# Sourced by the session scripts: fail <why> ends the script with its reason, and
# wait_for <what> <seconds> <command...> waits until the command succeeds, polling five
# times a second, or fails naming what did not happen.
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
wait_for() {
  local what="$1" limit="$2"
  shift 2
  for _ in $(seq 1 $((limit * 5))); do "$@" && return 0; sleep 0.2; done
  fail "$what did not happen within $limit s"
}
# A session of scripts/run ($program, $top and $build set): the program given is the one
# scripts/run starts, and its controller gets free pendant and SDK ports of its own
# ($hmi, $sdk). Trajectory streaming gets none unless "streaming" is given ($motion,
# $state); "socket" claims one more free port for a stored socket ($socket).
run_session_ports() {
  [ "$program" -ef "$top/build/$build/src/varnos-$build" ] ||
    fail "$program is not the program scripts/run starts ($top/build/$build/src/varnos-$build)"
  source "$top/tests/support/claim_port.sh"
  claim_port hmi 5 && claim_port sdk 6 || fail "no free ports"
  motion=0 state=0
  local extra
  for extra in "$@"; do
    case "$extra" in
    streaming) claim_port motion 7 && claim_port state 8 || fail "no free ports" ;;
    socket) claim_port socket 9 || fail "no free port" ;;
    *) fail "run_session_ports: no such port: $extra" ;;
    esac
  done
  export VARNOS_HMI_PORT="$hmi" VARNOS_SDK_PORT="$sdk" VARNOS_ROS_MOTION_PORT="$motion" VARNOS_ROS_STATE_PORT="$state"
}
# The arguments of alarm $1 the controller stored after the row id $2 (default: all), a
# line each; has_line <alarm> <line> is true where one of them is the line.
alarm_args() {
  "$top/scripts/db" "$build" "SELECT arg FROM system_log_t WHERE log_content_id = '$1' AND id > ${2:-0} ORDER BY id;" 2>/dev/null
}
has_line() { grep -qxF "$2" <<<"$(alarm_args "$1")"; }
