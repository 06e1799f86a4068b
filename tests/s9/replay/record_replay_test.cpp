/*
 * Records joint motion and digital outputs into a pair of text files and replays them, in a
 * temporary root folder. The fixture drives the recorder in its required order: create a project,
 * insert samples, finish each segment, end the project. Only that last step puts files under their
 * final names. The replayer then loads both files, returns one set of values per cycle and refuses
 * anything malformed. Several tests edit the files between the two stages to check refusals, and
 * others stop halfway to check that earlier projects survive.
 */
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "drag_teach/time_based_record.h"
#include "drag_teach/time_based_replay.h"
#include "s9/trajectories/traj_env.h"
#include "support/temp_root.h"
#include "util/path/fixed_path.h"

namespace {

namespace fs = boost::filesystem;
using varnos::test::Robot;

// Recorder and replayer share this period, so at ratio 1 each replay call lands on one recorded
// sample.
constexpr double kDt = 0.004;  // [s]

// Reads the whole file as text. A file that cannot be opened gives the same empty string as an
// empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Splits at line ends and drops them. Empty lines are kept, which matters for a project without
// outputs, but a final line end adds no extra entry.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  std::string l;
  while (std::getline(ss, l)) out.push_back(l);
  return out;
}

class RecordReplay : public varnos::test::TempRootTest {
 protected:
  RecordReplay() : m_robot(11) {
    m_folder = m_temp_root.Path(std::string(util::path::kReplayDir) + "/x");
    // Cuts off only the x, so the folder keeps its trailing slash. The helpers add another one,
    // which the file system reads as a single separator.
    m_folder = m_folder.substr(0, m_folder.size() - 1);
  }

  // The limit is a time in seconds: 100 at a period of 0.004 leaves room for 25000 samples. The
  // number of names must agree with do_num, so a test that changes one changes both.
  TimeBasedRecordSetting Setting(unsigned limit = 100) const {
    TimeBasedRecordSetting s;
    s.robot_dt = kDt;
    s.axis_num = 3;
    s.do_dt = kDt;
    s.do_num = 2;
    s.do_names = {"do_1", "gripper"};
    s.record_limit = limit;
    return s;
  }

  // Rest at a, smooth move to b over `move` seconds, rest at b.
  static std::vector<double> Motion(double t, const std::vector<double>& a,
                                    const std::vector<double>& b, double move) {
    const double rest = 0.2;
    // Clamped to 0 during the first rest and to 1 after the move, so the same formula covers all
    // three phases.
    double u = std::min(1.0, std::max(0.0, (t - rest) / move));
    // A fifth-degree blend from 0 to 1 whose speed and acceleration are zero at both ends, so the
    // joints leave and reach rest smoothly. Halfway, u = 0.5 gives 0.125 * (1.5 - 7.5 + 10) = 0.5.
    const double w = u * u * u * (6 * u * u - 15 * u + 10);
    std::vector<double> q(a.size());
    for (size_t i = 0; i < a.size(); ++i) q[i] = a[i] + w * (b[i] - a[i]);
    return q;
  }

  // Records one segment from a to b (with rest at both ends); returns SegmentRecFinish.
  int RecordSegment(TimeBasedRecorder& rec, const std::vector<double>& a,
                    const std::vector<double>& b, double move = 1.0, double tail = 0.4) {
    // With the default times this is 1.6 / 0.004, about 400, cut to a whole number. Tests that
    // need the count repeat the same expression so that rounding falls the same way.
    const int n = static_cast<int>((0.2 + move + tail) / kDt);
    for (int k = 0; k < n; ++k) {
      std::vector<double> q = Motion(k * kDt, a, b, move), second(3);
      // The first output switches on once, after the middle, and the second changes every ten
      // samples. Both are off in the first sample, which is the 0 0 line expected in the output
      // file.
      std::vector<bool> d{k > n / 2, (k / 10) % 2 == 1};
      EXPECT_EQ(rec.InsertRobotPPInfo(q, second), 0);
      EXPECT_EQ(rec.InsertDoInfo(d), 0);
    }
    // The insertions are checked here, while the result of finishing is left to the caller,
    // because some tests expect a refusal.
    return rec.SegmentRecFinish();
  }

