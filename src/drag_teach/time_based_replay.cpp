/*
 * Loads a recorded lead-through project from its two text files into memory, plays it back cycle
 * by cycle and can brake it to a stop. Loading parses the robot file, then the output file,
 * through one shared segment reader, and keeps the data only when both parse and hold equally many
 * segments. GetNextReplayData moves a clock through a segment, scaled by the speed ratio, and
 * leaves each joint's state in m_states. GetDecelReplayData brakes from that state, so it follows
 * the replay calls whose motion it ends. ResetReplaySeg comes before the same segment is replayed
 * from its start.
 */
#include "drag_teach/time_based_replay.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <glog/logging.h>

namespace {

// The header patterns "^#*Record_data", "^#*Dt:", "^#*Axis_num:", "^#*Do_num:",
// "^#*Do_name:", "^~*Segment:" and "^#*Max_vel_ratio:", case-insensitive: any number of
// the lead character, then the word. Matched by hand: a regular-expression engine
// recurses per repeated character, and a long line of '#' overflows its stack.
struct HeaderPattern {
  char lead;
  const char* word;
};
constexpr HeaderPattern kPatterns[] = {{'#', "Record_data"}, {'#', "Dt:"},      {'#', "Axis_num:"},
                                       {'#', "Do_num:"},      {'#', "Do_name:"}, {'~', "Segment:"},
                                       {'#', "Max_vel_ratio:"}};
// Indices into kPatterns: the order here must follow the table, or Matches compares a line with
// the wrong word.
enum { kRecordData, kDt, kAxisNum, kDoNum, kDoName, kSegment, kMaxVelRatio };

// Skips the lead characters, then compares the word letter by letter; what follows the word is
// left to the caller. "#####Dt:0.004" and "dt:0.004" both match kDt, the first from position 5,
// the second from 0. An empty line, or one of lead characters only, matches nothing.
bool Matches(const std::string& line, int i) {
  const HeaderPattern& pattern = kPatterns[i];
  size_t k = line.find_first_not_of(pattern.lead);
  if (k == std::string::npos) return false;
  for (const char* w = pattern.word; *w != '\0'; ++w, ++k) {
    if (k >= line.size() || std::tolower(static_cast<unsigned char>(line[k])) !=
                                std::tolower(static_cast<unsigned char>(*w))) {
      return false;
    }
  }
  return true;
}

// Reads one line of at most `max` characters (line end and a trailing '\r' removed).
// False at the end of the file; `too_long` when a line exceeds the bound.
bool ReadLine(std::ifstream& in, std::vector<char>& buf, std::string& line, bool& too_long) {
  // `buf` bounds the line: getline stores at most buf.size() - 1 characters and a terminating
  // zero.
  too_long = false;
  if (!in.getline(buf.data(), static_cast<std::streamsize>(buf.size()))) {
    // Reached only past the last line: a last line without a line end still reads successfully and
    // is returned by the call before.
    if (in.eof() && in.gcount() == 0) return false;
    if (!in.eof()) {
      // The stream stays in its failed state and `line` keeps its earlier text, so a caller has to
      // test `too_long` before using the line and can read no further.
      too_long = true;
      return true;
    }
  }
  line.assign(buf.data());
  // Without this, a file with "\r\n" line ends would fail in ParseNumbers, which accepts only a
  // blank or the end after a number.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool IsBlank(const std::string& line) {
  return line.find_first_not_of(" \t") == std::string::npos;
}

// Exactly `count` finite numbers separated by white space.
bool ParseNumbers(const std::string& line, size_t count, std::vector<double>& out) {
  out.clear();
  const char* p = line.c_str();
  while (true) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') break;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(p, &end);
    // Refuses text that is no number, values outside the range of a double, and the "nan" and
    // "inf" that strtod itself accepts.
    if (end == p || errno == ERANGE || !std::isfinite(v)) return false;
    // A number has to end at a blank or at the end of the line: "1.5x" and "1,2" are refused
    // instead of being read as 1.5 and 1.
    if (*end != '\0' && *end != ' ' && *end != '\t') return false;
    // Tested before the value is stored, so an overlong line cannot grow `out` beyond `count`.
    if (out.size() == count) return false;
    out.push_back(v);
    p = end;
  }
  // With `count` 0 a blank line is a valid sample; ParseDoFile relies on this for projects without
  // outputs.
  return out.size() == count;
}

