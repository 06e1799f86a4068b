#!/usr/bin/env python3
"""A teach-pendant client written from the wire tables (socket and struct only), driving a
running controller in simulation through its acceptance steps.

Frame: 2-byte big-endian length that counts itself, then five little-endian 16-bit words
(tag, kind, id, arg, len) and len payload bytes. Replies: kind 0, the last packet tag 255.
Notifications: kind 1.

Usage: pendant_client.py PORT VERSION PROJECT_DIR STEP...
Prints one line per step ("ok <step>" or "FAIL <step>: why"); exit status 0 when every
step passed.
"""

import struct
import sys
import time

from wire_socket import WireClient

ACK, ERR = 29, 30
# A bound for an answer, not the time it takes: a command that stores settings can take
# seconds on a loaded machine.
ANSWER_TIMEOUT = 20.0


class Pendant(WireClient):
    def __init__(self, port, timeout=5.0):
        super().__init__(port, timeout=timeout)
        self.notifications = []

    def send(self, cmd_id, arg=0, payload=b"", tag=1):
        body = struct.pack("<5H", tag, 0, cmd_id, arg, len(payload)) + payload
        self.write(struct.pack(">H", len(body) + 2) + body)

    def frame_size(self, buf):
        if len(buf) < 2:
            return None
        (length,) = struct.unpack(">H", buf[:2])
        return length if len(buf) >= length else None

    def decode(self, raw):
        body = raw[2:]
        tag, kind, fid, arg, n = struct.unpack("<5H", body[:10])
        if n != len(body) - 10:
            raise AssertionError("frame length %d and len %d disagree" % (len(raw), n))
        return {"tag": tag, "kind": kind, "id": fid, "arg": arg, "data": body[10:]}

    def frame(self, timeout):
        """The next frame, reply or notification; None when none came in time."""
        return self.next_frame(timeout)

    def reply(self, timeout=ANSWER_TIMEOUT):
        """The next whole reply (packets joined); notifications are kept aside."""
        data, first = b"", None
        while True:
            f = self.frame(timeout)
            if f is None:
                return None
            if f["kind"] == 1:
                self.notifications.append(f)
                continue
            first = first or f
            data += f["data"]
            if f["tag"] == 255:
                return {"id": first["id"], "arg": first["arg"], "data": data}

    def ask(self, cmd_id, arg=0, payload=b"", timeout=ANSWER_TIMEOUT):
        self.send(cmd_id, arg, payload)
        r = self.reply(timeout)
        if r is None:
            raise AssertionError("no reply to id %d" % cmd_id)
        return r

    def notification(self, nid, arg, timeout=ANSWER_TIMEOUT, match=lambda data: True):
        """The first notification of that id and argument whose payload matches."""
        def wanted(f):
            return f["kind"] == 1 and f["id"] == nid and f["arg"] == arg and match(f["data"])

        for i, f in enumerate(self.notifications):
            if wanted(f):
                return self.notifications.pop(i)
        for f in self.frames(timeout):
            if wanted(f):
                return f
            if f["kind"] == 1:
                self.notifications.append(f)
        return None


def expect(cond, why):
    if not cond:
        raise AssertionError(why)


def access(name, index, value=b""):
    return name.encode().ljust(80, b"\0") + struct.pack("<i", index) + value


def step_version(p, ctx):
    r = p.ask(36)
    expect(r["id"] == 36 and len(r["data"]) == 240, "version record %r" % r)
    text = r["data"][:80].split(b"\0")[0].decode()
    expect(text == ctx["version"], "version %r" % text)


def set_mode(p, mode):
    """Asks for an operating mode; the answer and the mode then in force."""
    r = p.ask(38, mode)
    return r, struct.unpack("<i", p.ask(7, 4)["data"])[0]


def step_auto_mode(p, ctx):
    set_mode(p, 0)  # from manual, so that automatic is a change
    r = p.ask(38, 1)
    expect(r["id"] == ACK, "id 38 answered %d arg %d" % (r["id"], r["arg"]))
    mode = p.ask(7, 4)
    expect(struct.unpack("<i", mode["data"])[0] == 1, "control mode not automatic")