  std::string RobotPath(const std::string& name) const { return m_folder + "/" + name + "_robot.reps"; }
  // Temporaries and markers in the replay folder.
  std::vector<std::string> HiddenFiles() const {
    // Names starting with a dot are the ones used for temporaries and pending markers, so an empty
    // result means that nothing was left behind.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_folder)) {
      if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename().string());
    }
    return names;
  }
  // Records a project of `segments` segments under `name`.
  void RecordProject(const std::string& name, int segments) {
    TimeBasedRecorder rec(m_robot.model.get());
    ASSERT_EQ(rec.CreateRecProj(name, Setting()), 0);
    // Odd and even segments run in opposite directions, so each one starts at the pose where the
    // previous one ended.
    for (int k = 0; k < segments; ++k) ASSERT_EQ(RecordSegment(rec, k % 2 ? m_b : m_a, k % 2 ? m_a : m_b), 0);
    ASSERT_EQ(rec.EndRecProj(), 0);
  }
  std::string DoPath(const std::string& name) const { return m_folder + "/" + name + "_do.reps"; }

  Robot m_robot;
  std::string m_folder;
  const std::vector<double> m_a{0.1, 0.4, -0.3}, m_b{0.6, -0.2, 0.5}, m_c{0.2, 0.1, 0.0};
};

TEST_F(RecordReplay, ProjectFilesHaveTheRecordedFormat) {
  TimeBasedRecorder rec(m_robot.model.get());
  ASSERT_EQ(rec.CreateRecProj("proj", Setting()), 0);
  ASSERT_EQ(RecordSegment(rec, m_a, m_b), 0);
  ASSERT_EQ(RecordSegment(rec, m_b, m_c), 0);
  // Nothing under the final names until the project ends.
  EXPECT_FALSE(fs::exists(RobotPath("proj")));
  // Ending the project gives both files their final names and must leave no temporary or marker.
  ASSERT_EQ(rec.EndRecProj(), 0);
  EXPECT_TRUE(HiddenFiles().empty());

  const std::vector<std::string> robot = Lines(ReadFile(RobotPath("proj")));
  ASSERT_GT(robot.size(), 5u);
  EXPECT_EQ(robot[0].rfind("#####Record_Data:", 0), 0u);
  EXPECT_EQ(robot[1], "#####Dt:0.004");
  EXPECT_EQ(robot[2], "#####Axis_num:3");
  const int n = static_cast<int>((0.2 + 1.0 + 0.4) / kDt);
  EXPECT_EQ(robot[3], "~~~~~Segment:1\tpp_data_num:" + std::to_string(n) + "~~~~~");
  // Three header lines and the first segment line take indices 0 to 3 and the n samples take 4 to
  // 3 + n, so the second segment line stands at 4 + n.
  EXPECT_EQ(robot[4 + n], "~~~~~Segment:2\tpp_data_num:" + std::to_string(n) + "~~~~~");
  EXPECT_EQ(robot.back().rfind("#####Max_vel_ratio:", 0), 0u);
  // Robot samples have no tab after the last value, whereas output samples end with one, as the
  // last check of this test shows.
  EXPECT_NE(robot[4].back(), '\t');
  // The first sample is the settled filter on the first position, at rest: the pose itself.
  std::stringstream first(robot[4]);
  double v;
  // A sample holds six values for three joints: first the positions, then the velocities, which
  // are zero at rest.
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(first >> v);
    EXPECT_NEAR(v, i < 3 ? m_a[i] : 0.0, 1e-6) << i;
  }

  const std::vector<std::string> dos = Lines(ReadFile(DoPath("proj")));
  EXPECT_EQ(dos[1], "#####Dt:0.004");
  EXPECT_EQ(dos[2], "#####Do_num:2");
  EXPECT_EQ(dos[3], "#####Do_name:do_1");
  EXPECT_EQ(dos[4], "#####Do_name:gripper");
  EXPECT_EQ(dos[5], "~~~~~Segment:1\tdo_data_num:" + std::to_string(n) + "~~~~~");
  EXPECT_EQ(dos[6], "0\t0\t");
  EXPECT_EQ(dos.back().back(), '\t');
}

