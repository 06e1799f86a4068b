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
