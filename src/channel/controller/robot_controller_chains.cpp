// Kinematic chains by robot type and the axis counts of the configured type.
#include <cmath>
#include <kdl/segment.hpp>

#include "channel/controller/robot_controller.h"
#include "command/command_common.h"

namespace {

using KDL::Joint;

// Triple k of the dimensions (d3k, d3k+1, d3k+2) [m].
KDL::Vector Triple(const Model::RobDimensions& d, int k) {
  // The triples are read by position, counting on from L12x, so the members of RobDimensions must
  // stay consecutive doubles in this order. Triple 2, for example, starts at the seventh double.
  // The index k is not checked; a caller must stay within the dimensions.
  const double* v = &d.L12x + 3 * k;
  return KDL::Vector(v[0], v[1], v[2]);
}

// One link: joint, tip frame, and the link's inertia about its centroid given in the link's
// base frame (the builders pass centroid minus tip, as the parameter files give it).
KDL::Segment LinkSegment(const char* segment, const char* joint, Joint::JointType type, const KDL::Frame& tip,
                         double mass, const KDL::Vector& centroid_offset, const KDL::RotationalInertia& inertia) {
  // KDL takes the rotational inertia about the centroid and shifts it to the reference point
  // itself, using mass and offset. Values already shifted to the joint would therefore count the
  // mass twice.
  return KDL::Segment(segment, Joint(joint, type), tip, KDL::RigidBodyInertia(mass, centroid_offset, inertia));
}

// The six links of a six-axis arm with `types`; rows of six inertia values, the first three used.
void SixLinks(KDL::Chain& chain, const Model::RobDimensions& d, const double* masses, const double (*centroids)[3],
              const double (*inertias)[6], const Joint::JointType (&types)[6]) {
  static const char* const kSegments[6] = {"Segment 1", "Segment 2", "Segment 3",
                                           "Segment 4", "Segment 5", "Segment 6"};
  static const char* const kJoints[6] = {"Joint 1", "Joint 2", "Joint 3", "Joint 4", "Joint 5", "Joint 6"};
  // Segments are appended and the chain is not cleared first, so the caller passes an empty one; a
  // second call on the same chain would give twelve joints. The loop order fixes the joint index:
  // link i is entry i of a KDL joint array.
  for (int i = 0; i < 6; ++i) {
    const KDL::Vector tip = Triple(d, i);
    // Only the last link turns its tip frame. The quarter turn about Y lays the tip's Z axis along
    // the link's X axis, which is the axis of joint 6 in both six-axis layouts.
    const KDL::Frame frame = i == 5 ? KDL::Frame(KDL::Rotation::RotY(M_PI / 2), tip) : KDL::Frame(tip);
    const KDL::Vector centroid(centroids[i][0], centroids[i][1], centroids[i][2]);
    // The centroid is measured from the link's base and is made relative to the tip here: a
    // centroid at x = 0.1 on a link with its tip at x = 0.4 gives -0.3.
    chain.addSegment(LinkSegment(kSegments[i], kJoints[i], types[i], frame, masses[i], centroid - tip,
                                 KDL::RotationalInertia(inertias[i][0], inertias[i][1], inertias[i][2], 0, 0, 0)));
  }
}

// The four links of the types 10 and 9; rows of four inertia values, the first three used.
void FourLinks(KDL::Chain& chain, const Model::RobDimensions& d, const double* masses, const double (*centroids)[3],
               const double (*inertias)[4], const Joint::JointType (&types)[4]) {
  static const char* const kSegments[4] = {"Segment 1", "Segment 2", "Segment 3", "Segment 4"};
  static const char* const kJoints[4] = {"Joint 1", "Joint 2", "Joint 3", "Joint 4"};
  for (int i = 0; i < 4; ++i) {
    const KDL::Vector tip = Triple(d, i);
    const KDL::Vector centroid(centroids[i][0], centroids[i][1], centroids[i][2]);
    // The tip keeps the orientation of the link's base, with no closing quarter turn: the joints
    // of both four-link layouts act along Z, so the last frame's Z is already parallel to them.
    chain.addSegment(LinkSegment(kSegments[i], kJoints[i], types[i], KDL::Frame(tip), masses[i], centroid - tip,
                                 KDL::RotationalInertia(inertias[i][0], inertias[i][1], inertias[i][2], 0, 0, 0)));
  }
}

// The fixed base and three links about Y of the types 12 and 11; full inertia rows.
void ThreeJointLinks(KDL::Chain& chain, const Model::RobDimensions& d, const double* masses,
                     const double (*centroids)[3], const double (*inertias)[6]) {
  // The base uses up triple 0 but no joint, mass or inertia row. The chain thus has four segments
  // but three joints, and code that walks segments must not use the segment number as a joint
  // index.
  chain.addSegment(KDL::Segment("Segment base", Joint(Joint::None), KDL::Frame(Triple(d, 0)),
                                KDL::RigidBodyInertia(0.0, KDL::Vector::Zero(), KDL::RotationalInertia::Zero())));
  static const char* const kSegments[3] = {"Segment 1", "Segment 2", "Segment 3"};
  static const char* const kJoints[3] = {"Joint 1", "Joint 2", "Joint 3"};
  for (int i = 0; i < 3; ++i) {
    // Dimensions are shifted by one against the other arrays because of the base: the first moving
    // link takes triple 1 but masses[0], centroids[0] and inertias[0].
    const KDL::Vector tip = Triple(d, i + 1);
    const KDL::Frame frame = i == 2 ? KDL::Frame(KDL::Rotation::RotY(M_PI / 2), tip) : KDL::Frame(tip);
    const KDL::Vector centroid(centroids[i][0], centroids[i][1], centroids[i][2]);
    const double* r = inertias[i];
    // Here the products of inertia are passed on as well, so all six values of a row affect the
    // dynamics, unlike in the six-link and four-link builders.
    chain.addSegment(LinkSegment(kSegments[i], kJoints[i], Joint::RotY, frame, masses[i], centroid - tip,
                                 KDL::RotationalInertia(r[0], r[1], r[2], r[3], r[4], r[5])));
  }
}

}  // namespace