TEST_F(RecordReplay, ReplayFollowsTheRecording) {
  {
    // The recorder lives in its own scope, so it is gone before the files are read.
    TimeBasedRecorder rec(m_robot.model.get());
    ASSERT_EQ(rec.CreateRecProj("proj", Setting()), 0);
    ASSERT_EQ(RecordSegment(rec, m_a, m_b), 0);
    ASSERT_EQ(RecordSegment(rec, m_b, m_c), 0);
    ASSERT_EQ(rec.EndRecProj(), 0);
  }
  // The samples as written, segment by segment.
  std::vector<std::vector<std::vector<double>>> written;
  // Rebuilds the samples from the text: a tilde line opens a new segment, lines starting with #
  // are headers and are skipped, and any other line holds six numbers. A sample line before the
  // first segment line would have no list to go into.
  for (const std::string& l : Lines(ReadFile(RobotPath("proj")))) {
    if (l.rfind("~~~~~", 0) == 0) {
      written.emplace_back();
    } else if (!l.empty() && l[0] != '#') {
      std::stringstream ss(l);
      std::vector<double> s(6);
      for (double& x : s) ss >> x;
      written.back().push_back(s);
    }
  }
  ASSERT_EQ(written.size(), 2u);

  TimeBasedReplayer rep(m_robot.model.get(), kDt);
  ASSERT_EQ(rep.LoadReplayProj("proj", TimeBasedReplaySetting{1.0}), 0);
  TimeBasedRecordSetting got;
  ASSERT_EQ(rep.GetProjRecordSetting(got), 0);
  EXPECT_EQ(got.axis_num, 3u);
  EXPECT_EQ(got.do_names, (std::vector<std::string>{"do_1", "gripper"}));
  EXPECT_GT(rep.GetRecordedVelRatio(), 1.0);
  ASSERT_EQ(rep.GetSegmentNum(), 2u);

  for (unsigned seg = 0; seg < 2; ++seg) {
    std::vector<double> q(3);
    std::vector<bool> d(2);
    ASSERT_EQ(rep.GetPathSegmentStartInfo(seg, q, d), 0);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(q[i], written[seg][0][i]);
    // Progress counts down to 0 at the end. Starting last_progress at 2, above the possible range,
    // lets the first comparison pass.
    double progress = -1, last_progress = 2;
    bool end = false;
    size_t k = 0;
    // The bound of 10000 turns a replay that never ends into a failed check instead of a hang.
    for (; k < 10000 && !end; ++k) {
      ASSERT_EQ(rep.GetNextReplayData(seg, q, d, progress, end), 0);
      EXPECT_LT(progress, last_progress);
      last_progress = progress;
      // At the sample times the replay passes through the recorded samples.
      if (!end && k < written[seg].size()) {
        for (int i = 0; i < 3; ++i) ASSERT_NEAR(q[i], written[seg][k][i], 1e-9) << k;
      }
    }
    EXPECT_TRUE(end);
    EXPECT_EQ(progress, 0.0);
    // Each sample takes one call and the end is reported by one call more, so 400 samples would
    // take 401.
    EXPECT_EQ(k, written[seg].size() + 1);
    // The replayed stream ends on the taught pose, within the files' six digits.
    const std::vector<double>& target = seg == 0 ? m_b : m_c;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(q[i], target[i], 1e-5);
    // Asked again, the end is held.
    ASSERT_EQ(rep.GetNextReplayData(seg, q, d, progress, end), 0);
    EXPECT_TRUE(end);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(q[i], target[i], 1e-5);
  }
  {
    std::vector<double> q(3);
    std::vector<bool> d(2);
    double progress;
    bool end;
    // Segments count from 0, so index 2 is the first one past the end of a project with two.
    EXPECT_EQ(rep.GetNextReplayData(2, q, d, progress, end), -1);
  }

  // At ratio 2 the replay takes half the cycles.
  rep.ResetReplaySeg();
  // Segment 0 was already played to its end, where it would be held; the reset just before lets it
  // start over. The new ratio then applies to this second pass.
  rep.ResetReplaySetting(TimeBasedReplaySetting{2.0});
  std::vector<double> q(3);
  std::vector<bool> d(2);
  double progress;
  bool end = false;
  size_t cycles = 0;
  while (!end && cycles < 10000) {
    rep.GetNextReplayData(0, q, d, progress, end);
    ++cycles;
  }
  // Two samples are covered per cycle, plus the cycle that reports the end: 400 samples would give
  // 201.
  EXPECT_EQ(cycles, written[0].size() / 2 + 1);

  // A stop in the middle of the move brings every joint to rest.
  rep.ResetReplaySeg();
  rep.ResetReplaySetting(TimeBasedReplaySetting{1.0});
  // 150 cycles are 0.6 s. The move runs from 0.2 s to 1.2 s, so the joints are well in motion when
  // the stop begins.
  for (int k = 0; k < 150; ++k) rep.GetNextReplayData(0, q, d, progress, end);
  bool stopped = false;
  int n = 0;
  for (; n < 5000 && !stopped; ++n) ASSERT_EQ(rep.GetDecelReplayData(q, stopped), 0);
  EXPECT_TRUE(stopped);
  // A single cycle would mean a jump to rest; the stop has to be spread over several.
  EXPECT_GT(n, 1);
  EXPECT_EQ(rep.EndReplayProj(), 0);
}

