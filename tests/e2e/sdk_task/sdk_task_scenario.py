#!/usr/bin/env python3
"""Motion commands of an SDK client carried out by the SDK task program in the running
controller (simulation): the shared SDK client (tests/support/sdk_client.py) sends the
frames, the pendant client powers the drives and switches the operating mode where a
step needs it.

Usage: sdk_task_scenario.py SDK_PORT PENDANT_PORT STEP[:ARG]...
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
MOTOR_ON, MOTOR_OFF, PROGRAM_START, UPDATE_TOOL = 1, 2, 6, 8
GET_POSITION = 0x10001
MOVEHOME, MOVEL, MOVEJ = 0x20000, 0x20001, 0x20002
MOVE_WAIT = 60.0  # [s] a move of a few centimetres takes well under this
# Pendant commands: motors on, current tool (argument 0), home enable, home record.
PENDANT_MOTOR_ON, PENDANT_RUN_PARAMETER, PENDANT_CLEAR_ALARM = 17, 19, 39
PENDANT_HOME_ENABLE, PENDANT_HOME_RECORD = 258, 260
PROGRAM_ALARMS = 3  # alarm source cleared by the pendant
HOME_VALUES = 7  # home record: 7 positions [deg], 7 int32 orders, 7 offsets [deg]


def ask(sdk, code, payload, rid, timeout):
    r = sdk.request(code, payload, rid, timeout)
    expect(r is not None, "no reply to %#x within %g s" % (code, timeout))
    return r


def pendant_ack(ctx, cmd_id, arg=0, payload=b""):
    """Asks the pendant, which must acknowledge."""
    pendant = Pendant(ctx["pendant_port"])
    try:
        r = pendant.ask(cmd_id, arg, payload)
        expect(r["id"] == ACK, "pendant %d answered %d arg %d" % (cmd_id, r["id"], r["arg"]))
    finally:
        pendant.close()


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


def step_motor_on(ctx, _arg):
    # The drives are powered from the pendant first: the simulated cell has no safety
    # board to report the torque path that the automatic-mode motor-on asks for.
    pendant_ack(ctx, PENDANT_MOTOR_ON)
    r = ask(ctx["sdk"], MOTOR_ON, b"", 1, 30.0)
    expect(r["status"] == OK and r["id"] == 1, "motor on answered %r" % r)
    ctx["start"] = position(ctx["sdk"])


# Targets stay in the plane of the start position (y unchanged): the four-axis arm is
# planar and reaches nothing else.
def step_movej(ctx, _arg):
    x, y, z = ctx["start"]["xyz"]
    move(ctx["sdk"], MOVEJ, 2, [(x - 30.0, y, z - 30.0), (x - 50.0, y, z - 30.0)], ctx["start"]["q"])


def step_movel(ctx, _arg):
    x, y, z = ctx["start"]["xyz"]
    move(ctx["sdk"], MOVEL, 3, [(x - 30.0, y, z - 50.0), (x, y, z)], ctx["start"]["q"])


def step_motor_off(ctx, _arg):
    sdk = ctx["sdk"]
    before = position(sdk)
    x, y, z = before["xyz"]
    sdk.send(MOTOR_OFF, b"", 40)
    sdk.send(MOVEL, target((x - 10.0, y, z), before["q"]), 41)
    replies = {}
    for _ in range(2):
        r = sdk.reply(timeout=30.0)
        expect(r is not None, "missing reply (got %r)" % replies)
        replies[r["id"]] = r["status"]
    expect(replies == {40: OK, 41: FAIL}, "replies %r" % replies)
    expect(near(position(sdk)["xyz"], before["xyz"], 0.5), "the queued move moved the robot")


def set_home(ctx, joints, enabled):
    """Stores the home position (all axes in one step) and its enable flag from the pendant."""
    values = list(joints) + [0.0] * (HOME_VALUES - len(joints))
    record = struct.pack("<7d7i7d", *values, *([1] * HOME_VALUES), *([0.0] * HOME_VALUES))
    pendant_ack(ctx, PENDANT_HOME_RECORD, payload=record)
    pendant_ack(ctx, PENDANT_HOME_ENABLE, payload=bytes([1 if enabled else 0]))


def step_home_off(ctx, _arg):
    """With the home position off the command is refused and the robot stays."""
    sdk = ctx["sdk"]
    before = position(sdk)
    away = [j + 5.0 for j in before["joints"]]
    set_home(ctx, away, False)
    r = ask(sdk, MOVEHOME, b"", 60, MOVE_WAIT)
    expect(r["status"] == FAIL and r["id"] == 60 and r["data"] == b"", "move home answered %r" % r)
    expect(near(position(sdk)["joints"], before["joints"], 1e-3), "the robot moved")


def step_home(ctx, _arg):
    """The task program moves the robot home; the answer comes when it is there."""
    sdk = ctx["sdk"]
    joints = list(position(sdk)["joints"])
    home = list(joints)
    home[0] += 4.0  # two rotary joints of either arm, away from their limits
    home[1] -= 3.0
    set_home(ctx, home, True)
    r = ask(sdk, MOVEHOME, b"", 61, MOVE_WAIT)
    expect(r["status"] == OK and r["id"] == 61 and r["data"] == b"", "move home answered %r" % r)
    now = position(sdk)["joints"]
    expect(near(now, home, 0.05), "joints %r after moving home, %r wanted" % (now, home))


def rotate(q, v):
    """v rotated by the unit quaternion q (scalar first)."""
    w, x, y, z = q
    m = ((1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)),
         (2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)),
         (2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)))
    return tuple(sum(m[r][c] * v[c] for c in range(3)) for r in range(3))


def update_tool(sdk, line, rid):
    r = ask(sdk, UPDATE_TOOL, line.encode(), rid, MOVE_WAIT)
    expect(r["status"] == OK and r["id"] == rid and r["data"] == b"", "tool update %r answered %r" % (line, r))


def step_tool(ctx, arg):
    """ARG "ID:DEST:SOURCE:DX,DY,DZ": DEST (tool ID, zero frame) is made the current tool and
    the tool line "DEST,SOURCE" copies SOURCE's frame (origin DX, DY, DZ [mm] in the flange,
    no rotation) into it. The robot stays; its TCP in the position record moves by the
    offset, turned with the flange. Copying tool0 back puts it on the flange again."""
    tool_id, dest, source, offset = arg.split(":")
    d = tuple(float(v) for v in offset.split(","))
    sdk = ctx["sdk"]
    pendant_ack(ctx, PENDANT_RUN_PARAMETER, 0, struct.pack("<i", int(tool_id)))
    flange = position(sdk)
    update_tool(sdk, "%s,%s" % (dest, source), 70)
    now = position(sdk)
    expect(near(now["joints"], flange["joints"], 1e-3), "the robot moved")
    turned = rotate(flange["q"], d)
    want = tuple(p + t for p, t in zip(flange["xyz"], turned))
    expect(near(now["xyz"], want, 0.01), "TCP %r with the tool, %r wanted" % (now["xyz"], want))
    expect(near(now["q"], flange["q"], 1e-6), "orientation %r, %r wanted" % (now["q"], flange["q"]))
    update_tool(sdk, "%s,tool0" % dest, 71)
    back = position(sdk)["xyz"]
    expect(near(back, flange["xyz"], 0.01), "TCP %r after tool0 was copied back, %r wanted" % (back, flange["xyz"]))


def step_tool_refused(ctx, arg):
    """ARG "DEST": a line naming no tool stops the task program with its error, which the
    client gets as FAIL; nothing changed. Once the alarm is cleared, motor on starts the
    program again."""
    sdk = ctx["sdk"]
    before = position(sdk)
    r = ask(sdk, UPDATE_TOOL, ("%s,no_such_tool" % arg).encode(), 72, MOVE_WAIT)
    expect(r["status"] == FAIL and r["id"] == 72, "tool update answered %r" % r)
    pendant_ack(ctx, PENDANT_CLEAR_ALARM, 0, struct.pack("<i", PROGRAM_ALARMS))
    step_motor_on(ctx, "")
    expect(near(position(sdk)["xyz"], before["xyz"], 0.01), "the refused line changed the tool")


def step_manual_start(ctx, _arg):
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
    "home_off": step_home_off,
    "home": step_home,
    "tool": step_tool,
    "tool_refused": step_tool_refused,
    "motor_off": step_motor_off,
    "manual_start": step_manual_start,
}


def main(argv):
    ctx = {"sdk": SdkClient(int(argv[1])), "pendant_port": int(argv[2])}
    failed = False
    for step in argv[3:]:
        name, _, arg = step.partition(":")
        try:
            STEPS[name](ctx, arg)
            print("ok " + name, flush=True)
        except Exception as e:  # every failure is reported, the later steps are skipped
            print("FAIL %s: %s" % (name, e), flush=True)
            failed = True
            break
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