// The frame both project files share: their lines in turn (each at most
// kMaxLineLength characters), the segments that "~~~~~Segment:" headers open and the
// failure log with the file and line. The caller handles the lines of its own file.
template <typename Sample>
class SegmentedFile {
 public:
  // Keeps references to the stream, the path and both result vectors, so they have to outlive this
  // object. The buffer has one character more than the longest line, for getline's terminating
  // zero.
  SegmentedFile(std::ifstream& in, const std::string& path, std::vector<std::pair<int, int>>& headers,
                std::vector<std::vector<Sample>>& segments)
      : m_in(in), m_path(path), m_headers(headers), m_segments(segments),
        m_buf(TimeBasedReplayer::kMaxLineLength + 1) {}

  // The next line; false at the end of the file. A line over the bound reads as
  // TooLong().
  bool Next(std::string& line) {
    if (!ReadLine(m_in, m_buf, line, m_too_long)) return false;
    ++m_line_no;
    return true;
  }
  bool TooLong() const { return m_too_long; }
  bool InSegment() const { return m_in_segment; }

  // The header lines both files have: the record mark, and the sampling period read into
  // `dt` (logged as `dt_name`). True when `line` is one of them.
  bool TakeSharedHeader(const std::string& line, double& dt, const char* dt_name) {
    if (Matches(line, kRecordData)) {
      LOG(INFO) << "Match date";
      return true;
    }
    if (!Matches(line, kDt)) return false;
    double value = 0.0;
    // When no number can be read the line still counts as taken and `dt` keeps its value; the
    // parsers check the final period once the whole file is read.
    if (std::sscanf(line.c_str(), "#####Dt:%lf", &value) == 1) dt = value;
    LOG(INFO) << dt_name << ":" << dt;
    return true;
  }

  // Logs why the file is refused; returns kMalformed.
  int Bad(const char* why) const {
    LOG(ERROR) << "load " << m_path << " failed: " << why << " at line " << m_line_no;
    return TimeBasedReplayer::kMalformed;
  }

  // A segment header read with `format` (index, then sample count): closes the open
  // segment and opens the next. kOk or kMalformed; `count_name` labels the count in
  // the log.
  int OpenSegment(const std::string& line, const char* format, const char* count_name) {
    int index = 0, count = 0;
    // "~~~~~Segment:2", a tab and "pp_data_num:250" give index 2 and count 250. The index is
    // stored as read and not compared with the segment's place in the file.
    if (std::sscanf(line.c_str(), format, &index, &count) != 2 || count < 0 ||
        static_cast<size_t>(count) > TimeBasedReplayer::kMaxSamples)
      return Bad("bad segment header");
    // Has to come before the new header is appended, because CloseSegment compares the collected
    // samples with the last header in the list.
    if (!CloseSegment()) return Bad("segment shorter or longer than its header says");
    if (m_headers.size() >= TimeBasedReplayer::kMaxSegments) return Bad("too many segments");
    m_headers.emplace_back(index, count);
    m_in_segment = true;
    LOG(INFO) << "seg_index:" << index << "\t" << count_name << ":" << count;
    return TimeBasedReplayer::kOk;
  }

  void Add(Sample sample) { m_seg.push_back(std::move(sample)); }

  // At the end of the file: the last segment must hold the samples its header says.
  int Finish() {
    if (!CloseSegment()) return Bad("last segment shorter or longer than its header says");
    return TimeBasedReplayer::kOk;
  }

