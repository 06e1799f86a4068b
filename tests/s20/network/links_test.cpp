// Commands of the controller's links: the stored socket and the socket list (against the
// real socket registry on loopback), stored serial settings and serial devices, the ROS
// link settings, the simple-message server and the simulator view (stand-in components).

#include <gtest/gtest.h>

#include <cstring>

#include "database/logic/serial_para_manager.h"
#include "network/socket_manager.h"
#include "support/hmi_rig.h"
#include "support/log_capture.h"
#include "support/tcp_text_peer.h"
#include "support/wait.h"

namespace varnos {
namespace test {
namespace {

using Ids = std::vector<uint16_t>;

class HmiLinks : public ::testing::Test {
 protected:
  Ids Answers(uint16_t id, uint16_t arg = 0, const std::string& payload = std::string()) {
    Ids ids;
    for (const HmiReply& r : rig.Send(id, arg, payload)) ids.push_back(r.id);
    return ids;
  }
  SymbolRecord* Add(const char* name, int type) {
    auto* r = new SymbolRecord(name, type, 0, nullptr, 0);
    rig.vars.AddMember(r);
    return r;
  }
  SymbolRecord* Int(const char* name, int32_t value) {
    SymbolRecord* r = Add(name, kTypeInt);
    *static_cast<int32_t*>(r->GetValue()) = value;
    return r;
  }
  SymbolRecord* Text(const char* name, const std::string& value) {
    SymbolRecord* r = Add(name, kTypeString);
    *static_cast<std::string*>(r->GetValue()) = value;
    return r;
  }
  SymbolRecord* Flag(const char* name, bool value) {
    SymbolRecord* r = Add(name, kTypeBool);
    *static_cast<bool*>(r->GetValue()) = value;
    return r;
  }
  int32_t IntOf(const char* name) { return *static_cast<int32_t*>(rig.vars.GetMemberPtr(name)->GetValue()); }
  std::string TextOf(const char* name) { return *static_cast<std::string*>(rig.vars.GetMemberPtr(name)->GetValue()); }
  bool FlagOf(const char* name) { return *static_cast<bool*>(rig.vars.GetMemberPtr(name)->GetValue()); }
  HmiRig rig;
};

// ---- stored socket and socket list ----------------------------------------------------------

std::string SocketPayload(const std::string& name, const std::string& ip, int32_t port, int32_t type, bool reconnect,
                          const std::string& suffix) {
  SocketInfo info;
  std::memset(&info, 0, sizeof(info));
  name.copy(info.name, sizeof(info.name));
  ip.copy(info.ip, sizeof(info.ip));
  info.port = port;
  info.type = type;
  info.reconnect = reconnect ? 1 : 0;
  suffix.copy(info.suffix, sizeof(info.suffix));
  return Bytes(info);
}

class HmiStoredSocket : public HmiLinks {
 protected:
  void SetUp() override {
    Text("SOCKET_IP", "");
    Int("SOCKET_PORT", 0);
    Text("SOCKET_NAME", "");
    Int("SOCKET_TYPE", 0);
    Flag("SOCKET_RECONNECT_ENABLE", false);
    Text("SOCKET_SUFFIX", "\\r");
  }
  void TearDown() override { SocketManager::GetInstance()->CloseSocket("pub_srv", true); }
};

TEST_F(HmiStoredSocket, AServerIsStoredListedAndClosed) {
  const int port = FreeTcpPort();
  ASSERT_NE(port, 0);
  EXPECT_EQ(Answers(125, 0, SocketPayload("pub_srv", "0.0.0.0", port, 2, true, "")), Ids{29});
  // The six variables take the payload, an empty suffix becomes CR; all six are stored.
  EXPECT_EQ(TextOf("SOCKET_NAME"), "pub_srv");
  EXPECT_EQ(TextOf("SOCKET_IP"), "0.0.0.0");
  EXPECT_EQ(IntOf("SOCKET_PORT"), port);
  EXPECT_EQ(IntOf("SOCKET_TYPE"), 2);
  EXPECT_TRUE(FlagOf("SOCKET_RECONNECT_ENABLE"));
  EXPECT_EQ(TextOf("SOCKET_SUFFIX"), "\r");
  EXPECT_EQ(rig.saved, (std::vector<std::string>{"SOCKET_IP", "SOCKET_PORT", "SOCKET_NAME", "SOCKET_TYPE",
                                                 "SOCKET_RECONNECT_ENABLE", "SOCKET_SUFFIX"}));

  auto list = rig.Send(264);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, 264);
  ASSERT_EQ(list[0].data.size(), 56u);
  EXPECT_STREQ(list[0].data.c_str(), "pub_srv");
  EXPECT_EQ(list[0].As<int32_t>(32), port);
  EXPECT_EQ(list[0].As<int32_t>(36), 2);
  EXPECT_EQ(list[0].data[45], '\r');

