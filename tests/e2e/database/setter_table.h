#pragma once

// One table of every setter that stores into the controller database, on the running
// controller: the pendant's requests (each a change of what is in use, made from what is in
// use just before it is sent), the getters that show what they set, and their answers; the
// setters of the robot parameter file (the pendant's and the text commands' of a stored
// server socket). The tests of the controller on a stand-in of its database and on a full
// disk run it.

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

namespace setter_table {

using varnos::test::PendantClient;
using varnos::test::PendantFrame;

constexpr uint16_t kAck = 29, kErr = 30;
constexpr int kAnswerMs = 20000;

using varnos::test::Bytes;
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
inline std::string Text(const std::string& text, size_t width) {
  std::string field(width, '\0');
  text.copy(&field[0], width - 1);
  return field;
}
inline int32_t Plus1(int32_t v) { return v + 1; }
inline double Plus1d(double v) { return v + 1.5; }
inline uint8_t Flip(uint8_t v) { return v == 0 ? 1 : 0; }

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

class SetterTable : public varnos::test::ControllerProcessTest {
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
  // The records that the table's changes and removals change and remove.
  void AddRecords(const std::vector<Setter>& setters);
  // Each setter once, taken (changing what is stored and what the pendant reads) or, on the
  // stand-in, refused (changing nothing the pendant reads).
  void Run(const std::vector<Setter>& setters, bool stand_in);
  // The robot parameter file's setters, taken or (when `refused`, on a full disk) refused.
  void ParameterFileSetters(bool refused = false);

  const int m_socket_port = varnos::test::FreeTcpPort();
  const int m_sdk_port = varnos::test::FreeTcpPort();
  std::string m_model;
  PendantClient m_pendant;
  varnos::test::TcpTextPeer m_socket{"\n"};
};

}  // namespace setter_table
