/*
 * Answers look-ups in a run of points sorted by path length. Every search goes through UpperBound,
 * a binary search that holds only while m_data stays in non-decreasing s. The interpolating and
 * iterator look-ups refuse an empty segment or an s out of range first, then settle the ends, so
 * that the index found has a point before it. PopPointsBefore and ClearPoints make a point give up
 * its trajectory reference before it leaves the queue.
 */
#include "planning/path_segment.h"

#include <algorithm>
#include <iomanip>
#include <iostream>

#include "planning/otgc_message.h"
#include "planning/trajectory_new.h"

namespace Planning {

namespace {

constexpr int kMsgPrecision = 16;

// A failed look-up at s: to the report lines of the generator stepping on this thread, or
// without them to standard output.
void ReportLookUp(const char* what, double s, double start_s, double end_s) {
  if (otgc::LineLog* lines = otgc::StepLines()) {
    lines->Line(otgc::LineSink::kStdout) << std::setprecision(kMsgPrecision) << what << s
                                         << ", start_s = " << start_s << ", end_s = " << end_s;
    return;
  }
  std::cout << std::setprecision(kMsgPrecision) << what << s << ", start_s = " << start_s
            << ", end_s = " << end_s << std::endl;
}

}  // namespace

PathSegmentNew::PathSegmentNew(boost::shared_ptr<TrajectoryNew> trajectory)
    : m_zero_length(trajectory ? trajectory->m_zero_length : false),
      m_trajectory(std::move(trajectory)) {}

void PathSegmentNew::AddPoint(const MgPathPoint& point) { m_data.push_back(point); }

int PathSegmentNew::PopPointsBefore(double s) {
  int removed = 0;
  // Strict, so that a point at or before s stays as left neighbour. With points at 0, 1, 2, 3 and
  // s = 2, only the point at 0 goes.
  while (m_data.size() >= 2 && s > m_data[1].s) {
    ForgetTrajectory(m_data.front());
    m_data.pop_front();
    ++removed;
  }
  return removed;
}

void PathSegmentNew::ClearPoints() {
  for (MgPathPoint& point : m_data) ForgetTrajectory(point);
  m_data.clear();
}

std::size_t PathSegmentNew::UpperBound(double key) const {
  // Steps over all points equal to the key: for s values 0, 1, 1, 2 and key 1 the index is 3, so
  // the interval around the key has a length above zero.
  const auto it = std::upper_bound(m_data.begin(), m_data.end(), key,
                                   [](double k, const MgPathPoint& p) { return k < p.s; });
  return static_cast<std::size_t>(it - m_data.begin());
}

bool PathSegmentNew::InRange(double s) const {
  // Reads both ends, so callers must rule out an empty segment first.
  return s >= m_data.front().s - kRangeEps && s <= m_data.back().s + kRangeEps;
}

int PathSegmentNew::GetInterpPoint(double s, MgPathPoint& out) {
  if (m_data.empty()) return kFailed;
  if (!InRange(s)) {
    ReportLookUp("s out of range @!!!!!, s = ", s, m_data.front().s, m_data.back().s);
    return kFailed;
  }
  if (s >= m_data.back().s) {
    out = m_data.back();
    return kOk;
  }
  if (s <= m_data.front().s) {
    out = m_data.front();
    return kOk;
  }
  // Here s lies strictly between the ends, so next is at least 1 and below the size.
  const std::size_t next = UpperBound(s);
  if (!MgPathPoint::Lerp(m_data[next - 1], m_data[next], s, out)) {
    ReportLookUp("lerp points over range !, s = ", s, m_data.front().s, m_data.back().s);
    return kFailed;
  }
  return kOk;
}

int PathSegmentNew::GetLerpPointConstraints(double s, MgPathPoint& out) {
  if (m_data.empty() || !InRange(s)) return kFailed;
  if (s >= m_data.back().s) {
    out = m_data.back();
    return kOk;
  }
  if (s <= m_data.front().s) {
    out = m_data.front();
    return kOk;
  }
  const std::size_t next = UpperBound(s);
  return MgPathPoint::LerpConstraints(m_data[next - 1], m_data[next], s, out) ? kOk : kFailed;
}

double PathSegmentNew::GetLerpSdmax(double s) {
  if (m_data.empty()) return 0.0;
  const std::size_t next = UpperBound(s);
  if (next == 0) return m_data.front().path_constraints.sdmax;
  // No point beyond s: hold the back point's bound.
  if (next == m_data.size()) return m_data.back().path_constraints.sdmax;
  const MgPathPoint& p = m_data[next - 1];
  const MgPathPoint& n = m_data[next];
  const double a = p.path_constraints.sdmax, b = n.path_constraints.sdmax;
  // Equal bounds come back without rounding. Below, n.s > s >= p.s keeps the divisor above zero.
  // With sdmax 2 at s = 1 and 4 at s = 3, s = 1.5 gives t = 0.25 and 2.5.
  if (a == b) return a;
  const double t = (s - p.s) / (n.s - p.s);
  return (1.0 - t) * a + t * b;
}

int PathSegmentNew::GetNextPointIter(double s, Iterator& it) {
  if (m_data.empty() || !InRange(s)) return kFailed;
  double key = s;
  // InRange lets s miss an end by kRangeEps. Unclamped, an s just below the front would yield the
  // front point instead of the one after it.
  if (key >= m_data.back().s) key = m_data.back().s;
  if (key <= m_data.front().s) key = m_data.front().s;
  it = m_data.begin() + static_cast<std::ptrdiff_t>(UpperBound(key));
  return kOk;
}

int PathSegmentNew::GetPrevPointIter(double s, Iterator& it) {
  if (m_data.empty() || !InRange(s)) return kFailed;
  double key = s;
  if (key >= m_data.back().s) key = m_data.back().s;
  if (key <= m_data.front().s) key = m_data.front().s;
  // The key is at least front.s, so the upper bound is past the front point.
  it = m_data.begin() + static_cast<std::ptrdiff_t>(UpperBound(key)) - 1;
  return kOk;
}

void PathSegmentNew::SetLastPointEnd() {
  if (!m_data.empty()) m_data.back().is_endpoint = true;
}

}  // namespace Planning