  auto stored = rig.Send(149);
  ASSERT_EQ(stored.size(), 1u);
  ASSERT_EQ(stored[0].data.size(), 56u);
  EXPECT_STREQ(stored[0].data.c_str(), "pub_srv");
  EXPECT_STREQ(stored[0].data.c_str() + 16, "0.0.0.0");
  EXPECT_EQ(stored[0].As<int32_t>(32), port);
  EXPECT_EQ(stored[0].As<int32_t>(36), 2);
  EXPECT_EQ(stored[0].As<int32_t>(40), 1);  // registered
  EXPECT_EQ(stored[0].As<uint8_t>(44), 1);
  EXPECT_EQ(stored[0].data.substr(45), std::string("\r") + std::string(10, '\0'));

  // Closing needs only the name.
  EXPECT_EQ(Answers(125, 1, SocketPayload("pub_srv", "", 0, 0, false, "")), Ids{29});
  EXPECT_EQ(rig.Send(264)[0].data.size(), 0u);
  EXPECT_EQ(rig.Send(149)[0].As<int32_t>(40), 0);
}

// Settings that cannot be stored (a full disk, or a database that keeps no change): the
// request is refused, and neither the settings nor the sockets change.
TEST_F(HmiStoredSocket, SettingsThatCannotBeStoredChangeNeitherThemNorTheSocket) {
  rig.save_ok = false;
  EXPECT_EQ(Answers(125, 0, SocketPayload("pub_srv", "0.0.0.0", FreeTcpPort(), 2, true, "")), Ids{30});
  EXPECT_EQ(TextOf("SOCKET_NAME"), "");
  EXPECT_FALSE(FlagOf("SOCKET_RECONNECT_ENABLE"));
  EXPECT_EQ(TextOf("SOCKET_SUFFIX"), "\\r");
  EXPECT_EQ(rig.Send(264)[0].data.size(), 0u);
}

// Settings are stored only once they are checked and taken: a create that is refused
// (settings that describe no socket, or a registry that refuses them) stores nothing, and
// a close stores only settings a socket can be made of, closing by the name alone.
TEST_F(HmiStoredSocket, RefusedSettingsAreNeverStored) {
  const int port = FreeTcpPort();
  ASSERT_NE(port, 0);
  ASSERT_EQ(Answers(125, 0, SocketPayload("pub_srv", "0.0.0.0", port, 2, true, "")), Ids{29});
  rig.saved.clear();
  struct Case {
    const char* what;
    uint16_t arg;
    std::string payload;
    uint16_t answer;
  };
  const Case cases[] = {
      {"a create of type -1", 0, SocketPayload("pub_srv", "0.0.0.0", port, -1, false, ""), 30},
      {"a create of type 0", 0, SocketPayload("other", "0.0.0.0", port, 0, false, ""), 30},
      {"a create of type 3", 0, SocketPayload("other", "0.0.0.0", port, 3, false, ""), 30},
      {"a create on port 0", 0, SocketPayload("other", "0.0.0.0", 0, 2, false, ""), 30},
      {"a create on port 65536", 0, SocketPayload("other", "0.0.0.0", 65536, 2, false, ""), 30},
      {"a create on port 2147445945", 0, SocketPayload("other", "0.0.0.0", 2147445945, 2, true, ""), 30},
      {"a create on port -1", 0, SocketPayload("other", "0.0.0.0", -1, 1, true, ""), 30},
      {"a client without an address", 0, SocketPayload("other", "", FreeTcpPort(), 1, true, ""), 30},
      {"a client of a bad address", 0, SocketPayload("other", "1.2.3", FreeTcpPort(), 1, true, ""), 30},
      {"a create without a name", 0, SocketPayload("", "0.0.0.0", FreeTcpPort(), 2, true, ""), 30},
      // Refused by the registry: a server on the pendant's port.
      {"a server on the pendant's port", 0, SocketPayload("other", "0.0.0.0", 5050, 2, false, "\\n"), 30},
      // A close of another socket carrying settings no socket can be made of.
      {"a close carrying port 2147445945", 1, SocketPayload("other", "0.0.0.0", 2147445945, 2, false, ""), 29},
      {"a close carrying type -1", 1, SocketPayload("other", "0.0.0.0", port, -1, false, ""), 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Answers(125, c.arg, c.payload), Ids{c.answer});
    EXPECT_TRUE(rig.saved.empty());
    EXPECT_EQ(TextOf("SOCKET_NAME"), "pub_srv");
    EXPECT_EQ(IntOf("SOCKET_PORT"), port);
    EXPECT_EQ(IntOf("SOCKET_TYPE"), 2);
    EXPECT_TRUE(FlagOf("SOCKET_RECONNECT_ENABLE"));
    // The stored server still listens.
    auto list = rig.Send(264);
    ASSERT_EQ(list[0].data.size(), 56u);
    EXPECT_STREQ(list[0].data.c_str(), "pub_srv");
  }
  // A close carrying settings out of range still closes the socket it names.
  EXPECT_EQ(Answers(125, 1, SocketPayload("pub_srv", "0.0.0.0", 2147445945, 2, false, "")), Ids{29});
  EXPECT_TRUE(rig.saved.empty());
  EXPECT_EQ(rig.Send(264)[0].data.size(), 0u);
  EXPECT_EQ(IntOf("SOCKET_PORT"), port);
}

TEST_F(HmiStoredSocket, RefusalsAndMissingVariables) {
  LogCapture log;
  // A server on the pendant's port is refused by the registry, and nothing is stored.
  EXPECT_EQ(Answers(125, 0, SocketPayload("pub_srv", "0.0.0.0", 5050, 2, false, "\\n")), Ids{30});
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Creat socket failed"), 1);
  EXPECT_EQ(rig.Send(264)[0].data.size(), 0u);
  EXPECT_TRUE(rig.saved.empty());
  EXPECT_EQ(TextOf("SOCKET_NAME"), "");
  // Without the reconnection switch nothing is written or stored.
  rig.vars.DelMember("SOCKET_RECONNECT_ENABLE");
  EXPECT_EQ(Answers(125, 0, SocketPayload("other", "0.0.0.0", FreeTcpPort(), 2, false, "")), Ids{30});
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "can not find field SOCKET_RECONNECT_ENABLE in varnos.db !"), 1);
  EXPECT_EQ(TextOf("SOCKET_NAME"), "");
  EXPECT_TRUE(rig.saved.empty());
  EXPECT_EQ(rig.Send(264)[0].data.size(), 0u);
  // The list answers without it; the stored record needs the other five.
  EXPECT_EQ(Answers(149), Ids{149});
  rig.vars.DelMember("SOCKET_PORT");
  EXPECT_EQ(Answers(149), Ids{30});
  Text("SOCKET_PORT", "7");  // another type is as good as missing
  EXPECT_EQ(Answers(149), Ids{30});
  EXPECT_EQ(Answers(125, 0, std::string(55, '\0')), Ids{30});
}

