#!/usr/bin/env python3
"""Pendant steps on the settings of a running controller: control period, robot model names,
force control. Uses the pendant client of tests/support (socket and struct only).

Usage: settings_client.py PORT STEP...
Prints "ok <step>" or "FAIL <step>: why" per step (and "value <name> <text>" lines the
test reads); exit status 0 when every step passed.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pendant_client import ACK, ERR, Pendant, expect, run_steps  # noqa: E402

SENSOR_BIAS = [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]
SENSOR_RESOLUTION = 0.5


def answer(p, cmd_id, arg=0, payload=b""):
    return p.ask(cmd_id, arg, payload)["id"]


def period(p):
    r = p.ask(230)
    expect(r["id"] == 230 and len(r["data"]) == 4, "id 230 answered %r" % r)
    return struct.unpack("<i", r["data"])[0]


def step_period_is_4000(p):
    expect(period(p) == 4000, "period %d, 4000 stored before the start" % period(p))


def step_period_set(p):
    expect(answer(p, 231, 0, struct.pack("<i", 2000)) == ACK, "2000 refused")
    expect(period(p) == 2000, "2000 not kept")
    expect(answer(p, 231, 0, struct.pack("<i", 3000)) == ERR, "3000 taken")
    expect(period(p) == 2000, "3000 changed the period")


def step_period_is_2000(p):
    expect(period(p) == 2000, "period %d after the restart" % period(p))


def step_model_names(p):
    for name in (b"../x\0", b"a/b\0", b"..\0", b"x/../../x\0"):
        expect(answer(p, 92, 0, name) == ERR, "%r taken" % name)
    # The server goes on.
    r = p.ask(7, 0)
    expect(r["id"] == 7 and len(r["data"]) == 4, "id 7 after the refusals: %r" % r)
    r = p.ask(98)
    expect(r["id"] == 98 and r["arg"] >= 1 and len(r["data"]) == 80 * r["arg"], "id 98 answered %r" % r)
    r = p.ask(91)
    expect(r["id"] == 90 and len(r["data"]) == 80, "id 91 answered %r" % r)


def step_model_taken(p):
    model = p.ask(98)["data"][:80].split(b"\0")[0]
    print("value model %s" % model.decode())
    # The model of this build is taken (both of its files exist).
    expect(answer(p, 92, 0, model + b"\0") == ACK, "the build's own model refused")


def user_record(p):
    r = p.ask(209)
    expect(r["id"] == 209 and len(r["data"]) == 284, "id 209 answered %r" % r)
    return r["data"]


def sensor_record(p):
    r = p.ask(211)
    expect(r["id"] == 211 and len(r["data"]) == 228, "id 211 answered %r" % r)
    return r["data"]


def step_force_control_set(p):
    expect(p.ask(213)["data"] == b"\0", "force control on before the test switched it on")
    expect(answer(p, 214, 0, b"\x01") == ACK, "switching force control on refused")
    expect(p.ask(213)["data"] == b"\x01", "switch not kept")

    sensor = bytearray(sensor_record(p))
    struct.pack_into("<6d", sensor, 68, *SENSOR_BIAS)
    struct.pack_into("<6d", sensor, 116, *([SENSOR_RESOLUTION] * 6))
    expect(answer(p, 212, 0, bytes(sensor)) == ACK, "sensor settings refused")
    expect(sensor_record(p)[:212] == bytes(sensor)[:212], "sensor settings not kept")

    user = bytearray(user_record(p))
    (count,) = struct.unpack_from("<d", user, 68)
    struct.pack_into("<d", user, 68, count + 1)
    expect(answer(p, 210, 0, bytes(user)) == ACK, "user settings refused")
    expect(user_record(p) == bytes(user), "user settings not kept")
    # A record with a value that is not a number is refused and changes nothing.
    bad = bytearray(user)
    struct.pack_into("<d", bad, 52, float("nan"))
    expect(answer(p, 210, 0, bytes(bad)) == ERR, "a NaN taken")
    expect(user_record(p) == bytes(user), "a refused record changed the settings")


def step_force_control_running(p):
    expect(p.ask(213)["data"] == b"\x01", "force control off after the restart")
    r = p.ask(215)
    expect(r["id"] == 215 and len(r["data"]) == 48, "id 215 answered %r" % r)
    wrench = struct.unpack("<6d", r["data"])
    print("value wrench %s" % ",".join("%.6f" % v for v in wrench))
    # The component shows the sensor's reading less the stored bias, scaled by the stored
    # resolution; the simulated sensor reads 1.2 on the first channel and 2.1 on the last.
    raw = [1.2, 0.0, 0.0, 0.0, 0.0, 2.1]
    expected = [(r - b) * SENSOR_RESOLUTION for r, b in zip(raw, SENSOR_BIAS)]
    expect(all(abs(a - b) < 1e-9 for a, b in zip(wrench, expected)), "wrench %r, %r expected" % (wrench, expected))


def step_force_control_absent(p):
    for cmd_id in (209, 211, 215):
        p.send(cmd_id)
        expect(p.reply(timeout=1.0) is None, "id %d answered on a robot without force control" % cmd_id)
    expect(p.ask(213)["id"] == 213, "id 213 not answered")


STEPS = {
    "period_is_4000": step_period_is_4000,
    "period_set": step_period_set,
    "period_is_2000": step_period_is_2000,
    "model_names": step_model_names,
    "model_taken": step_model_taken,
    "force_control_set": step_force_control_set,
    "force_control_running": step_force_control_running,
    "force_control_absent": step_force_control_absent,
}


def main():
    return run_steps(Pendant(int(sys.argv[1])), STEPS, sys.argv[2:])


if __name__ == "__main__":
    sys.exit(main())
