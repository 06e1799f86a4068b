#pragma once

// Joint arrays and positions as the motion chain's error lines show them, written where they
// are streamed (nothing allocated: the lines are written in real-time steps).

#include <ostream>

#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

// The values, spaced: "0.1 0.2 0.3".
struct JointsText {
  explicit JointsText(const KDL::JntArray& values) : q(values) {}
  const KDL::JntArray& q;
};

inline std::ostream& operator<<(std::ostream& out, const JointsText& t) {
  for (unsigned i = 0; i < t.q.rows(); ++i) out << (i ? " " : "") << t.q(i);
  return out;
}

// A frame's position, spaced: "x y z".
struct PositionText {
  explicit PositionText(const KDL::Frame& frame) : f(frame) {}
  const KDL::Frame& f;
};

inline std::ostream& operator<<(std::ostream& out, const PositionText& t) {
  return out << t.f.p.x() << " " << t.f.p.y() << " " << t.f.p.z();
}