// ---- serial ports ----------------------------------------------------------------------

std::string SerialPayload(int32_t id, const std::string& name, const std::string& port, uint32_t baud) {
  SerialPara p;
  p.id = id;
  name.copy(p.name, sizeof(p.name));  // a full field: the record is cut to 30 characters
  port.copy(p.port, sizeof(p.port) - 1);
  p.baud = baud;
  return Bytes(p);
}

class HmiSerial : public HmiLinks {
 protected:
  void SetUp() override { ASSERT_TRUE(SerialParaManager::Instance()->Init()); }
};

TEST_F(HmiSerial, SettingsAreInsertedQueriedUpdatedAndRemoved) {
  auto inserted = rig.Send(296, 0, SerialPayload(77, "hmi_port_a", "/dev/ttyS1", 115200));
  ASSERT_EQ(inserted.size(), 1u);
  EXPECT_EQ(inserted[0].id, 0);
  EXPECT_EQ(inserted[0].arg, 0);
  ASSERT_EQ(inserted[0].data.size(), 4u);
  const int32_t id = inserted[0].As<int32_t>();
  EXPECT_NE(id, 77);  // the payload's id is not used

  auto query = rig.Send(296, 3, Bytes(id));
  ASSERT_EQ(query.size(), 1u);
  EXPECT_EQ(query[0].id, 3);
  EXPECT_EQ(query[0].arg, 3);
  ASSERT_EQ(query[0].data.size(), 120u);
  EXPECT_EQ(query[0].As<int32_t>(0), id);
  EXPECT_STREQ(query[0].data.c_str() + 4, "hmi_port_a");
  EXPECT_STREQ(query[0].data.c_str() + 35, "/dev/ttyS1");
  EXPECT_EQ(query[0].As<uint32_t>(100), 115200u);

  EXPECT_EQ(Answers(296, 2, SerialPayload(id, "hmi_port_a", "/dev/ttyS2", 9600)), Ids{29});
  EXPECT_EQ(rig.Send(296, 3, Bytes(id))[0].As<uint32_t>(100), 9600u);
  // A second setting of the same name is refused; one with a name of 31 characters is
  // kept with its first 30.
  EXPECT_EQ(Answers(296, 0, SerialPayload(0, "hmi_port_a", "/dev/ttyS3", 9600)), Ids{30});
  const std::string long_name(31, 'n');
  auto cut = rig.Send(296, 0, SerialPayload(0, long_name, "/dev/ttyS3", 9600));
  ASSERT_EQ(cut[0].id, 0);
  const int32_t cut_id = cut[0].As<int32_t>();
  EXPECT_EQ(std::string(rig.Send(296, 3, Bytes(cut_id))[0].data.c_str() + 4), long_name.substr(0, 30));

  auto ids = rig.Send(298);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0].id, 111);
  std::vector<int> expected;
  SerialParaManager::Instance()->GetSerialParaIDSet(expected);
  EXPECT_EQ(ids[0].arg, expected.size());
  ASSERT_EQ(ids[0].data.size(), 4 * expected.size());
  for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(ids[0].As<int32_t>(4 * k), expected[k]);
  EXPECT_NE(std::find(expected.begin(), expected.end(), id), expected.end());

  EXPECT_EQ(Answers(296, 1, Bytes(id)), Ids{29});
  EXPECT_EQ(Answers(296, 1, Bytes(cut_id)), Ids{29});
  EXPECT_EQ(Answers(296, 3, Bytes(id)), Ids{30});
  EXPECT_EQ(Answers(296, 1, Bytes(id)), Ids{30});
  EXPECT_EQ(Answers(296, 2, SerialPayload(id, "gone", "/dev/ttyS2", 9600)), Ids{30});
  EXPECT_EQ(Answers(296, 4, Bytes(id)), Ids{30});
  EXPECT_EQ(Answers(296, 0, SerialPayload(0, "short", "/dev/ttyS1", 1).substr(0, 119)), Ids{30});
  EXPECT_EQ(Answers(296, 3, std::string(3, '\0')), Ids{30});
}