 private:
  // Moves the collected samples to the result if their number is the one announced. Headers and
  // segments therefore stay parallel: once Finish succeeds, entry i of one belongs to entry i of
  // the other.
  bool CloseSegment() {
    // Before the first header there is nothing to close.
    if (!m_in_segment) return true;
    if (static_cast<int>(m_seg.size()) != m_headers.back().second) return false;
    m_segments.push_back(std::move(m_seg));
    // A moved-from vector has no guaranteed content; clearing it makes the next segment start
    // empty.
    m_seg.clear();
    return true;
  }

  std::ifstream& m_in;
  const std::string& m_path;
  std::vector<std::pair<int, int>>& m_headers;
  std::vector<std::vector<Sample>>& m_segments;
  std::vector<char> m_buf;
  bool m_too_long = false;
  size_t m_line_no = 0;
  bool m_in_segment = false;
  // Samples of the open segment; they reach m_segments only when it is closed.
  std::vector<Sample> m_seg;
};

}  // namespace

// Keeps the model pointer, which loading reads again for the joint count and limits, so the model
// has to outlive the replayer.
TimeBasedReplayer::TimeBasedReplayer(Model::MechUnitModel* model, double cycle_time)
    : m_model(model), m_cycle_time(cycle_time) {
  const unsigned n = model->GetJointNum();
  for (unsigned i = 0; i < n; ++i) {
    m_vel_up.push_back(model->m_upper_limits.qdot(i));
    m_vel_low.push_back(model->m_lower_limits.qdot(i));
  }
  m_stop_profiles.resize(n);
  for (unsigned i = 0; i < n; ++i) {
    // The stop profiles have no limits of their own: acceleration and jerk are fixed multiples of
    // each joint's velocity limits, upper and lower separately. A joint with twice the velocity
    // limit gets twice the braking acceleration.
    m_stop_profiles[i].Init(kAccFactor * m_vel_up[i], kAccFactor * kJerkFactor * m_vel_up[i],
                            kAccFactor * m_vel_low[i], kAccFactor * kJerkFactor * m_vel_low[i],
                            cycle_time);
  }
  m_states.resize(n);
  m_prev_vel.assign(n, 0.0);
}

// Both places that store m_ratio ask this first; the ratio scales the replay clock and is also
// divided by, so a NaN or an infinity must not get in.
bool TimeBasedReplayer::IsValidSpeedRatio(double ratio) {
  return std::isfinite(ratio) && ratio >= kMinSpeedRatio && ratio <= kMaxSpeedRatio;
}

bool TimeBasedReplayer::WithinJointLimits(const TimeBasedRobotPPInfo& sample) const {
  // The files hold six significant digits: a sample on a limit may read just beyond it.
  const auto within = [](double value, double low, double high) {
    // The margin grows with the larger of the two limits but never falls below kFileRounding
    // itself: limits of -3 and 2 give 3 * kFileRounding, limits of -0.5 and 0.5 give
    // kFileRounding.
    const double tol = kFileRounding * std::max({1.0, std::fabs(low), std::fabs(high)});
    return value >= low - tol && value <= high + tol;
  };
  // Expects as many velocities as positions and no more joints than the model has; ParseRobotFile
  // ensures both before it calls.
  for (size_t i = 0; i < sample.pos.size(); ++i) {
    const unsigned j = static_cast<unsigned>(i);
    if (!within(sample.pos[i], m_model->m_lower_limits.q(j), m_model->m_upper_limits.q(j)) ||
        !within(sample.vel[i], m_model->m_lower_limits.qdot(j), m_model->m_upper_limits.qdot(j))) {
      return false;
    }
  }
  return true;
}

TimeBasedReplayer::~TimeBasedReplayer() = default;

// Empties the project data and rewinds the clock. The axis count has to return to 0, since
// ParseRobotFile takes any other value for a second axis header. The speed ratio and the joint
// states are kept.
void TimeBasedReplayer::Clear() {
  m_robot_segments.clear();
  m_do_segments.clear();
  m_robot_headers.clear();
  m_do_headers.clear();
  m_setting = TimeBasedRecordSetting();
  m_recorded_vel_ratio = kDefaultVelRatio;
  m_loaded = false;
  m_current = -1;
  m_time = 0.0;
}

