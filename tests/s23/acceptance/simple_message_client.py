#!/usr/bin/env python3
"""A ROS-Industrial simple_message client for the controller's tests.

Written from the published simple_message byte layouts and the controller's own
message table (types 6001-6008), with the standard library only (socket, struct).
Frames: int32 length of what follows, int32 message type, communication type and
reply code, then the payload; little-endian, reals are 64-bit doubles.

Usage: simple_message_client.py SCENARIO --motion PORT --state PORT [--joints N] [--point-time S] [--signal NAME]
                                [--build four|six]
Prints what it checked; exits 0 when every check of the scenario held, 1 otherwise.
"""

import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'support'))
from wire_socket import WireClient  # noqa: E402

TOPIC, REQUEST, REPLY = 1, 2, 3
JOINT_POSITION, JOINT_TRAJ_PT, JOINT_TRAJ, STATUS = 10, 11, 12, 13
ROBOT_STATUS, MOTION_STATUS, SET_SIGNAL, JOINT_PTP, CARTESIAN_OFFSET = 6001, 6002, 6003, 6004, 6005
ERROR_INFO, CONNECT_STATE = 6006, 6007
STATUS_SET = [ROBOT_STATUS, STATUS, MOTION_STATUS, JOINT_POSITION]

HEADER = struct.Struct('<iiii')       # length, message type, communication type, reply code
TRAJ_PT = struct.Struct('<i10ddd')    # sequence, 10 joints, velocity, duration: 100 bytes
IO_SIGNAL = struct.Struct('<i31si')   # value, name[31], signal kind: 39 bytes
JOINTS = struct.Struct('<i10d')       # sequence, 10 joints: 84 bytes
ERROR = struct.Struct('<ii')          # error type, error info
MOTION = struct.Struct('<?30d6d6d')   # track, positions/velocities/torques, pose, twist: 337 bytes
CARTESIAN_PT = struct.Struct('<3d4d4id80s80s')  # position, quaternion, configuration, ratio, tool, wobj
OFFSET = struct.Struct('<iiidd')      # frame, axis, offset kind, value, speed: 28 bytes
assert (TRAJ_PT.size, IO_SIGNAL.size, JOINTS.size, MOTION.size, CARTESIAN_PT.size, OFFSET.size) == \
    (100, 39, 84, 337, 240, 28)


class Failure(Exception):
    pass


def check(condition, text):
    if not condition:
        raise Failure(text)
    print('ok:', text)


class Connection(WireClient):
    def send(self, msg_type, payload, comm=REQUEST, reply=0):
        self.write(HEADER.pack(12 + len(payload), msg_type, comm, reply) + payload)

    def frame_size(self, buf):
        if len(buf) < 4:
            return None
        (length,) = struct.unpack_from('<i', buf)
        return 4 + length if len(buf) >= 4 + length else None

    def decode(self, raw):
        _, msg_type, comm, reply = HEADER.unpack_from(raw)
        return msg_type, comm, reply, raw[16:]

    def peer_closed(self):
        raise Failure('the controller closed the connection')

    def receive(self, timeout):
        """The next frame (type, comm, reply, payload), or None after `timeout` seconds."""
        return self.next_frame(timeout)

    def wait_for(self, msg_type, timeout, accept=lambda frame: True):
        for frame in self.frames(timeout):
            if frame[0] == msg_type and accept(frame):
                return frame
        return None


def traj_pt(seq, joints, velocity, duration):
    return TRAJ_PT.pack(seq, *(list(joints) + [0.0] * (10 - len(joints))), velocity, duration)


def joint_traj(points):
    return b''.join(points) + struct.pack('<i', len(points))


def joint_positions(frame):
    return list(JOINTS.unpack(frame[3])[1:])


def joint_ptp(kind, joints, velocity):
    """A point-to-point request (344 bytes): target kind, joint target, Cartesian target."""
    cartesian = CARTESIAN_PT.pack(0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0, 0, 0, 0, 0.5, b'', b'')
    return struct.pack('<i', kind) + traj_pt(0, joints, velocity, 0.0) + cartesian