TEST_F(HmiSerial, DevicesWithoutAHardwareIdAreLeftOut) {
  rig.record->serial_ports = {{"/dev/ttyS0", "n/a", "n/a"},
                              {"/dev/ttyUSB0", "FT232R USB UART", "USB VID:PID=0403:6001 SNR=A1"},
                              {std::string(40, 'p'), std::string(35, 'd'), "USB VID:PID=1a86:7523"}};
  auto r = rig.Send(297);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].id, 297);
  ASSERT_EQ(r[0].data.size(), 2 * 93u);
  EXPECT_STREQ(r[0].data.c_str(), "/dev/ttyUSB0");
  EXPECT_STREQ(r[0].data.c_str() + 31, "FT232R USB UART");
  EXPECT_STREQ(r[0].data.c_str() + 62, "USB VID:PID=0403:6001 SNR=A1");
  EXPECT_EQ(std::string(r[0].data.c_str() + 93), std::string(30, 'p'));  // cut, with its zero
  EXPECT_EQ(std::string(r[0].data.c_str() + 124), std::string(30, 'd'));
  rig.record->serial_ports = {{"/dev/ttyS0", "n/a", "n/a"}, {"/dev/ttyS1", "n/a", "n/a"}};
  r = rig.Send(297);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].id, 297);
  EXPECT_TRUE(r[0].data.empty());
}

