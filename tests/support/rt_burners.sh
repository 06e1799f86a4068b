#!/usr/bin/env bash
# Real-time load beside a suite run, as other programs of a shared cell computer make it:
#   tests/support/rt_burners.sh <seconds> [priority] [busy/period ms] [cpu...]
# One SCHED_FIFO burner on each CPU (default 0 and 1, where the controller pins its
# real-time threads) at the priority (default 50), busy the first milliseconds of every
# period (default 9/10). Real-time scheduling may not be throttled here, so every burner
# leaves at least 1 ms of each period free, and each ends by itself after the seconds
# given (at most 3600). The script returns once they have ended; killing its process
# group ends them at once.
set -euo pipefail
usage="usage: rt_burners.sh <seconds> [priority] [busy/period ms] [cpu...]"
seconds="${1:?$usage}"
priority="${2:-50}"
share="${3:-9/10}"
shift $(($# >= 3 ? 3 : $#))
cpus=("$@")
[ ${#cpus[@]} -gt 0 ] || cpus=(0 1)
[ "$seconds" -ge 1 ] && [ "$seconds" -le 3600 ] || { echo "rt_burners.sh: 1 to 3600 seconds" >&2; exit 2; }
busy="${share%/*}" period="${share#*/}"
[ "$busy" -ge 1 ] && [ "$period" -gt "$busy" ] || { echo "rt_burners.sh: busy below the period ($usage)" >&2; exit 2; }

pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT INT TERM
for cpu in "${cpus[@]}"; do
  timeout "$seconds" chrt -f "$priority" taskset -c "$cpu" python3 -c '
import sys, time
busy, period = int(sys.argv[1]) / 1000.0, int(sys.argv[2]) / 1000.0
while True:
    t = time.monotonic()
    while time.monotonic() - t < busy:
        pass
    # The free part of the period at least, also when higher priorities took some of it.
    time.sleep(max(period - busy, period - (time.monotonic() - t)))
' "$busy" "$period" &
  pids+=($!)
done
wait