def error_info(frame):
    return ERROR.unpack(frame[3])


def open_link(args):
    motion = Connection(args.motion)
    state = Connection(args.state)
    up = state.wait_for(CONNECT_STATE, 5.0)
    check(up is not None and struct.unpack('<i', up[3])[0] == 1 and up[1] == TOPIC,
          'ConnectState 1 as a topic on the state connection')
    return motion, state


def wait_at(state, joints, timeout):
    """True once a joint position message reports exactly `joints`."""
    n = len(joints)
    frame = state.wait_for(JOINT_POSITION, timeout, lambda f: joint_positions(f)[:n] == list(joints))
    return frame is not None


def scenario_stream(args):
    motion, state = open_link(args)
    # Status sets arrive whole and in order while the link is up.
    types = []
    while len(types) < 12:
        frame = state.receive(5.0)
        check(frame is not None, 'status frames keep arriving')
        if frame[0] in STATUS_SET:
            check(frame[1] == TOPIC and frame[2] == 0, 'status frame %d is a topic' % frame[0])
            types.append(frame[0])
    start = types.index(ROBOT_STATUS)
    check(types[start:start + 8] == STATUS_SET * 2, 'status sets 6001, 13, 6002, 10 in order')
    robot = state.wait_for(ROBOT_STATUS, 2.0)
    check(robot is not None, 'a robot status arrives')
    signals = struct.unpack_from('<i', robot[3], len(robot[3]) - 13)[0]
    check(len(robot[3]) == 13 + 39 * signals, 'robot status of 13 + 39 bytes per signal')
    motion_status = state.wait_for(MOTION_STATUS, 2.0)
    check(motion_status is not None and len(motion_status[3]) == MOTION.size, 'motion status of 337 bytes')

    # Points --point-time apart, from rest to rest; the robot ends exactly on the last one.
    targets = [[0.02 * k * (j + 1) for j in range(args.joints)] for k in range(1, 6)]
    for seq, q in enumerate(targets):
        motion.send(JOINT_TRAJ_PT, traj_pt(seq, q, 0.0, args.point_time))
    check(wait_at(state, targets[-1], 10.0 + 5 * args.point_time), 'joint positions end exactly on the last point')
    motion.close()
    state.close()


def scenario_trajectory(args):
    motion, state = open_link(args)
    points = [traj_pt(i, [0.0005 * (i + 1)] * args.joints, 0.0, 0.004) for i in range(200)]
    payload = joint_traj(points)
    check(len(payload) == 20004, 'a 200-point trajectory is 20,004 payload bytes')
    motion.send(JOINT_TRAJ, payload)
    last = 0.0005 * 200
    check(wait_at(state, [last] * args.joints, 10.0), 'the 200-point trajectory is run to its last point')
    # One point more is refused with error info (2, 5), and the connection stays.
    motion.send(JOINT_TRAJ, joint_traj(points + points[:1]))
    refused = state.wait_for(ERROR_INFO, 5.0)
    check(refused is not None and error_info(refused) == (2, 5), 'a 201-point trajectory gives ErrorInfo (2, 5)')
    motion.send(JOINT_TRAJ_PT, traj_pt(0, [0.0] * args.joints, 0.0, 0.2))
    check(wait_at(state, [0.0] * args.joints, 10.0), 'the connection still takes motion')
    motion.close()
    state.close()


def move_joint_4(args, value, duration, expect):
    """Streams one point moving joint 4 to `value`; `expect(state, q)` checks the outcome."""
    motion, state = open_link(args)
    q = [0.0] * args.joints
    q[3] = value
    motion.send(JOINT_TRAJ_PT, traj_pt(0, q, 0.0, duration))
    expect(state, q)
    motion.close()
    state.close()


def motion_error(info, text):
    """An outcome of move_joint_4: ErrorInfo (2, info) as a topic on the state connection."""
    def expect(state, q):
        error = state.wait_for(ERROR_INFO, 5.0)
        check(error is not None and error_info(error) == (2, info) and error[1] == TOPIC,
              '%s gives ErrorInfo (2, %d) as a topic' % (text, info))
    return expect