void RobotController::MakeZKRobotChain(KDL::Chain& chain, const Model::RobDimensions& d, const double* masses,
                                       const double (*centroids)[3], const double (*inertias)[6]) {
  SixLinks(chain, d, masses, centroids, inertias,
           {Joint::RotZ, Joint::RotY, Joint::RotY, Joint::RotX, Joint::RotY, Joint::RotX});
}

void RobotController::MakeURRobotChain(KDL::Chain& chain, const Model::RobDimensions& d, const double* masses,
                                       const double (*centroids)[3], const double (*inertias)[6]) {
  // Joints 2 to 4 turn about parallel X axes.
  SixLinks(chain, d, masses, centroids, inertias,
           {Joint::RotZ, Joint::RotX, Joint::RotX, Joint::RotX, Joint::RotZ, Joint::RotX});
}

void RobotController::MakeTQRobotChain(KDL::Chain& chain, const Model::RobDimensions& d, const double* masses,
                                       const double (*centroids)[3], const double (*inertias)[4]) {
  // The third joint is linear, so entry 2 of a joint array is a length in the unit of the
  // dimensions, while the other three are angles in radians.
  FourLinks(chain, d, masses, centroids, inertias, {Joint::RotZ, Joint::RotZ, Joint::TransZ, Joint::RotZ});
}

void RobotController::MakeHNRobotChain(KDL::Chain& chain, const Model::RobDimensions& d, const double* masses,
                                       const double (*centroids)[3], const double (*inertias)[4]) {
  // The linear joint comes first here: entry 0 is the length and entries 1 to 3 are angles.
  FourLinks(chain, d, masses, centroids, inertias, {Joint::TransZ, Joint::RotZ, Joint::RotZ, Joint::RotZ});
}

void RobotController::MakeFourAxisRobotChain(KDL::Chain& chain, const Model::RobDimensions& d, const double* masses,
                                             const double (*centroids)[3], const double (*inertias)[6]) {
  // The chain has three joints for this type too, so KDL joint arrays for it need three entries,
  // not four.
  ThreeJointLinks(chain, d, masses, centroids, inertias);
}

void RobotController::MakeThreeAxisRobotChain(KDL::Chain& chain, const Model::RobDimensions& d, const double* masses,
                                              const double (*centroids)[3], const double (*inertias)[6]) {
  ThreeJointLinks(chain, d, masses, centroids, inertias);
}