TEST_F(RecordReplay, BadFilesAndNamesAreReportedAndTouchNothing) {
  {
    TimeBasedRecorder rec(m_robot.model.get());
    ASSERT_EQ(rec.CreateRecProj("good", Setting()), 0);
    ASSERT_EQ(RecordSegment(rec, m_a, m_b), 0);
    ASSERT_EQ(rec.EndRecProj(), 0);
  }
  // The texts of a good project serve as the base for the damaged variants and as the reference
  // for checking that loading leaves files unchanged.
  const std::string robot = ReadFile(RobotPath("good"));
  const std::string dos = ReadFile(DoPath("good"));
  TimeBasedReplayer rep(m_robot.model.get(), kDt);

  // Variants of the robot file under another name; the do file is copied unchanged.
  auto write = [&](const std::string& name, const std::string& robot_text) {
    std::ofstream(RobotPath(name)) << robot_text;
    std::ofstream(DoPath(name)) << dos;
  };
  // A line end at least 200 characters before the end of the file. The truncated text thus still
  // consists of whole lines, and only the count in the segment line and the lost tail give it
  // away.
  const size_t cut = robot.rfind('\n', robot.size() - 200);
  struct Case {
    const char* name;
    std::string text;
  };
  std::string corrupt = robot;
  // The position after the segment line's end is the start of the first sample, whose first
  // characters are replaced by letters.
  corrupt.replace(corrupt.find("\n", corrupt.find("~~~~~Segment")) + 1, 4, "abc\t");
  std::string extra = robot;
  // A line of seven numbers where six belong, which is also one line more than the segment line
  // announces.
  extra.insert(extra.find("\n", extra.find("~~~~~Segment")) + 1, "1\t2\t3\t4\t5\t6\t7\n");
  std::string no_axes = robot;
  // The replaced length 15 is exactly that of the searched text, so the rest of the line stays as
  // it was.
  no_axes.replace(no_axes.find("#####Axis_num:3"), 15, "#####Axis_num:x");
  std::string long_line = robot;
  long_line.insert(long_line.find("\n", long_line.find("~~~~~Segment")) + 1,
                   std::string(100000, '1') + "\n");
  for (const Case& c : {Case{"truncated", robot.substr(0, cut + 1)}, Case{"corrupt", corrupt},
                        Case{"extra", extra}, Case{"noaxes", no_axes}, Case{"long", long_line},
                        Case{"empty", ""}}) {
    SCOPED_TRACE(c.name);
    write(c.name, c.text);
    // The code -2 stands for files that are there but malformed. A refused name or a project that
    // does not exist gives -1.
    EXPECT_EQ(rep.LoadReplayProj(c.name, TimeBasedReplaySetting{1.0}), -2);
    EXPECT_FALSE(rep.IsLoaded());
    // The loader must leave even a file it refuses exactly as it found it.
    EXPECT_EQ(ReadFile(RobotPath(c.name)), c.text);
  }
  // The good project still loads, and was not touched.
  EXPECT_EQ(rep.LoadReplayProj("good", TimeBasedReplaySetting{1.0}), 0);
  EXPECT_EQ(ReadFile(RobotPath("good")), robot);

  // Names are file names inside the replay folder.
  std::ofstream(m_folder + "/../outside_robot.reps") << robot;
  // A complete, valid pair one level above the replay folder. If a name were joined to the folder
  // unchecked, "../outside" would load, so the refusal has to come from the name itself.
  std::ofstream(m_folder + "/../outside_do.reps") << dos;
  // The names cover a parent folder, a subfolder, a bare "..", an empty name, a leading dot as
  // used by temporaries, and a line break. Recorder and replayer must refuse the same set.
  for (const char* bad : {"../outside", "a/b", "..", "", ".hidden", "x\ny"}) {
    EXPECT_EQ(rep.LoadReplayProj(bad, TimeBasedReplaySetting{1.0}), -1) << bad;
    TimeBasedRecorder rec(m_robot.model.get());
    EXPECT_EQ(rec.CreateRecProj(bad, Setting()), -1) << bad;
  }
  EXPECT_EQ(rep.LoadReplayProj("missing", TimeBasedReplaySetting{1.0}), -1);
}