// ---- ROS link settings ------------------------------------------------------------------

TEST_F(HmiLinks, RosSettingsAreReadWrittenAndStored) {
  Flag("ROS_RETURN_HOME", false);
  Int("ROS_RECEIVE_PERIOD", 8);
  Int("ROS_RECEIVE_TIMEOUT", 100);
  Int("ROS_INTERP_TYPE", 1);
  struct Case {
    uint16_t get, set;
    const char* name;
    std::string value;  // what is written, then read back
  };
  const Case cases[] = {{60, 61, "ROS_RETURN_HOME", std::string(1, '\1')},
                        {62, 63, "ROS_RECEIVE_PERIOD", Bytes<int32_t>(12)},
                        {64, 65, "ROS_RECEIVE_TIMEOUT", Bytes<int32_t>(-1)},
                        {66, 67, "ROS_INTERP_TYPE", Bytes<int32_t>(3)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.saved.clear();
    EXPECT_EQ(Answers(c.set, 0, c.value), Ids{29});
    EXPECT_EQ(rig.saved, std::vector<std::string>{c.name});
    const auto r = rig.Send(c.get, 7);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].id, c.get);
    EXPECT_EQ(r[0].arg, 7);  // the request's argument comes back
    EXPECT_EQ(r[0].data, c.value);
    EXPECT_EQ(Answers(c.set, 0, c.value.substr(1)), Ids{30});  // cut short
    // A failed store answers HMI_ERR and changes nothing.
    rig.save_ok = false;
    std::string other = c.value;
    other[0] = c.value.size() == 1 ? '\0' : '\x21';
    EXPECT_EQ(Answers(c.set, 0, other), Ids{30});
    EXPECT_EQ(rig.Send(c.get)[0].data, c.value);
    rig.save_ok = true;
    // A missing variable: HMI_ERR for both.
    rig.vars.DelMember(c.name);
    EXPECT_EQ(Answers(c.get), Ids{30});
    EXPECT_EQ(Answers(c.set, 0, c.value), Ids{30});
  }
  // A flag holds 0 or 1, whatever byte the pendant sends.
  Flag("ROS_RETURN_HOME", false);
  EXPECT_EQ(Answers(61, 0, std::string(1, '\x7f')), Ids{29});
  EXPECT_EQ(rig.Send(60)[0].data, std::string(1, '\1'));
}

// ---- simple-message server -------------------------------------------------------------