def step_motor_on(p, ctx):
    r = p.ask(17)
    expect(r["id"] == ACK, "id 17 answered %d arg %d" % (r["id"], r["arg"]))
    n = p.notification(8, 0, match=lambda d: d[:4] == struct.pack("<i", 2))
    expect(n is not None, "no notification 8 with robot state 2 (got %r)" % p.notifications)
    state = p.ask(7, 0)
    expect(struct.unpack("<i", state["data"])[0] == 2, "robot state not 2")


def step_run_project(p, ctx):
    r = p.ask(25, 0, ctx["project"].encode())
    expect(r["id"] == ACK, "id 25 answered %d arg %d" % (r["id"], r["arg"]))
    r = p.ask(144)
    expect(r["id"] == ACK, "id 144 answered %d arg %d" % (r["id"], r["arg"]))
    r = p.ask(23, 2, struct.pack("<i", 0))  # run once, no loop
    expect(r["id"] == ACK, "id 23 answered %d" % r["id"])
    r = p.ask(26)
    expect(r["id"] == ACK, "id 26 answered %d arg %d %r" % (r["id"], r["arg"], r["data"]))
    # The program runs (state 1) and ends (another state) with the robot on its target.
    target = ctx["target"]
    deadline = time.monotonic() + 30
    now = None
    while time.monotonic() < deadline:
        state = struct.unpack("<i", p.ask(7, 1)["data"])[0]
        now = joints(p)
        if state != 1 and all(abs(g - w) < 1e-3 for g, w in zip(now, target)):
            return
        time.sleep(0.1)
    raise AssertionError("program state %d, joints %r, target %r" % (state, now, target))


def step_variables(p, ctx):
    name = ctx["variable"]
    r = p.ask(40, 0, access(name, 0))
    expect(r["id"] == 40 and len(r["data"]) == 4, "read %r" % r)
    r = p.ask(41, 0, access(name, 0, struct.pack("<i", ctx["variable_value"])))
    expect(r["id"] == ACK, "write answered %d" % r["id"])
    after = struct.unpack("<i", p.ask(40, 0, access(name, 0))["data"])[0]
    expect(after == ctx["variable_value"], "value %d after write" % after)
    # A refused write: a value above the variable's limit, or ("short") a value image cut
    # short where the variable has no limit.
    over = ctx["variable_over"]
    refused = b"\x01\x00" if over == "short" else struct.pack("<i", int(over))
    r = p.ask(41, 0, access(name, 0, refused))
    expect(r["id"] == ERR, "refused write answered %d" % r["id"])
    kept = struct.unpack("<i", p.ask(40, 0, access(name, 0))["data"])[0]
    expect(kept == after, "value changed to %d" % kept)


def robot_state(p):
    return struct.unpack("<i", p.ask(7, 0)["data"])[0]


def joints(p):
    pos = p.ask(9)
    expect(pos["id"] == 9 and len(pos["data"]) == 196, "position %r" % pos)
    return struct.unpack("<6d", pos["data"][:48])


def wait_robot_state(p, state, timeout=3.0):
    deadline = time.monotonic() + timeout
    while robot_state(p) != state:
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def power_on(p, timeout=5.0):
    """Motors on (id 17) until they stay on. The digital I/O manager acts on a mode change
    in its next cycle (motors off), which may come after an id 17 sent right after the
    change: then the motors are switched on again."""
    deadline = time.monotonic() + timeout
    while True:
        r = p.ask(17)
        expect(r["id"] == ACK, "motor on answered %d arg %d" % (r["id"], r["arg"]))
        if wait_robot_state(p, 2, 0.5):
            time.sleep(0.3)
            if robot_state(p) == 2:
                return
        expect(time.monotonic() < deadline, "motors do not stay on (robot state %d)" % robot_state(p))


