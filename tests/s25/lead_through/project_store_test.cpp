// The lead-through project store and recording in a temporary root: the list built at
// construction and its clean-up, creating (with its sampling and refusals), saving with the
// marker, cancelling, deleting, selecting a stored project, and recording driven by the
// record signal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <set>

#include <boost/filesystem.hpp>

#include "compiler/symbol_record.h"
#include "compiler/symbol_record_struct.h"
#include "compiler/system_symbol_manager.h"
#include "support/lead_through_fixture.h"
#include "support/log_capture.h"

namespace {

using varnos::test::FileExists;
using varnos::test::LogCapture;
using varnos::test::ReplayPath;
using varnos::test::Touch;
using L = DragReplayTimeBased;

// Collects every path below the replay folder, subfolders included, so two snapshots can be
// compared to prove that an operation added or removed nothing. The set makes the comparison
// independent of directory order.
std::set<std::string> FolderListing() {
  std::set<std::string> names;
  boost::system::error_code ec;
  // The error_code overloads keep a missing or unreadable folder from throwing: the loop ends and
  // the names gathered so far are returned, which is an empty set for a missing folder.
  for (boost::filesystem::recursive_directory_iterator it(time_based::ReplayFolder(), ec), end; !ec && it != end;
       it.increment(ec)) {
    names.insert(it->path().string());
  }
  return names;
}

class ProjectStoreTest : public varnos::test::LeadThroughTest {};

TEST_F(ProjectStoreTest, TheListHoldsMarkedProjectsAndUnmarkedRecordsAreRemoved) {
  using varnos::test::Ramp;
  const std::vector<varnos::test::ProjectSegment> segment{Ramp(home, home, 5)};
  varnos::test::WriteProject("A", segment, 0.006, "", 1.0);
  varnos::test::WriteProject("B", segment, 0.006, "", 1.0, false);
  // With B_do.reps gone, B is half a record without a marker, so the clean-up has to remove
  // B_robot.reps even though its partner file is absent.
  std::remove(ReplayPath("B_do.reps").c_str());
  // C has a marker and no data files, yet it is expected in the list: listing depends on the
  // marker alone.
  Touch(ReplayPath("C.check"));
  ::mkdir(ReplayPath("sub").c_str(), 0775);
  // A marker in a subfolder is listed by its bare name, D, without the folder. The search for
  // markers therefore goes deeper than the removal of leftovers.
  Touch(ReplayPath("sub/D.check"));
  Touch(ReplayPath("sub/E_robot.reps"));
  L& c = Make();
  std::vector<std::string> list = c.GetReplayProjects();
  // Directory iteration has no guaranteed order, so the names are sorted before they are compared.
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (std::vector<std::string>{"A", "C", "D"}));
  EXPECT_FALSE(FileExists(ReplayPath("B_robot.reps")));
  EXPECT_TRUE(FileExists(ReplayPath("A_robot.reps")) && FileExists(ReplayPath("A_do.reps")));
  EXPECT_TRUE(FileExists(ReplayPath("sub/E_robot.reps"))) << "leftovers are removed at the top level only";

  // A replay folder that does not exist at construction must give an empty list rather than a
  // failure.
  boost::filesystem::remove_all(time_based::ReplayFolder());
  EXPECT_TRUE(Make().GetReplayProjects().empty());
}

