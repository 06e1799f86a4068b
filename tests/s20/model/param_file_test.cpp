// The pendant's changes of the robot parameter file: one that cannot be saved (a full
// disk) answers the error and changes neither the model nor the file, so that nothing
// applies until a restart and then silently reverts; and the pendant's and the sockets'
// changes of the one shared file do not race.

#include <gtest/gtest.h>

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model_fixture.h"
#include "support/controller_process.h"
#include "support/full_disk.h"
#include "support/socket_world.h"
#include "util/file/file_replace.h"

namespace varnos {
namespace test {
namespace {

using configuration::param_mgr::RobotParamManager;

// Saves of the parameter file under way at once, seen by the file writer's fault seam:
// each write of a file in the folder lingers a moment, so that a second change not kept
// out by the first one's lock would write meanwhile.
class SaveOverlap {
 public:
  explicit SaveOverlap(const std::string& folder) {
    char real[PATH_MAX];
    s_folder = ::realpath(folder.c_str(), real) != nullptr ? std::string(real) + "/" : folder;
    s_writing = 0;
    s_most = 0;
    util::file::SetWriteFault(&Watch);
  }
  ~SaveOverlap() { util::file::SetWriteFault(nullptr); }
  int Most() const { return s_most; }

 private:
  static size_t Watch(int fd, size_t size) {
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof(target) - 1);
    if (n <= 0 || std::string(target, static_cast<size_t>(n)).compare(0, s_folder.size(), s_folder) != 0) return size;
    const int now = ++s_writing;
    for (int most = s_most; now > most && !s_most.compare_exchange_weak(most, now);) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --s_writing;
    return size;
  }
  static std::string s_folder;
  static std::atomic<int> s_writing;
  static std::atomic<int> s_most;
};
std::string SaveOverlap::s_folder;
std::atomic<int> SaveOverlap::s_writing(0);
std::atomic<int> SaveOverlap::s_most(0);

constexpr uint16_t kAck = 29;
constexpr uint16_t kErr = 30;

std::vector<double> Head(const std::vector<double>& v, int n) { return std::vector<double>(v.begin(), v.begin() + n); }

class HmiParamFileTest : public HmiModelTest {
 protected:
  // The soft-limit block of the pendant: n maxima, then n minima.
  std::string SoftLimits(double max, double min) {
    std::vector<double> block(m_joints, max);
    block.resize(2 * m_joints, min);
    return Doubles(block);
  }
  std::string Angles(double value) { return Doubles(std::vector<double>(m_joints, value)); }
  std::string File() { return ReadText(m_folder + "test.cfg"); }
};

TEST_F(HmiParamFileTest, ASettingThatCannotBeSavedAnswersTheErrorAndChangesNothing) {
  // The working model's soft limits differ from the factory's, so that a reset changes them.
  Working().joint_max_stroke_soft.assign(Working().joint_max_stroke_soft.size(), 0.1);
  Working().joint_min_stroke_soft.assign(Working().joint_min_stroke_soft.size(), -0.1);
  const std::vector<double> stored_max = Stored(&RobotParamManager::GetKincJointRangeMaxCustomize);
  const std::vector<double> stored_angles = Stored(&RobotParamManager::GetJointCalibrateAngle);
  struct Case {
    const char* what;
    uint16_t id;
    std::string payload;
  };
  const Case cases[] = {
      {"soft limits", 57, SoftLimits(1.25, -1.25)},
      {"factory soft limits", 153, std::string()},
      {"calibration angles", 277, Angles(0.75)},
  };
  const std::string file_before = File();
  const util::helper::RobotModelConfiguration model_before = Working();
  {
    FullDisk disk(m_folder);
    disk.Fill();
    for (int round = 0; round < 20; ++round) {
      for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Answer(c.id, 0, c.payload), kErr);
        EXPECT_EQ(File(), file_before);
        EXPECT_EQ(Working().joint_max_stroke_soft, model_before.joint_max_stroke_soft);
        EXPECT_EQ(Working().joint_min_stroke_soft, model_before.joint_min_stroke_soft);
        EXPECT_EQ(Working().joint_calibrate_angle, model_before.joint_calibrate_angle);
      }
    }
    EXPECT_EQ(disk.Refused(), 60);
    EXPECT_TRUE(TakeAlarmCodes().empty()) << "no event of a change that did not happen";
  }