TEST_F(HmiLinks, SimpleMessageConnectionAndPublishing) {
  auto& start = rig.kit.Op<bool()>("SimpleMessageServer", "start");
  auto& disable = rig.kit.Op<bool()>("SimpleMessageServer", "DisableDovraConnect");
  EXPECT_EQ(Answers(234, 0, std::string(1, '\2')), Ids{29});
  EXPECT_EQ(Answers(234, 0, std::string(1, '\0')), Ids{29});
  ASSERT_TRUE(FlushSends());
  EXPECT_EQ(start.calls, 1);
  EXPECT_EQ(disable.calls, 1);

  bool& enabled = rig.kit.Attr<bool>("SimpleMessageServer", "publish_state_enabled");
  int& period = rig.kit.Attr<int>("SimpleMessageServer", "publish_state_period");
  enabled = true;
  period = 100;
  Flag("DOVRA_CONNECT_PUBLISH_STATE", true);
  Int("DOVRA_CONNECT_PUBLISH_PERIOD", 100);
  EXPECT_EQ(rig.Send(235)[0].data, std::string(1, '\1'));
  EXPECT_EQ(rig.Send(237)[0].As<int32_t>(), 100);

  EXPECT_EQ(Answers(236, 0, std::string(1, '\0')), Ids{29});
  EXPECT_FALSE(enabled);
  EXPECT_FALSE(FlagOf("DOVRA_CONNECT_PUBLISH_STATE"));
  EXPECT_EQ(rig.Send(235)[0].data, std::string(1, '\0'));
  EXPECT_EQ(Answers(238, 0, Bytes<int32_t>(40)), Ids{29});
  EXPECT_EQ(period, 40);
  EXPECT_EQ(IntOf("DOVRA_CONNECT_PUBLISH_PERIOD"), 40);
  EXPECT_EQ(rig.Send(237)[0].As<int32_t>(), 40);
  EXPECT_EQ(rig.saved, (std::vector<std::string>{"DOVRA_CONNECT_PUBLISH_STATE", "DOVRA_CONNECT_PUBLISH_PERIOD"}));

  // A failed store is answered HMI_ERR and changes nothing.
  rig.save_ok = false;
  EXPECT_EQ(Answers(236, 0, std::string(1, '\1')), Ids{30});
  EXPECT_FALSE(enabled);
  EXPECT_FALSE(FlagOf("DOVRA_CONNECT_PUBLISH_STATE"));
  EXPECT_EQ(Answers(238, 0, Bytes<int32_t>(60)), Ids{30});
  EXPECT_EQ(period, 40);
  EXPECT_EQ(IntOf("DOVRA_CONNECT_PUBLISH_PERIOD"), 40);
  rig.save_ok = true;
  // A missing variable changes nothing.
  rig.vars.DelMember("DOVRA_CONNECT_PUBLISH_STATE");
  rig.vars.DelMember("DOVRA_CONNECT_PUBLISH_PERIOD");
  EXPECT_EQ(Answers(236, 0, std::string(1, '\1')), Ids{30});
  EXPECT_FALSE(enabled);
  EXPECT_EQ(Answers(238, 0, Bytes<int32_t>(80)), Ids{30});
  EXPECT_EQ(period, 40);
  EXPECT_EQ(Answers(238, 0, std::string(3, '\0')), Ids{30});
}

// ---- simulator view -------------------------------------------------------------------

std::string VrepPayload(const std::string& address, int32_t port) {
  std::string p(20, '\0');
  address.copy(&p[0], 16);
  std::memcpy(&p[16], &port, 4);
  return p;
}

class HmiSimulatorView : public HmiLinks {
 protected:
  void SetUp() override {
    Text("VREP_IP", "127.0.0.1");
    Int("VREP_PORT", 19997);
    rig.kit.Op<void(const std::string&, int)>("VisualizationPublisher", "SetupRemoteAPI").fn =
        [this](const std::string& a, int p) {
          address = a;
          port = p;
        };
  }
  HmiSlot<bool()>& Op(const char* name) { return rig.kit.Op<bool()>("VisualizationPublisher", name); }
  std::string address;
  int port = 0;
};

