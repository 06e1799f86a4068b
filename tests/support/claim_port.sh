# Sourced by the test scripts: claim_port <variable> <fd> sets the variable to a free TCP
# port, claimed for the rest of the script through a lock on file descriptor <fd> in the
# lock files the other tests claim theirs in. The port comes from below the system's own
# picks, so that a client beside the test cannot take it before the controller binds it.
# The lock files lie in /tmp whatever TMPDIR says, where the test programs claim theirs.
# False when no port could be had.
claim_port() {
  local variable="$1" fd="$2" candidate
  local claims="/tmp/varnos-test-ports-$(id -u)"
  mkdir -p -m 0700 "$claims"
  for _ in $(seq 1 500); do
    candidate=$((20000 + RANDOM % 12000))
    if { eval "exec $fd>\"\$claims/\$candidate\""; } 2>/dev/null && flock -n "$fd" &&
      python3 -c 'import socket, sys; s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(("0.0.0.0", int(sys.argv[1])))' "$candidate" 2>/dev/null; then
      printf -v "$variable" '%s' "$candidate"
      return 0
    fi
    eval "exec $fd>&-"
  done
  return 1
}