TEST_F(ProjectStoreTest, SamplingFollowsTheRecordLengthAndThePeriod) {
  struct Case {
    double period;
    int minutes;
    unsigned divider, capacity;
  };
  // The capacity is the record length divided by the sampling interval, which is period times
  // divider. One minute at 0.003 s would need 20000 samples; divider 2 samples every 0.006 s and
  // gives 10000. Three minutes at 0.002 s are 90000 cycles, and divider 6 brings them down to
  // 15000. No case here exceeds 15000 samples.
  const Case cases[] = {{0.003, 1, 2, 10000}, {0.004, 1, 1, 15000}, {0.002, 3, 6, 15000}, {0.004, 2, 2, 15000}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.period);
    L& c = Make(k.period);
    LeadThroughProjPara para = ProjectPara("S", k.minutes);
    EXPECT_EQ(c.CreateProject(para), 0);
    EXPECT_EQ(c.SampleDivider(), k.divider);
    EXPECT_EQ(c.MaxSampleNum(), k.capacity);
    EXPECT_EQ(c.WorkState(), L::kProjectOpen);
    EXPECT_EQ(c.CurrentProject(), "S");
    EXPECT_TRUE(c.isRunning()) << "creating a project starts the cycle";
    c.CancelProject();
  }
}

TEST_F(ProjectStoreTest, RefusedProjectsLeaveTheFolderAndTheStateAlone) {
  Touch(ReplayPath("Stored.check"));
  L& c = Make();
  // Taken after construction, because the clean-up at construction may itself change the folder.
  const std::set<std::string> before = FolderListing();
  struct Case {
    const char* name;
    int minutes;
  };
  // Names are refused when empty, when they contain a path separator, two consecutive dots or a
  // control character, and when a stored project already has them. Lengths must be positive. The
  // two large ones guard the conversion to seconds: 71582789 * 60 is 4294967340, which wraps to a
  // plausible 44 in 32 bits.
  const Case cases[] = {{"", 1},        {"../up", 1},   {"a/b", 1}, {"a\\b", 1},  {"x..y", 1},
                        {"ctl\x01", 1}, {"Stored", 1},  {"ok", 0},  {"ok", -3},
                        {"ok", 71582789}, {"ok", 2147483647}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    LeadThroughProjPara para = ProjectPara(k.name, k.minutes);
    EXPECT_EQ(c.CreateProject(para), -1);
    EXPECT_EQ(c.WorkState(), L::kIdle);
    EXPECT_EQ(c.CurrentProject(), "");
    EXPECT_EQ(FolderListing(), before);
  }
  // A name field without its terminator is read up to 30 characters.
  LeadThroughProjPara para = ProjectPara("x");
  std::memset(para.proj_name, 'n', sizeof(para.proj_name));
  EXPECT_EQ(c.CreateProject(para), 0);
  EXPECT_EQ(c.CurrentProject(), std::string(30, 'n'));
}

TEST_F(ProjectStoreTest, SaveWritesTheMarkerLastAndOnlyForAProjectWithSegments) {
  L& c = Make();
  // Saving with no open project counts as success and still sends one notification. Reading it in
  // the next line also empties the queue, so the later counts start from zero.
  EXPECT_EQ(c.SaveProject(), 0) << "nothing open";
  ASSERT_EQ(Sent().size(), 1u);
  LeadThroughProjPara para = ProjectPara("P1");
  ASSERT_EQ(c.CreateProject(para), 0);
  EXPECT_EQ(c.SaveProject(), 1);
  std::vector<varnos::test::SentNotification> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].id, L::kNotifyProjectSaved);
  EXPECT_EQ(sent[0].argument, 1);
  EXPECT_EQ(c.CurrentProject(), "P1") << "an empty project stays open";

  std::vector<double> to = home;
  to[0] += 0.2;
  ASSERT_EQ(RecordSegment(home, to), 0);
  EXPECT_FALSE(FileExists(ReplayPath("P1_robot.reps"))) << "written under its final name only when saved";
  EXPECT_EQ(c.SaveProject(), 0);
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].argument, 0);
  EXPECT_TRUE(FileExists(ReplayPath("P1.check")) && FileExists(ReplayPath("P1_robot.reps")) &&
              FileExists(ReplayPath("P1_do.reps")));
  EXPECT_EQ(c.GetReplayProjects(), std::vector<std::string>{"P1"});
  EXPECT_EQ(c.WorkState(), L::kIdle);
  EXPECT_EQ(c.CurrentProject(), "");

  // A marker that cannot be written: the project stays open and nothing is reported saved.
  LeadThroughProjPara p2 = ProjectPara("P2");
  ASSERT_EQ(c.CreateProject(p2), 0);
  ASSERT_EQ(RecordSegment(home, to), 0);
  ::mkdir(ReplayPath("P2.check").c_str(), 0775);
  // A directory occupying the marker's path makes creating the marker file fail without relying on
  // file permissions, which would not stop a test run as root.
  EXPECT_EQ(c.SaveProject(), 1);
  EXPECT_EQ(Sent().back().argument, 1);
  EXPECT_EQ(c.CurrentProject(), "P2");
  EXPECT_EQ(c.GetReplayProjects(), std::vector<std::string>{"P1"});
  ::rmdir(ReplayPath("P2.check").c_str());
  // The same save succeeds once the path is free, without recording again, so the failed attempt
  // must have kept the recorded segment.
  EXPECT_EQ(c.SaveProject(), 0);
  EXPECT_EQ(c.GetReplayProjects(), (std::vector<std::string>{"P1", "P2"}));

  // The saved projects are listed again at the next start.
  std::vector<std::string> again = Make().GetReplayProjects();
  std::sort(again.begin(), again.end());
  EXPECT_EQ(again, (std::vector<std::string>{"P1", "P2"}));
}

