#pragma once

// Joint paths: the joint positions of one mechanical unit as a function of one path
// parameter s in [0, m_path_length], without timing. Joint units (rad for revolute joints).

#include <cstdint>

#include <kdl/jntarray.hpp>

namespace Planning {

// Kind codes of the joint paths (m_path_type).
enum JntPathType : int32_t {
  JNT_PATH_LINE = 1,
  JNT_PATH_BLENDING = 3,
};

class JntPath {
 public:
  virtual int Pos(double s, KDL::JntArray& q) = 0;
  virtual int Vel(double s, double sd, KDL::JntArray& qd) = 0;
  virtual int Acc(double s, double sd, double sdd, KDL::JntArray& qdd) = 0;
  // Position and its first and second derivatives by s. Returns 0.
  virtual int GetPathMappings(double s, KDL::JntArray& q, KDL::JntArray& dq,
                              KDL::JntArray& ddq) = 0;
  virtual ~JntPath() = default;
  virtual int GetMechUnitIndex() { return static_cast<int>(m_mech_unit_index); }
  virtual bool SetStartEnd(const KDL::JntArray& start, const KDL::JntArray& end, int axis) {
    return false;
  }
  virtual void GetEndPos(KDL::JntArray& q) = 0;

  double GetPathLength() const { return m_path_length; }

  double m_path_length = 0.0;
  int32_t m_path_type = 0;
  uint32_t m_joint_count = 0;
  uint32_t m_mech_unit_index = 0;

 protected:
  JntPath() = default;
  JntPath(const JntPath&) = default;
  JntPath& operator=(const JntPath&) = default;
};

// All joints move in proportion; the path parameter is the travel of the leading joint.
class JntPathLine : public JntPath {
 public:
  JntPathLine(unsigned int joint_count, unsigned int mech_unit_index);

  // axis < 0: the joint with the largest travel leads (lower index on ties). False for
  // arrays of the wrong size (nothing changes) and for a leading travel below kMinTravel
  // (direction cleared; the path then evaluates to its start).
  bool SetStartEnd(const KDL::JntArray& start, const KDL::JntArray& end, int axis) override;
  // s above the length gives the end; below 0 extrapolates.
  int Pos(double s, KDL::JntArray& q) override;
  int Vel(double s, double sd, KDL::JntArray& qd) override;
  int Acc(double s, double sd, double sdd, KDL::JntArray& qdd) override;
  // q and dq must have the joint count; ddq is cleared over its own entries.
  int GetPathMappings(double s, KDL::JntArray& q, KDL::JntArray& dq, KDL::JntArray& ddq) override;
  void GetEndPos(KDL::JntArray& q) override { q = m_end; }

  static constexpr double kMinTravel = 1e-10;

  int32_t m_axis = 0;
  KDL::JntArray m_start;
  KDL::JntArray m_end;
  KDL::JntArray m_direction;  // dq/ds; the leading joint's entry is +-1
};

}  // namespace Planning
