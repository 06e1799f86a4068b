#!/usr/bin/env python3
"""Pendant steps of the controller's links, against the running controller in simulation:
the stored socket (reached with socat), the state publishing of the simple-message server
(reached with the simple_message client of the streaming tests) and the simulator view.

Usage: pendant_links_client.py PENDANT_PORT STEP [ARGS...]
  stored_socket SOCKET_PORT       id 125 opens a server, socat asks "state", id 264 lists it,
                                  id 125 closes it
  refused_socket SOCKET_PORT      id 125 opens a server kept at restarts, then creates and closes
                                  carrying settings no socket can be made of: refused creates
                                  and the closes leave id 149's settings as they were
  publishing STATE_PORT           ids 62/63 keep a ROS link setting; ids 236/238 switch
                                  what a state client receives
  view_start SIM_PORT             id 204 starts the view, id 205 reads the address back
  view_stop                       id 204 stops the view
Prints "ok <what>" per check; "PASS <step>" and status 0 when every check held.
"""

import os
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "s23", "acceptance"))

from pendant_client import ACK, ERR, Pendant  # noqa: E402
import simple_message_client as sm  # noqa: E402

SOCKET_INFO = struct.Struct("<16s16siiiB11s")
VREP_CONTENT = struct.Struct("<16si")
assert SOCKET_INFO.size == 56 and VREP_CONTENT.size == 20

Failure, check = sm.Failure, sm.check


def text(field):
    return field.split(b"\0", 1)[0].decode()


def step_stored_socket(p, port):
    name = b"hmi_stored"
    info = SOCKET_INFO.pack(name, b"0.0.0.0", port, 2, 0, 0, b"")
    r = p.ask(125, 0, info)
    check(r["id"] == ACK, "id 125 opens a server on %d (reply %d)" % (port, r["id"]))
    # socat, a peer from outside, sends the text command with the socket's suffix (CR).
    answer = ""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and not answer:
        run = subprocess.run(["socat", "-t", "2", "-T", "3", "-", "TCP:127.0.0.1:%d" % port],
                             input=b"state\r", capture_output=True, timeout=20)
        answer = run.stdout.decode(errors="replace").strip("\r\n")
        if not answer:
            time.sleep(0.2)
    check(answer in ("INIT", "MOTOR_OFF", "MOTOR_ON", "GSTOP", "ESTOP", "ERROR"),
          "socat gets the robot state for \"state\" (%r)" % answer)
    r = p.ask(264)
    check(r["id"] == 264 and len(r["data"]) % 56 == 0, "id 264 answers whole 56-byte records")
    records = [SOCKET_INFO.unpack_from(r["data"], k) for k in range(0, len(r["data"]), 56)]
    mine = [rec for rec in records if rec[0].rstrip(b"\0") == name]
    check(len(mine) == 1 and mine[0][2] == port and mine[0][3] == 2, "id 264 lists the server with its port and type")
    r = p.ask(149)
    rec = SOCKET_INFO.unpack(r["data"])
    check(r["id"] == 149 and text(rec[0]) == "hmi_stored" and rec[2] == port and rec[4] == 1,
          "id 149 reads the stored socket back, registered")
    r = p.ask(125, 1, SOCKET_INFO.pack(name, b"", 0, 0, 0, 0, b""))
    check(r["id"] == ACK, "id 125 closes it")
    r = p.ask(264)
    check(all(SOCKET_INFO.unpack_from(r["data"], k)[0].rstrip(b"\0") != name for k in range(0, len(r["data"]), 56)),
          "id 264 no longer lists it")


def stored(p):
    r = p.ask(149)
    check(r["id"] == 149 and len(r["data"]) == 56, "id 149 answers the stored record (reply %d)" % r["id"])
    rec = SOCKET_INFO.unpack(r["data"])
    return (text(rec[0]), text(rec[1]), rec[2], rec[3], rec[5])