TEST_F(ProjectStoreTest, CancelAndDelete) {
  varnos::test::WriteProject("A", {varnos::test::Ramp(home, home, 5)}, 0.006, "", 1.0);
  varnos::test::WriteProject("B", {varnos::test::Ramp(home, home, 5)}, 0.006, "", 1.0);
  L& c = Make();
  LeadThroughProjPara para = ProjectPara("Open");
  ASSERT_EQ(c.CreateProject(para), 0);
  c.CancelProject();
  EXPECT_EQ(c.WorkState(), L::kIdle);
  EXPECT_EQ(c.CurrentProject(), "");
  // The search covers the full path, so the temporary root must not contain "Open" in its own name
  // either.
  for (const std::string& f : FolderListing()) EXPECT_EQ(f.find("Open"), std::string::npos) << f;

  const std::set<std::string> before = FolderListing();
  c.DeleteProject("");
  c.DeleteProject("Unknown");
  // A name that leads out of the folder must be ignored, and it must not be reduced to the stored
  // project A.
  c.DeleteProject("../A");
  EXPECT_EQ(FolderListing(), before);
  c.DeleteProject("A");
  EXPECT_FALSE(FileExists(ReplayPath("A.check")) || FileExists(ReplayPath("A_robot.reps")) ||
               FileExists(ReplayPath("A_do.reps")));
  EXPECT_TRUE(FileExists(ReplayPath("B.check")));
  EXPECT_EQ(c.GetReplayProjects(), std::vector<std::string>{"B"});
}

