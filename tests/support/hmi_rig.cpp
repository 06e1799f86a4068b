#include "support/hmi_rig.h"

#include <gtest/gtest.h>

#include "channel/robot/channel_control.h"
#include "database/logic/log_content_manager.h"
#include "database/manager/default_database.h"
#include "support/force_test_model.h"
#include "support/wait.h"

namespace varnos {
namespace test {

HmiPeerKit::HmiPeerKit() {
  // The controller comes first, since Ensure links each component it creates to it. Its attributes
  // are set before the visit because AddAttribute keeps the first value given for a key, and the
  // visit brings only a default.
  m_components["@controller"].reset(new RTT::TaskContext("RobotController"));
  m_controller = m_components["@controller"].get();
  AddAttribute<std::string>(m_controller, "@controller.active_robot_name", "active_robot_name", "Robot");
  AddAttribute<bool>(m_controller, "@controller.simu_mode", "simu_mode", false);
  hmi::HmiPeers peers;
  peers.Visit(*this);
  AddAttribute<int>(Component("TaskManager"), "TaskManager.control_mode", "control_mode", 0);
  AddAttribute<std::string>(Ensure("MotionTask", nullptr), "MotionTask.loaded_project_path", "loaded_project_path", "");
  Ensure("ZeroForceController", nullptr);
}

HmiPeerKit::~HmiPeerKit() = default;

RTT::TaskContext* HmiPeerKit::Component(const std::string& name) {
  auto it = m_components.find(name == "Robot" ? "@robot" : name);
  return it == m_components.end() ? nullptr : it->second.get();
}

RTT::TaskContext* HmiPeerKit::Ensure(const std::string& name, const char* under) {
  auto it = m_components.find(name);
  RTT::TaskContext* c;
  if (it != m_components.end()) {
    c = it->second.get();
  } else {
    const std::string component = name == hmi::kActiveRobot ? "Robot" : name;
    m_components[name].reset(new RTT::TaskContext(component));
    c = m_components[name].get();
    m_controller->addPeer(c);
  }
  if (under) {
    // The recursion ends after one level, as the hop is ensured with no hop of its own.
    RTT::TaskContext* hop = Ensure(under, nullptr);
    if (!hop->getPeer(name)) hop->addPeer(c);
  }
  return c;
}

void HmiPeerKit::Remove(const std::string& name) {
  const std::string component = name == "Robot" ? "@robot" : name;
  auto it = m_components.find(component);
  if (it == m_components.end()) return;
  // Only the peer links go: the component stays in the map, and its slots and attributes stay
  // usable.
  for (auto& c : m_components) c.second->removePeer(it->second->getName());
}

HmiUnit::HmiUnit() : m_model(MakeSixAxisModel()) {}

void HmiUnit::SetType(int type) { m_model->m_mech_unit_type = Model::MechUnitType(type); }

bool HmiUnit::GetJntPosition(KDL::JntArray& q) {
  // A size mismatch fails and leaves q untouched; while joints is empty, a six-row request fails.
  if (q.rows() != joints.size()) return false;
  for (unsigned i = 0; i < q.rows(); ++i) q(i) = joints[i];
  return true;
}

bool HmiUnit::IsSingular(KDL::JntArray& q) {
  singular_sizes.push_back(q.rows());
  return q.rows() > 0 && q(0) == 0.0;
}

void HmiUnit::GetInfo(MechUnit& info) {
  std::strcpy(info.mu_model, "model");
  std::strcpy(info.mu_name, "Robot");
}

HmiReply DecodeBody(const std::string& body) {
  HmiReply r{};
  auto word = [&](int i) {
    // Low byte first, and through uint8_t so that a byte above 0x7F is not sign-extended: 0x34,
    // 0x12 gives 0x1234.
    return static_cast<uint16_t>(static_cast<uint8_t>(body[2 * i]) | (static_cast<uint8_t>(body[2 * i + 1]) << 8));
  };
  // Under 10 bytes the five header words are not complete, so the reply stays all zero.
  if (body.size() < 10) return r;
  r.tag = word(0);
  r.kind = word(1);
  r.id = word(2);
  r.arg = word(3);
  r.len = word(4);
  r.data = body.substr(10);
  return r;
}

std::string RequestBody(uint16_t id, uint16_t arg, const std::string& payload, uint16_t tag) {
  std::string body(10 + payload.size(), '\0');
  hmi::EncodeBody(tag, 0, id, arg, payload.data(), static_cast<int>(payload.size()), &body[0]);
  return body;
}

// The unit is created and added once per process, so its joints and singular_sizes carry over from
// one rig to the next; the rig's constructor resets only with_model and the type.
HmiUnit& HmiRig::Unit() {
  static HmiUnit* unit = [] {
    auto* u = new HmiUnit();
    ChannelControl::Instance()->AddMU(u);
    return u;
  }();
  return *unit;
}

HmiRig::HmiRig() : m_saved_host(hmi::Host()), m_saved_table(g_system_variable_table) {
  static const bool db = rc::db::CreateControllerDBIfMissing() && LogContentManager::GetInstance()->Inited();
  EXPECT_TRUE(db) << "controller database";
  Unit();
  ChannelControl::Instance()->SetActiveMU(0);
  Unit().with_model = true;
  Unit().SetType(1);
  g_system_variable_table = &vars;
  hmi::HmiHost& host = hmi::Host();
  host.controller = kit.Controller();
  host.inner_axis = [] { return 6; };
  host.total_axis = [] { return 7; };
  host.save_variable = [this](const SymbolRecord& r) {
    saved.push_back(r.GetName());
    return save_ok;
  };
  // Handlers that capture this copy keep the record alive even if a thread still uses it after the
  // rig is gone; save_variable and multi_tasking capture the rig itself and need it alive.
  std::shared_ptr<Record> rec = record;
  host.run_command = [rec](const char* c) {
    std::lock_guard<std::mutex> lock(rec->mutex);
    rec->commands.push_back(c);
    return 0;
  };
  host.set_system_time = [rec](const char* t) {
    std::lock_guard<std::mutex> lock(rec->mutex);
    rec->clock_set.push_back(t);
    return std::string(t).size() == 15 ? 0 : -1;
  };
  host.run_with_input = [rec](const std::vector<std::string>& argv, const std::string& input) {
    std::lock_guard<std::mutex> lock(rec->mutex);
    rec->programs.push_back({argv, input});
    return rec->program_status;
  };
  host.list_serial_ports = [rec] {
    std::lock_guard<std::mutex> lock(rec->mutex);
    return rec->serial_ports;
  };
  host.multi_tasking = [this] { return multi_tasking; };
  host.sleep_ms = [rec](int ms) {
    std::lock_guard<std::mutex> lock(rec->mutex);
    rec->pauses.push_back(ms);
  };
  host.sync = [] {};
  host.exit_process = [rec](int status) {
    std::lock_guard<std::mutex> lock(rec->mutex);
    rec->exits.push_back(status);
  };
  host.require_all_peers = true;
  // A slot's value starts zeroed, which would answer false here.
  kit.Op<bool(unsigned int&)>("@robot", "CheckJntPosWithinLimits").value = true;
  Reconnect();
}

HmiRig::~HmiRig() {
  // Commands send to the stand-in components: what they sent runs before the kit goes.
  FlushSendsBeforeRelease("HmiRig");
  // The globals stop pointing at kit and vars before those members are destroyed.
  hmi::Host() = m_saved_host;
  g_system_variable_table = m_saved_table;
}

bool HmiRig::Reconnect() {
  socket.reset(new hmi::RobotServerSocket([this](const std::string& body) {
    sent.push_back(body);
    return true;
  }));
  return socket->configureHook();
}

std::vector<HmiReply> HmiRig::SendBody(const std::string& body) {
  // With 3 bodies already in sent and 2 replies to this request, entries 3 and 4 are decoded.
  const size_t before = sent.size();
  last_result = socket->on_msg_handle(body);
  std::vector<HmiReply> replies;
  for (size_t i = before; i < sent.size(); ++i) replies.push_back(DecodeBody(sent[i]));
  return replies;
}

std::vector<HmiReply> HmiRig::Send(uint16_t id, uint16_t arg, const std::string& payload) {
  return SendBody(RequestBody(id, arg, payload));
}

}  // namespace test
}  // namespace varnos