def scenario_limit(args):
    # From 2.8 towards 3.2: the joint's limit is 3.0.
    move_joint_4(args, 3.2, 0.4, motion_error(2, 'a point beyond the joint limit'))


def scenario_too_fast(args):
    # From 2.8 to 2.4 in 0.02 s: faster than the joint's limit on the way.
    move_joint_4(args, 2.4, 0.02, motion_error(3, 'a point too fast to reach'))


def scenario_resume(args):
    def reached(state, q):
        check(wait_at(state, q, 10.0), 'motion is taken again after the error was cleared')
    move_joint_4(args, 2.4, 0.5, reached)


def current_joints(state, n):
    frame = state.wait_for(JOINT_POSITION, 5.0)
    check(frame is not None, 'joint positions arrive')
    return joint_positions(frame)[:n]


def wait_near(state, joints, tolerance, timeout):
    """True once a joint position message reports `joints` within `tolerance`."""
    n = len(joints)

    def near(frame):
        return all(abs(a - b) <= tolerance for a, b in zip(joint_positions(frame)[:n], joints))
    return state.wait_for(JOINT_POSITION, timeout, near) is not None


def wait_still(state, timeout):
    """True once the standard robot status reports the robot not in motion (no position
    commands reach the drives: only then are motion requests taken)."""
    frame = state.wait_for(STATUS, timeout, lambda f: struct.unpack_from('<i', f[3], 16)[0] == 0)
    return frame is not None


def scenario_ptp(args):
    """A joint point-to-point request: the six-axis build moves the robot there through its
    planner, and refuses a request without a speed; the four-axis build moves nothing."""
    motion, state = open_link(args)
    check(wait_still(state, 5.0), 'the robot stands still')
    start = current_joints(state, args.joints)
    target = [q + 0.05 * (j + 1) for j, q in enumerate(start)]
    motion.send(JOINT_PTP, joint_ptp(0, target, 1.0))
    if args.build == 'six':
        check(wait_near(state, target, 1e-6, 30.0), 'the robot stands at the request\'s target')
        check(wait_still(state, 10.0), 'the robot stands still again')
        motion.send(JOINT_PTP, joint_ptp(0, start, 0.0))
        refused = state.wait_for(ERROR_INFO, 5.0)
        check(refused is not None and error_info(refused) == (2, 7) and refused[1] == TOPIC,
              'a request with speed 0 gives ErrorInfo (2, 7) as a topic (came: %r)' %
              ((None if refused is None else (error_info(refused), refused[1])),))
        check(wait_near(state, target, 1e-6, 1.0), 'and the robot stays')
    else:
        errors = [f for f in state.frames(1.5) if f[0] == ERROR_INFO]
        check(not errors, 'no error info')
        check(wait_near(state, start, 0.0, 1.0), 'the robot has not moved')
    motion.close()
    state.close()


def stays_at(state, joints, seconds):
    """True when every joint position message of the next `seconds` reports exactly
    `joints` (and at least one comes)."""
    n = len(joints)
    seen = [joint_positions(f)[:n] for f in state.frames(seconds) if f[0] == JOINT_POSITION]
    return bool(seen) and all(q == list(joints) for q in seen)