TEST_F(ProjectStoreTest, SelectingAStoredProjectReportsItsRatioAndRecordedSignal) {
  struct Case {
    double recorded, max_ratio, run_ratio;
  };
  // The reported maximum is the recorded ratio raised to at least 0.5, and the run ratio is that
  // maximum limited to 1.0. So 0.3 gives 0.5 for both, while 1.4 stays 1.4 as the maximum but runs
  // at 1.0.
  const Case cases[] = {{0.3, 0.5, 0.5}, {0.8, 0.8, 0.8}, {1.4, 1.4, 1.0}};
  L& c = Make();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.recorded);
    // The project is written after the controller was constructed and is rewritten on each pass,
    // so selecting it has to read the current files and cannot rely on the list built at the
    // start.
    varnos::test::WriteProject("R", {varnos::test::Ramp(home, home, 5)}, 0.006, "", k.recorded);
    const LeadThroughProj p = c.GetReplayProjectPara("R");
    EXPECT_DOUBLE_EQ(p.max_ratio, k.max_ratio);
    EXPECT_DOUBLE_EQ(c.RunSetting().run_ratio, k.run_ratio);
    EXPECT_DOUBLE_EQ(c.GetRunProjectMaxRatio(), k.max_ratio);
    const std::vector<varnos::test::SentNotification> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, L::kNotifyProjectPara);
    EXPECT_EQ(sent[0].argument, 0);
    ASSERT_EQ(sent[0].payload.size(), 40u);
    double payload_ratio = 0.0;
    // The ratio fills the last 8 of the 40 payload bytes. Copying it out avoids reading a double
    // through a pointer that may be misaligned.
    std::memcpy(&payload_ratio, sent[0].payload.data() + 32, sizeof(double));
    EXPECT_DOUBLE_EQ(payload_ratio, k.max_ratio);
  }
  // A failed selection still notifies, with argument 1 and a payload of the same size filled with
  // zeros.
  for (const char* name : {"", "Missing"}) {
    const LeadThroughProj p = c.GetReplayProjectPara(name);
    EXPECT_EQ(p.max_ratio, 0.0);
    const std::vector<varnos::test::SentNotification> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].argument, 1);
    EXPECT_EQ(sent[0].payload, std::string(40, '\0'));
  }
  // The two failed selections above did not replace the project chosen for running.
  EXPECT_EQ(c.RunProject(), "R");

  // The recorded signal: not configured, configured without a variable, a system output.
  varnos::test::WriteProject("S", {varnos::test::Ramp(home, home, 5, 1)}, 0.006, "DO_5", 1.0);
  {
    LeadThroughProj p = c.GetReplayProjectPara("S");
    EXPECT_STREQ(p.do_name, "");
    // The monitor now knows the signal, but no symbol variable exists for it, so the name stays
    // empty and one error is logged.
    world.monitor.Put("DO_5", 0);
    LogCapture log;
    p = c.GetReplayProjectPara("S");
    EXPECT_STREQ(p.do_name, "");
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "Get signal variable: DO_5 failed"), 1);
  }
  boost::shared_ptr<SymbolRecord> variable(new SymbolRecord("DO_5", 13, 0, nullptr, 0));
  static_cast<SignalT<int>*>(variable->GetValue())->m_systemInput = true;
  ASSERT_TRUE(SystemSymbolManager::Instance()->AddSignalSymbol(variable));
  // Discards the notifications and alarms left by the two earlier selections, so that the checks
  // below count only the next one.
  Sent();
  varnos::test::TakeAlarms(*alarms);
  const LeadThroughProj p = c.GetReplayProjectPara("S");
  // The symbol manager is a shared instance, so the variable is taken out before the checks; it
  // cannot then leak into other tests. The result is held by value and remains usable.
  SystemSymbolManager::Instance()->RemoveSignalSymbol(variable);
  EXPECT_STREQ(p.do_name, "DO_5");
  EXPECT_EQ(c.RunSetting().do_name, "") << "a system signal is not written by the run";
  EXPECT_EQ(Sent().size(), 1u);
  // The alarm may be queued after the call has returned, hence the wait before it is read.
  EXPECT_TRUE(varnos::test::peers::WaitUntil([&] { return alarms->QueuedCount() > 0; }));
  EXPECT_EQ(varnos::test::TakeAlarms(*alarms), std::vector<std::string>{"10385:17:"});
}