int TimeBasedReplayer::LoadReplayProj(std::string name, TimeBasedReplaySetting setting) {
  if (!time_based::IsValidProjectName(name)) {
    // A refused name also drops the project loaded before: EndReplayProj closes its files but
    // leaves the samples, which Clear removes.
    EndReplayProj();
    Clear();
    LOG(ERROR) << "drag teach project name refused: \"" << name << "\"";
    return kFailed;
  }
  // Before the files are opened, so that an interrupted save is finished and both halves come from
  // the same recording.
  time_based::CompleteProjectSave(name);
  const std::string folder = time_based::ReplayFolder();
  return LoadReplayFiles(name, folder + name + time_based::kRobotSuffix, folder + name + time_based::kDoSuffix,
                         setting);
}

int TimeBasedReplayer::LoadReplayFiles(const std::string& name, const std::string& robot_path,
                                       const std::string& do_path, TimeBasedReplaySetting setting) {
  // An ifstream that is still open refuses another open, so files left from an earlier load are
  // closed first.
  if (m_robot_file.is_open()) m_robot_file.close();
  if (m_do_file.is_open()) m_do_file.close();
  // The parsers append to the segment lists, so old data has to go first. Every failure below
  // therefore leaves no project loaded.
  Clear();
  m_stop_started = false;
  m_name = name;
  if (!IsValidSpeedRatio(setting.speed_ratio)) {
    LOG(ERROR) << "drag teach project " << name << ": speed ratio " << setting.speed_ratio << " refused";
    return kMalformed;
  }
  // Stored only after the check: a refused ratio leaves the earlier one in place.
  m_ratio = setting.speed_ratio;
  m_robot_file.open(robot_path);
  if (!m_robot_file.is_open()) {
    LOG(ERROR) << "load " << robot_path << " failed!";
    return kFailed;
  }
  m_do_file.open(do_path);
  if (!m_do_file.is_open()) {
    LOG(ERROR) << "load " << do_path << " failed";
    m_robot_file.close();
    return kFailed;
  }
  int res = ParseRobotFile(robot_path);
  if (res == kOk) res = ParseDoFile(do_path);
  // Replay uses one segment number for both files, so unequal counts would pair motion with the
  // wrong outputs or with none.
  if (res == kOk && m_do_segments.size() != m_robot_segments.size()) {
    LOG(ERROR) << "drag teach project " << name << ": " << m_robot_segments.size()
               << " robot segments but " << m_do_segments.size() << " output segments";
    res = kMalformed;
  }
  if (res != kOk) {
    Clear();
    m_robot_file.close();
    m_do_file.close();
    return res;
  }
  // Set last: GetNextReplayData, SegmentInfo and GetProjRecordSetting refuse to work until
  // everything has been parsed and compared.
  m_loaded = true;
  m_current = -1;
  m_time = 0.0;
  return kOk;
}

