#include "support/conveyor_rig.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>
#include <rtt/extras/SlaveActivity.hpp>

#include "conveyor/conveyor_manager.h"
#include "database/logic/wobj_manager.h"
#include "support/wait.h"

namespace varnos {
namespace test {

namespace {

void SetText(char* field, std::size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::strncpy(field, text.c_str(), size - 1);
}

std::unique_ptr<AlarmPeers> ConveyorAlarmLevels(FakeAlarmWorld& world) {
  for (const char* code : {"13017"}) world.levels[code] = ALARM_LEVEL_ERROR;
  for (const char* code : {"38201", "38202", "38204", "50308"}) world.levels[code] = ALARM_LEVEL_MINOR;
  for (const char* code : {"13016", "38205", "38206"}) world.levels[code] = ALARM_LEVEL_NOTICE;
  return std::unique_ptr<AlarmPeers>(new FakeAlarmPeers(&world));
}

}  // namespace

ConveyorRig::ConveyorRig(bool stored, bool symbols) : alarms(ConveyorAlarmLevels(alarm_world)), para(new ConveyorPara()) {
  ConveyorPara& p = *para;
  p.id = kConveyorId;
  SetText(p.name, sizeof(p.name), "belt");
  p.encoder_resolution = 10000;
  p.counts_per_meter = 1000.0;  // one count is a millimetre
  p.max_tracking_distance = 2.0;
  p.queue_tracking_distance = 0.2;
  p.sync_separation = 0.05;
  p.start_win_width = 1.0;
  p.camera_input_port = p.camera_output_port = camera.Port();
  SetText(p.camera_IP, sizeof(p.camera_IP), "127.0.0.1");
  SetText(p.camera_cap_instruction, sizeof(p.camera_cap_instruction), "CAP");
  SetText(p.camera_end_mark, sizeof(p.camera_end_mark), "\\r");  // written with an escape
  SetText(p.camera_cap_ack, sizeof(p.camera_cap_ack), "ok");
  SetText(p.camera_empty_data_ack, sizeof(p.camera_empty_data_ack), "none");
  p.camera_field_width = 100.0;  // no trigger unless a test narrows it
  p.camera_delay_s = 0.05;
  p.user_frame.z = 50.0;
  if (stored) {
    int id = 0;
    const bool inserted = ConveyorParaManager::Instance()->InsertConveyor(p, id);
    boost::shared_ptr<ConveyorPara> kept;
    if (inserted && id == kConveyorId) kept = ConveyorParaManager::Instance()->QueryConveyor(kConveyorId);
    // A record that is not there is never used: the test fails and the rig keeps its own.
    if (kept) {
      para = kept;
    } else {
      ADD_FAILURE() << "the conveyor settings were not stored as conveyor " << kConveyorId
                    << (inserted ? " (stored as " + std::to_string(id) + ")" : " (the insert failed)");
    }
  } else {
    std::lock_guard<std::mutex> lock(ConveyorParaManager::MapMutex());
    ConveyorParaManager::g_conveyor_map[kConveyorId] = para;
  }
  m_wobj = new Wobj();
  m_wobj->id = kWobjId;
  SetText(m_wobj->name, sizeof(m_wobj->name), "belt_wobj");
  m_wobj->movable = true;
  SetText(m_wobj->mec_unit, sizeof(m_wobj->mec_unit), "belt");
  {
    std::lock_guard<std::mutex> lock(WobjManager::TableMutex());
    WobjManager::m_wobj_table[kWobjId] = m_wobj;
  }
  if (symbols) {
    world.reset(new StatementWorld(variables));
    world->conveyorSettings = {{kConveyorId, "belt", false, false}};
    world->Install();
  }
}

ConveyorRig::~ConveyorRig() {
  // The list is process-wide: a listed executor would outlive its encoder source and
  // keep the next case of the process from listing its own.
  ConveyorManager::Instance()->RemoveConveyor(executor);
  executor.reset();
  world.reset();
  {
    std::lock_guard<std::mutex> lock(WobjManager::TableMutex());
    WobjManager::m_wobj_table.erase(kWobjId);
  }
  delete m_wobj;
  std::lock_guard<std::mutex> lock(ConveyorParaManager::MapMutex());
  ConveyorParaManager::g_conveyor_map.erase(kConveyorId);
}

void ConveyorRig::Edit(const std::function<void(ConveyorPara&)>& change) {
  std::lock_guard<std::mutex> lock(ConveyorParaManager::MapMutex());
  change(*para);
}

void ConveyorRig::Build(bool simulation, int encoder_index, bool own_thread) {
  executor.reset(new TestConveyorExecutor("belt", kConveyorId, encoder_index, para, simulation, kPeriod, &alarms));
  if (!own_thread) executor->setActivity(new RTT::extras::SlaveActivity(kPeriod));
  executor->addPeer(&hardware);
  executor->configure();
}

bool ConveyorRig::Start() {
  if (!executor->Active()) return false;
  return camera.Connected() || camera.Accept();
}

void ConveyorRig::Step(const std::vector<int>& counts) {
  hardware.port.write(counts);
  executor->now_us += static_cast<int64_t>(kPeriod * 1e6);
  {
    std::lock_guard<std::mutex> lock(alarm_world.mutex);
    alarm_world.now_ns += static_cast<int64_t>(kPeriod * 1e9);
  }
  executor->getActivity()->execute();
  // What the cycle had to tell has been logged and reported when the test looks.
  executor->WaitNotesHandled(std::chrono::seconds(5));
}

int ConveyorRig::Run(int cycles, int per_cycle) {
  for (int k = 0; k < cycles; ++k) {
    count += per_cycle;
    Step({count});
  }
  return count;
}

void ConveyorRig::AdvanceAlarmClock(int ms) {
  std::lock_guard<std::mutex> lock(alarm_world.mutex);
  alarm_world.now_ns += static_cast<int64_t>(ms) * 1000000;
}

bool ConveyorRig::SymbolActive() {
  ConveyorSymbol state;
  return SystemSymbolManager::Instance()->GetConveyorState(kConveyorId, state) && state.m_active;
}

boost::shared_ptr<ConveyorObject> ConveyorRig::Queue(int id, double offset, const std::string& code, double angle) {
  boost::shared_ptr<ConveyorObject> o(new ConveyorObject(id));
  o->m_status = kObjectLocated;
  o->m_offset = offset;
  o->m_angle = angle;
  o->m_code = code;
  o->m_world_pos->p = o->m_conveyor_pos->p = KDL::Vector(offset, 0.1, 0.05);
  EXPECT_EQ(executor->PushConveyorObject(o), 2);
  return o;
}

ConveyorMotionState ConveyorRig::Motion() {
  ConveyorMotionState state;
  executor->GetConveyorMotionState(state);
  return state;
}

bool ConveyorRig::WaitForPosition(double position, double tolerance) {
  return WaitFor([&] { return std::fabs(Motion().position - position) <= tolerance; }, std::chrono::milliseconds(5000));
}

}  // namespace test
}  // namespace varnos