  // Space again: the angles are saved, and nothing of the refused changes goes with them.
  EXPECT_EQ(Answer(277, 0, Angles(0.5)), kAck);
  EXPECT_EQ(Stored(&RobotParamManager::GetKincJointRangeMaxCustomize), stored_max);
  EXPECT_NE(Stored(&RobotParamManager::GetJointCalibrateAngle), stored_angles);
  EXPECT_EQ(Head(Working().joint_calibrate_angle, 1), std::vector<double>{0.5});
  EXPECT_EQ(Answer(57, 0, SoftLimits(1.25, -1.25)), kAck);
  EXPECT_EQ(Stored(&RobotParamManager::GetKincJointRangeMaxCustomize), std::vector<double>(m_joints, 1.25));
  const auto reset = rig.Send(153, 0);
  ASSERT_EQ(reset.size(), 1u);
  EXPECT_EQ(reset[0].id, 153);
  EXPECT_EQ(Working().joint_max_stroke_soft, Factory().joint_max_stroke_soft);
  EXPECT_EQ(TakeAlarmCodes(), (std::vector<std::string>{"13021", "13023"}));
}

// The pendant (soft limits, calibration angles) and a socket client (joint speeds, TCP
// limits) change the one parameter file side by side: one change at a time (never two
// saves at once), and afterwards the file holds the last value of each and the model the
// values of the file.
TEST_F(HmiParamFileTest, PendantAndSocketChangesOfTheParameterFileDoNotRace) {
  CallLog log;
  SocketPeers peers{log};
  FakeSocketEnvironment env;
  env.inner_axis = env.total_axis = static_cast<unsigned>(m_joints);
  env.robot_model = RobotController::m_mech_robot_model_helper_ptr[0].get();
  env.Use(peers);
  auto socket = std::make_shared<RecordingConnection>(env, true);
  ASSERT_TRUE(socket->Config());

  constexpr int kRounds = 150;
  SaveOverlap saves(m_folder);
  std::atomic<int> socket_refused(0);
  std::thread client([&] {
    for (int i = 1; i <= kRounds; ++i) {
      std::string speeds = "set_axis_max_speed:";
      for (int j = 0; j < m_joints; ++j) speeds += (j ? "," : "") + std::to_string(100 + i);
      socket->Receive(speeds);
      socket->Receive("set_space_para:" + std::to_string(200 + i) + ",300,400,500,600,700");
      for (const std::string& answer : socket->TakeAnswers()) socket_refused += answer == "true" ? 0 : 1;
    }
  });
  int pendant_refused = 0;
  for (int i = 1; i <= kRounds; ++i) {
    pendant_refused += Answer(57, 0, SoftLimits(1.0 + i * 0.001, -1.0 - i * 0.001)) == kAck ? 0 : 1;
    pendant_refused += Answer(277, 0, Angles(i * 0.001)) == kAck ? 0 : 1;
  }
  client.join();
  EXPECT_EQ(saves.Most(), 1);
  EXPECT_EQ(socket_refused, 0);
  EXPECT_EQ(pendant_refused, 0);

  RobotParamManager stored(m_folder + "test.cfg");
  ASSERT_FALSE(stored.IsDefaultsLoaded()) << "the file reads whole";
  std::vector<double> values(m_joints);
  ASSERT_TRUE(stored.GetMotionJointMaxSpeed(values.data(), m_joints));
  EXPECT_EQ(values, std::vector<double>(m_joints, 100 + kRounds));
  EXPECT_EQ(stored.GetMotionTcpMaxSpeed(), 200 + kRounds);
  ASSERT_TRUE(stored.GetKincJointRangeMaxCustomize(values.data(), m_joints));
  EXPECT_EQ(values, std::vector<double>(m_joints, 1.0 + kRounds * 0.001));
  ASSERT_TRUE(stored.GetJointCalibrateAngle(values.data(), m_joints));
  EXPECT_EQ(values, std::vector<double>(m_joints, kRounds * 0.001));
  EXPECT_EQ(Working().joint_max_speed, std::vector<double>(m_joints, 100 + kRounds));
  EXPECT_EQ(Working().tcp_max_speed.front(), 200 + kRounds);
}

}  // namespace
}  // namespace test
}  // namespace varnos