// Takes each line as a header, a blank or a sample. The axis count and a segment header have to
// stand before the first sample, while the sampling period may stand anywhere because it is
// checked at the end.
int TimeBasedReplayer::ParseRobotFile(const std::string& path) {
  SegmentedFile<TimeBasedRobotPPInfo> file(m_robot_file, path, m_robot_headers, m_robot_segments);
  std::string line;
  size_t total = 0;
  std::vector<double> values;
  while (file.Next(line)) {
    if (file.TooLong()) return file.Bad("line too long");
    if (file.TakeSharedHeader(line, m_setting.robot_dt, "pp_dt")) continue;
    if (Matches(line, kAxisNum)) {
      int n = 0;
      // A second axis header is refused, as it would change the meaning of samples already read.
      if (std::sscanf(line.c_str(), "#####Axis_num:%d", &n) != 1 || n < 1 ||
          n > static_cast<int>(kMaxAxes) || m_setting.axis_num != 0)
        return file.Bad("bad axis count");
      if (static_cast<unsigned>(n) != m_model->GetJointNum()) return file.Bad("axis count is not the robot's");
      m_setting.axis_num = static_cast<unsigned>(n);
      LOG(INFO) << "axis_num:" << n;
    } else if (Matches(line, kSegment)) {
      const int res = file.OpenSegment(line, "~~~~~Segment:%d\tpp_data_num:%d", "seg_pp_num");
      if (res != kOk) return res;
    } else if (Matches(line, kMaxVelRatio)) {
      double r = 0.0;
      if (std::sscanf(line.c_str(), "#####Max_vel_ratio:%lf", &r) == 1) {
        // Without a ratio line the project keeps kDefaultVelRatio, set by Clear.
        if (!std::isfinite(r) || r <= 0.0 || r > kMaxRecordedVelRatio) return file.Bad("bad velocity ratio");
        m_recorded_vel_ratio = r;
      }
      LOG(INFO) << "line_in:" << line;
      LOG(INFO) << "max_vel_ratio_:" << m_recorded_vel_ratio;
    } else if (IsBlank(line)) {
      continue;
    } else {
      const unsigned n = m_setting.axis_num;
      if (!file.InSegment() || n == 0) return file.Bad("sample outside a segment");
      if (!ParseNumbers(line, 2 * n, values)) return file.Bad("sample is not 2 x axis count numbers");
      // Bounds memory over the whole file, not per segment: with six axes each sample counts as 12
      // values towards kMaxValues.
      if (++total > kMaxSamples || total * 2 * n > kMaxValues) return file.Bad("too many samples");
      TimeBasedRobotPPInfo s;
      // The first half of the line holds the positions, the second half the velocities.
      s.pos.assign(values.begin(), values.begin() + n);
      s.vel.assign(values.begin() + n, values.end());
      if (!WithinJointLimits(s)) return file.Bad("sample beyond the joint limits");
      file.Add(std::move(s));
    }
  }
  const int res = file.Finish();
  if (res != kOk) return res;
  if (!time_based::IsValidPeriod(m_setting.robot_dt)) return file.Bad("no valid sampling period");
  if (m_setting.axis_num == 0) return file.Bad("no axis count");
  return kOk;
}

int TimeBasedReplayer::ParseDoFile(const std::string& path) {
  SegmentedFile<TimeBasedDoInfo> file(m_do_file, path, m_do_headers, m_do_segments);
  std::string line;
  size_t total = 0;
  // Tells a file that announces 0 outputs from one without an output count; do_num is 0 in both
  // cases.
  bool have_count = false;
  std::vector<double> values;
  while (file.Next(line)) {
    if (file.TooLong()) return file.Bad("line too long");
    if (file.TakeSharedHeader(line, m_setting.do_dt, "do_dt")) continue;
    if (Matches(line, kDoNum)) {
      int n = 0;
      if (std::sscanf(line.c_str(), "#####Do_num:%d", &n) != 1 || n < 0 ||
          n > static_cast<int>(kMaxOutputs) || have_count)
        return file.Bad("bad output count");
      m_setting.do_num = static_cast<unsigned>(n);
      have_count = true;
      LOG(INFO) << "do_num:" << n;
    } else if (Matches(line, kDoName)) {
      char name[128] = {0};
      // The name ends at the first blank. The length test refuses a name that the 127-character
      // field would cut short, and the count test refuses names that come before Do_num or exceed
      // it.
      if (std::sscanf(line.c_str(), "#####Do_name:%127s", name) != 1 ||
          line.size() > std::string("#####Do_name:").size() + 127 ||
          m_setting.do_names.size() >= m_setting.do_num)
        return file.Bad("bad output name");
      m_setting.do_names.push_back(name);
      LOG(INFO) << "do_name:" << name;
    } else if (Matches(line, kSegment)) {
      const int res = file.OpenSegment(line, "~~~~~Segment:%d\tdo_data_num:%d", "seg_do_num");
      if (res != kOk) return res;
    } else if (IsBlank(line) && m_setting.do_num > 0) {
      continue;
    } else {
      // With no outputs every sample is an empty line.
      if (!file.InSegment() || !have_count) return file.Bad("sample outside a segment");
      if (!ParseNumbers(line, m_setting.do_num, values)) return file.Bad("sample is not one state per output");
      if (++total > kMaxSamples) return file.Bad("too many samples");
      TimeBasedDoInfo d;
      // Any number other than 0 means the output is on.
      for (double v : values) d.states.push_back(v != 0.0);
      file.Add(std::move(d));
    }
  }
  const int res = file.Finish();
  if (res != kOk) return res;
  if (!have_count || m_setting.do_names.size() != m_setting.do_num)
    return file.Bad("output count and names do not agree");
  // The period matters only when there are samples: GetNextReplayData divides by it only for
  // segments that hold some.
  if (total > 0 && !time_based::IsValidPeriod(m_setting.do_dt)) return file.Bad("no valid sampling period");
  return kOk;
}

