/*
 * Records joint positions and output states into two rings and turns finished segments into the
 * two text files of a project. The recording side fills slots at the head positions, and
 * SegmentRecFinish queues a segment as ranges of ring positions without copying samples.
 * WritePending takes the ranges from the queue, writes them to temporary files and frees the slots
 * through the released counters. CreateRecProj must come first, since it sizes the rings and
 * builds the filters, and EndRecProj last, since it writes what is left and renames both files.
 * The inserts take no lock; m_write_mutex guards the files.
 */
#include "drag_teach/time_based_record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sstream>

#include <glog/logging.h>

#include "util/file/plain_name.h"
#include "util/path/fixed_path.h"

namespace time_based {

bool IsValidProjectName(const std::string& name) {
  return name.size() <= kMaxNameLength && util::file::IsPlainName(name);
}

std::string ReplayFolder() {
  return util::path::FixedPath(util::path::kReplayDir) + "/";
}

bool IsValidPeriod(double period) { return std::isfinite(period) && period >= kMinPeriod && period <= kMaxPeriod; }

std::string PendingMarkerPath(const std::string& name) { return ReplayFolder() + "." + name + ".reps-pending"; }

namespace {

constexpr size_t kMaxMarkerSize = 16 * 1024;

// A line of the marker: "<temporary>\t<target>". The target must be where the project's
// file is saved now and the temporary one of its temporaries, so that a planted marker
// can rename nothing else.
bool ParseMarkerLine(const std::string& line, const std::string& project_file, std::string& temp,
                     std::string& target) {
  const size_t tab = line.find('\t');
  if (tab == std::string::npos) return false;
  temp = line.substr(0, tab);
  target = line.substr(tab + 1);
  std::string expected;
  if (!util::file::ResolveSaveTarget(project_file, expected) || expected != target) return false;
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  // For the target "/a/b.txt" the folder is "/a/" and the prefix "/a/.b.txt.tmp-". What follows
  // the prefix may not contain a slash, so the temporary always lies in the target's own folder.
  const std::string prefix = folder + "." + target.substr(folder.size()) + ".tmp-";
  return temp.compare(0, prefix.size(), prefix) == 0 && temp.find('/', prefix.size()) == std::string::npos;
}

}  // namespace

// Finishes the renames that EndRecProj announced in its marker but did not get to make. Without a
// marker there is nothing to do. OpenFiles calls this before it creates new temporaries, so an
// earlier save of the same name is settled first.
void CompleteProjectSave(const std::string& name) {
  const std::string marker = PendingMarkerPath(name);
  struct stat st;
  if (::lstat(marker.c_str(), &st) != 0) return;
  std::string text;
  util::file::ReadRegularFile(marker, text, kMaxMarkerSize);
  const std::string files[2] = {ReplayFolder() + name + kRobotSuffix, ReplayFolder() + name + kDoSuffix};
  size_t start = 0;
  // The robot file comes first and the output file second, the same order in which EndRecProj
  // writes the marker's lines.
  for (const std::string& file : files) {
    const size_t end = text.find('\n', start);
    std::string temp, target;
    if (end == std::string::npos || !ParseMarkerLine(text.substr(start, end - start), file, temp, target)) {
      LOG(ERROR) << "drag teach project " << name << ": unreadable save marker removed";
      break;
    }
    start = end + 1;
    // A temporary that is gone was already renamed before the interruption, so its absence is not
    // an error.
    if (::lstat(temp.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (std::rename(temp.c_str(), target.c_str()) == 0) {
        LOG(WARNING) << "drag teach project " << name << ": completed the interrupted save of " << target;
      } else {
        LOG(ERROR) << "drag teach project " << name << ": can't complete the save of " << target;
      }
    }
  }
  // The renames are made durable before the marker goes; in the other order a crash could lose a
  // rename and leave no marker to repeat it from.
  util::file::SyncFolder(ReplayFolder());
  ::unlink(marker.c_str());
  util::file::SyncFolder(ReplayFolder());
}

}  // namespace time_based

namespace {

constexpr size_t kMaxOutputNameLength = 127;  // the replayer reads names of at most this

bool IsValidOutputName(const std::string& name) {
  if (name.empty() || name.size() > kMaxOutputNameLength) return false;
  // The bytes are compared as unsigned char; as signed values, bytes from 0x80 up, such as those
  // of UTF-8 letters, would be negative and be refused as control characters.
  for (unsigned char c : name) {
    if (c <= 0x20 || c == 0x7f) return false;  // read back up to the first white space
  }
  return true;
}

std::string NowText() {
  const std::time_t now = std::time(nullptr);
  char buf[64];
  // ctime's text, which ends with its own line end.
  if (!ctime_r(&now, buf)) return "\n";
  return buf;
}

}  // namespace

TimeBasedRecorder::TimeBasedRecorder(Model::MechUnitModel* model) : m_model(model) {}

// A project that was never ended is abandoned: its temporary files go, the files of an
// earlier project of the same name stay as they were.
TimeBasedRecorder::~TimeBasedRecorder() {
  std::lock_guard<std::mutex> lock(m_write_mutex);
  CloseFiles();
}

void TimeBasedRecorder::CloseFiles() {
  m_robot_file.reset();
  m_do_file.reset();
}

// Starts an empty pair of files, for a new project or after a restart; the caller holds
// m_write_mutex. Both flags are cleared because the new files have no header and no failed write
// yet.
bool TimeBasedRecorder::OpenFiles() {
  CloseFiles();
  m_write_failed = false;
  m_header_written = false;
  // Written under temporary names; EndRecProj gives them their final names as a pair, so
  // a crash never leaves half a project in place of a whole one.
  time_based::CompleteProjectSave(m_name);
  const std::string folder = time_based::ReplayFolder();
  const std::string robot_path = folder + m_name + time_based::kRobotSuffix;
  const std::string do_path = folder + m_name + time_based::kDoSuffix;
  m_robot_file.reset(new util::file::FileReplacement(robot_path));
  if (!m_robot_file->Open()) {
    LOG(ERROR) << "load " << robot_path << " failed!";
    CloseFiles();
    return false;
  }
  m_do_file.reset(new util::file::FileReplacement(do_path));
  if (!m_do_file->Open()) {
    LOG(ERROR) << "load " << do_path << " failed";
    CloseFiles();
    return false;
  }
  return true;
}

// The first failure sticks: later texts are skipped, so nothing is added after a gap, and
// EndRecProj refuses to commit the files.
void TimeBasedRecorder::Write(util::file::FileReplacement& file, const std::string& text) {
  if (!m_write_failed && !file.Write(text)) m_write_failed = true;
}

std::string TimeBasedRecorder::RobotFilePath() {
  std::lock_guard<std::mutex> lock(m_write_mutex);
  return m_open && m_robot_file ? m_robot_file->TemporaryPath() : std::string();
}

std::string TimeBasedRecorder::DoFilePath() {
  std::lock_guard<std::mutex> lock(m_write_mutex);
  return m_open && m_do_file ? m_do_file->TemporaryPath() : std::string();
}

// The old project is closed and its counters cleared before the new settings are checked, so a
// refused project leaves the recorder closed. The inserts and SegmentRecFinish do not take this
// lock and must not run at the same time, because the rings and filters they use are replaced
// here.
int TimeBasedRecorder::CreateRecProj(std::string name, TimeBasedRecordSetting setting) {
  std::lock_guard<std::mutex> lock(m_write_mutex);
  CloseFiles();
  m_open = false;
  m_filters.clear();
  m_filter_gain.clear();
  Segment dropped;
  while (m_segments.pop(dropped)) {
  }
  m_restarts = 0;
  m_restarts_done = 0;
  m_overruns = 0;
  m_overruns_told = 0;
  m_robot_head = m_robot_segment = m_do_head = m_do_segment = 0;
  m_robot_released = 0;
  m_do_released = 0;
  m_limit_violation = kNoViolation;
  m_segment = 1;
  m_recorded = 0;
  m_do_recorded = 0;
  m_min_ratio = kStartRatio;
  if (!time_based::IsValidProjectName(name)) {
    LOG(ERROR) << "drag teach project name refused: \"" << name << "\"";
    return kFailed;
  }
  // Only what the replayer takes back: its periods, the robot's axes, a name per output.
  if (!time_based::IsValidPeriod(setting.robot_dt) ||
      (setting.do_num > 0 && !time_based::IsValidPeriod(setting.do_dt)) ||
      setting.axis_num != m_model->GetJointNum() || setting.do_num > kMaxOutputs ||
      setting.do_names.size() != setting.do_num ||
      !std::all_of(setting.do_names.begin(), setting.do_names.end(), IsValidOutputName)) {
    LOG(ERROR) << "drag teach project settings refused for \"" << name << "\"";
    return kFailed;
  }
  const double capacity = std::floor(setting.record_limit / setting.robot_dt);
  // The comparison is negated so that a NaN is refused too. A limit of 10 with a period of 0.008
  // gives 1250 samples.
  if (!(capacity <= kMaxCapacity)) {
    LOG(ERROR) << "drag teach project \"" << name << "\" refused: " << capacity << " samples, at most "
               << kMaxCapacity;
    return kFailed;
  }
  m_name = name;
  m_setting = setting;
  m_capacity = static_cast<unsigned long>(capacity);
  m_prev_pos.assign(setting.axis_num, 0.0);
  m_check.resize(setting.axis_num);
  // The memory of the project before goes back first, so that the two are never held at once.
  m_ring_slots = 2 * static_cast<uint64_t>(m_capacity);
  std::vector<double>().swap(m_robot_ring);
  std::vector<uint8_t>().swap(m_do_ring);
  // A slot holds the positions of the axes followed by their velocities, hence the factor 2. Six
  // axes and a capacity of 1250 give 2500 slots of 12 values, 30000 in all.
  m_robot_ring.assign(m_ring_slots * 2 * setting.axis_num, 0.0);
  m_do_ring.assign(m_ring_slots * setting.do_num, 0);

  if (!OpenFiles()) return kFailed;
  std::vector<double> taps(kFilterTaps);
  for (unsigned i = 0; i < setting.axis_num; ++i) {
    m_filters.emplace_back(new Control::Filter(Control::LPF, kFilterTaps, kFilterSampling,
                                               kFilterCutoff));
    // The truncated design does not pass a constant exactly (gain about 0.987); the
    // positions are divided by the gain so that a recorded pose is the taught one.
    double gain = 0.0;
    // The sum of the taps is the filter's gain for a constant input. If the filter is not ready
    // the sum stays 0 and a gain of 1 is stored below, so the later division changes nothing.
    if (m_filters.back()->GetStatus() == Control::FILTER_READY) {
      m_filters.back()->get_taps(taps.data());
      for (double t : taps) gain += t;
    }
    m_filter_gain.push_back(gain > 0.0 ? gain : 1.0);
  }
  m_threshold = kDefaultThreshold;
  m_open = true;
  return kOk;
}

// Touches no file and takes no lock, so the caller never waits for the writer. WritePending
// notices the raised m_restarts and opens fresh files, and it tells old segments from new ones by
// the restart number they carry.
int TimeBasedRecorder::ResetRecProj() {
  if (!m_open) return kFailed;
  // The project's samples go; the segments waiting for the writer are written to files
  // that the restart then drops.
  DiscardSegment();
  for (auto& f : m_filters) f->init();
  m_limit_violation = kNoViolation;
  m_segment = 1;
  m_recorded = 0;
  m_do_recorded = 0;
  m_min_ratio = kStartRatio;
  m_threshold = kDefaultThreshold;
  m_restarts.fetch_add(1, std::memory_order_release);
  return kOk;
}

void TimeBasedRecorder::AbandonRecProj() {
  std::lock_guard<std::mutex> lock(m_write_mutex);
  CloseFiles();
  Segment dropped;
  while (m_segments.pop(dropped)) {
  }
  DiscardSegment();
  m_filters.clear();
  m_open = false;
}

// Moving the heads back lets the next samples overwrite the unfinished segment. m_recorded is not
// lowered, so discarded samples still count towards the capacity.
void TimeBasedRecorder::DiscardSegment() {
  m_robot_head = m_robot_segment;
  m_do_head = m_do_segment;
}

// Positions keep growing and are mapped to a slot only here. With 2500 slots and six axes,
// position 2503 is slot 3 and starts at value 36.
const double* TimeBasedRecorder::RobotSlot(uint64_t position) const {
  return m_robot_ring.data() + (position % m_ring_slots) * 2 * m_setting.axis_num;
}

double* TimeBasedRecorder::RobotSlot(uint64_t position) {
  return m_robot_ring.data() + (position % m_ring_slots) * 2 * m_setting.axis_num;
}

// Filters one pose, stores it with a velocity taken from the difference of filtered positions, and
// updates the limit check and the speed ratio. The head moves on only after the slot is filled.
int TimeBasedRecorder::InsertRobotPPInfo(std::vector<double>& q, std::vector<double>& second) {
  const unsigned n = m_setting.axis_num;
  if (!m_open || q.size() != n || second.size() != n) return kFailed;
  // With a capacity of zero this returns before RobotSlot would take a remainder by zero slots.
  if (m_recorded >= m_capacity) return kCapacity;
  // The slot is free once the writer has written what it held.
  if (m_robot_head - m_robot_released.load(std::memory_order_acquire) >= m_ring_slots) {
    m_overruns.fetch_add(1, std::memory_order_relaxed);
    return kCapacity;
  }
  double* const pos = RobotSlot(m_robot_head);
  double* const vel = pos + n;
  const bool first = m_robot_head == m_robot_segment;
  for (unsigned i = 0; i < n; ++i) {
    double out = 0.0;
    // The first pose of a segment is fed in repeatedly so that the filter settles on it instead of
    // rising from its cleared state. It has no predecessor in the segment, so its velocity is set
    // to zero.
    if (first) {
      for (int k = 0; k < kFilterSettle; ++k) out = m_filters[i]->do_sample(q[i]);
    } else {
      out = m_filters[i]->do_sample(q[i]);
    }
    pos[i] = out / m_filter_gain[i];
    vel[i] = first ? 0.0 : (pos[i] - m_prev_pos[i]) / m_setting.robot_dt;
    m_prev_pos[i] = pos[i];
  }
  unsigned index = 0;
  for (unsigned i = 0; i < n; ++i) m_check(i) = pos[i];
  // A sample outside the limits is still stored and counted as recorded; the violation takes
  // effect when SegmentRecFinish refuses the segment.
  if (!m_model->IsJntPosWithinLimits(m_check, index, kLimitTol)) m_limit_violation = kPosViolation;
  for (unsigned i = 0; i < n; ++i) m_check(i) = vel[i];
  if (!m_model->IsJntVelWithinLimits(m_check, index, kLimitTol)) m_limit_violation = kVelViolation;
  m_min_ratio = std::min(m_min_ratio, RatioOf(vel, n));
  ++m_recorded;
  ++m_robot_head;
  return kOk;
}

int TimeBasedRecorder::InsertDoInfo(std::vector<bool>& states) {
  if (!m_open || states.size() != m_setting.do_num) return kFailed;
  if (m_recorded >= m_capacity || m_do_recorded >= m_capacity) return kCapacity;
  // The ring is full when the head is a whole ring ahead of the released position. The acquire
  // pairs with the release store in Release, so a slot is reused only after the writer has
  // finished reading it.
  if (m_do_head - m_do_released.load(std::memory_order_acquire) >= m_ring_slots) {
    m_overruns.fetch_add(1, std::memory_order_relaxed);
    return kCapacity;
  }
  uint8_t* const slot = m_do_ring.data() + (m_do_head % m_ring_slots) * m_setting.do_num;
  for (unsigned i = 0; i < m_setting.do_num; ++i) slot[i] = states[i] ? 1 : 0;
  ++m_do_recorded;
  ++m_do_head;
  return kOk;
}

double TimeBasedRecorder::CalcMaxVelRatio(const std::vector<double>& vel) const {
  return RatioOf(vel.data(), vel.size());
}

// Finds how far the velocities could be scaled before an axis meets its limit. Limits of 2 and 3
// with speeds of 0.5 and 1.5 give 4 and 2, so the smaller one, 2, counts, within kMinRatio and
// kStartRatio. Axes slower than kMinRatioVel are left out, which also avoids dividing by zero.
double TimeBasedRecorder::RatioOf(const double* vel, size_t n) const {
  double ratio = kStartRatio;
  const KDL::JntArray& limit = m_model->m_upper_limits.qdot;
  for (size_t i = 0; i < n && i < limit.rows(); ++i) {
    if (std::fabs(vel[i]) >= kMinRatioVel) ratio = std::min(ratio, limit(i) / std::fabs(vel[i]));
  }
  return std::max(ratio, kMinRatio);
}

// Only a ratio above 1 is reduced by the root: 4 becomes 2, while 0.8 stays 0.8.
double TimeBasedRecorder::GetCurMaxVelRatio() const {
  return m_min_ratio > 1.0 ? std::sqrt(m_min_ratio) : m_min_ratio;
}

double TimeBasedRecorder::GetRecordSpaceLeft() const {
  if (m_capacity == 0) return 0.0;
  return 1.0 - static_cast<double>(m_recorded) / static_cast<double>(m_capacity);
}

bool TimeBasedRecorder::AtRest(const double* sample) const {
  const double* vel = sample + m_setting.axis_num;
  for (unsigned i = 0; i < m_setting.axis_num; ++i) {
    if (std::fabs(vel[i]) > m_threshold) return false;
  }
  return true;
}

// The second sample is tested because the velocity of the first is set to zero on insertion and
// would pass every time.
bool TimeBasedRecorder::BeginVelCheck() const {
  return m_robot_head - m_robot_segment < 2 || AtRest(RobotSlot(m_robot_segment + 1));
}

bool TimeBasedRecorder::EndVelCheck() const {
  return m_robot_head == m_robot_segment || AtRest(RobotSlot(m_robot_head - 1));
}

int TimeBasedRecorder::VectorToJntArray(const std::vector<double>& v, KDL::JntArray& out) const {
  if (v.size() != out.rows()) return -1;
  for (size_t i = 0; i < v.size(); ++i) out(static_cast<unsigned>(i)) = v[i];
  return 0;
}

int TimeBasedRecorder::SegmentRecFinish() {
  for (auto& f : m_filters) f->init();
  if (!m_open) return kFailed;
  if (m_robot_head - m_robot_segment < 2) {
    DiscardSegment();
    return kFailed;
  }
  // A violation stays set until ResetRecProj or CreateRecProj clears it, so the segments that
  // follow are refused as well.
  if (m_limit_violation != kNoViolation) {
    DiscardSegment();
    return kCapacity;
  }
  if (m_setting.axis_num > 0) {
    if (!EndVelCheck()) {
      DiscardSegment();
      return kNotAtRestEnd;
    }
    if (!BeginVelCheck()) return kNotAtRestBegin;
  }
  Segment segment{m_robot_segment, m_robot_head, m_do_segment, m_do_head, m_segment,
                  m_restarts.load(std::memory_order_relaxed)};
  if (!m_segments.push(segment)) {
    m_overruns.fetch_add(1, std::memory_order_relaxed);
    DiscardSegment();
    return kFailed;
  }
  // The next segment begins here only after the push succeeded; until then DiscardSegment can
  // still go back to the old start. The number also rises only now, so a refused segment leaves no
  // gap in the numbering.
  m_robot_segment = m_robot_head;
  m_do_segment = m_do_head;
  ++m_segment;
  return kOk;
}

void TimeBasedRecorder::Release(uint64_t robot_end, uint64_t do_end) {
  m_robot_released.store(robot_end, std::memory_order_release);
  m_do_released.store(do_end, std::memory_order_release);
}

void TimeBasedRecorder::WritePending() {
  std::lock_guard<std::mutex> lock(m_write_mutex);
  if (!m_open) return;
  const unsigned long overruns = m_overruns.load(std::memory_order_relaxed);
  if (overruns != m_overruns_told) {
    LOG(ERROR) << "drag teach project " << m_name << ": " << overruns - m_overruns_told
               << " samples or segments refused, the writer was behind by all the recorder holds";
    m_overruns_told = overruns;
  }
  for (;;) {
    // A restart asked for before a segment was finished is made before it is written.
    const unsigned restarts = m_restarts.load(std::memory_order_acquire);
    // Several restarts since the last pass need only one reopening, because the files are empty
    // again either way.
    if (restarts != m_restarts_done) {
      m_restarts_done = restarts;
      if (!OpenFiles()) m_write_failed = true;
    }
    Segment segment;
    if (!m_segments.pop(segment)) return;
    // A segment of the project before a restart is dropped with its files.
    if (segment.restart == m_restarts_done) WriteSegment(segment);
    // The slots are freed even when the segment was dropped or could not be written; otherwise the
    // rings would fill up and the inserts be refused.
    Release(segment.robot_end, segment.do_end);
  }
}

void TimeBasedRecorder::WriteSegment(const Segment& segment) {
  // The files are missing when reopening them after a restart failed.
  if (!m_robot_file || !m_do_file) return;
  const unsigned n = m_setting.axis_num;
  std::ostringstream robot, dos;
  if (!m_header_written) {
    const std::string now = NowText();
    // The time text brings its own line end, so "#####Dt:" starts a new line.
    robot << "#####Record_Data:" << now << "#####Dt:" << m_setting.robot_dt << "\n"
          << "#####Axis_num:" << m_setting.axis_num << "\n";
    dos << "#####Record_Data:" << now << "#####Dt:" << m_setting.do_dt << "\n"
        << "#####Do_num:" << m_setting.do_num << "\n";
    for (const std::string& name : m_setting.do_names) dos << "#####Do_name:" << name << "\n";
    m_header_written = true;
  }
  robot << "~~~~~Segment:" << segment.number << "\tpp_data_num:" << segment.robot_end - segment.robot_begin
        << "~~~~~\n";
  for (uint64_t p = segment.robot_begin; p < segment.robot_end; ++p) {
    const double* sample = RobotSlot(p);
    // One line holds the positions and then the velocities, separated by tabs, with the stream's
    // default of six significant digits: 1.2345678 is written as 1.23457.
    for (unsigned i = 0; i < 2 * n; ++i) {
      if (i) robot << '\t';
      robot << sample[i];
    }
    robot << "\n";
  }
  dos << "~~~~~Segment:" << segment.number << "\tdo_data_num:" << segment.do_end - segment.do_begin << "~~~~~\n";
  for (uint64_t p = segment.do_begin; p < segment.do_end; ++p) {
    const uint8_t* states = m_do_ring.data() + (p % m_ring_slots) * m_setting.do_num;
    for (unsigned i = 0; i < m_setting.do_num; ++i) dos << (states[i] ? 1 : 0) << '\t';
    dos << "\n";
  }
  Write(*m_robot_file, robot.str());
  Write(*m_do_file, dos.str());
}

int TimeBasedRecorder::EndRecProj() {
  // This must come before the lock below, since WritePending takes the same non-recursive mutex
  // itself.
  WritePending();
  std::lock_guard<std::mutex> lock(m_write_mutex);
  if (!m_open) return kOk;
  m_open = false;
  m_filters.clear();
  if (!m_robot_file || !m_do_file) {
    LOG(ERROR) << "drag teach project " << m_name << " could not be written";
    CloseFiles();
    return kFailed;
  }
  std::ostringstream ratio;
  ratio << "#####Max_vel_ratio:" << GetCurMaxVelRatio() << "\n";
  // The ratio stands at the end of the file because it is final only when no more samples come.
  Write(*m_robot_file, ratio.str());
  // Both files durable first, then the marker that makes the pair's renames complete
  // after a crash, then the renames.
  bool ok = !m_write_failed && m_robot_file->Sync() && m_do_file->Sync();
  const std::string marker = time_based::PendingMarkerPath(m_name);
  // Each line is temporary, tab, target, as ParseMarkerLine expects. The && chain ends at the
  // first failure, so no marker is written unless both files were synced, and no rename starts
  // without a marker.
  ok = ok && util::file::ReplaceFile(marker, m_robot_file->TemporaryPath() + "\t" + m_robot_file->Target() + "\n" +
                                                 m_do_file->TemporaryPath() + "\t" + m_do_file->Target() + "\n");
  ok = ok && m_robot_file->Commit() && m_do_file->Commit();
  // Done with, whether the renames went through or not (a failed one removed its file).
  ::unlink(marker.c_str());
  util::file::SyncFolder(time_based::ReplayFolder());
  CloseFiles();
  if (!ok) {
    LOG(ERROR) << "drag teach project " << m_name << " could not be written";
    return kFailed;
  }
  return kOk;
}
