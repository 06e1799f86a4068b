#!/usr/bin/env bash
# The README's first program, run as a new user runs it: the command blocks of its
# sections "The database and its key" (the installation's own key) and "Your first
# program", in their order, from the top of the checkout, through scripts/run, scripts/db
# and socat. Only what a test must change is changed: the folder run (VARNOS_RUN_DIR) is
# a temporary one, the controller's ports and the stored socket's port (5080 in the
# README) are free ones, and for varnos-six every "four" reads "six". Between the blocks
# the test waits for, and checks, what the README says happens (step 1 after a controller
# was left running, as "Two commands" leaves it): the database under the own key, the
# module as the README shows it, the static task's runs written back again and again and
# its motion lines logged, the socket commands' answers, one more run, the robot at the
# same pose both times, and the set-points seen with rostopic (a ROS master of its own
# on a free port) moving during a third run.
#   first_program.sh <controller program> <source tree> <four|six>
set -euo pipefail
program="$1"
top="$2"
build="$3"

tmp="$(mktemp -d /tmp/varnos-first-XXXXXX)"
export VARNOS_RUN_DIR="$tmp/run"
session="$tmp/session.sh"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

cleanup() {
  local lock watchdog children
  for lock in "$VARNOS_RUN_DIR"/*/root/tmp/vos.lock; do
    [ -e "$lock" ] || continue
    watchdog=$("$top/scripts/lock-holder" "$lock")
    [ "$watchdog" != "0" ] || continue
    children=$(pgrep -P "$watchdog" || true)
    kill -KILL "$watchdog" $children 2>/dev/null || true
  done
  # The ROS master of the watching step, on the port this test claimed.
  [ -n "${ros_port:-}" ] && pkill -f "/rosmaster --core -p $ros_port\$" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# scripts/run starts the program of the checkout's own build tree.
[ "$program" -ef "$top/build/$build/src/varnos-$build" ] ||
  fail "$program is not the program scripts/run starts ($top/build/$build/src/varnos-$build)"

source "$top/tests/support/claim_port.sh"
claim_port socket_port 7 || fail "no free port for the stored socket"
claim_port hmi_port 8 || fail "no free port for the pendant server"
claim_port ros_port 9 || fail "no free port for the ROS master"
export VARNOS_HMI_PORT="$hmi_port" VARNOS_SDK_PORT=0 VARNOS_ROS_MOTION_PORT=0 VARNOS_ROS_STATE_PORT=0

# The blocks: "sh" blocks as written (indented ones dedented), each as one file; the
# README's module block beside them. The changes a test needs are made here, visibly.
python3 - "$top/README.md" "$tmp" "$build" "$socket_port" "$ros_port" <<'PY'
import re, sys
readme, out, build, port, ros_port = sys.argv[1:]
text = open(readme).read().split("\n")

def section(title):
    start = next(i for i, l in enumerate(text) if l.strip("# ").strip() == title and l.startswith("#"))
    level = len(text[start]) - len(text[start].lstrip("#"))
    end = next((i for i in range(start + 1, len(text))
                if text[i].startswith("#") and len(text[i]) - len(text[i].lstrip("#")) <= level), len(text))
    return text[start + 1:end]

def blocks(lines):
    found, inside = [], None
    for line in lines:
        fence = re.match(r"^(\s*)```(\w*)\s*$", line)
        if fence and inside is None:
            inside, indent, lang, body = True, len(fence.group(1)), fence.group(2), []
        elif fence:
            found.append((lang, "\n".join(body) + "\n"))
            inside = None
        elif inside:
            body.append(line[indent:] if line[:indent].strip() == "" else line)
    return found

def for_test(code):
    code = code.replace("$PWD/run/", "$VARNOS_RUN_DIR/")
    code = re.sub(r"(^|\s)run/", r"\1$VARNOS_RUN_DIR/", code, flags=re.M)
    code = code.replace("5080", port)
    code = code.replace("rosmaster --core", "export ROS_MASTER_URI=http://localhost:%s\nrosmaster --core -p %s"
                        % (ros_port, ros_port))
    return re.sub(r"\bfour\b", build, code)

key = [b for lang, b in blocks(section("The database and its key")) if lang == "sh"]
first = blocks(section("Your first program"))
steps = [b for lang, b in first if lang == "sh"]
modules = [b for lang, b in first if lang == ""]
open(out + "/module.mod", "w").write(modules[0] if modules else "")
open(out + "/key.sh", "w").write(for_test(key[-1]))
for i, step in enumerate(steps, 1):
    open("%s/step%d.sh" % (out, i), "w").write(for_test(step))
PY
steps=$(ls "$tmp"/step*.sh | wc -l)
[ "$steps" = 8 ] || fail "the README's first program has $steps command blocks, this test knows 8"
cmp -s "$tmp/module.mod" "$top/examples/first/main.mod" ||
  fail "the module the README shows is not examples/first/main.mod"

# One shell runs the blocks one after the other, as a user pasting them would (variables
# and the function say carry over); the checks run in it between the blocks. The whole
# session has a time limit, so that a block that waits for ever ends the test.
cat >"$session" <<EOF
set -euo pipefail
cd "$top"
run_dir="$VARNOS_RUN_DIR/$build"
log() { cat "\$run_dir/work/log/VOS.log"; }
fail() { echo "FAILED: \$*" >&2; log | grep -E "^\[[EF]" | tail -n 20 >&2 || true; exit 1; }
stored() { sed -n "s/^ *PERS int \$1 = \([0-9]*\).*/\1/p" "\$project/main.mod"; }
reached() { sed -n 's/^ *PERS robtarget reached = p:{{\([^}]*\)}.*/\1/p' "\$project/main.mod"; }
runs_at_least() { [ "\$(stored runs)" -ge "\$1" ] 2>/dev/null; }
wait_for() {
  local what="\$1" limit="\$2"; shift 2
  for _ in \$(seq 1 \$((limit * 5))); do "\$@" && return 0; sleep 0.2; done
  fail "\$what did not happen within \$limit s"
}
EOF
{
  cat "$tmp/key.sh"
  cat <<'EOF'
# As after "scripts/run" of the README's first section: a controller runs still.
scripts/run four >/dev/null
EOF
  cat "$tmp/step1.sh"
  cat <<'EOF'
[ -s "$run_dir/root/home/tovik/nfs_space/varnos.db" ] || fail "the first start made no database"
# The database is under the installation's own key: plain sqlcipher without it cannot read it.
! sqlcipher "$run_dir/root/home/tovik/nfs_space/varnos.db" "SELECT count(*) FROM task_t;" >/dev/null 2>&1 ||
  fail "the database opens without its key"
[ "$(scripts/db four "SELECT count(*) FROM task_t;")" = 0 ] || fail "scripts/db does not open the database"
EOF
  cat "$tmp/step2.sh"
  cat <<'EOF'
cmp -s "$project/main.mod" examples/first/main.mod || fail "the project's module is not the example"
EOF
  cat "$tmp/step3.sh"
  cat <<'EOF'
wait_for "the static task's start" 60 grep -q "Static motion task first started" "$run_dir/work/log/VOS.log"
# Written back after each run: it repeats.
wait_for "a second run" 90 runs_at_least 2
# Each motion line logs its module, routine and line number; no other line does.
for line in 11 13 14; do
  grep -q "当前执行mod:.*/first/main.mod, 函数: main, 行号:$line\$" "$run_dir/work/log/VOS.log" ||
    fail "the motion line $line was not logged"
done
! grep -q "当前执行mod:.*行号:12\$" "$run_dir/work/log/VOS.log" || fail "the assignment of line 12 was logged"
EOF
  cat "$tmp/step4.sh"
  cat <<'EOF'
runs_task=$(stored runs)
pose_task=$(reached)
python3 - "$pose_task" <<'PY' || fail "the robot did not move: reached $pose_task"
import sys
x, y, z = (float(v) for v in sys.argv[1].split(","))
sys.exit(0 if abs(x) + abs(z) > 100 and abs(y) < 1e-6 else 1)
PY
EOF
  cat "$tmp/step5.sh"
  cat <<EOF
# The stored server socket listens once the start-up is through.
wait_for "the stored socket's listening" 30 bash -c ': >/dev/tcp/127.0.0.1/$socket_port' 2>/dev/null
EOF
  echo 'answers=$( {'
  cat "$tmp/step6.sh"
  echo '} )'
  cat <<'EOF'
printf '%s\n' "$answers"
expected='^MOTOR_OFF
true
true
true
true
program_state : (running|stopped)
  PERS robtarget reached = .*
  PERS int runs = [0-9]+$'
[[ "$answers" =~ $expected ]] || fail "the socket commands answered otherwise than the README says"
[ "$(stored runs)" = $((runs_task + 1)) ] || fail "the program did not run once: runs $runs_task, then $(stored runs)"
python3 - "$pose_task" "$(reached)" <<'PY' || fail "the socket run ended elsewhere than the static task's"
import sys
a, b = ([float(v) for v in p.split(",")] for p in sys.argv[1:])
sys.exit(0 if max(abs(u - v) for u, v in zip(a, b)) < 0.01 else 1)
PY
EOF
  cat "$tmp/step7.sh"
  # The answers of step 6 were read in a subshell: its say, as the README's reader has it.
  grep '^say() ' "$tmp/step6.sh"
  echo 'watched=$( {'
  cat "$tmp/step8.sh"
  echo '} )'
  cat <<'EOF'
printf '%s\n' "$watched"
python3 - "$watched" <<'PY' || fail "rostopic did not show the arm moving: $watched"
import ast, re, sys
seen = [ast.literal_eval(l) for l in sys.argv[1].split("\n") if re.match(r"^\[[-0-9.e, ]+\]$", l)]
# Three set-points of the arm: after the start, on the way, at the end; the end is not
# where it stood after the start.
ok = len(seen) == 3 and all(len(q) >= 4 for q in seen) and max(abs(a - b) for a, b in zip(seen[0], seen[2])) > 1e-3
sys.exit(0 if ok else 1)
PY
[ "$(stored runs)" = $((runs_task + 2)) ] || fail "the watched program did not run once more: runs $(stored runs)"
log | grep -q "SocketInterface \[control::CMD_START_PROG\]" || fail "the log has no socket start"
[ "$(scripts/db four "SELECT count(*) FROM system_log_t WHERE log_content_id = '13038';")" -ge 1 ] ||
  fail "no disconnection event was stored"
[ "$(scripts/lock-holder "$run_dir/root/tmp/vos.lock")" = 0 ] || fail "the controller still runs"
! ls "$run_dir/work/log" | grep -q "^@0x42" || fail "a core dump was written"
echo "first program: passed"
EOF
} | sed "s/\bfour\b/$build/g" >>"$session"

timeout 290 bash "$session"