int TimeBasedReplayer::GetProjRecordSetting(TimeBasedRecordSetting& setting) const {
  if (!m_loaded) return kFailed;
  setting = m_setting;
  return kOk;
}

// Takes effect from the next cycle. The clock is kept, so a change in mid-segment continues from
// the same point of the path at the new speed.
void TimeBasedReplayer::ResetReplaySetting(const TimeBasedReplaySetting& setting) {
  if (!IsValidSpeedRatio(setting.speed_ratio)) {
    LOG(ERROR) << "drag teach replay: speed ratio " << setting.speed_ratio << " refused, " << m_ratio << " kept";
    return;
  }
  m_ratio = setting.speed_ratio;
}

// Cubic through both positions with both velocities; c2 and c3 are the second and third
// derivatives at t = 0. From 0 to 1 with zero end velocities and T = 1, c2 is 6 and c3 is -12, so
// t = 0.5 gives position 0.5 and recorded velocity 1.5.
int TimeBasedReplayer::AxisCubicSplineInterpolator(double qa, double va, double qb, double vb,
                                                   double T, double t,
                                                   TimeBasedDecelPInfo& state) const {
  if (T == 0.0) return kFailed;
  const double d = qb - qa;
  const double c2 = 6.0 * d / (T * T) - 2.0 * (vb + 2.0 * va) / T;
  const double c3 = -12.0 * d / (T * T * T) + 6.0 * (va + vb) / (T * T);
  state.pos = qa + va * t + c2 * t * t / 2.0 + c3 * t * t * t / 6.0;
  // `t` is recorded time, which passes m_ratio times as fast as real time, so the velocity scales
  // with the ratio and the acceleration with its square. At ratio 0.5 a recorded velocity of 1.5
  // becomes 0.75.
  state.vel = m_ratio * (va + c2 * t + c3 * t * t / 2.0);
  state.acc = m_ratio * m_ratio * (c2 + c3 * t);
  return kOk;
}

int TimeBasedReplayer::MultiAxisInterpolator(const std::vector<double>& qa,
                                             const std::vector<double>& va,
                                             const std::vector<double>& qb,
                                             const std::vector<double>& vb, double T, double t,
                                             std::vector<TimeBasedDecelPInfo>& states) const {
  const size_t n = m_setting.axis_num;
  // All sizes are compared before anything is written, so `states` is untouched on failure.
  if (qa.size() != n || va.size() != n || qb.size() != n || vb.size() != n || states.size() != n)
    return -2;
  if (T == 0.0) return kFailed;
  for (size_t i = 0; i < n; ++i) AxisCubicSplineInterpolator(qa[i], va[i], qb[i], vb[i], T, t, states[i]);
  return kOk;
}