TEST_F(ProjectStoreTest, TheRecordSignalStartsAndEndsSegments) {
  L& c = Make();
  LeadThroughProjPara para = ProjectPara("Sig", 1, "DI_REC");
  // The signal starts low and two cycles run with it low, so that the later change to 1 is seen as
  // a rising edge.
  world.monitor.Put("DI_REC", 0);
  ASSERT_EQ(c.CreateProject(para), 0);
  Cycles(2);
  Sent();

  // A rising edge outside torque mode is refused and blocks further edges.
  world.hardware.motor_control_mode = MOTOR_CONTROL_POSITION;
  world.monitor.Put("DI_REC", 1);
  Cycle();
  std::vector<varnos::test::SentNotification> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].id, L::kNotifyRecordState);
  EXPECT_EQ(sent[0].argument, L::kNotTorqueMode);
  // The payload byte tells which request is answered: 1 for a start, and 0 for the end checked
  // further down.
  EXPECT_EQ(sent[0].payload, std::string(1, '\1'));
  EXPECT_EQ(c.ErrorStateValue(), L::kRecordStartRefused);
  world.hardware.motor_control_mode = MOTOR_CONTROL_TORQUE;
  world.monitor.Put("DI_REC", 0);
  Cycle();
  world.monitor.Put("DI_REC", 1);
  Cycle();
  EXPECT_EQ(c.WorkState(), L::kProjectOpen) << "ignored while the error state holds";
  EXPECT_TRUE(Sent().empty());
  c.ClearErrorState();

  // Started by its edge; ended after fewer than two samples: refused, the error blocks again.
  world.monitor.Put("DI_REC", 0);
  Cycle();
  world.monitor.Put("DI_REC", 1);
  Cycle();
  EXPECT_EQ(c.WorkState(), L::kRecording);
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].argument, 0);
  world.monitor.Put("DI_REC", 0);
  Cycle();
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].id, L::kNotifyRecordState);
  EXPECT_EQ(sent[0].argument, 1);
  EXPECT_EQ(sent[0].payload, std::string(1, '\0'));
  EXPECT_EQ(c.ErrorStateValue(), L::kSegmentSaveFailed);
  EXPECT_EQ(c.SampleNum(), 0u) << "the project is emptied";
  world.monitor.Put("DI_REC", 1);
  Cycle();
  EXPECT_EQ(c.WorkState(), L::kProjectOpen);
}

TEST_F(ProjectStoreTest, TimePercentAndLosingTorqueModeWhileRecording) {
  L& c = Make(0.004);  // one sample per cycle, 15000 in a minute
  LeadThroughProjPara para = ProjectPara("T", 1, "DI_REC");
  ASSERT_EQ(c.CreateProject(para), 0);
  EXPECT_EQ(c.ControlRecordState(true), 0);
  // 7500 of 15000 samples is 50 percent.
  Cycles(7500);
  EXPECT_EQ(c.GetTimePercent(), 50);
  // Clearing drops the samples but does not stop the recording, so the single cycle that follows
  // leaves too few samples for a segment.
  c.ClearRecord();
  EXPECT_EQ(c.GetTimePercent(), 0);
  EXPECT_EQ(c.WorkState(), L::kRecording);
  Cycle();
  Sent();
  LogCapture log;
  world.hardware.motor_control_mode = MOTOR_CONTROL_POSITION;
  // Losing torque mode ends the recording within this cycle, without a request from the operator
  // or the signal. The attempt to keep the segment then fails and is reported as a save error.
  Cycle();
  EXPECT_EQ(c.WorkState(), L::kProjectOpen);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, L::kSaveErrorText), 1);
  const std::vector<varnos::test::SentNotification> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].id, L::kNotifySaveError);
  EXPECT_EQ(sent[0].argument, 1) << "fewer than two samples";
  int32_t payload = 0;
  ASSERT_EQ(sent[0].payload.size(), 4u);
  std::memcpy(&payload, sent[0].payload.data(), 4);
  EXPECT_EQ(payload, 1);
  EXPECT_EQ(c.ErrorStateValue(), L::kSegmentSaveFailed);
  // Start refusals of the operation: no notification, only the result.
  EXPECT_EQ(c.ControlRecordState(true), L::kNotTorqueMode);
  // Torque mode is restored first, so that the robot state is what the next refusal reports.
  world.hardware.motor_control_mode = MOTOR_CONTROL_TORQUE;
  world.robot.robot_state = 1;
  EXPECT_EQ(c.ControlRecordState(true), L::kRecordRobotNotReady);
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
