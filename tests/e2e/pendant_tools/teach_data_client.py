#!/usr/bin/env python3
"""Pendant steps on the teach data and the joint range query, written from the wire
tables; the framing is the shared pendant client's (tests/support/pendant_client.py).

Usage: teach_data_client.py PORT STEP...
Prints "ok <step>" or "FAIL <step>: why" per step; exit status 0 when every step passed.
"""

import os
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pendant_client import ACK, ERR, Pendant, expect, run_steps  # noqa: E402

TARGET_SIZE, SLOTS = 188, 18


def target(rid, name, offs_x):
    return struct.pack("<i80s80s3d", rid, name.encode(), b"robtarget", offs_x, 0.0, 0.0)


def step_joint_range(p):
    # The joints are read from the unit's latest sample, which may need a moment after start.
    deadline = time.monotonic() + 5.0
    while True:
        p.send(203, 77, b"", tag=9)
        f = p.frame(5.0)
        while f is not None and f["kind"] == 1:  # notifications are no reply
            p.notifications.append(f)
            f = p.frame(5.0)
        expect(f is not None, "no reply to id 203")
        words = (f["tag"], f["kind"], f["id"], f["arg"], len(f["data"]))
        expect(words == (0xFF, 0, 203, 77, 1), "reply words %r" % (words,))
        if f["data"] == b"\0" or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    expect(f["data"] == b"\0", "joints reported out of range: %r" % f["data"])


def step_carving_round_trip(p):
    r = p.ask(283, 0, target(4, "pick", 12.5))
    expect(r["id"] == ACK, "id 283 answered %d" % r["id"])
    r = p.ask(282)
    expect(r["id"] == 282 and len(r["data"]) == SLOTS * TARGET_SIZE, "list %d, %d bytes" % (r["id"], len(r["data"])))
    slot = r["data"][4 * TARGET_SIZE:5 * TARGET_SIZE]
    rid, name = struct.unpack("<i80s", slot[:84])
    (offs_x,) = struct.unpack("<d", slot[164:172])
    expect(rid == 4 and name.split(b"\0")[0] == b"pick" and offs_x == 12.5, "slot 4 %r" % slot[:90])


def step_carving_unloadable(p):
    # The time table is read again on every command; the target table was loaded at start.
    r = p.ask(284)
    expect(r["id"] == ERR, "id 284 on an unloadable table answered %d" % r["id"])
    r = p.ask(282)
    expect(r["id"] == 282 and len(r["data"]) == SLOTS * TARGET_SIZE, "id 282 answered %d" % r["id"])
    r = p.ask(36)
    expect(r["id"] == 36, "the server did not go on: id 36 answered %d" % r["id"])


STEPS = {name[5:]: fn for name, fn in globals().items() if name.startswith("step_")}


def main():
    return run_steps(Pendant(int(sys.argv[1])), STEPS, sys.argv[2:])


if __name__ == "__main__":
    sys.exit(main())
