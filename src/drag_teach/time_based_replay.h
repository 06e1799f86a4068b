#pragma once

// Replay of a lead-through project recorded by TimeBasedRecorder: loads both project files
// and, each cycle of the drag-teach component, returns the joint positions and output
// states of the chosen segment at the replay time (cubic Hermite between the recorded
// samples, at an adjustable speed ratio); an early stop brings every joint to rest with a
// per-joint recursive profile. Called only from the drag-teach component's cycle.

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "drag_teach/time_based_record.h"
#include "model/robot_model.h"
#include "planning/profile_recursive.h"

struct TimeBasedReplaySetting {
  double speed_ratio = 1.0;  // replay time advances by ratio x cycle time per cycle
};

// One joint's replay state.
struct TimeBasedDecelPInfo {
  double pos = 0.0;
  double vel = 0.0;
  double acc = 0.0;
};

class TimeBasedReplayer {
 public:
  enum Result : int {
    kOk = 0,
    kFailed = -1,     // file cannot be opened, bad name, no such segment, wrong sizes
    kMalformed = -2,  // LoadReplayProj: a project file is truncated or corrupt
    kTooShort = -2,   // GetNextReplayData: segment of fewer than two samples
  };

  // Bounds of what a project file may hold.
  static constexpr size_t kMaxLineLength = 64 * 1024;
  static constexpr unsigned kMaxAxes = 32;
  static constexpr unsigned kMaxOutputs = 256;
  static constexpr size_t kMaxSamples = 1000000;   // per file
  static constexpr size_t kMaxValues = 8000000;    // numbers in the robot file (64 MB)
  static constexpr size_t kMaxSegments = 100000;   // per file
  static constexpr double kDefaultVelRatio = 0.1;
  static constexpr double kStoppedVel = 1e-5;
  static constexpr double kAccFactor = 12.0;    // accelerations bounded by 12 x vel limit
  static constexpr double kJerkFactor = 20.0;   // jerks by 20 x that
  static constexpr double kFirstStopAccScale = 0.7;
  // Speed ratios a replay may run at: beyond them it is no longer the taught motion (or
  // never ends).
  static constexpr double kMinSpeedRatio = 0.01;
  static constexpr double kMaxSpeedRatio = 10.0;
  // The recorder writes at most sqrt(10).
  static constexpr double kMaxRecordedVelRatio = 10.0;
  // Relative rounding of the six significant digits the files hold (half a unit is 5e-6).
  static constexpr double kFileRounding = 1e-5;

  TimeBasedReplayer(Model::MechUnitModel* model, double cycle_time);
  virtual ~TimeBasedReplayer();

  // 0; -1 when the name is refused or a file cannot be opened; -2 when a file is
  // truncated or corrupt, does not fit the robot (axis count, a sample beyond the joint
  // limits) or holds a period or ratio out of range, or when the speed ratio is (logged
  // with the file and line; nothing is loaded then).
  int LoadReplayProj(std::string name, TimeBasedReplaySetting setting);
  // The same from the two files given, e.g. those of a project still being recorded
  // (TimeBasedRecorder::RobotFilePath, DoFilePath); `name` only labels the project.
  int LoadReplayFiles(const std::string& name, const std::string& robot_path, const std::string& do_path,
                      TimeBasedReplaySetting setting);
  int GetProjRecordSetting(TimeBasedRecordSetting& setting) const;
  // A speed ratio out of range is refused (logged) and the current one kept.
  void ResetReplaySetting(const TimeBasedReplaySetting& setting);
  static bool IsValidSpeedRatio(double ratio);
  int GetNextReplayData(unsigned int seg, std::vector<double>& q, std::vector<bool>& outputs,
                        double& progress, bool& end);
  int GetDecelReplayData(std::vector<double>& q, bool& stopped);
  int GetPathSegmentStartInfo(unsigned int seg, std::vector<double>& q, std::vector<bool>& outputs);
  int GetPathSegmentEndInfo(unsigned int seg, std::vector<double>& q, std::vector<bool>& outputs);
  void ResetReplaySeg();
  int EndReplayProj();
  int MultiAxisInterpolator(const std::vector<double>& qa, const std::vector<double>& va,
                            const std::vector<double>& qb, const std::vector<double>& vb,
                            double T, double t, std::vector<TimeBasedDecelPInfo>& states) const;
  int AxisCubicSplineInterpolator(double qa, double va, double qb, double vb, double T, double t,
                                  TimeBasedDecelPInfo& state) const;
  int DecelByTProfile(unsigned int joint, TimeBasedDecelPInfo& state);
  void PrintRobotPPData() const;
  void PrintDoData() const;

  size_t GetSegmentNum() const { return m_robot_segments.size(); }
  // Robot samples of segment `seg`; 0 beyond the segments.
  size_t GetSegmentSampleNum(unsigned seg) const {
    return seg < m_robot_segments.size() ? m_robot_segments[seg].size() : 0;
  }
  double GetRecordedVelRatio() const { return m_recorded_vel_ratio; }
  // Digital signals of the loaded project (GetProjRecordSetting without its names).
  unsigned GetOutputNum() const { return m_setting.do_num; }
  bool IsLoaded() const { return m_loaded; }

 private:
  void Clear();
  int ParseRobotFile(const std::string& path);
  int ParseDoFile(const std::string& path);
  int SegmentInfo(unsigned int seg, bool last, std::vector<double>& q, std::vector<bool>& outputs);
  bool WithinJointLimits(const TimeBasedRobotPPInfo& sample) const;

  Model::MechUnitModel* m_model;
  std::vector<double> m_vel_up, m_vel_low;  // joint velocity limits
  double m_cycle_time;
  double m_ratio = 1.0;
  std::string m_name;
  TimeBasedRecordSetting m_setting;
  std::vector<std::vector<TimeBasedRobotPPInfo>> m_robot_segments;
  std::vector<std::pair<int, int>> m_robot_headers, m_do_headers;
  std::vector<std::vector<TimeBasedDoInfo>> m_do_segments;
  std::ifstream m_robot_file, m_do_file;
  double m_recorded_vel_ratio = kDefaultVelRatio;
  std::vector<Planning::ProfileTRecursive> m_stop_profiles;
  std::vector<TimeBasedDecelPInfo> m_states;
  std::vector<double> m_prev_vel;
  bool m_loaded = false;
  int m_current = -1;
  double m_time = 0.0;
  bool m_stop_started = false;
};
