/*
 * Gives each test a connected pendant and a robot model loaded from real files, so that a change
 * can be checked in memory, in the file and on the wire. SetUp copies the build's configuration to
 * a working and a factory file, loads both for channel 0, takes the joint count from the working
 * one, connects and drops the alarms queued so far. The models sit in static slots of
 * RobotController, which TearDown empties because they outlive the test. Tests reach the live
 * models by reference and the working file through a separate reader, so the two can be told
 * apart.
 */
#pragma once

// A pendant connection (HmiRig) with the robot model of this build loaded from copies of
// its parameter file in the robot model folder of the test's root, and helpers to put
// system variables into the rig's table.

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "alarm/alarm_manager.h"
#include "channel/controller/robot_controller.h"
#include "robot_param_mgr/robot_param_manager.h"
#include "support/build_variant.h"
#include "support/hmi_rig.h"
#include "support/test_paths.h"
#include "util/helper/robot_model_helper.h"
#include "util/path/fixed_path.h"

namespace varnos {
namespace test {

inline std::string Doubles(const std::vector<double>& values) {
  std::string out;
  for (double v : values) out += Bytes(v);
  return out;
}

inline std::vector<double> DoublesOf(const std::string& data) {
  // Bytes beyond the last whole double are dropped: 20 bytes give two values.
  std::vector<double> values(data.size() / sizeof(double));
  std::memcpy(values.data(), data.data(), values.size() * sizeof(double));
  return values;
}

// Codes of the alarms and events queued since the last call (drained).
inline std::vector<std::string> TakeAlarmCodes() {
  std::vector<std::string> codes;
  // Each pass has to mark the record it took; otherwise the same one would come back and the loop
  // would not end.
  while (boost::shared_ptr<AlarmRecord> a = AlarmManager::Instance()->GetFirstUnhandleAlarm()) {
    codes.push_back(a->code);
    AlarmManager::Instance()->MarkFirstAlarmAsHandled();
  }
  return codes;
}

class HmiModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_folder = util::path::FixedPath(util::path::kRobotModelDir);
    boost::filesystem::create_directories(m_folder);
    const std::string source = std::string(VARNOS_TEST_SOURCE_DIR) + "/../config/robot_model_" +
                               PerBuild<std::string>("four", "six") + ".cfg";
    for (const char* name : {"test.cfg", "test_default.cfg"}) {
      boost::filesystem::copy_file(source, m_folder + name, boost::filesystem::copy_option::overwrite_if_exists);
    }
    Load(0, false);
    Load(0, true);
    m_joints = static_cast<int>(Working().axes_cnt);
    ASSERT_GT(m_joints, 0);
    SetAxes(m_joints);
    TakeAlarmCodes();
  }
  void TearDown() override {
    for (int ch = 0; ch < RobotController::kMaxChannels; ++ch) {
      RobotController::m_mech_robot_model_helper_ptr[ch].reset();
      RobotController::m_default_mech_robot_model_helper_ptr[ch].reset();
    }
  }
  void Load(int channel, bool factory) {
    const std::string file = m_folder + (factory ? "test_default.cfg" : "test.cfg");
    auto& slot = factory ? RobotController::m_default_mech_robot_model_helper_ptr[channel]
                         : RobotController::m_mech_robot_model_helper_ptr[channel];
    // Replaces the model, so a reference obtained earlier from Working or Factory must not be used
    // afterwards.
    slot.reset(new util::helper::RobotModelHelper("test", file));
    ASSERT_TRUE(slot->Init());
    ASSERT_TRUE(slot->LoadRobotParam());
  }
  // The connection's axis count n (the total count while the track is off).
  void SetAxes(int n) {
    // The connection is made anew after the count is set, and the last check makes sure that it
    // took it.
    hmi::Host().total_axis = [n] { return n; };
    ASSERT_TRUE(rig.Reconnect());
    ASSERT_EQ(rig.socket->AxisNum(), n);
  }
  util::helper::RobotModelConfiguration& Working(int ch = 0) {
    return RobotController::m_mech_robot_model_helper_ptr[ch]->GetRobotModelCfgParam();
  }
  util::helper::RobotModelConfiguration& Factory() {
    return RobotController::m_default_mech_robot_model_helper_ptr[0]->GetRobotModelCfgParam();
  }
  // The working parameter file as a new manager reads it.
  std::vector<double> Stored(bool (configuration::param_mgr::RobotParamManager::*get)(double*, const uint32_t&)) {
    // Reading through a new manager shows what is in the file, whatever the model in memory says.
    // If the read fails, the test is marked as failed but the vector is still returned.
    configuration::param_mgr::RobotParamManager file(m_folder + "test.cfg");
    std::vector<double> values(m_joints);
    EXPECT_TRUE((file.*get)(values.data(), m_joints));
    return values;
  }

  template <class T>
  SymbolRecord* Scalar(const char* name, int type, T value) {
    rig.vars.DelMember(name);
    auto* r = new SymbolRecord(name, type, 0, nullptr, 0);
    // Copies sizeof(T) bytes without a check, so T must fit the variable type: int32_t for
    // kTypeInt, bool for kTypeBool.
    std::memcpy(r->GetValue(), &value, sizeof(T));
    rig.vars.AddMember(r);
    return rig.vars.GetMemberPtr(name);
  }
  SymbolRecord* Array(const char* name, int element_type, int count) {
    rig.vars.DelMember(name);
    const int sizes[1] = {count};
    rig.vars.AddMember(new SymbolRecord(name, kTypeArray, 1, sizes, element_type));
    return rig.vars.GetMemberPtr(name);
  }
  template <class T>
  T& Value(const char* name, int index = 0) {
    // The variable has to exist and hold elements of type T, and index has to be within it; the
    // caller sees to that.
    return static_cast<T*>(rig.vars.GetMemberPtr(name)->GetValue())[index];
  }
  // The controller's store ("SaveSymbolValue"): 0 stores.
  HmiSlot<int(SymbolRecord*)>& ControllerSave() { return rig.kit.Op<int(SymbolRecord*)>("@controller", "SaveSymbolValue"); }
  uint16_t Answer(uint16_t id, uint16_t arg = 0, const std::string& payload = std::string()) {
    const auto replies = rig.Send(id, arg, payload);
    EXPECT_EQ(replies.size(), 1u) << "id " << id;
    return replies.empty() ? 0 : replies[0].id;
  }

  HmiRig rig;
  std::string m_folder;
  int m_joints = 0;
};

}  // namespace test
}  // namespace varnos
