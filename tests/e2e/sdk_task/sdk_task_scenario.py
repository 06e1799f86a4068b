#!/usr/bin/env python3
"""Motion commands of an SDK client carried out by the SDK task program in the running
controller (simulation): the shared SDK client (tests/support/sdk_client.py) sends the
frames, the pendant client powers the drives and switches the operating mode where a
step needs it.

Usage: sdk_task_scenario.py SDK_PORT PENDANT_PORT STEP...
Prints one line per step ("ok <step>" or "FAIL <step>: why"); exit status 0 when every
step passed.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))

from sdk_client import SdkClient  # noqa: E402
from pendant_client import ACK, Pendant, expect, set_mode  # noqa: E402

OK, FAIL, TIME_OUT = 0xFFFF0000, 0xFFFF0001, 0xFFFF0002
MOTOR_ON, MOTOR_OFF, PROGRAM_START = 1, 2, 6
GET_POSITION = 0x10001
MOVEL, MOVEJ = 0x20001, 0x20002
MOVE_WAIT = 60.0  # [s] a move of a few centimetres takes well under this


def ask(sdk, code, payload, rid, timeout):
    r = sdk.request(code, payload, rid, timeout)
    expect(r is not None, "no reply to %#x within %g s" % (code, timeout))
    return r


def position(sdk):
    r = ask(sdk, GET_POSITION, b"", 7, 5.0)
    expect(r["status"] == OK and len(r["data"]) == 128, "position reply %r" % r)
    v = struct.unpack("<16d", r["data"])
    return {"joints": v[0:6], "xyz": v[6:9], "q": v[9:13]}


def target(xyz, q, per=50.0, tcp=200.0, zone=10.0):
    """One Cartesian target record (orientation kind 2: the quaternion as given)."""
    return struct.pack("<i13d", 2, per, tcp, zone, xyz[0], xyz[1], xyz[2], q[0], q[1], q[2], q[3], 0.0, 0.0, 0.0)


def near(a, b, tolerance):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def move(sdk, code, rid, points, q):
    payload = b"".join(target(p, q) for p in points)
    r = ask(sdk, code, payload, rid, MOVE_WAIT)
    expect(r["status"] == OK and r["id"] == rid, "move %#x answered %r" % (code, r))
    now = position(sdk)
    expect(near(now["xyz"], points[-1], 0.5), "at %r after the move, %r wanted" % (now["xyz"], points[-1]))


def step_motor_on(ctx):
    # The drives are powered from the pendant first: the simulated cell has no safety
    # board to report the torque path that the automatic-mode motor-on asks for.
    pendant = Pendant(ctx["pendant_port"])
    try:
        r = pendant.ask(17)
        expect(r["id"] == ACK, "pendant motor on answered %d arg %d" % (r["id"], r["arg"]))
    finally:
        pendant.close()
    r = ask(ctx["sdk"], MOTOR_ON, b"", 1, 30.0)
    expect(r["status"] == OK and r["id"] == 1, "motor on answered %r" % r)
    ctx["start"] = position(ctx["sdk"])


# Targets stay in the plane of the start position (y unchanged): the four-axis arm is
# planar and reaches nothing else.
def step_movej(ctx):
    x, y, z = ctx["start"]["xyz"]
    move(ctx["sdk"], MOVEJ, 2, [(x - 30.0, y, z - 30.0), (x - 50.0, y, z - 30.0)], ctx["start"]["q"])


def step_movel(ctx):
    x, y, z = ctx["start"]["xyz"]
    move(ctx["sdk"], MOVEL, 3, [(x - 30.0, y, z - 50.0), (x, y, z)], ctx["start"]["q"])


def step_motor_off(ctx):
    sdk = ctx["sdk"]
    x, y, z = ctx["start"]["xyz"]
    sdk.send(MOTOR_OFF, b"", 40)
    sdk.send(MOVEL, target((x - 10.0, y, z), ctx["start"]["q"]), 41)
    replies = {}
    for _ in range(2):
        r = sdk.reply(timeout=30.0)
        expect(r is not None, "missing reply (got %r)" % replies)
        replies[r["id"]] = r["status"]
    expect(replies == {40: OK, 41: FAIL}, "replies %r" % replies)
    expect(near(position(sdk)["xyz"], ctx["start"]["xyz"], 0.5), "the queued move moved the robot")


def step_manual_start(ctx):
    pendant = Pendant(ctx["pendant_port"])
    try:
        r, mode = set_mode(pendant, 0)
        expect(mode == 0, "mode %d after asking for manual (%r)" % (mode, r))
        r = ask(ctx["sdk"], PROGRAM_START, b"", 50, 5.0)
        expect(r["status"] == FAIL and r["data"] == b"Incorrect operating mode or robot state", "start answered %r" % r)
    finally:
        pendant.close()


STEPS = {
    "motor_on": step_motor_on,
    "movej": step_movej,
    "movel": step_movel,
    "motor_off": step_motor_off,
    "manual_start": step_manual_start,
}


def main(argv):
    ctx = {"sdk": SdkClient(int(argv[1])), "pendant_port": int(argv[2])}
    failed = False
    for step in argv[3:]:
        try:
            STEPS[step](ctx)
            print("ok " + step, flush=True)
        except Exception as e:  # every failure is reported, the later steps are skipped
            print("FAIL %s: %s" % (step, e), flush=True)
            failed = True
            break
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
