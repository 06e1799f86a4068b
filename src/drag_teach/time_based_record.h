#pragma once

// Lead-through (drag-teach) projects, recorded in time: the recorder collects robot and
// digital-output samples cycle by cycle, filters and checks them, cuts the recording into
// segments that start and end at rest and writes every finished segment to the project's
// two text files in the replay folder ("<name>_robot.reps", "<name>_do.reps").
// Called only from the drag-teach component's cycle; no locking.

#include <memory>
#include <string>
#include <vector>

#include "control/filter.h"
#include "model/robot_model.h"
#include "util/file/file_replace.h"

// Settings of a project (also as read back from its files).
struct TimeBasedRecordSetting {
  double robot_dt = 0.0;        // [s] period of the robot samples
  unsigned int axis_num = 0;    // joints per robot sample
  double do_dt = 0.0;           // [s] period written to the output file
  unsigned int do_num = 0;      // outputs per output sample
  std::vector<std::string> do_names;
  unsigned int record_limit = 0;  // longest recording, in the unit of robot_dt
};

// One robot sample: filtered joint positions and velocities.
struct TimeBasedRobotPPInfo {
  std::vector<double> pos;
  std::vector<double> vel;
};

// One output sample.
struct TimeBasedDoInfo {
  std::vector<bool> states;
};

namespace time_based {

constexpr const char* kRobotSuffix = "_robot.reps";
constexpr const char* kDoSuffix = "_do.reps";
constexpr size_t kMaxNameLength = 100;
// Sampling periods a project may have [s]: the controller's cycles lie well inside.
constexpr double kMinPeriod = 1e-4;
constexpr double kMaxPeriod = 1.0;

// Whether a sampling period is one a project may have.
bool IsValidPeriod(double period);

// A project name from outside is a file-name stem: not empty, at most kMaxNameLength
// characters, no path separator, no "..", no control character, not starting with '.'.
bool IsValidProjectName(const std::string& name);
// The replay folder under the settable root, with a trailing '/'.
std::string ReplayFolder();

// The two files of a project are replaced as a pair: both are written and flushed under
// temporary names, then a marker naming both temporaries is written, then both are
// renamed and the marker removed. A crash between the renames leaves the marker;
// CompleteProjectSave finishes such a pair (it renames what is still waiting), so a
// loader never meets half of one project with half of another. Called before a project
// is loaded or recorded anew; nothing when no marker is there.
std::string PendingMarkerPath(const std::string& name);
void CompleteProjectSave(const std::string& name);

}  // namespace time_based

class TimeBasedRecorder {
 public:
  // Results.
  enum Result : int {
    kOk = 0,
    kFailed = -1,          // file cannot be opened / bad name / wrong size / too short
    kCapacity = -2,        // capacity reached / segment with a limit violation
    kNotAtRestEnd = -3,    // segment does not end at rest
    kNotAtRestBegin = -4,  // segment does not begin at rest (samples kept)
  };
  enum LimitViolation : int { kNoViolation = 0, kPosViolation = 1, kVelViolation = 2 };

  static constexpr double kDefaultThreshold = 0.0002;  // [rad/s] at rest
  static constexpr double kLimitTol = 1e-10;
  static constexpr double kMinRatioVel = 1e-4;  // [rad/s] slower joints do not count
  static constexpr double kStartRatio = 10.0;
  static constexpr double kMinRatio = 0.1;
  static constexpr int kFilterTaps = 30;
  static constexpr double kFilterSampling = 3141.592653589793;
  static constexpr double kFilterCutoff = 62.83185307179586;
  static constexpr int kFilterSettle = 100;  // feeds of the first sample of a segment

  explicit TimeBasedRecorder(Model::MechUnitModel* model);
  virtual ~TimeBasedRecorder();

  // Opens a new project; both files are written under temporary names and take their
  // final names as a pair (replacing an earlier project of that name) at EndRecProj.
  int CreateRecProj(std::string name, TimeBasedRecordSetting setting);
  // Positions and a second per-joint vector (only its size matters); -1 also without an
  // open project.
  int InsertRobotPPInfo(std::vector<double>& q, std::vector<double>& second);
  int InsertDoInfo(std::vector<bool>& states);
  int SegmentRecFinish();
  // Writes the ratio line, closes the files and gives them their final names; -1 when
  // they could not be written (an earlier project of the name then stays whole).
  int EndRecProj();
  // Discards the project and opens it anew with the same name and settings.
  int ResetRecProj();
  // Closes the open project without saving it: its files are dropped, an earlier project
  // of the same name stays as it was.
  void AbandonRecProj();
  double CalcMaxVelRatio(const std::vector<double>& vel) const;
  double GetCurMaxVelRatio() const;
  double GetRecordSpaceLeft() const;
  bool BeginVelCheck() const;
  bool EndVelCheck() const;
  void SetBeginEndVelCheckThreshold(double threshold) { m_threshold = threshold; }
  int VectorToJntArray(const std::vector<double>& v, KDL::JntArray& out) const;

  bool IsOpen() const { return m_open; }
  // Where the open project's files are written until EndRecProj gives them their names
  // (empty when no project is open); a replayer reads the segments written so far there.
  std::string RobotFilePath() const { return m_open && m_robot_file ? m_robot_file->TemporaryPath() : std::string(); }
  std::string DoFilePath() const { return m_open && m_do_file ? m_do_file->TemporaryPath() : std::string(); }
  int GetLimitViolation() const { return m_limit_violation; }

 private:
  void DiscardSegment();
  void CloseFiles();
  bool AtRest(const TimeBasedRobotPPInfo& s) const;
  void Write(util::file::FileReplacement& file, const std::string& text);

  Model::MechUnitModel* m_model;
  std::string m_name;
  TimeBasedRecordSetting m_setting;
  std::vector<TimeBasedRobotPPInfo> m_robot_samples;
  std::vector<TimeBasedDoInfo> m_do_samples;
  unsigned long m_capacity = 0;
  unsigned long m_recorded = 0;
  int m_segment = 1;
  double m_min_ratio = kStartRatio;
  std::unique_ptr<util::file::FileReplacement> m_robot_file;
  std::unique_ptr<util::file::FileReplacement> m_do_file;
  bool m_write_failed = false;
  bool m_header_written = false;
  std::vector<std::unique_ptr<Control::Filter>> m_filters;
  std::vector<double> m_filter_gain;  // DC gain of each filter (sum of its taps)
  std::vector<double> m_prev_pos;
  double m_threshold = kDefaultThreshold;
  int m_limit_violation = kNoViolation;
  bool m_open = false;
};
