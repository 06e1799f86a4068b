#!/usr/bin/env python3
"""An SDK client written from the wire tables (socket and struct only), for tests against a
running controller.

Request frame: u16 length (6 + payload), u16 request id, u32 command code, payload.
Reply frame:   u16 length (6 + payload), u16 request id, u32 status, payload.
All little-endian. Status 0xFFFF0000 OK, 0xFFFF0001 FAIL, 0xFFFF0002 TIME-OUT.

The controller takes every peer at 127.0.0.1 for its own SDK task program, so a client
on the same machine connects from another loopback address (127.0.0.2 by default).

As a module: SdkClient and the codes below. As a program:
    sdk_client.py PORT STEP...
prints one line per step ("ok <step>" or "FAIL <step>: why"); exit status 0 when every step
passed. Steps: framing, queries (state, position, program stop and, with the motors off,
program start refused), signal:NAME, queue_full, refused:CODE,... (each command answered FAIL).
    sdk_client.py PORT --lines
keeps one connection and reads one command code a line (decimal or 0x...) from standard
input; each is answered by one line: "ok", "fail", "time-out" or "none" (no reply within
30 s, or the connection closed). "send CODE" only sends it ("sent"); "reply" answers the
next reply that comes, as above. "ready" once connected.
"""

import math
import struct
import sys
import time

from wire_socket import WireClient

OK, FAIL, TIME_OUT = 0xFFFF0000, 0xFFFF0001, 0xFFFF0002

MSG_EMERGENCY_STOP = 0
MSG_MOTOR_ON = 1
MSG_MOTOR_OFF = 2
MSG_CLEAR_ALARM = 3
MSG_PROGRAM_STOP = 4
MSG_STOP_MOTION = 5
MSG_PROGRAM_START = 6
MSG_PP_TO_MAIN = 7
MSG_UPDATETOOLMSG = 8
MSG_GET_ROBOT_STATE = 0x10000
MSG_GET_POSITION = 0x10001
MSG_MOVEHOME = 0x20000
MSG_MOVEL = 0x20001
MSG_MOVEJ = 0x20002
MSG_MOVEABSJ = 0x20003
MSG_MOVEL_OFF = 0x20004
MSG_MOVEJ_OFF = 0x20005
MSG_GET_SIGNAL = 0x30000
MSG_SET_SIGNAL = 0x30001
MSG_NOOP = 0x40000
MSG_RELEASE = 0x40001

QUEUE_LIMIT = 51  # queued commands waiting at most


def frame(code, payload=b"", rid=1, length=None):
    """A request frame; `length` overrides the length field (for broken frames)."""
    if length is None:
        length = 6 + len(payload)
    return struct.pack("<HHI", length, rid, code) + payload


def signal_record(name, value=None):
    """The 84-byte signal record (name zero-padded to 80, int32 value); without a value only
    the name bytes."""
    raw = name.encode()
    if value is None:
        return raw
    return raw.ljust(80, b"\0") + struct.pack("<i", value)


class SdkClient(WireClient):
    def __init__(self, port, source="127.0.0.2", host="127.0.0.1", timeout=5.0):
        super().__init__(port, host=host, timeout=timeout, source=source)

    def send(self, code, payload=b"", rid=1):
        self.write(frame(code, payload, rid))

    def frame_size(self, buf):
        if len(buf) < 8:
            return None
        (length,) = struct.unpack("<H", buf[:2])
        return length + 2 if len(buf) >= length + 2 else None

    def decode(self, raw):
        _, rid, status = struct.unpack("<HHI", raw[:8])
        return {"id": rid, "status": status, "data": raw[8:]}

    def reply(self, timeout=5.0):
        """The next reply as dict(id, status, data); None when none came in time or the
        controller closed the connection."""
        return self.next_frame(timeout)

    def request(self, code, payload=b"", rid=1, timeout=5.0):
        self.send(code, payload, rid)
        return self.reply(timeout)


class StepFailed(Exception):
    pass


def expect(condition, why):
    if not condition:
        raise StepFailed(why)


def expect_reply(r, rid, status, data=None):
    expect(r is not None, "no reply to request %d" % rid)
    expect(r["id"] == rid, "reply id %d, expected %d" % (r["id"], rid))
    expect(r["status"] == status, "request %d answered 0x%08X, expected 0x%08X" % (rid, r["status"], status))
    if data is not None:
        expect(r["data"] == data, "request %d answered %r, expected %r" % (rid, r["data"], data))


def step_framing(port, _arg):
    c = SdkClient(port)
    # Two frames in one write, ids 0 and 0xFFFF echoed, in order.
    c.write(frame(MSG_GET_ROBOT_STATE, rid=0) + frame(MSG_GET_ROBOT_STATE, rid=0xFFFF))
    first, second = c.reply(), c.reply()
    expect_reply(first, 0, OK)
    expect_reply(second, 0xFFFF, OK)
    # One frame in three writes.
    whole = frame(MSG_GET_ROBOT_STATE, rid=7)
    for piece in (whole[:1], whole[1:5], whole[5:]):
        c.write(piece)
        time.sleep(0.05)
    expect_reply(c.reply(), 7, OK)
    # No reply to a no-op: the next answer is the one to the request after it.
    c.write(frame(MSG_NOOP, rid=8) + frame(MSG_GET_ROBOT_STATE, rid=9))
    expect_reply(c.reply(), 9, OK)
    # An unknown code is refused on the same connection, which stays usable.
    expect_reply(c.request(0x7777, rid=10), 10, FAIL, b"")
    expect_reply(c.request(MSG_GET_ROBOT_STATE, rid=11), 11, OK)
    c.close()
    # A length below 6 or above 4094 is refused and the connection closed.
    for length, rid in ((5, 0x0505), (4095, 0x0FFF)):
        c = SdkClient(port)
        c.write(frame(MSG_GET_ROBOT_STATE, rid=12) + frame(MSG_GET_ROBOT_STATE, rid=rid, length=length))
        expect_reply(c.reply(), 12, OK)
        expect_reply(c.reply(), rid, FAIL, b"")
        expect(c.closed_by_peer(), "connection still open after length %d" % length)
        c.close()