def step_refused_socket(p, port):
    name = b"hmi_kept"
    r = p.ask(125, 0, SOCKET_INFO.pack(name, b"0.0.0.0", port, 2, 0, 1, b""))
    check(r["id"] == ACK, "id 125 opens a server on %d kept at restarts (reply %d)" % (port, r["id"]))
    kept = stored(p)
    check(kept == ("hmi_kept", "0.0.0.0", port, 2, 1), "id 149 reads it back (%r)" % (kept,))
    refused = [
        (0, SOCKET_INFO.pack(b"other", b"0.0.0.0", port + 1, -1, 0, 1, b""), ERR, "a create of type -1"),
        (0, SOCKET_INFO.pack(b"other", b"0.0.0.0", 2147445945, 2, 0, 1, b""), ERR, "a create on port 2147445945"),
        (0, SOCKET_INFO.pack(b"other", b"no address", port + 1, 1, 0, 1, b""), ERR, "a client of no address"),
        (1, SOCKET_INFO.pack(b"other", b"0.0.0.0", 2147445945, 2, 0, 0, b""), ACK, "a close carrying port 2147445945"),
        (1, SOCKET_INFO.pack(b"other", b"0.0.0.0", port, -1, 0, 0, b""), ACK, "a close carrying type -1"),
    ]
    for arg, payload, answer, what in refused:
        r = p.ask(125, arg, payload)
        check(r["id"] == answer, "%s is answered %d (reply %d)" % (what, answer, r["id"]))
        now = stored(p)
        check(now == kept, "%s leaves the stored settings as they were (%r)" % (what, now))


def status_frames(conn, seconds):
    """How many status messages (robot status, joint positions) arrive within `seconds`."""
    return sum(1 for frame in conn.frames(seconds) if frame[0] in (sm.ROBOT_STATUS, sm.JOINT_POSITION))


def step_publishing(p, state_port):
    # The ROS link settings the controller keeps for the pendant are in its database.
    check(p.ask(63, 0, struct.pack("<i", 12))["id"] == ACK, "id 63 stores a receive period")
    r = p.ask(62, 5)
    check(r["id"] == 62 and r["arg"] == 5 and r["data"] == struct.pack("<i", 12), "id 62 reads it back")
    conn = sm.Connection(state_port)
    try:
        check(status_frames(conn, 3.0) > 0, "a state client receives the status while publishing is on")
        check(p.ask(236, 0, b"\0")["id"] == ACK, "id 236 switches publishing off")
        status_frames(conn, 0.5)  # what was already on its way
        check(status_frames(conn, 1.5) == 0, "the client then receives no status")
        r = p.ask(235)
        check(r["id"] == 235 and r["data"] == b"\0", "id 235 reads it back")
        # A very long period keeps the client waiting even with publishing on again...
        check(p.ask(238, 0, struct.pack("<i", 10000000))["id"] == ACK, "id 238 sets a very long period")
        check(p.ask(236, 0, b"\1")["id"] == ACK, "id 236 switches publishing on")
        check(status_frames(conn, 1.5) == 0, "with that period nothing arrives")
        r = p.ask(237)
        check(r["id"] == 237 and struct.unpack("<i", r["data"])[0] == 10000000, "id 237 reads the period back")
        # ...and a short one brings the status back.
        check(p.ask(238, 0, struct.pack("<i", 100))["id"] == ACK, "id 238 sets the period back to 100 ms")
        check(status_frames(conn, 3.0) > 0, "the status arrives again")
    finally:
        conn.close()


def step_view_start(p, sim_port):
    r = p.ask(204, 0, VREP_CONTENT.pack(b"127.0.0.1", sim_port))
    check(r["id"] == ACK, "id 204 starts the view on the simulator at %d (reply %d)" % (sim_port, r["id"]))
    r = p.ask(205)
    address, port = VREP_CONTENT.unpack(r["data"])
    check(r["id"] == 205 and text(address) == "127.0.0.1" and port == sim_port, "id 205 reads the address back")


def step_view_stop(p):
    check(p.ask(204, 1)["id"] == ACK, "id 204 stops the view")


def main(argv):
    pendant_port, step = int(argv[1]), argv[2]
    p = Pendant(pendant_port, timeout=10.0)
    try:
        if step == "stored_socket":
            step_stored_socket(p, int(argv[3]))
        elif step == "refused_socket":
            step_refused_socket(p, int(argv[3]))
        elif step == "publishing":
            step_publishing(p, int(argv[3]))
        elif step == "view_start":
            step_view_start(p, int(argv[3]))
        elif step == "view_stop":
            step_view_stop(p)
        else:
            raise Failure("unknown step " + step)
    except (Failure, AssertionError, OSError, subprocess.SubprocessError, struct.error) as e:
        print("FAIL %s: %s" % (step, e))
        return 1
    finally:
        p.close()
    print("PASS", step)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
