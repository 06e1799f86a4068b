#pragma once

#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

#include "model/robot_model.h"

// Joint target of a tuned pose: one tool axis turned straight up or down (along +-Z of the
// reference frame) with the tool centre point kept (the flange origin for type 1), the
// turn about that axis chosen in one-degree steps so that the joints move least.
// Runs on the caller's thread; one solver per request, not shared between threads.
class PoseTuneSolver {
 public:
  // Results of one turn angle besides the analytic solver's 0 / -1 / -2.
  static constexpr int kWrongTuneType = -3;
  static constexpr int kTuneTypeMin = 1;
  static constexpr int kTuneTypeMax = 7;

  PoseTuneSolver(Model::MechUnitModel* model, const KDL::Frame& tool, const KDL::Frame& base);
  virtual ~PoseTuneSolver() = default;

  // Sets the tuning type (1..7) and searches 0..359 degrees. 0 and q_target, or -1.
  int GetTargetTunePose(int tune_type, const KDL::JntArray& q_cur, KDL::JntArray& q_target);
  // 0 when some angle i * step (i < floor(2 pi / step)) has a solution, the nearest to
  // q_cur in q_best; -1 otherwise, and for a step that is not positive and finite.
  int SearchBestPose(const KDL::JntArray& q_cur, KDL::JntArray& q_best, double step);
  // The joint solution nearest q_cur for one turn angle [rad].
  int GetEndPose(const KDL::JntArray& q_cur, double angle, KDL::JntArray& q_target);
  // Euclidean distance over the model's joints (mixed units as they are).
  double JntArrayDistance(KDL::JntArray a, KDL::JntArray b);

  Model::MechUnitModel* m_robot_model;
  int m_joint_num;
  KDL::Frame m_tool_frame;  // tool centre point relative to the flange
  KDL::Frame m_base_frame;  // unit base in the reference frame of the tuned orientations
  int m_tune_type;
};