TEST_F(RecordReplay, AnUnfinishedRecordingLeavesTheEarlierProjectWhole) {
  {
    TimeBasedRecorder rec(m_robot.model.get());
    ASSERT_EQ(rec.CreateRecProj("proj", Setting()), 0);
    ASSERT_EQ(RecordSegment(rec, m_a, m_b), 0);
    ASSERT_EQ(rec.EndRecProj(), 0);
  }
  // Kept for comparison during and after the second recording, which uses the same project name.
  const std::string robot = ReadFile(RobotPath("proj")), dos = ReadFile(DoPath("proj"));
  {
    TimeBasedRecorder rec(m_robot.model.get());
    ASSERT_EQ(rec.CreateRecProj("proj", Setting()), 0);
    // A different motion from the first recording, so if any of it reached the final files their
    // text would change.
    ASSERT_EQ(RecordSegment(rec, m_b, m_c), 0);
    // While recording, the earlier files are still the whole earlier project.
    EXPECT_EQ(ReadFile(RobotPath("proj")), robot);
    EXPECT_EQ(ReadFile(DoPath("proj")), dos);
  }  // abandoned without EndRecProj
  // Destroying the recorder without ending the project discards its temporaries and leaves the
  // final names alone.
  EXPECT_EQ(ReadFile(RobotPath("proj")), robot);
  EXPECT_EQ(ReadFile(DoPath("proj")), dos);
  EXPECT_TRUE(HiddenFiles().empty());
  TimeBasedReplayer rep(m_robot.model.get(), kDt);
  EXPECT_EQ(rep.LoadReplayProj("proj", TimeBasedReplaySetting{1.0}), 0);
  EXPECT_EQ(rep.GetSegmentNum(), 1u);
}

TEST_F(RecordReplay, ProjectWithoutOutputs) {
  TimeBasedRecordSetting s = Setting();
  // Count and names are cleared together so that the setting stays consistent.
  s.do_num = 0;
  s.do_names.clear();
  {
    TimeBasedRecorder rec(m_robot.model.get());
    ASSERT_EQ(rec.CreateRecProj("plain", s), 0);
    std::vector<double> q = m_a, second(3);
    // With no outputs the vector is empty, but InsertDoInfo is still called for each sample so
    // that both files count the same number.
    std::vector<bool> none;
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(rec.InsertRobotPPInfo(q, second), 0);
      ASSERT_EQ(rec.InsertDoInfo(none), 0);
    }
    ASSERT_EQ(rec.SegmentRecFinish(), 0);
    ASSERT_EQ(rec.EndRecProj(), 0);
  }
  const std::vector<std::string> dos = Lines(ReadFile(DoPath("plain")));
  // Three header lines without any name line, one segment line, and one empty line for each of the
  // three samples.
  ASSERT_EQ(dos.size(), 7u);
  EXPECT_EQ(dos[2], "#####Do_num:0");
  EXPECT_EQ(dos[3], "~~~~~Segment:1\tdo_data_num:3~~~~~");
  EXPECT_EQ(dos[4], "");
  TimeBasedReplayer rep(m_robot.model.get(), kDt);
  ASSERT_EQ(rep.LoadReplayProj("plain", TimeBasedReplaySetting{1.0}), 0);
  std::vector<double> q(3);
  std::vector<bool> d;
  double progress;
  bool end;
  ASSERT_EQ(rep.GetNextReplayData(0, q, d, progress, end), 0);
  // The replayer hands back an empty output vector, matching the recorded count of 0.
  EXPECT_TRUE(d.empty());
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(q[i], m_a[i], 1e-6);
}

