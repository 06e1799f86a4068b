// Every setter that stores into the controller database, tried on the running controller
// twice: on its intact database, where each request is taken and changes what is stored
// (so that each case is a change a save keeps), then on the stand-in of the same database
// after a page of it was damaged (the fault state after 10071), where each one is refused
// as a full disk refuses it and changes nothing the pendant can read, while every read
// goes on. The setters of the robot parameter file, which is stored, are taken on both:
// the pendant's and those of the text commands of a stored server socket. The SDK's only
// setter that stores, the tool update, is refused too. The damaged file is never written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "compiler/symbol_record_struct.h"
#include "database/dao/db_manager.h"
#include "database/logic/carving_machine_para_manager.h"
#include "database/logic/carving_machine_time_manager.h"
#include "database/logic/conveyor_para_manager.h"
#include "database/logic/ethernet_ip_para_manager.h"
#include "database/logic/material_pallet_configuration_manager.h"
#include "database/logic/modbus_para_manager.h"
#include "database/logic/ontology_para_manager.h"
#include "database/logic/pallet_configuration_manager.h"
#include "database/logic/profinet_para_manager.h"
#include "database/logic/serial_para_manager.h"
#include "database/logic/series_io_para_manager.h"
#include "database/logic/signal_content_manager.h"
#include "database/logic/system_io_manager.h"
#include "database/logic/task_para_manager.h"
#include "database/logic/track_para_manager.h"
#include "database/logic/user_manager.h"
#include "database/manager/default_database.h"
#include "support/build_variant.h"
#include "support/controller_process.h"
#include "support/damaged_db.h"
#include "support/peer_process.h"
#include "support/pendant_client.h"
#include "support/process.h"
#include "support/sqlcipher_shell.h"
#include "support/tcp_text_peer.h"
#include "support/test_paths.h"
#include "support/wait.h"
#include "util/path/fixed_path.h"

namespace {

using varnos::test::PendantClient;
using varnos::test::PendantFrame;

constexpr uint16_t kAck = 29, kErr = 30;
constexpr int kAnswerMs = 20000;

template <class T>
std::string Bytes(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}
template <class T>
T As(const std::string& data, size_t offset = 0) {
  T value{};
  if (offset + sizeof(T) <= data.size()) std::memcpy(&value, data.data() + offset, sizeof(T));
  return value;
}
// `image` with the value at `offset` replaced by what `change` makes of it.
template <class T>
std::string Changed(std::string image, size_t offset, const std::function<T(T)>& change) {
  if (offset + sizeof(T) > image.size()) return image;
  const T value = change(As<T>(image, offset));
  std::memcpy(&image[offset], &value, sizeof(T));
  return image;
}
std::string Text(const std::string& text, size_t width) {
  std::string field(width, '\0');
  text.copy(&field[0], width - 1);
  return field;
}
int32_t Plus1(int32_t v) { return v + 1; }
double Plus1d(double v) { return v + 1.5; }
uint8_t Flip(uint8_t v) { return v == 0 ? 1 : 0; }

struct Request {
  uint16_t id, arg;
  std::string payload;
};

// One setter: its request, made from what is in use just before it is sent; what the
// pendant reads of what it sets (none for a setter without a getter); its answers.
struct Setter {
  Setter(std::string name, std::function<Request()> request, std::function<std::string()> shown,
         uint16_t taken = kAck, uint16_t refused = kErr, std::string refused_data = std::string())
      : name(std::move(name)),
        request(std::move(request)),
        shown(std::move(shown)),
        taken(taken),
        refused(refused),
        refused_data(std::move(refused_data)) {}
  std::string name;
  std::function<Request()> request;
  std::function<std::string()> shown;
  uint16_t taken;
  uint16_t refused;
  std::string refused_data;  // the refusal's payload, when it has one that tells
};

class StandInSetters : public varnos::test::ControllerProcessTest {
 protected:
  void SetUp() override {
    ControllerProcessTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(UseFreePorts());
    SetEnv("VARNOS_SDK_PORT", std::to_string(m_sdk_port));
    ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
    // A server socket for the text commands, served from start-up.
    ASSERT_TRUE(varnos::test::RunControllerSql(
        Store("SOCKET_NAME", "\"plant\"") + Store("SOCKET_IP", "\"127.0.0.1\"") +
        Store("SOCKET_PORT", std::to_string(m_socket_port)) + Store("SOCKET_TYPE", "2") +
        Store("SOCKET_SUFFIX", "\"\\\\n\"") + Store("SOCKET_RECONNECT_ENABLE", "true")));
    // A task: the controller comes up multitasking.
    ASSERT_TRUE(varnos::test::RunControllerSql(
        "INSERT INTO task_t (id, task_name, task_in_foreground_id, task_type, is_motion_task, is_selected, "
        "trust_level, main_entry, project_path, timestamp) VALUES (101, 'e2e_task_seed', 0, 0, '0', '0', 0, 'main', "
        "'', '2026-01-01 00:00:00');"));
    // A second robot model the pendant can choose.
    const std::string models = m_temp_root.Path(util::path::kRobotModelDir);
    for (const auto& entry : boost::filesystem::directory_iterator(models)) {
      const std::string name = entry.path().filename().string();
      if (name.find("_default.cfg") != std::string::npos) continue;
      m_model = name.substr(0, name.size() - 4);
    }
    for (const char* suffix : {".cfg", "_default.cfg"}) {
      boost::filesystem::copy_file(models + m_model + ".cfg", models + "other_model" + suffix);
    }
  }
  void TearDown() override {
    m_pendant.Close();
    m_socket.Close();
    ControllerProcessTest::TearDown();
  }
  // The stored server socket's settings as the pendant sends them.
  std::string SocketRecord(bool reconnect) const {
    return Text("plant", 16) + Text("127.0.0.1", 16) + Bytes<int32_t>(m_socket_port) + Bytes<int32_t>(2) +
           std::string(4, '\0') + std::string(1, reconnect ? '\1' : '\0') + Text("\\n", 11);  // as stored
  }
  static std::string Store(const std::string& name, const std::string& value) {
    return "UPDATE global_variables_t SET value = '[ " + value + " ]' WHERE name = '" + name + "';";
  }