def step_jog(p, ctx):
    """Manual mode: the motors come on with the (simulated) enabling device held, axis 1
    jogs while id 21 runs and stands still after id 22."""
    r, mode = set_mode(p, 0)
    expect(mode == 0, "not in manual mode (id 38 answered %d arg %d)" % (r["id"], r["arg"]))
    power_on(p)
    before = joints(p)
    r = p.ask(21, 0, struct.pack("<i", 1))
    expect(r["id"] == ACK, "jog answered %d arg %d" % (r["id"], r["arg"]))
    time.sleep(0.5)
    r = p.ask(22)
    expect(r["id"] == ACK, "stop jog answered %d" % r["id"])
    # The stop decelerates: the axis comes to rest soon after.
    deadline, after, seen = time.monotonic() + 3.0, joints(p), []
    while True:
        time.sleep(0.1)
        now = joints(p)
        seen.append(now[0])
        if now == after:
            break
        expect(time.monotonic() < deadline, "axis 1 still moves after the stop: %r" % seen)
        after = now
    expect(after[0] > before[0] + 1e-4, "axis 1 did not move: %r -> %r" % (before[0], after[0]))
    expect(all(abs(a - b) < 1e-9 for a, b in zip(after[1:], before[1:])), "other axes moved")


def step_takeover(p, ctx):
    """A second pendant becomes the main client: the motor-off notification reaches it,
    not the first one, whose commands are still answered."""
    set_mode(p, 1)
    power_on(p)
    second = Pendant(ctx["port"])
    try:
        second.ask(7, 0)  # answered once accepted: now the main client
        while p.frame(0.3) is not None:  # what was sent to the first client before
            pass
        p.notifications = []
        r = p.ask(18)  # motors off: a robot state notification
        expect(r["id"] == ACK, "the first client is no longer answered (id 18: %d)" % r["id"])
        n = second.notification(8, 0, match=lambda d: d[:4] == struct.pack("<i", 1))
        expect(n is not None, "the second client got no notification (%r)" % second.notifications)
        stale = p.notification(8, 0, timeout=0.5)
        expect(stale is None, "the first client still got a notification")
        expect(robot_state(p) == 1, "the first client reads no motor-off state")
    finally:
        second.close()


def step_pendant_enable(p, ctx):
    """Id 251 enables the pendant (no button held in the simulated cell) and disables it
    again (no safety PLC refuses that); id 250 reads the state back."""
    for state in (1, 0):
        r = p.ask(251, 0, bytes([state]))
        expect(r["id"] == ACK, "id 251 (%d) answered %d arg %d %r" % (state, r["id"], r["arg"], r["data"]))
        now = p.ask(250)
        expect(now["id"] == 250 and now["data"] == bytes([state]), "id 250 reads %r" % now)


STEPS = {
    "version": step_version,
    "auto_mode": step_auto_mode,
    "motor_on": step_motor_on,
    "run_project": step_run_project,
    "variables": step_variables,
    "jog": step_jog,
    "takeover": step_takeover,
    "pendant_enable": step_pendant_enable,
}


def run_steps(pendant, steps, names, *args):
    """Runs the named steps in order, each as steps[name](pendant, *args), and closes the
    pendant. Prints "ok <name>" or "FAIL <name>: <reason>" per step; a failed step does not
    stop the next. Returns the exit status: 1 when any step failed."""
    failed = False
    for name in names:
        try:
            steps[name](pendant, *args)
            print("ok", name, flush=True)
        except Exception as e:  # reported, the next step still runs
            failed = True
            print("FAIL %s: %s" % (name, e), flush=True)
    pendant.close()
    return 1 if failed else 0


def main(argv):
    port, version, project = int(argv[1]), argv[2], argv[3]
    ctx = {
        "port": port,
        "version": version,
        "project": project,
        "target": [float(v) for v in argv[4].split(",")],
        "variable": argv[5],
        "variable_value": int(argv[6]),
        "variable_over": argv[7],
    }
    return run_steps(Pendant(port), STEPS, argv[8:], ctx)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