TEST_F(RecordReplay, RecorderRefusals) {
  TimeBasedRecorder rec(m_robot.model.get());
  std::vector<double> q = m_a, second(3), wrong(2);
  std::vector<bool> d(2);
  EXPECT_EQ(rec.InsertRobotPPInfo(q, second), -1);  // no project open
  ASSERT_EQ(rec.CreateRecProj("p", Setting()), 0);
  // The second vector must have one entry per axis as well; two entries for three axes are
  // refused.
  EXPECT_EQ(rec.InsertRobotPPInfo(q, wrong), -1);
  // A segment that ends in motion is not written.
  EXPECT_EQ(RecordSegment(rec, m_a, m_b, 1.0, 0.0), -3);
  // A segment refused for ending in motion does not spoil the project. The next one is accepted
  // and takes number 1, because the refused one used up no number.
  EXPECT_EQ(RecordSegment(rec, m_a, m_b), 0);
  // A joint beyond its limit rejects this and every later segment.
  EXPECT_EQ(RecordSegment(rec, m_a, std::vector<double>{3.5, 0, 0}), -2);
  // Unlike the refusal for motion, -2 sticks: even a good segment is refused from here on, until a
  // new project is created.
  EXPECT_EQ(RecordSegment(rec, m_a, m_b), -2);
  // Ending still succeeds and writes the one segment accepted before the limit was broken.
  ASSERT_EQ(rec.EndRecProj(), 0);
  // Index 3 follows the three header lines, and 15 characters reach just past the tab, so a number
  // such as 10 would not match.
  EXPECT_EQ(Lines(ReadFile(RobotPath("p")))[3].substr(0, 15), "~~~~~Segment:1\t");
  int segments = 0;
  for (const std::string& l : Lines(ReadFile(RobotPath("p"))))
    segments += l.rfind("~~~~~Segment", 0) == 0;
  EXPECT_EQ(segments, 1);

  // A record limit of more samples than the recorder holds is refused (its rings would
  // not fit the controller's memory); the largest fits.
  const unsigned most = static_cast<unsigned>(TimeBasedRecorder::kMaxCapacity * kDt);
  EXPECT_EQ(rec.CreateRecProj("big", Setting(most + 1)), -1);
  EXPECT_EQ(rec.CreateRecProj("big", Setting(most)), 0);
  // Leaves the open project without ending it, before the next one is created.
  rec.AbandonRecProj();

  // A record limit shorter than one period leaves no room at all.
  TimeBasedRecordSetting s = Setting(0);
  ASSERT_EQ(rec.CreateRecProj("p0", s), 0);
  EXPECT_EQ(rec.InsertRobotPPInfo(q, second), -2);
  EXPECT_EQ(rec.InsertDoInfo(d), -2);
  // Ending at once: ratio line only, empty output file.
  ASSERT_EQ(rec.EndRecProj(), 0);
  // With no segment written even the headers are absent, and the ratio line is the whole robot
  // file.
  EXPECT_EQ(ReadFile(RobotPath("p0")), "#####Max_vel_ratio:3.16228\n");
  EXPECT_EQ(ReadFile(DoPath("p0")), "");
}