  void Start() {
    ASSERT_TRUE(m_process->Start()) << m_process->Log();
    ASSERT_TRUE(m_pendant.Connect(m_hmi_port));
    ASSERT_EQ(Ask(156).id, kAck);
  }
  void Stop() {
    m_pendant.Close();
    m_socket.Close();
    ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  }

  PendantFrame Ask(uint16_t id, uint16_t arg = 0, const std::string& payload = std::string()) {
    PendantFrame reply;
    if (!m_pendant.Request(id, arg, payload) || !m_pendant.Reply(reply, kAnswerMs)) reply.id = 0;
    return reply;
  }
  // What a getter answers, as "<id>:<arg>:<payload>".
  std::string Got(uint16_t id, uint16_t arg = 0, const std::string& payload = std::string()) {
    const PendantFrame reply = Ask(id, arg, payload);
    return std::to_string(reply.id) + ":" + std::to_string(reply.arg) + ":" + reply.data;
  }
  std::string Data(uint16_t id, uint16_t arg = 0, const std::string& payload = std::string()) {
    const PendantFrame reply = Ask(id, arg, payload);
    EXPECT_NE(reply.id, kErr) << "getter " << id << " refused";
    return reply.data;
  }
  // A getter's data with one value changed.
  template <class T>
  std::string FromGetter(uint16_t id, size_t offset, const std::function<T(T)>& change, uint16_t arg = 0) {
    return Changed<T>(Data(id, arg), offset, change);
  }
  static std::string VariableRecord(const std::string& name, int32_t index = 0) {
    return Text(name, 80) + Bytes(index);
  }
  // An operator account as the pendant sends it.
  static std::string UserRecord(const std::string& name, const std::string& password) {
    User user;
    user.level = 1;
    name.copy(user.name, sizeof(user.name) - 1);
    password.copy(user.password, sizeof(user.password) - 1);
    return Bytes(user);
  }
  // The ids of this test's program tasks, in the order of the task list.
  std::vector<int32_t> TestTasks() {
    std::vector<int32_t> tasks;
    const std::string ids = Data(216);
    for (size_t at = 0; at + 4 <= ids.size(); at += 4) {
      const int32_t id = As<int32_t>(ids, at);
      const std::string record = Data(217, 0, Bytes(id));
      if (record.size() > offsetof(TaskParam, task_name) &&
          record.compare(offsetof(TaskParam, task_name), 9, "e2e_task_") == 0) {
        tasks.push_back(id);
      }
    }
    if (tasks.empty()) tasks.push_back(-1);
    return tasks;
  }
  // The first or the last of the ids a getter lists (int32 each), 0 without one.
  int32_t Id(uint16_t id, uint16_t arg, bool last) {
    const std::string ids = Data(id, arg);
    if (ids.size() < 4) return 0;
    return As<int32_t>(ids, last ? ids.size() - 4 : 0);
  }
  // A text command on the stored server socket and its answer.
  std::string Command(const std::string& text) {
    if (!m_socket.IsOpen() &&
        !varnos::test::WaitFor([&] { return m_socket.Connect(m_socket_port); }, std::chrono::milliseconds(kAnswerMs))) {
      return "<not connected>";
    }
    std::string answer;
    if (!m_socket.Send(text) || !m_socket.Receive(answer, kAnswerMs)) return "<no answer>";
    return answer;
  }
  // The numbers of a query's answer ("1.00,2.00"), each a tenth lower, joined by
  // `separator`.
  static std::string Scaled(const std::string& answer, char separator) {
    std::istringstream numbers(answer);
    std::string number, scaled;
    while (std::getline(numbers, number, ',')) {
      scaled += (scaled.empty() ? "" : std::string(1, separator)) + std::to_string(std::atof(number.c_str()) * 0.9);
    }
    return scaled;
  }
  // What the database holds, but the alarm history (events the setters raise).
  static std::string Stored() {
    std::string dump;
    EXPECT_TRUE(varnos::test::RunControllerSql(".dump", &dump));
    std::istringstream lines(dump);
    std::string kept, line;
    while (std::getline(lines, line)) {
      if (line.find("system_log_t") == std::string::npos && line.find("sqlite_sequence") == std::string::npos) {
        kept += line + "\n";
      }
    }
    return kept;
  }
  // The robot parameter files.
  std::string ParameterFiles() {
    std::string files;
    for (const auto& entry : boost::filesystem::directory_iterator(m_temp_root.Path(util::path::kRobotModelDir))) {
      files += varnos::test::ReadText(entry.path().string());
    }
    return files;
  }

