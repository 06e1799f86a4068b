#!/usr/bin/env python3
"""Lead-through project names and the Modbus link driven through the teach-pendant
protocol (the Pendant class of tests/support/pendant_client.py, socket and struct only).

Usage: guide_io_client.py PORT NAMES_ANSWER MODBUS_PORT NO_SERVER_PORT STEP...
NAMES_ANSWER: "err" when the robot serves lead-through projects (HMI_ERR expected for a
name that leaves the replay folder), "none" when it has no lead-through (no reply).
Prints "ok <step>" or "FAIL <step>: why" per step; exit status 0 when every step passed.
"""

import os
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pendant_client import ACK, ERR, Pendant, expect, run_steps  # noqa: E402

MODBUS_INFO = "<6i16sBBBx"  # ModbusInfo, 44 bytes
SIGNAL = "<5i32s"  # SignalContent, 52 bytes
DI, COIL_BOARD = 0, -3


def modbus_info(port, enable=1, master=1):
    return struct.pack(MODBUS_INFO, port, 1, 8, 8, 4, 4, b"127.0.0.1", enable, master, 0)


def step_names(p, ctx):
    project = bytearray(136)
    project[97:101] = b"../x"
    for cmd_id, arg, payload in ((184, 0, b"a/b"), (183, 0, b"../x\0"), (185, 0, bytes(project))):
        p.send(cmd_id, arg, payload)
        r = p.reply(timeout=1.0)
        if ctx["names"] == "err":
            expect(r is not None and r["id"] == ERR, "id %d answered %r" % (cmd_id, r))
        else:
            expect(r is None, "id %d answered %r on a robot without lead-through" % (cmd_id, r))
    state = p.ask(7, 0)
    expect(state["id"] == 7 and len(state["data"]) == 4, "the server stopped answering: %r" % state)


def step_modbus(p, ctx):
    before = p.ask(265)["data"]
    r = p.ask(266, 0, modbus_info(ctx["no_server"]), timeout=10.0)
    expect(r["id"] == ERR, "a trial without a server answered %d" % r["id"])
    expect(p.ask(265)["data"] == before, "settings changed by a failed trial")

    r = p.ask(266, 0, modbus_info(ctx["modbus"]), timeout=10.0)
    expect(r["id"] == ACK, "the trial against the server answered %d" % r["id"])
    stored = struct.unpack(MODBUS_INFO, p.ask(265)["data"])
    expect(stored[0] == ctx["modbus"] and stored[7] == 1 and stored[8] == 1, "stored %r" % (stored,))

    # A digital input on the server's coil 2, so that the pendant sees what the master reads.
    signal = struct.pack(SIGNAL, 0, DI, COIL_BOARD, 2, 2, b"mb_coil_2")
    r = p.ask(112, 0, signal)
    expect(r["id"] == 112 and len(r["data"]) == 4, "signal insert answered %r" % r)
    (signal_id,) = struct.unpack("<i", r["data"])

    r = p.ask(267, 0)
    expect(r["id"] == ACK, "connect answered %d" % r["id"])
    deadline = time.monotonic() + 20
    connected = 0
    while time.monotonic() < deadline and not connected:
        connected = p.ask(268)["data"][42]
        time.sleep(0.1)
    expect(connected == 1, "id 268 never reported the link up")

    value = None
    while time.monotonic() < deadline + 10:
        data = p.ask(121, DI)["data"]
        words = struct.unpack("<%di" % (len(data) // 4), data)
        values = dict(zip(words[0::2], words[1::2]))  # IOValuePOD: id, value
        value = values.get(signal_id)
        if value == 1:
            return
        time.sleep(0.1)
    raise AssertionError("the coil read as %r" % value)


STEPS = {"names": step_names, "modbus": step_modbus}


def main(argv):
    ctx = {"names": argv[2], "modbus": int(argv[3]), "no_server": int(argv[4])}
    return run_steps(Pendant(int(argv[1])), STEPS, argv[5:], ctx)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