// Called once per cycle. The first call for a segment returns its first sample at time 0, later
// calls advance the clock first. After the end, further calls for the same segment keep returning
// the last position with `end` set.
int TimeBasedReplayer::GetNextReplayData(unsigned int s, std::vector<double>& q,
                                         std::vector<bool>& outputs, double& progress,
                                         bool& end) {
  if (!m_loaded || s >= m_robot_segments.size()) return kFailed;
  const std::vector<TimeBasedRobotPPInfo>& seg = m_robot_segments[s];
  if (seg.size() < 2) return kTooShort;
  const size_t n = seg.size();
  const double dt = m_setting.robot_dt;
  // Each sample counts for a full period, so the segment lasts one period beyond its last sample:
  // 3 samples at 0.01 s give 0.03 s, with the last one held from 0.02 s.
  const double duration = n * dt;
  if (static_cast<int>(s) == m_current) {
    // With a 0.004 s cycle and ratio 0.5 the clock moves 0.002 s per call. In the 0.03 s segment
    // above, a clock at 0.014 s gives progress 0.53, k = 1 and tau = 0.004 s.
    m_time += m_cycle_time * m_ratio;
    progress = 1.0 - m_time / duration;
    end = false;
    if (m_time >= duration) {
      end = true;
      progress = 0.0;
      // Clamped so that repeated calls after the end do not let the clock run on.
      m_time = duration;
    }
  } else {
    // Another segment number, or the -1 left by a load or ResetReplaySeg, starts at time 0.
    m_current = static_cast<int>(s);
    m_time = 0.0;
    progress = 1.0;
    end = false;
  }
  const unsigned axes = m_setting.axis_num;
  q.resize(axes);
  if (m_states.size() != axes) m_states.resize(axes);
  if (m_prev_vel.size() != axes) m_prev_vel.assign(axes, 0.0);
  size_t k = static_cast<size_t>(std::floor(m_time / dt));
  if (end || k + 1 >= n) {
    // The end, or the last interval of the recording (which has no sample after it):
    // hold the last sample.
    const TimeBasedRobotPPInfo& lastp = seg.back();
    for (unsigned i = 0; i < axes; ++i) {
      q[i] = lastp.pos[i];
      m_states[i].pos = lastp.pos[i];
      m_states[i].vel = end ? 0.0 : m_ratio * lastp.vel[i];
      m_states[i].acc = 0.0;
      m_prev_vel[i] = m_states[i].vel;
    }
  } else {
    const double tau = m_time - k * dt;
    for (unsigned i = 0; i < axes; ++i) {
      AxisCubicSplineInterpolator(seg[k].pos[i], seg[k].vel[i], seg[k + 1].pos[i],
                                  seg[k + 1].vel[i], dt, tau, m_states[i]);
      q[i] = m_states[i].pos;
      m_states[i].acc = (m_states[i].vel - m_prev_vel[i]) / (m_cycle_time / m_ratio);
      m_prev_vel[i] = m_states[i].vel;
    }
  }
  // Without recorded outputs for this segment, `outputs` keeps what the caller passed in.
  if (m_setting.do_num > 0 && s < m_do_segments.size() && !m_do_segments[s].empty()) {
    const std::vector<TimeBasedDoInfo>& dseg = m_do_segments[s];
    // Outputs are not interpolated: a state holds until the next sample is due. The upper bound
    // covers an output recording shorter than the robot's.
    size_t j = std::min(static_cast<size_t>(std::floor(m_time / m_setting.do_dt)), dseg.size() - 1);
    if (end && j > 0) j -= 1;  // a one-sample segment keeps its only sample
    outputs = dseg[j].states;
  }
  return kOk;
}

// One braking cycle of one joint. `state` is input and output, so each call continues from the
// velocity and acceleration the last one left.
int TimeBasedReplayer::DecelByTProfile(unsigned int i, TimeBasedDecelPInfo& state) {
  if (i >= m_stop_profiles.size()) return kFailed;
  // Only the first cycle takes its acceleration from the replay, where it is a velocity difference
  // over a cycle and may be large; it is limited before the profile starts from it. Later cycles
  // continue with the profile's own value.
  if (!m_stop_started) {
    state.acc = std::min(std::max(state.acc, kFirstStopAccScale * kAccFactor * m_vel_low[i]),
                         kFirstStopAccScale * kAccFactor * m_vel_up[i]);
  }
  double v = 0.0, a = 0.0;
  m_stop_profiles[i].Update(state.vel, state.acc, 0.0, 0.0, v, a);
  // Uses the mean of old and new velocity, so it has to run before state.vel is overwritten: from
  // 0.5 to 0.4 in 0.004 s the position moves by 0.0018.
  state.pos += (state.vel + v) / 2.0 * m_cycle_time;
  state.vel = v;
  state.acc = a;
  return kOk;
}

