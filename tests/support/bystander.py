"""A bystander given a process number that has just ended, as the kernel gives freed
numbers to other programs on a busy machine: python3 bystander.py <pid>

Forks a child that waits to be killed, with the number <pid> when the kernel hands it out
next (the kernel's next number set as root through /proc/sys/kernel/ns_last_pid; other
programs fork too, so tried again for up to 30 s). Prints "placed <pid>" once the child
has the number, or "not placed" and ends with status 1. Then waits until its standard
input ends, prints "alive" when the child still runs, or "killed by signal N", and ends
the child itself (its own child: no number is ever signalled that is not its own).
"""
import os
import signal
import sys
import time

target = int(sys.argv[1])
child = 0
deadline = time.monotonic() + 30
while time.monotonic() < deadline:
    with open("/proc/sys/kernel/ns_last_pid", "w") as last:
        last.write(str(target - 1))
    pid = os.fork()
    if pid == 0:
        os.setsid()  # out of the test's group: only a signal to its number reaches it
        while True:
            signal.pause()
    if pid == target:
        child = pid
        break
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    time.sleep(0.002)
if child == 0:
    print("not placed", flush=True)
    sys.exit(1)
print("placed %d" % child, flush=True)
sys.stdin.read()
done, status = os.waitpid(child, os.WNOHANG)
if done == 0:
    print("alive", flush=True)
    os.kill(child, signal.SIGKILL)
    os.waitpid(child, 0)
else:
    print("killed by signal %d" % os.WTERMSIG(status) if os.WIFSIGNALED(status) else "ended", flush=True)
