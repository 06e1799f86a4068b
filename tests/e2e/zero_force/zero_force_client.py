#!/usr/bin/env python3
"""Pendant steps of hand guiding (torque control of the drives), written from the wire
tables; the framing is the shared pendant client's (tests/support/pendant_client.py).

Usage: zero_force_client.py PORT STEP...
  torque              id 115 mode 3 (torque control) is acknowledged
  position            id 115 mode 1 (position control) is acknowledged
  position_refused    id 115 mode 1 is refused (a robot without hand guiding)
  tool_<m>kg          id 54 stores tool 9 with a load of m kg, centre of gravity 100 mm
                      along z; id 19 makes it the current tool
  no_saturation       id 113 stores limits with the saturation factor 0; id 114 arg 1
                      reads them back
  defaults            id 114 arg 0 restores the robot model's limits; arg 1 reads them,
                      arg 2 is refused
  limits_ignored      ids 113 and 114 are consumed without a reply
  motors_on_refusals  waits for the motors on (the enabling switch held); then id 115 is
                      refused in either mode, and so is jogging
  motors_off          waits for the motors off
  clear_alarms        id 39 clears the alarms of hand guiding (source 19)
Prints "ok <step>" or "FAIL <step>: why" per step; exit status 0 when every step passed.
"""

import functools
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pendant_client import ACK, ERR, Pendant, expect, run_steps, wait_robot_state  # noqa: E402

# Lead-through limits (72 bytes): Cartesian velocity limit, joint velocity limit factor,
# torque saturation factor, six friction correction factors.
LIMITS = struct.Struct("<9d")
# The teaching section of the robot model (config/robot_model_six.cfg).
MODEL_LIMITS = (0.25, 0.5, 1.0) + (1.0,) * 6
# Tool (368 bytes): id, name[80], held by the robot, frame (id, x y z, a b c, q1..q4), load
# (id, name[80], mass, cog x y z, a b c q1..q4, ix iy iz).
TOOL = struct.Struct("<i80s?3x" + "i10d" + "i80sd3d7d3d")
assert LIMITS.size == 72 and TOOL.size == 368

TOOL_ID = 9
MOTOR_STATE_WAIT = 15.0  # seconds


def set_motor_control_mode(p, mode):
    # The switch waits for every drive to show its new mode of operation.
    return p.ask(115, 0, struct.pack("<i", mode), timeout=15.0)


def step_torque(p):
    r = set_motor_control_mode(p, 3)
    expect(r["id"] == ACK, "id 115 mode 3 answered %d arg %d" % (r["id"], r["arg"]))


def step_position(p):
    r = set_motor_control_mode(p, 1)
    expect(r["id"] == ACK, "id 115 mode 1 answered %d arg %d" % (r["id"], r["arg"]))


def step_position_refused(p):
    r = set_motor_control_mode(p, 1)
    expect(r["id"] == ERR, "id 115 mode 1 answered %d" % r["id"])


def step_tool(p, mass):
    frame = (0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0)
    # No inertia: at rest the load acts through its mass and first moments only.
    load = (0, b"load", mass, 0.0, 0.0, 100.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0)
    record = TOOL.pack(TOOL_ID, b"guided", True, *(frame + load))
    # A new tool id is stored by the first id 54 and taken into the tool table by the
    # second; an existing one is rewritten twice.
    for _ in range(2):
        r = p.ask(54, 0, record)
        expect(r["id"] == ACK, "id 54 answered %d arg %d" % (r["id"], r["arg"]))
    r = p.ask(19, 0, struct.pack("<i", TOOL_ID))
    expect(r["id"] == ACK, "id 19 (current tool) answered %d arg %d" % (r["id"], r["arg"]))


def stored_limits(p):
    r = p.ask(114, 1)
    expect(r["id"] == 114 and r["arg"] == 1 and len(r["data"]) == LIMITS.size, "id 114 arg 1 answered %r" % r)
    return LIMITS.unpack(r["data"])


def step_no_saturation(p):
    limits = (0.3, 0.6, 0.0) + (0.5,) * 6
    r = p.ask(113, 0, LIMITS.pack(*limits))
    expect(r["id"] == ACK, "id 113 answered %d arg %d" % (r["id"], r["arg"]))
    stored = stored_limits(p)
    expect(stored == limits, "id 114 reads %r" % (stored,))


def step_defaults(p):
    r = p.ask(114, 0)
    expect(r["id"] == 114 and r["arg"] == 0 and len(r["data"]) == LIMITS.size, "id 114 arg 0 answered %r" % r)
    expect(LIMITS.unpack(r["data"]) == MODEL_LIMITS, "defaults %r" % (LIMITS.unpack(r["data"]),))
    stored = stored_limits(p)
    expect(stored == MODEL_LIMITS, "stored %r" % (stored,))
    r = p.ask(114, 2)
    expect(r["id"] == ERR, "id 114 arg 2 answered %d" % r["id"])


def step_limits_ignored(p):
    # A command consumed without a reply shows as the next request's reply coming first.
    for cmd_id, arg, payload in ((113, 0, LIMITS.pack(*MODEL_LIMITS)), (114, 1, b""), (114, 0, b"")):
        p.send(cmd_id, arg, payload)
        r = p.ask(7, 0)
        expect(r["id"] == 7, "id %d arg %d answered %d" % (cmd_id, arg, r["id"]))


def step_motors_on_refusals(p):
    expect(wait_robot_state(p, 2, MOTOR_STATE_WAIT), "the motors do not come on")
    for mode in (1, 3):
        r = set_motor_control_mode(p, mode)
        expect(r["id"] == ERR, "id 115 mode %d with the motors on answered %d" % (mode, r["id"]))
    r = p.ask(21, 0, struct.pack("<i", 1))
    expect(r["id"] == ERR, "jogging in torque control answered %d" % r["id"])
    expect(wait_robot_state(p, 2, 0.0), "the motors went off")


def step_motors_off(p):
    expect(wait_robot_state(p, 1, MOTOR_STATE_WAIT), "the motors stay on")


def step_clear_alarms(p):
    r = p.ask(39, 0, struct.pack("<i", 19))
    expect(r["id"] == ACK, "id 39 answered %d arg %d" % (r["id"], r["arg"]))


STEPS = {
    "torque": step_torque,
    "position": step_position,
    "position_refused": step_position_refused,
    "tool_2kg": functools.partial(step_tool, mass=2.0),
    "tool_4kg": functools.partial(step_tool, mass=4.0),
    "tool_0kg": functools.partial(step_tool, mass=0.0),
    "no_saturation": step_no_saturation,
    "defaults": step_defaults,
    "limits_ignored": step_limits_ignored,
    "motors_on_refusals": step_motors_on_refusals,
    "motors_off": step_motors_off,
    "clear_alarms": step_clear_alarms,
}


def main():
    return run_steps(Pendant(int(sys.argv[1])), STEPS, sys.argv[2:])


if __name__ == "__main__":
    sys.exit(main())