// Call once per cycle until `stopped`, which needs every joint below kStoppedVel in the same
// cycle. Joints brake independently, so the path between them is not kept. The replay clock does
// not move.
int TimeBasedReplayer::GetDecelReplayData(std::vector<double>& q, bool& stopped) {
  q.resize(m_states.size());
  stopped = true;
  for (unsigned i = 0; i < m_states.size(); ++i) {
    DecelByTProfile(i, m_states[i]);
    q[i] = m_states[i].pos;
    if (std::fabs(m_states[i].vel) >= kStoppedVel) stopped = false;
  }
  // Set after the loop, so that each joint gets the first-cycle limit and not just joint 0.
  m_stop_started = true;
  return kOk;
}

// The caller has to size `q` and `outputs` to the project's axis and output counts beforehand;
// other sizes are refused. Unlike GetNextReplayData it accepts a one-sample segment, whose start
// and end are then the same.
int TimeBasedReplayer::SegmentInfo(unsigned int s, bool last, std::vector<double>& q,
                                   std::vector<bool>& outputs) {
  if (!m_loaded || q.size() != m_setting.axis_num || outputs.size() != m_setting.do_num ||
      s >= m_robot_segments.size() || m_robot_segments[s].empty())
    return kFailed;
  const TimeBasedRobotPPInfo& p = last ? m_robot_segments[s].back() : m_robot_segments[s].front();
  q = p.pos;
  if (m_setting.do_num > 0 && s < m_do_segments.size() && !m_do_segments[s].empty())
    outputs = last ? m_do_segments[s].back().states : m_do_segments[s].front().states;
  return kOk;
}

int TimeBasedReplayer::GetPathSegmentStartInfo(unsigned int s, std::vector<double>& q,
                                               std::vector<bool>& outputs) {
  return SegmentInfo(s, false, q, outputs);
}

int TimeBasedReplayer::GetPathSegmentEndInfo(unsigned int s, std::vector<double>& q,
                                             std::vector<bool>& outputs) {
  return SegmentInfo(s, true, q, outputs);
}

// Makes the next GetNextReplayData start at time 0 even for the segment just played, and lets the
// next stop limit its first acceleration again.
void TimeBasedReplayer::ResetReplaySeg() {
  std::fill(m_prev_vel.begin(), m_prev_vel.end(), 0.0);
  m_stop_started = false;
  m_current = -1;
}

// Closes the files and zeroes the remembered velocities; the loaded segments stay in memory until
// the next load clears them.
int TimeBasedReplayer::EndReplayProj() {
  std::fill(m_prev_vel.begin(), m_prev_vel.end(), 0.0);
  if (m_robot_file.is_open()) m_robot_file.close();
  if (m_do_file.is_open()) m_do_file.close();
  return kOk;
}

void TimeBasedReplayer::PrintRobotPPData() const {
  for (size_t i = 0; i < m_robot_segments.size(); ++i) {
    LOG(INFO) << "segment:" << i;
    for (const TimeBasedRobotPPInfo& p : m_robot_segments[i]) {
      std::ostringstream os;
      // One index runs over both vectors: with six axes, k = 0 to 5 are the positions and 6 to 11
      // the velocities, the order of the file.
      for (size_t k = 0; k < p.pos.size() + p.vel.size(); ++k) {
        if (k) os << '\t';
        os << (k < p.pos.size() ? p.pos[k] : p.vel[k - p.pos.size()]);
      }
      LOG(INFO) << os.str();
    }
  }
}

void TimeBasedReplayer::PrintDoData() const {
  for (size_t i = 0; i < m_do_segments.size(); ++i) {
    LOG(INFO) << "segment:" << i;
    for (const TimeBasedDoInfo& d : m_do_segments[i]) {
      std::ostringstream os;
      for (bool b : d.states) os << (b ? 1 : 0) << '\t';
      LOG(INFO) << os.str();
    }
  }
}