TEST_F(RecordReplay, FilesThatDoNotFitTheRobotOrHoldAbsurdValuesAreMalformed) {
  RecordProject("good", 1);
  const std::string robot = ReadFile(RobotPath("good"));
  const std::string dos = ReadFile(DoPath("good"));
  // Start of the first sample: the character after the end of the first segment line.
  const size_t first_sample = robot.find('\n', robot.find("~~~~~Segment")) + 1;
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    // This check does not stop the test, but it names the text that was not found before replace
    // throws on the invalid position.
    EXPECT_NE(std::string::npos, at) << from;
    return text.replace(at, from.size(), to);
  };
  const auto with_sample = [&](const std::string& line) {
    std::string text = robot;
    return text.insert(first_sample, line + "\n");
  };
  // The name identifies the failing case and is also the project name under which the altered pair
  // is written.
  struct Case {
    const char* name;
    std::string robot;
    std::string dos;
  };
  // Each case alters one file and pairs it with the good other one, so the refusal comes from that
  // one change. A bad ratio line must be caught wherever it stands: "rationan" puts it before the
  // good line and the other ratio cases put it after. A count of 2 axes would need four values per
  // line and 6 axes twelve, while the lines hold six.
  const std::vector<Case> cases = {
      // Long lines of header characters (a regular expression would recurse per character).
      {"hashes", robot + std::string(30000, '#') + "zz\n", dos},
      {"tildes", robot + std::string(30000, '~') + "\n", dos},
      {"axes2", replaced(robot, "#####Axis_num:3", "#####Axis_num:2"), dos},
      {"axes6", replaced(robot, "#####Axis_num:3", "#####Axis_num:6"), dos},
      {"beyond", with_sample("3.5\t0\t0\t0\t0\t0"), dos},
      {"below", with_sample("0\t-3.2\t0\t0\t0\t0"), dos},
      {"fast", with_sample("0\t0\t0\t1e6\t0\t0"), dos},
      {"nan", with_sample("0\tnan\t0\t0\t0\t0"), dos},
      {"inf", with_sample("0\t0\t0\t0\t0\tinf"), dos},
      {"dt0", replaced(robot, "#####Dt:0.004", "#####Dt:0"), dos},
      {"dtneg", replaced(robot, "#####Dt:0.004", "#####Dt:-0.004"), dos},
      {"dtnan", replaced(robot, "#####Dt:0.004", "#####Dt:nan"), dos},
      {"dtinf", replaced(robot, "#####Dt:0.004", "#####Dt:inf"), dos},
      {"dthuge", replaced(robot, "#####Dt:0.004", "#####Dt:1e300"), dos},
      {"dttiny", replaced(robot, "#####Dt:0.004", "#####Dt:1e-300"), dos},
      {"rationan", replaced(robot, "#####Max_vel_ratio:", "#####Max_vel_ratio:nan\n#####Max_vel_ratio:"), dos},
      {"ratioinf", robot + "#####Max_vel_ratio:inf\n", dos},
      {"ratio0", robot + "#####Max_vel_ratio:0\n", dos},
      {"rationeg", robot + "#####Max_vel_ratio:-1\n", dos},
      {"ratiohuge", robot + "#####Max_vel_ratio:1e300\n", dos},
      {"dodt0", robot, replaced(dos, "#####Dt:0.004", "#####Dt:0")},
      {"dodtnan", robot, replaced(dos, "#####Dt:0.004", "#####Dt:nan")},
      {"dodthuge", robot, replaced(dos, "#####Dt:0.004", "#####Dt:1e300")},
  };
  TimeBasedReplayer rep(m_robot.model.get(), kDt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(RobotPath(c.name)) << c.robot;
    std::ofstream(DoPath(c.name)) << c.dos;
    EXPECT_EQ(rep.LoadReplayProj(c.name, TimeBasedReplaySetting{1.0}), -2);
    EXPECT_FALSE(rep.IsLoaded());
  }
  // The good project, at speed ratios that would run backwards, stand still or never end.
  for (double ratio : {-1.0, 0.0, std::nan(""), HUGE_VAL, 1e300, 1e-300}) {
    SCOPED_TRACE(ratio);
    EXPECT_EQ(rep.LoadReplayProj("good", TimeBasedReplaySetting{ratio}), -2);
    EXPECT_FALSE(rep.IsLoaded());
  }
  // Loading works again after the long row of refusals, so a refused load leaves nothing behind
  // that blocks the next.
  ASSERT_EQ(rep.LoadReplayProj("good", TimeBasedReplaySetting{1.0}), 0);
  // A refused ratio keeps the one in use: the replay still ends in as many cycles.
  rep.ResetReplaySetting(TimeBasedReplaySetting{-2.0});
  std::vector<double> q(3);
  std::vector<bool> d(2);
  double progress = 0;
  bool end = false;
  size_t cycles = 0;
  while (!end && cycles < 10000) {
    ASSERT_EQ(rep.GetNextReplayData(0, q, d, progress, end), 0);
    // Written as two comparisons that must both hold, so a progress that is not a number fails as
    // well.
    ASSERT_TRUE(progress >= 0.0 && progress <= 1.0) << progress;
    ++cycles;
  }
  // The ratio is still 1: one cycle per sample and one for the end. Had -2 been taken over, the
  // segment would not finish in this number of cycles.
  EXPECT_EQ(cycles, static_cast<size_t>((0.2 + 1.0 + 0.4) / kDt) + 1);

  // The recorder writes no period the replayer would refuse.
  TimeBasedRecorder rec(m_robot.model.get());
  // Not only zero, negative and undefined periods are refused, but also positive ones that are far
  // too short or too long.
  for (double dt : {0.0, -0.004, 1e-9, 5.0, std::nan("")}) {
    TimeBasedRecordSetting s = Setting();
    s.robot_dt = dt;
    EXPECT_EQ(rec.CreateRecProj("p", s), -1) << dt;
    // Starts again from a good setting, so the output period is the only bad value in this second
    // attempt.
    s = Setting();
    s.do_dt = dt;
    EXPECT_EQ(rec.CreateRecProj("p", s), -1) << dt;
  }
}