TEST_F(HmiSimulatorView, StartStoresTheAddressOnlyWhenTheViewStarted) {
  // Stop while not running: acknowledged, nothing stopped.
  EXPECT_EQ(Answers(204, 1), Ids{29});
  ASSERT_TRUE(FlushSends());
  EXPECT_EQ(Op("stop").calls, 0);
  // A start that fails keeps the stored address.
  Op("start").value = false;
  EXPECT_EQ(Answers(204, 0, VrepPayload("10.0.0.9", 20000)), Ids{30});
  EXPECT_EQ(address, "10.0.0.9");
  EXPECT_EQ(port, 20000);
  EXPECT_EQ(TextOf("VREP_IP"), "127.0.0.1");
  EXPECT_TRUE(rig.saved.empty());
  // A start that succeeds stores it.
  Op("start").value = true;
  EXPECT_EQ(Answers(204, 0, VrepPayload("10.0.0.8", 20001)), Ids{29});
  EXPECT_EQ(TextOf("VREP_IP"), "10.0.0.8");
  EXPECT_EQ(IntOf("VREP_PORT"), 20001);
  EXPECT_EQ(rig.saved, (std::vector<std::string>{"VREP_IP", "VREP_PORT"}));
  auto r = rig.Send(205);
  ASSERT_EQ(r.size(), 1u);
  ASSERT_EQ(r[0].data.size(), 20u);
  EXPECT_STREQ(r[0].data.c_str(), "10.0.0.8");
  EXPECT_EQ(r[0].As<int32_t>(16), 20001);
  // Running: a start does nothing more, a stop is queued.
  Op("IsRunning").value = true;
  const int starts = Op("start").calls;
  EXPECT_EQ(Answers(204, 0, VrepPayload("10.0.0.7", 1)), Ids{29});
  EXPECT_EQ(Op("start").calls, starts);
  EXPECT_EQ(Answers(204, 1), Ids{29});
  ASSERT_TRUE(FlushSends());
  EXPECT_EQ(Op("stop").calls, 1);
}

// An address that cannot be stored: the view started with it is stopped again and the
// request refused; the stored address stays.
TEST_F(HmiSimulatorView, AnAddressThatCannotBeStoredStopsTheView) {
  Op("start").value = true;
  rig.save_ok = false;
  EXPECT_EQ(Answers(204, 0, VrepPayload("10.0.0.8", 20001)), Ids{30});
  EXPECT_EQ(Op("start").calls, 1);
  EXPECT_EQ(Op("stop").calls, 1);
  EXPECT_EQ(TextOf("VREP_IP"), "127.0.0.1");
}

TEST_F(HmiSimulatorView, MissingVariablesAndShortPayloads) {
  Op("start").value = true;
  EXPECT_EQ(Answers(204, 0, VrepPayload("10.0.0.8", 1).substr(0, 19)), Ids{30});
  rig.vars.DelMember("VREP_PORT");
  EXPECT_EQ(Answers(205), Ids{30});
  EXPECT_EQ(Answers(204, 0, VrepPayload("10.0.0.8", 1)), Ids{30});
  EXPECT_EQ(Op("start").calls, 0);
  // A text longer than the field is cut to 15 characters in the answer.
  Int("VREP_PORT", 5);
  rig.vars.DelMember("VREP_IP");
  Text("VREP_IP", std::string(20, '1'));
  EXPECT_EQ(std::string(rig.Send(205)[0].data.c_str()), std::string(15, '1'));
}

TEST_F(HmiSimulatorView, TheViewCommandTogglesTheView) {
  Op("start").value = true;
  EXPECT_EQ(Answers(50), Ids{29});
  EXPECT_EQ(Op("start").calls, 1);
  Op("IsRunning").value = true;
  EXPECT_EQ(Answers(50), Ids{30});
  EXPECT_EQ(Op("stop").calls, 1);
  Op("IsRunning").value = false;
  Op("start").value = false;
  EXPECT_EQ(Answers(50), Ids{30});
}

}  // namespace
}  // namespace test
}  // namespace varnos
