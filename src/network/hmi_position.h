#pragma once

// Conversions of the pendant's position commands that do not need a connection: the
// Euler conventions of displayed orientations, the home record on the wire, the monitor
// position's adjustments, joint counts of the joint tests and jog refusals.

#include <cstdint>

#include <kdl/frames.hpp>

#include "compiler/system_symbol_manager.h"
#include "database/formatter/json_formatter.h"

namespace hmi {

// Rotation of three angles [rad] in convention `euler_type`: 0 roll-pitch-yaw
// Rz(c)·Ry(b)·Rx(a), 1 Rx(c)·Ry(b)·Rz(a); the identity for any other value.
KDL::Rotation EulerRotation(int euler_type, double a, double b, double c);
// The three angles [rad] of `r` in convention `euler_type` (zeros for another value).
void RotationAngles(int euler_type, const KDL::Rotation& r, double angles[3]);

// The 140-byte wire image of the home record: data and order, then the offsets.
void HomeToWire(const HomeRecordData& home, char* wire);
// Replaces data, order and offsets of `home` from a wire image (flags untouched).
void HomeFromWire(const char* wire, HomeRecordData& home);

// A position record of zeros throughout (the record's own default holds the identity
// rotation): what the robot unit does not fill reaches the pendant as zeros.
Position ZeroPosition();

// The monitor position as the pendant shows it: the track value in degrees' stead
// when the track is on, and the joints a robot type does not have set to zero.
void AdjustMonitorPosition(Position& position, bool track, int robot_type);

// How many measured joints the joint tests read and how many they test (0 and 0 for
// a robot type without a defined size: the singularity test then answers "no"; the
// range test answers "no" in the four-axis build and "out of range" in the six-axis
// build, whose arm models have joints an empty array cannot match).
struct JointTestSize {
  unsigned read = 0;
  unsigned tested = 0;
};
JointTestSize JointTestSizeFor(bool track, int robot_type);

// The HMI_ERR argument of a jog start result: 0 when the answer is HMI_ACK.
uint16_t JogRefusal(int result);

}  // namespace hmi