// The track is joint 0 of this chain although its motor is kTrackMotor, so arm axis n sits at
// index n. Joint values in motor order must be rearranged before they are used with it.
void RobotController::MakeZKRobotChainWithTrack(KDL::Chain& chain, const Model::RobDimensions& d) {
  // Built-in link data of the arm on the track: mass, centroid offset, Ixx Iyy Izz Ixy Ixz Iyz.
  struct LinkData {
    double mass;
    double offset[3];
    double inertia[6];
  };
  // Row i belongs with entry i of the name, type and tip tables below, the track first. The
  // offsets go to KDL as they stand, with no tip subtracted, so changed dimensions move the tips
  // but not these centroids.
  static const LinkData kLinks[7] = {
      {5.3985, {0.048526, 0.02159, 0.10519}, {0.062766, 0.043954, 0.330216, 0.002246, 0.004636, 0.008292}},
      {5.3985, {0.048526, 0.02159, 0.10519}, {0.062766, 0.043954, 0.330216, 0.002246, 0.004636, 0.008292}},
      {17.216886, {-0.002827, 0.022603, 0.099333}, {0.322579, 0.717652, 0.079577, 0.000116, -0.003241, 0.004003}},
      {6.795353, {0.035922, 0.000116, 0.009259}, {0.012171, 0.319676, 0.027475, 0.000103, 0.006378, 0.00007}},
      {3.999356, {0.120344, 0.004572, -0.000141}, {0.167289, 0.020615, 0.025169, 0.002181, -0.000006, 0.000031}},
      {2.484109, {0.004529, 0.000438, 0.000626}, {0.001308, 0.035775, 0.006039, -0.000005, -0.000063, 0.000005}},
      {0.48215, {0.05183, 0, -0.000118}, {0.007264, 0.000007, 0.000007, 0, 0, 0}},
  };
  static const char* const kSegments[7] = {"Segment track", "Segment 1", "Segment 2", "Segment 3",
                                           "Segment 4",     "Segment 5", "Segment 6"};
  static const char* const kJoints[7] = {"Joint 0", "Joint 1", "Joint 2", "Joint 3", "Joint 4", "Joint 5", "Joint 6"};
  const Joint::JointType types[7] = {Joint::TransX, Joint::RotZ, Joint::RotY, Joint::RotY,
                                     Joint::RotX,   Joint::RotY, Joint::RotX};
  // The track's tip is the identity, so the arm stands right at the carriage. The first arm link
  // is turned a quarter about Z, and its reach with it: L12x = 0.15 and L12z = 0.45 give a tip at
  // about (0, 0.15, 0.45). With joint 1 at zero the arm therefore points across the track, which
  // runs along X.
  const KDL::Frame tips[7] = {
      KDL::Frame::Identity(),
      KDL::Frame(KDL::Rotation::RotZ(M_PI / 2),
                 KDL::Vector(d.L12x * std::cos(M_PI / 2), d.L12x * std::sin(M_PI / 2), d.L12z)),
      KDL::Frame(Triple(d, 1)),
      KDL::Frame(Triple(d, 2)),
      KDL::Frame(Triple(d, 3)),
      KDL::Frame(Triple(d, 4)),
      KDL::Frame(KDL::Rotation::RotY(M_PI / 2), Triple(d, 5)),
  };
  for (int i = 0; i < 7; ++i) {
    const LinkData& l = kLinks[i];
    chain.addSegment(LinkSegment(
        kSegments[i], kJoints[i], types[i], tips[i], l.mass, KDL::Vector(l.offset[0], l.offset[1], l.offset[2]),
        KDL::RotationalInertia(l.inertia[0], l.inertia[1], l.inertia[2], l.inertia[3], l.inertia[4], l.inertia[5])));
  }
}

unsigned int RobotController::GetRobotInnerAxis() {
  // Worked out from the configured type at each call; until the settings are loaded, that is the
  // initial type 1.
  return static_cast<unsigned>(motion_command::RobotInnerAxis(m_mech_type));
}

unsigned int RobotController::GetRobotTotalAxis() {
  return static_cast<unsigned>(motion_command::RobotTotalAxis(m_mech_type, m_track_enable));
}
