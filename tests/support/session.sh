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
# ($hmi, $sdk) and no streaming ports.
run_session_ports() {
  [ "$program" -ef "$top/build/$build/src/varnos-$build" ] ||
    fail "$program is not the program scripts/run starts ($top/build/$build/src/varnos-$build)"
  source "$top/tests/support/claim_port.sh"
  claim_port hmi 5 && claim_port sdk 6 || fail "no free ports"
  export VARNOS_HMI_PORT="$hmi" VARNOS_SDK_PORT="$sdk" VARNOS_ROS_MOTION_PORT=0 VARNOS_ROS_STATE_PORT=0
}
