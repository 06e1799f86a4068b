#pragma once

// Lead-through (drag-teach) projects, recorded in time: the recorder collects robot and
// digital-output samples cycle by cycle, filters and checks them, cuts the recording into
// segments that start and end at rest and writes every finished segment to the project's
// two text files in the replay folder ("<name>_robot.reps", "<name>_do.reps").
//
// Threads: the samples, the segment ends and the restart of a project (InsertRobotPPInfo,
// InsertDoInfo, SegmentRecFinish, ResetRecProj) are the recording cycle's and allocate,
// block and write nothing: the samples go into rings sized when the project is created, and
// a finished segment or a restart waits in a queue for WritePending, which formats and
// writes it on whatever non-real-time thread calls it (the owner's writer; EndRecProj
// calls it first). CreateRecProj, EndRecProj and AbandonRecProj are called while the cycle
// does not record; WritePending, the file paths and those three may be called from
// several non-real-time threads (they take turns under a lock the cycle never takes).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/lockfree/spsc_queue.hpp>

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
  // The most robot samples a project may hold: its rings hold twice as many (what waits to
  // be written of a project restarted meanwhile, and the project anew), some 200 bytes a
  // sample of six joints, 19 MB at the bound. The lead-through component's projects hold
  // at most 15000 samples (one every 4 ms per minute of record length): 3 MB.
  static constexpr unsigned long kMaxCapacity = 100000;
  static constexpr unsigned kMaxOutputs = 256;  // outputs a project may record
  // Finished segments waiting for WritePending at most; a segment finished beyond them is
  // refused (kFailed), the writer being that far behind.
  static constexpr std::size_t kQueuedSegments = 256;

  explicit TimeBasedRecorder(Model::MechUnitModel* model);
  virtual ~TimeBasedRecorder();

  // Opens a new project; both files are written under temporary names and take their
  // final names as a pair (replacing an earlier project of that name) at EndRecProj.
  // Allocates the project's rings: never from the recording cycle.
  int CreateRecProj(std::string name, TimeBasedRecordSetting setting);
  // Positions and a second per-joint vector (only its size matters); -1 also without an
  // open project; -2 beyond the capacity (also while the rings hold what the writer has not
  // written yet: the writer is that far behind).
  int InsertRobotPPInfo(std::vector<double>& q, std::vector<double>& second);
  int InsertDoInfo(std::vector<bool>& states);
  // Checks the segment and, accepted, hands it to the writer (WritePending).
  int SegmentRecFinish();
  // Writes what waits (WritePending), then the ratio line, closes the files and gives them
  // their final names; -1 when they could not be written (an earlier project of the name
  // then stays whole).
  int EndRecProj();
  // Discards the project and opens it anew with the same name and settings: the samples
  // go at once, the files are truncated and reopened by WritePending (a failure to reopen
  // them is logged there, and EndRecProj then fails). -1 without an open project.
  int ResetRecProj();
  // Closes the open project without saving it: its files are dropped, an earlier project
  // of the same name stays as it was.
  void AbandonRecProj();
  // The writer: the segments finished and the restarts asked for, in order. Non-real-time.
  void WritePending();
  double CalcMaxVelRatio(const std::vector<double>& vel) const;
  double GetCurMaxVelRatio() const;
  double GetRecordSpaceLeft() const;
  bool BeginVelCheck() const;
  bool EndVelCheck() const;
  void SetBeginEndVelCheckThreshold(double threshold) { m_threshold = threshold; }
  int VectorToJntArray(const std::vector<double>& v, KDL::JntArray& out) const;

  bool IsOpen() const { return m_open; }
  // Where the open project's files are written until EndRecProj gives them their names
  // (empty when no project is open); a replayer reads the segments written so far there,
  // after WritePending.
  std::string RobotFilePath();
  std::string DoFilePath();
  int GetLimitViolation() const { return m_limit_violation; }

 private:
  // What waits for the writer: a segment, at its positions in the two rings, written as
  // segment `number` of the project's restart `restart`.
  struct Segment {
    uint64_t robot_begin, robot_end, do_begin, do_end;
    int number;
    unsigned restart;
  };

  void DiscardSegment();
  // The robot sample at `position`: axis_num positions, then as many velocities.
  const double* RobotSlot(uint64_t position) const;
  double* RobotSlot(uint64_t position);
  bool AtRest(const double* sample) const;
  // CalcMaxVelRatio of `n` velocities.
  double RatioOf(const double* vel, size_t n) const;
  // The writer's (m_write_mutex held).
  bool OpenFiles();
  void CloseFiles();
  void WriteSegment(const Segment& segment);
  void Write(util::file::FileReplacement& file, const std::string& text);
  void Release(uint64_t robot_end, uint64_t do_end);

  Model::MechUnitModel* m_model;
  std::string m_name;
  TimeBasedRecordSetting m_setting;
  unsigned long m_capacity = 0;
  bool m_open = false;

  // The recording cycle's.
  unsigned long m_recorded = 0;     // robot samples since the project was created or reset
  unsigned long m_do_recorded = 0;  // output samples as well
  int m_segment = 1;
  double m_min_ratio = kStartRatio;
  std::vector<std::unique_ptr<Control::Filter>> m_filters;
  std::vector<double> m_filter_gain;  // DC gain of each filter (sum of its taps)
  std::vector<double> m_prev_pos;
  KDL::JntArray m_check;  // a sample's positions or velocities for the limit checks
  double m_threshold = kDefaultThreshold;
  int m_limit_violation = kNoViolation;
  // The rings: a robot sample is 2 x axes values (positions, then velocities), an output
  // sample do_num states; positions count up, a sample's slot is its position modulo the
  // ring's size. The cycle writes at the head; the segment under way begins at the
  // segment's begin; the writer frees what it has written up to the released positions.
  std::vector<double> m_robot_ring;
  std::vector<uint8_t> m_do_ring;
  uint64_t m_ring_slots = 0;
  uint64_t m_robot_head = 0, m_robot_segment = 0;
  uint64_t m_do_head = 0, m_do_segment = 0;
  std::atomic<uint64_t> m_robot_released{0}, m_do_released{0};
  boost::lockfree::spsc_queue<Segment> m_segments{kQueuedSegments};
  std::atomic<unsigned> m_restarts{0};  // restarts asked for since the project was created
  // Samples and segments refused because the writer was behind by the rings' or the
  // queue's whole size; the writer logs them.
  std::atomic<unsigned long> m_overruns{0};

  // The writer's.
  std::mutex m_write_mutex;
  unsigned m_restarts_done = 0;
  unsigned long m_overruns_told = 0;
  std::unique_ptr<util::file::FileReplacement> m_robot_file;
  std::unique_ptr<util::file::FileReplacement> m_do_file;
  bool m_write_failed = false;
  bool m_header_written = false;
};