def scenario_refused(args):
    """Requests the controller must refuse before any motion: each gets its error info as
    a topic and the robot stays exactly where it stands. The six-axis build checks what a
    point-to-point request asks for; the four-axis build moves for none and reads only its
    length."""
    motion, state = open_link(args)
    check(wait_still(state, 5.0), 'the robot stands still')
    start = current_joints(state, args.joints)
    six = args.build == 'six'
    nan = float('nan')
    moved = [q + 0.1 for q in start]
    cases = [
        ('a point-to-point request of kind 7', JOINT_PTP, joint_ptp(7, moved, 0.5), (2, 8) if six else None),
        ('a point-to-point request with one byte more', JOINT_PTP, joint_ptp(0, moved, 0.5) + b'\0', (2, 8)),
        ('a point-to-point request to 100 rad', JOINT_PTP, joint_ptp(0, [100.0] * args.joints, 0.5),
         (2, 7) if six else None),
        ('a point-to-point request to 1e308', JOINT_PTP, joint_ptp(0, [1e308] + start[1:], 0.5),
         (2, 7) if six else None),
        ('a point-to-point request to a joint not a number', JOINT_PTP, joint_ptp(0, [nan] + start[1:], 0.5),
         (2, 8) if six else None),
        ('a trajectory point with one byte more', JOINT_TRAJ_PT, traj_pt(0, moved, 0.0, 0.5) + b'\0', (2, 8)),
        ('a Cartesian offset in frame 7', CARTESIAN_OFFSET, OFFSET.pack(7, 2, 0, 0.01, 0.1), (2, 8)),
    ]
    for name, msg_type, payload, expected in cases:
        motion.send(msg_type, payload)
        if expected is None:
            errors = [f for f in state.frames(1.0) if f[0] == ERROR_INFO]
            check(not errors, '%s: no error info (came: %r)' % (name, [error_info(f) for f in errors]))
        else:
            refused = state.wait_for(ERROR_INFO, 5.0)
            came = None if refused is None else (error_info(refused), refused[1])
            check(came == (expected, TOPIC), '%s: ErrorInfo %r as a topic (came: %r)' % (name, expected, came))
        check(stays_at(state, start, 1.5), '%s: the robot has not moved' % name)
    motion.close()
    state.close()


def scenario_signal(args):
    motion, state = open_link(args)
    state.send(SET_SIGNAL, IO_SIGNAL.pack(1, b'no_such_signal', 1))
    reply = state.wait_for(ERROR_INFO, 5.0)
    check(reply is not None and error_info(reply) == (1, 2), 'an unknown signal gives ErrorInfo (1, 2)')
    check(reply[1] == REPLY and reply[2] == 2, 'as a service reply with reply code 2')
    motion.close()
    state.close()


def status_signals(frame):
    """The (value, name, kind) of every signal of a robot status frame."""
    payload = frame[3]
    count = struct.unpack_from('<i', payload, len(payload) - 13)[0]
    signals = []
    for i in range(count):
        value, name, kind = IO_SIGNAL.unpack_from(payload, i * IO_SIGNAL.size)
        signals.append((value, name.rstrip(b'\0').decode(), kind))
    return signals


def scenario_output(args):
    """Sets the digital output --signal to 1; the robot status then reports it at 1."""
    motion, state = open_link(args)
    check(state.wait_for(ROBOT_STATUS, 5.0, lambda f: (0, args.signal, 1) in status_signals(f)) is not None,
          'the robot status lists output %s at 0' % args.signal)
    state.send(SET_SIGNAL, IO_SIGNAL.pack(1, args.signal.encode(), 1))
    check(state.wait_for(ROBOT_STATUS, 5.0, lambda f: (1, args.signal, 1) in status_signals(f)) is not None,
          'after the set-signal request it lists %s at 1' % args.signal)
    motion.close()
    state.close()


SCENARIOS = {
    'stream': scenario_stream,
    'trajectory': scenario_trajectory,
    'limit': scenario_limit,
    'too_fast': scenario_too_fast,
    'resume': scenario_resume,
    'ptp': scenario_ptp,
    'refused': scenario_refused,
    'signal': scenario_signal,
    'output': scenario_output,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('scenario', choices=sorted(SCENARIOS))
    parser.add_argument('--motion', type=int, required=True)
    parser.add_argument('--state', type=int, required=True)
    parser.add_argument('--joints', type=int, default=6)
    parser.add_argument('--point-time', type=float, default=0.1, help='seconds between streamed points')
    parser.add_argument('--signal', default='', help='name of a digital output (scenario output)')
    parser.add_argument('--build', choices=['four', 'six'], default='six',
                        help='the controller\'s build (scenarios ptp and refused)')
    args = parser.parse_args()
    try:
        SCENARIOS[args.scenario](args)
    except (Failure, OSError) as e:
        print('FAIL:', e)
        return 1
    print('PASS', args.scenario)
    return 0


if __name__ == '__main__':
    sys.exit(main())