  std::vector<Setter> StoringSetters();
  void Run(const std::vector<Setter>& setters, bool stand_in);
  void ParameterFileSetters();

  const int m_socket_port = varnos::test::FreeTcpPort();
  const int m_sdk_port = varnos::test::FreeTcpPort();
  std::string m_model;
  PendantClient m_pendant;
  varnos::test::TcpTextPeer m_socket{"\n"};
};

// Each case a change of what is in use (a flag flipped, a number moved); the records are
// this test's own.
std::vector<Setter> StandInSetters::StoringSetters() {
  const auto flag = [this](uint16_t set, uint16_t get, uint16_t arg = 0) {
    return Setter{"id " + std::to_string(set) + " arg " + std::to_string(arg),
                  [=] { return Request{set, arg, FromGetter<uint8_t>(get, 0, Flip, arg)}; },
                  [=] { return Got(get, arg); }};
  };
  const auto plus = [this](uint16_t set, uint16_t get, size_t offset, uint16_t arg = 0) {
    return Setter{"id " + std::to_string(set) + " arg " + std::to_string(arg),
                  [=] { return Request{set, arg, FromGetter<int32_t>(get, offset, Plus1, arg)}; },
                  [=] { return Got(get, arg); }};
  };
  const auto plus_real = [this](uint16_t set, uint16_t get, size_t offset, uint16_t arg = 0) {
    return Setter{"id " + std::to_string(set) + " arg " + std::to_string(arg),
                  [=] { return Request{set, arg, FromGetter<double>(get, offset, Plus1d, arg)}; },
                  [=] { return Got(get, arg); }};
  };
  const auto variable = [this](const std::string& name) {
    return [=] { return Got(40, 0, VariableRecord(name)); };
  };
  const auto answered = [](Setter setter, uint16_t taken) {
    setter.taken = taken;
    return setter;
  };
  const auto named = [](Setter setter, const std::string& name) {
    setter.name = name;
    return setter;
  };
  std::vector<Setter> setters = {
      // System variables.
      {"write and save a variable",
       [this] {
         const int32_t now = As<int32_t>(Data(40, 0, VariableRecord("PROG_SPEED_OVERRIDE")));
         return Request{41, 1, VariableRecord("PROG_SPEED_OVERRIDE") + Bytes<int32_t>(now == 40 ? 50 : 40)};
       },
       variable("PROG_SPEED_OVERRIDE")},
      {"save a variable written before",
       [this] {
         const int32_t now = As<int32_t>(Data(40, 0, VariableRecord("PROG_SPEED_OVERRIDE")));
         Ask(41, 0, VariableRecord("PROG_SPEED_OVERRIDE") + Bytes<int32_t>(now + 1));  // in use, not stored
         return Request{49, 0, Text("PROG_SPEED_OVERRIDE", 20)};
       },
       nullptr},
      {"simulation mode", [] { return Request{45, 0, std::string(1, '\1')}; }, nullptr},
      {"language", [] { return Request{270, 0, Bytes<int32_t>(2)}; }, variable("LANGUAGE_INFO")},
      named(plus(279, 278, 0), "servo connection"),
      {"muro2 mode", [] { return Request{314, 0, std::string(1, '\1')}; }, variable("ISMURO2")},
      named(plus(97, 96, 0), "drive type"),
      named(plus_real(100, 99, offsetof(TrackConfigInfo, max_speed)), "track parameters"),
      {"gravity direction",
       [this] { return Request{147, 0, Bytes<int32_t>(As<int32_t>(Data(148)) == 1 ? 0 : 1)}; },
       [this] { return Got(148); }},
      named(flag(226, 225), "dynamics parameters"),
      {"control period",
       [this] { return Request{231, 0, Bytes<int32_t>(As<int32_t>(Data(230)) == 2000 ? 4000 : 2000)}; },
       [this] { return Got(230); }},
      {"gravity vector", [] { return Request{240, 0, Bytes(0.5) + Bytes(-0.5) + Bytes(-9.7)}; },
       [this] { return Got(239); }},
      named(plus(301, 300, 0), "installation mode"),
      named(flag(305, 304), "blending path"),
      named(flag(312, 311), "dynamics feed-forward"),
      {"look-ahead",
       [this] { return Request{320, 0, Bytes<int32_t>(As<int32_t>(Data(319)) == 500 ? 600 : 500)}; },
       [this] { return Got(319); }},
      {"encoder offsets",
       [this] {
         std::string offsets = Data(83);
         for (size_t at = 0; at + 4 <= offsets.size(); at += 4) offsets = Changed<int32_t>(offsets, at, Plus1);
         return Request{84, 0, offsets};
       },
       [this] { return Got(83); }},
      named(plus_real(244, 243, offsetof(CFrame, x)), "base frame"),
      named(flag(174, 175), "conveyor enabled"),
      named(flag(214, 213), "force control enabled"),
      // Parameter sets.
      named(plus(102, 101, 0), "I/O boards"),
      named(plus(109, 108, offsetof(ProfinetIOPara, recv_byte_num)), "profinet"),
      named(plus(141, 140, offsetof(EthernetIpIOPara, recv_byte_num)), "ethernet/ip"),
      {"analog I/O", [this] { return Request{257, 0, FromGetter<int32_t>(256, offsetof(AIOPara, board_type), Plus1)}; },
       variable("ANALOG_BOARD_TYPE")},
      {"analog signal types", [] { return Request{306, 0, std::string(1, '\1') + std::string(63, '\0')}; },
       [this] { return Got(307); }},
      {"system inputs",
       [this] {
         std::string inputs = Data(103, 0);
         if (inputs.size() >= sizeof(SysIOSiganlContent)) inputs[offsetof(SysIOSiganlContent, enable)] ^= 1;
         return Request{104, 0, inputs};
       },
       [this] { return Got(103, 0); }},
      named(flag(61, 60), "ros return home"),
      named(plus(63, 62, 0), "ros receive period"),
      named(plus(65, 64, 0), "ros receive time-out"),
      named(plus(67, 66, 0), "ros interpolation"),
      named(flag(236, 235), "publish state"),
      named(plus(238, 237, 0), "publish period"),
      named(plus(266, 265, offsetof(ModbusInfo, coil)), "modbus"),
      {"euler order", [this] { return Request{248, 0, Bytes<uint32_t>(As<int32_t>(Data(249)) == 0 ? 1 : 0)}; },
       [this] { return Got(249); }},
      named(flag(127, 126), "path collision detection"),
      named(plus(129, 128, 0, 1), "jog collision level"),
      named(plus(131, 130, 0), "supervision level"),
      named(plus_real(133, 132, 0), "collision memory"),
      named(plus(135, 134, 0), "motor after backspacing"),
      named(flag(137, 136), "restart after collision"),
      named(plus_real(139, 138, 0), "recovery time"),
      {"collision defaults", [] { return Request{143, 0, std::string(1, '\1')}; }, [this] { return Got(126); }},
      answered(named(flag(178, 179), "cooperative level"), 178),
      answered(named(plus(180, 181, 0, 1), "cooperative input"), 180),
      // Teach data.
      {"tool",
       [] {
         Tool tool;
         tool.id = 7;
         std::strcpy(tool.name, "tool7");
         tool.frame.z = 120.5;
         tool.load.mass = 1.5;
         std::strcpy(tool.load.name, "load7");
         return Request{54, 0, Bytes(tool)};
       },
       nullptr},
      {"workbench",
       [] {
         UserFrame frame;
         frame.id = 3;
         std::strcpy(frame.name, "workbench3");
         frame.frame.y = 40.5;
         return Request{53, 0, Bytes(frame)};
       },
       nullptr},
      {"work object",
       [] {
         Wobj wobj;
         wobj.id = 3;
         std::strcpy(wobj.name, "wobj3");
         wobj.frame.x = 30.5;
         return Request{55, 0, Bytes(wobj)};
       },
       nullptr},
      {"home enabled", [this] { return Request{258, 0, std::string(1, Data(259) == std::string(1, '\1') ? '\0' : '\1')}; },
       [this] { return Got(259); }},
      named(plus_real(260, 261, 0), "home record"),
      // Records of the configuration tables: added, changed, removed.
      {"signal removed", [this] { return Request{112, 1, Bytes(Id(111, 0, false))}; }, [this] { return Got(111, 0); }},
      {"signal added",
       [] {
         SignalContent signal;
         signal.signalType = 0;
         signal.physicalBoard = -3;
         signal.startMappingAddr = signal.endMappingAddr = 5;
         std::strcpy(signal.name, ("e2e_signal_" + std::to_string(std::rand() % 100000)).c_str());
         return Request{112, 0, Bytes(signal)};
       },
       [this] { return Got(111, 0); }, 112},
      {"signal changed",
       [this] {
         return Request{112, 2, Changed<int32_t>(Data(112, 3, Bytes(Id(111, 0, true))),
                                                 offsetof(SignalContent, endMappingAddr), Plus1)};
       },
       [this] { return Got(112, 3, Bytes(Id(111, 0, true))); }},
      {"conveyor removed", [this] { return Request{160, 1, Bytes(Id(159, 2, false))}; },
       [this] { return Got(159, 2); }},
      {"conveyor added",
       [] {
         ConveyorPara conveyor;
         std::strcpy(conveyor.name, ("e2e_conveyor_" + std::to_string(std::rand() % 100000)).c_str());
         conveyor.encoder_resolution = 4096;
         conveyor.counts_per_meter = 1000;
         conveyor.max_tracking_distance = 1.0;
         conveyor.max_object_num = 10;
         return Request{160, 0, Bytes(conveyor)};
       },
       [this] { return Got(159, 2); }, 160},
      {"conveyor changed",
       [this] {
         return Request{160, 2, Changed<double>(Data(160, 3, Bytes(Id(159, 2, true))),
                                                offsetof(ConveyorPara, max_tracking_distance), Plus1d)};
       },
       [this] { return Got(160, 3, Bytes(Id(159, 2, true))); }},
      {"conveyor counts per meter",
       [this] {
         const int32_t id = Id(159, 2, true);
         const double counts = As<double>(Data(160, 3, Bytes(id)), offsetof(ConveyorPara, counts_per_meter));
         return Request{173, static_cast<uint16_t>(id), Bytes(counts + 10.0)};
       },
       [this] { return Got(160, 3, Bytes(Id(159, 2, true))); }},
      {"pallet removed", [this] { return Request{246, 1, Bytes(Id(245, 0, false))}; }, [this] { return Got(245); }},
      {"pallet added",
       [this] {
         Pallet pallet;
         pallet.id = Id(245, 0, true) + 1;
         pallet.column_num = pallet.row_num = pallet.layer_count = 2;
         pallet.dis_xp = pallet.dis_yp = pallet.height = 50.0;
         return Request{246, 0, Bytes(pallet)};
       },
       [this] { return Got(245); }, 246},
      {"pallet changed",
       [this] {
         const int32_t id = Id(245, 0, true);
         return Request{246, 2, Bytes(id) + Changed<double>(Data(246, 3, Bytes(id)), offsetof(Pallet, dis_xp), Plus1d)};
       },
       [this] { return Got(246, 3, Bytes(Id(245, 0, true))); }},
      {"material pallet removed", [this] { return Request{274, 1, Bytes(Id(273, 0, false))}; },
       [this] { return Got(273); }},
      {"material pallet added",
       [this] {
         MaterialPallet pallet;
         pallet.id = Id(273, 0, true) + 1;
         pallet.column_num = pallet.row_num = 2;
         pallet.initial_pos_x.frame.x = 100.0;
         pallet.initial_pos_y.frame.y = 100.0;
         pallet.end_pos.frame.x = pallet.end_pos.frame.y = 100.0;
         return Request{274, 0, Bytes(pallet)};
       },
       [this] { return Got(273); }, 274},
      {"material pallet changed",
       [this] {
         const int32_t id = Id(273, 0, true);
         return Request{274, 2, Bytes(id) + Changed<double>(Data(274, 3, Bytes(id)), offsetof(MaterialPallet, wobj_length),
                                                            Plus1d)};
       },
       [this] { return Got(274, 3, Bytes(Id(273, 0, true))); }},
      {"serial port removed", [this] { return Request{296, 1, Bytes(Id(298, 0, false))}; }, [this] { return Got(298); }},
      {"serial port added",
       [] {
         SerialPara port;
         std::strcpy(port.name, ("e2e_serial_" + std::to_string(std::rand() % 100000)).c_str());
         std::strcpy(port.port, "/dev/ttyS7");
         return Request{296, 0, Bytes(port)};
       },
       [this] { return Got(298); }, 0},
      {"serial port changed",
       [this] {
         return Request{296, 2, Changed<uint32_t>(Data(296, 3, Bytes(Id(298, 0, true))), offsetof(SerialPara, baud),
                                                  [](uint32_t baud) { return baud == 9600 ? 19200u : 9600u; })};
       },
       [this] { return Got(296, 3, Bytes(Id(298, 0, true))); }},
      {"carving target",
       [] {
         CarvingMachineRobtarget target;
         target.id = std::rand() % 100000 + 1;
         std::strcpy(target.name_position, "p1");
         std::strcpy(target.name_robtarget, "t1");
         return Request{283, 0, Bytes(target)};
       },
       nullptr},
      {"carving times",
       [] {
         CarvingMachineTime time;
         time.id = std::rand() % 100000 + 1;
         std::strcpy(time.name_time, "cycle");
         std::strcpy(time.name_double_type, "num");
         time.time_value = 2.5;
         return Request{285, 0, Bytes(time)};
       },
       nullptr},
      {"user added",
       [] { return Request{35, 0, UserRecord("e2e_user_" + std::to_string(std::rand() % 100000), "secret1")}; },
       nullptr},
      {"operator added", [] { return Request{35, 0, UserRecord("e2e_operator", "secret1")}; }, nullptr},
      {"operator's password changed",
       [this] {
         const bool first = Ask(35, 2, UserRecord("e2e_operator", "secret1")).id == kAck;
         return Request{35, 3, UserRecord("e2e_operator", first ? "secret2" : "secret1")};
       },
       [this] { return Got(35, 2, UserRecord("e2e_operator", "secret1")); }},
      // Program tasks: added (the answer carries the id, -1 when refused), selected,
      // changed and removed.
      {"task removed",
       [this] {
         std::string record = Data(217, 0, Bytes(TestTasks().front()));
         record.resize(196, '\0');
         return Request{223, 2, record};
       },
       [this] { return Got(216); }, 223},
      {"task added",
       [] {
         TaskParam task;
         std::strcpy(task.task_name, ("e2e_task_" + std::to_string(std::rand() % 100000)).c_str());
         task.task_type = 1;
         std::string record = Bytes(task);
         record.resize(196, '\0');
         return Request{223, 0, record};
       },
       [this] { return Got(216); }, 223, 223, Bytes<int32_t>(-1)},
      {"task selected",
       [this] {
         const int32_t id = TestTasks().back();
         const std::string states = Data(220);
         uint8_t selected = 0;
         for (size_t at = 0; at + 8 <= states.size(); at += 8) {
           if (As<int32_t>(states, at) == id) selected = static_cast<uint8_t>(states[at + 4]);
         }
         std::string entry = Bytes(id) + std::string(4, '\0');
         entry[4] = static_cast<char>(selected ? 0 : 1);
         return Request{219, 0, entry};
       },
       [this] { return Got(220); }},
      {"task selection setting",
       [this] { return Request{221, 0, Bytes<int32_t>(As<int32_t>(Data(222)) == 0 ? 1 : 0)}; },
       [this] { return Got(222); }},
      {"task changed",
       [this] {
         std::string record = Data(217, 0, Bytes(TestTasks().back()));
         record.resize(196, '\0');
         return Request{223, 1, Changed<int32_t>(record, offsetof(TaskParam, trust_level), Plus1)};
       },
       [this] { return Got(217, 0, Bytes(TestTasks().back())); }, 223},
      // Axis calibration: the encoder offsets it measures are stored.
      {"axis calibration",
       [this] {
         Ask(38, 0);  // manual mode
         return Request{31, 0, Bytes<int32_t>(1)};
       },
       [this] { return Got(83); }},
      // The stored socket's settings, and the robot model.
      {"stored socket closed", [this] { return Request{125, 1, SocketRecord(false)}; }, [this] { return Got(149); }},
      {"stored socket opened", [this] { return Request{125, 0, SocketRecord(true)}; }, [this] { return Got(149); }},
      // The robot model and the track switch, each set and set back: a start needs the
      // robot it was made for.
      {"robot model", [] { return Request{92, 0, std::string("other_model")}; }, variable("CHANNEL_MODEL")},
      {"robot model back", [this] { return Request{92, 0, m_model}; }, variable("CHANNEL_MODEL")},
      named(flag(88, 89), "track switch"),
      named(flag(88, 89), "track switch back"),
  };
  // Lead-through limits and their reset to the model's defaults: on arms of types 1 and 2.
  if (varnos::test::kSixAxisBuild) {
    setters.push_back(named(plus_real(113, 114, offsetof(LeadThroughProgPara, cart_velocity_limit), 1),
                            "lead-through limits"));
    setters.push_back({"lead-through defaults", [] { return Request{114, 0, std::string()}; },
                       [this] { return Got(114, 1); }, 114});
  }
  return setters;
}

void StandInSetters::Run(const std::vector<Setter>& setters, bool stand_in) {
  for (const Setter& c : setters) {
    SCOPED_TRACE((stand_in ? "on the stand-in: " : "on the database: ") + c.name);
    const Request r = c.request();
    const std::string shown = c.shown ? c.shown() : std::string();
    const std::string stored = stand_in ? std::string() : Stored();
    const PendantFrame reply = Ask(r.id, r.arg, r.payload);
    if (stand_in) {
      EXPECT_EQ(reply.id, c.refused);
      if (!c.refused_data.empty()) {
        EXPECT_EQ(reply.data, c.refused_data);
      }
      if (c.shown) {
        EXPECT_TRUE(c.shown() == shown) << "changed although not stored";
      }
    } else {
      EXPECT_EQ(reply.id, c.taken);
      EXPECT_TRUE(Stored() != stored) << "a request that stores nothing tests nothing";
      if (c.shown) {
        EXPECT_TRUE(c.shown() != shown) << "a change the pendant does not see";
      }
    }
  }
}

// The pendant's and the text commands' setters of the robot parameter file: taken, and
// the file changes.
void StandInSetters::ParameterFileSetters() {
  struct Case {
    const char* name;
    std::function<std::string()> set;  // the answer
    std::string taken;                 // the answer of a change that is taken
    std::function<std::string()> shown;
  };
  const auto answer = [this](uint16_t id, uint16_t arg, const std::string& payload) {
    return std::to_string(Ask(id, arg, payload).id);
  };
  const Case cases[] = {
      {"soft limits",
       [&] {
         std::string block = Data(56);
         for (size_t at = 0; at + 8 <= block.size() / 2; at += 8) {
           block = Changed<double>(block, at, [](double v) { return v - 1.0; });
         }
         return answer(57, 0, block);
       },
       "29", nullptr},
      {"soft limit defaults", [&] { return answer(153, 0, ""); }, "153", nullptr},
      {"calibration angles",
       [&] {
         std::string angles = Data(276);
         for (size_t at = 0; at + 8 <= angles.size(); at += 8) angles = Changed<double>(angles, at, Plus1d);
         return answer(277, 0, angles);
       },
       "29", [this] { return Data(276); }},
      {"text command: axis speeds",
       [&] { return Command("set_axis_max_speed:" + Scaled(Command("query_axis_max_speed"), ',')); }, "true",
       [this] { return Command("query_axis_max_speed"); }},
      {"text command: space limits",
       [&] { return Command("set_space_para:" + Scaled(Command("query_space_para"), ';')); }, "true",
       [this] { return Command("query_space_para"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shown = c.shown ? c.shown() : std::string();
    const std::string files = ParameterFiles();
    EXPECT_EQ(c.set(), c.taken);
    if (c.shown) {
      EXPECT_TRUE(c.shown() != shown) << "a change the pendant does not see";
    }
    EXPECT_TRUE(ParameterFiles() != files) << "the parameter file keeps nothing";
  }
}

TEST_F(StandInSetters, EverySetterThatStoresIsRefusedOnTheStandInAndChangesNothing) {
  const std::vector<Setter> setters = StoringSetters();
  ASSERT_NO_FATAL_FAILURE(Start());
  // Records for the stand-in's changes and removals.
  for (const char* name : {"signal added", "conveyor added", "pallet added", "material pallet added",
                           "serial port added", "task added"}) {
    for (const Setter& c : setters) {
      if (c.name != name) continue;
      const Request r = c.request();
      Ask(r.id, r.arg, r.payload);
    }
  }
  ParameterFileSetters();
  Run(setters, false);
  ASSERT_NO_FATAL_FAILURE(Stop());

  ASSERT_TRUE(varnos::test::DamageTablePage(rc::db::DBManager::DatabasePath(), "tsinodynatron_error_map_t"));
  const std::string damaged = varnos::test::ReadText(rc::db::DBManager::DatabasePath());
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(m_process->LogCount("runs on a copy held in memory"), 1) << m_process->Log();
  ParameterFileSetters();
  Run(setters, true);
  const varnos::test::RunResult sdk = varnos::test::RunProgram(
      varnos::test::kSystemPython,
      {std::string(VARNOS_TEST_SOURCE_DIR) + "/support/sdk_client.py", std::to_string(m_sdk_port), "refused:8"});
  EXPECT_EQ(sdk.status, 0) << sdk.output;
  ASSERT_NO_FATAL_FAILURE(Stop());
  EXPECT_TRUE(varnos::test::ReadText(rc::db::DBManager::DatabasePath()) == damaged) << "written into the damaged file";
}

}  // namespace