TEST_F(RecordReplay, AProjectPairCutBetweenItsRenamesIsCompletedBeforeItLoads) {
  RecordProject("proj", 1);
  // Two segments against one in "proj", so the segment count shows which project was loaded.
  RecordProject("next", 2);
  // The state a kill during EndRecProj can leave: both new files flushed under temporary
  // names, the marker naming them written, the robot file renamed, the output file not.
  const std::string folder = time_based::ReplayFolder();
  const std::string robot = folder + "proj_robot.reps", dos = folder + "proj_do.reps";
  const std::string dead = std::to_string(::getpid()) + "-999";  // not a temporary of this process
  // Temporaries carry a leading dot, the final file name and a suffix made of a process id and a
  // number. HiddenFiles therefore lists them as long as they exist.
  const std::string robot_temp = folder + ".proj_robot.reps.tmp-" + dead;
  const std::string do_temp = folder + ".proj_do.reps.tmp-" + dead;
  std::ofstream(robot_temp) << ReadFile(RobotPath("next"));
  std::ofstream(do_temp) << ReadFile(DoPath("next"));
  // The marker has one line per file: the temporary name, a tab and the final name. With it the
  // loader can finish whichever rename is still outstanding.
  std::ofstream(time_based::PendingMarkerPath("proj"))
      << robot_temp << "\t" << robot << "\n" << do_temp << "\t" << dos << "\n";
  // Does the first rename by hand, leaving the new robot file beside the old output file.
  ASSERT_EQ(0, std::rename(robot_temp.c_str(), robot.c_str()));
  {
    // Without the marker the loader would meet two halves of different projects.
    TimeBasedReplayer rep(m_robot.model.get(), kDt);
    // Saved so that the marker can be put back after this check without it.
    const std::string marker = ReadFile(time_based::PendingMarkerPath("proj"));
    ::unlink(time_based::PendingMarkerPath("proj").c_str());
    // The robot file now has two segments and the output file one, so the pair does not match and
    // is refused as malformed.
    EXPECT_EQ(rep.LoadReplayProj("proj", TimeBasedReplaySetting{1.0}), -2);
    std::ofstream(time_based::PendingMarkerPath("proj")) << marker;
  }

  TimeBasedReplayer rep(m_robot.model.get(), kDt);
  // Loading first completes the pending rename and only then reads the pair, so it sees the new
  // project whole. The robot file's rename, already done, must not count as an error.
  ASSERT_EQ(rep.LoadReplayProj("proj", TimeBasedReplaySetting{1.0}), 0);
  EXPECT_EQ(rep.GetSegmentNum(), 2u);
  EXPECT_EQ(ReadFile(DoPath("proj")), ReadFile(DoPath("next")));
  // Once the pair is complete the marker is removed as well.
  EXPECT_TRUE(HiddenFiles().empty());

  // A marker that names other files renames nothing.
  const std::string before = ReadFile(DoPath("proj"));
  // An ordinary file in the replay folder whose name does not have the form of a temporary of this
  // project. The marker below claims it as the source for both final files.
  std::ofstream(folder + "decoy") << "decoy";
  std::ofstream(time_based::PendingMarkerPath("proj"))
      << folder << "decoy\t" << robot << "\n" << folder << "decoy\t" << dos << "\n";
  ASSERT_EQ(rep.LoadReplayProj("proj", TimeBasedReplaySetting{1.0}), 0);
  EXPECT_EQ(ReadFile(DoPath("proj")), before);
  // The decoy is neither moved nor deleted. The marker itself is gone all the same, as the next
  // check shows, so it is not looked at again on later loads.
  EXPECT_EQ(ReadFile(folder + "decoy"), "decoy");
  EXPECT_TRUE(HiddenFiles().empty());
}

}  // namespace
