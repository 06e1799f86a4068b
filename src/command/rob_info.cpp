/*
 * Puts a motion request into its default state, with DBL_MAX in the auxiliary point as the mark
 * for "not given" that HasAuxPoint tests.
 */
#include "command/rob_info.h"

#include <cfloat>

#include "compiler/symbol_record.h"

namespace {

void IdentityPose(CFrame& f) {
  f.x = f.y = f.z = 0.0;
  f.a = f.b = f.c = 0.0;
  // The identity rotation has 1 in its scalar part; four zeros would be no rotation at all.
  f.q1 = 1.0;
  f.q2 = f.q3 = f.q4 = 0.0;
}

}  // namespace

RobInfo::RobInfo() { Init(); }

RobInfo::~RobInfo() = default;

void RobInfo::Init() {
  m_type = kRequestNone;
  // Zero would not do as the mark, since it is a valid coordinate.
  m_auxPoint.x = m_auxPoint.y = m_auxPoint.z = DBL_MAX;
  m_conf = Model::ConfData();
  m_circleAngleFlag = false;
  m_circleAngle = 0.0;
  m_speed[0] = 20.0;
  m_speed[1] = 1000.0;
  m_speed[2] = 50.0;
  m_speed[3] = 5.0;
  m_speed[4] = 5.0;
  IdentityPose(m_toolPose);
  m_toolName = "tool0";
  m_wobjName = "wobj0";
  m_index = -1;
  m_wobjPoseFlag = 0;
  IdentityPose(m_wobjPose);
  m_zone[0] = -1.0;
  m_zone[1] = -1.0;
  m_trochoidR = 0.0;
  m_trochoidA = 0.0;
  m_searchSignal.reset();
  m_searchTarget.reset();
  m_searchStopMode = kSearchNoStop;
  m_searchFlankMode = 0;
  m_pending = 0;
  m_triggData.reset();
}

bool RobInfo::HasAuxPoint() const {
  // Exact comparison works because the mark is assigned, never computed. One coordinate still at
  // DBL_MAX, as in (100, 200, DBL_MAX), makes the point count as absent.
  return m_auxPoint.x != DBL_MAX && m_auxPoint.y != DBL_MAX && m_auxPoint.z != DBL_MAX;
}