def step_queries(port, _arg):
    c = SdkClient(port)
    r = c.request(MSG_GET_ROBOT_STATE, rid=1)
    expect_reply(r, 1, OK)
    expect(r["data"] in (b"0", b"1", b"2", b"3", b"4", b"5"), "robot state %r" % r["data"])
    state = r["data"].decode()
    r = c.request(MSG_GET_POSITION, rid=2)
    expect_reply(r, 2, OK)
    expect(len(r["data"]) == 128, "position record of %d bytes" % len(r["data"]))
    values = struct.unpack("<16d", r["data"])
    expect(all(math.isfinite(v) for v in values), "position %r" % (values,))
    q = values[9:13]
    expect(abs(math.sqrt(sum(v * v for v in q)) - 1.0) < 1e-6, "orientation %r is no unit quaternion" % (q,))
    print("state %s position %s" % (state, " ".join("%.3f" % v for v in values)))
    # Nothing runs: a program stop has nothing to do.
    expect_reply(c.request(MSG_PROGRAM_STOP, rid=3), 3, OK, b"")
    if state != "2":
        expect_reply(c.request(MSG_PROGRAM_START, rid=4), 4, FAIL, b"Incorrect operating mode or robot state")
    c.close()


def step_signal(port, name):
    c = SdkClient(port)
    for rid, value in ((1, 1), (3, 0)):
        expect_reply(c.request(MSG_SET_SIGNAL, signal_record(name, value), rid=rid), rid, OK, b"")
        expect_reply(c.request(MSG_GET_SIGNAL, signal_record(name), rid=rid + 1), rid + 1, OK,
                     signal_record(name, value))
    expect_reply(c.request(MSG_SET_SIGNAL, signal_record("NO_SUCH_SIGNAL", 1), rid=5), 5, FAIL, b"")
    expect_reply(c.request(MSG_GET_SIGNAL, b"n" * 81, rid=6), 6, FAIL, b"")
    c.close()


def step_queue_full(port, _arg):
    """With the motors off, motor-off is answered at once and the control task then pauses
    before it drops what was queued meanwhile: 52 more commands in one write fill the queue
    with 51 and the 52nd is refused at once; the dropped ones are answered FAIL later."""
    c = SdkClient(port)
    expect_reply(c.request(MSG_MOTOR_OFF, rid=1), 1, OK, b"")
    ids = list(range(2, 2 + QUEUE_LIMIT + 1))
    c.write(b"".join(frame(MSG_MOTOR_OFF, rid=i) for i in ids))
    expect_reply(c.reply(), ids[-1], FAIL, b"")
    answered = []
    while len(answered) < QUEUE_LIMIT:
        r = c.reply(timeout=10.0)
        expect(r is not None, "only %d of the queued commands answered" % len(answered))
        expect(r["status"] == FAIL, "dropped command %d answered 0x%08X" % (r["id"], r["status"]))
        answered.append(r["id"])
    expect(answered == ids[:-1], "answers %r" % answered)
    c.close()


def step_refused(port, codes):
    """Each command code of the comma-separated list (decimal or 0x...) is answered FAIL."""
    c = SdkClient(port)
    for rid, code in enumerate((int(text, 0) for text in codes.split(",")), start=1):
        # A command carried out (not refused) may take the control task some seconds.
        expect_reply(c.request(code, rid=rid, timeout=30.0), rid, FAIL)
    c.close()


STEPS = {
    "framing": step_framing,
    "queries": step_queries,
    "signal": step_signal,
    "queue_full": step_queue_full,
    "refused": step_refused,
}


def serve_lines(port):
    c = SdkClient(port)
    print("ready")
    sys.stdout.flush()
    names = {OK: "ok", FAIL: "fail", TIME_OUT: "time-out"}
    for rid, line in enumerate(sys.stdin, start=1):
        words = line.split()
        if not words:
            continue
        if words[0] == "send":
            c.send(int(words[1], 0), rid=rid & 0xFFFF)
            print("sent")
        else:
            if words[0] != "reply":
                c.send(int(words[0], 0), rid=rid & 0xFFFF)
            # A command carried out (not refused) may take the control task some seconds.
            r = c.reply(timeout=30.0)
            print("none" if r is None else names.get(r["status"], "status 0x%08X" % r["status"]))
        sys.stdout.flush()
    c.close()
    return 0


def main(argv):
    port = int(argv[1])
    if argv[2:] == ["--lines"]:
        return serve_lines(port)
    failed = 0
    for step in argv[2:]:
        name, _, arg = step.partition(":")
        try:
            STEPS[name](port, arg)
            print("ok %s" % name)
        except (StepFailed, OSError) as e:
            failed += 1
            print("FAIL %s: %s" % (name, e))
        sys.stdout.flush()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
