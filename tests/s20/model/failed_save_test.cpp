// Every pendant setter that saves, on a full disk: it answers the error and changes no
// value in use (system variables, parameter sets, the robot model and its parameter file,
// the attributes its getter reads). The disk is full for the controller database (the
// connection refuses writes, as SQLite does when it cannot write) and for the robot
// parameter files (the file writer's fault seam); the saves go through the global symbol
// manager and the parameter-set managers as in the controller. Once the disk has space
// again the same request is taken, so each case is a change that a save would keep.

#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/command.h"
#include "database/dao/db_manager.h"
#include "database/logic/collision_detection_para_manager.h"
#include "database/logic/ethernet_ip_para_manager.h"
#include "database/logic/force_control_para_manager.h"
#include "database/logic/io_para_manager.h"
#include "database/logic/modbus_para_manager.h"
#include "database/logic/ontology_para_manager.h"
#include "database/logic/profinet_para_manager.h"
#include "database/logic/system_io_manager.h"
#include "database/logic/frame_manager.h"
#include "database/logic/load_manager.h"
#include "database/logic/tool_manager.h"
#include "database/logic/track_para_manager.h"
#include "database/logic/userframe_manager.h"
#include "database/logic/wobj_manager.h"
#include "database/manager/symbol_manager.h"
#include "s20/model/model_fixture.h"
#include "support/full_disk.h"

namespace varnos {
namespace test {
namespace {

// Two images compare equal only when the bytes do, padding included. A type holding pointers would
// be compared by address, so T should be a plain record.
template <class T>
std::string Image(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}

// A value of the image at `offset` replaced by what `change` makes of it.
template <class T>
std::string Changed(std::string image, size_t offset, const std::function<T(T)>& change) {
  // Copies in and out because the offset need not be aligned for T within the string. The caller
  // has to keep offset plus sizeof(T) within the image. Changing an int32_t at offset 4, for
  // example, rewrites bytes 4 to 7 and leaves the rest.
  T value{};
  std::memcpy(&value, image.data() + offset, sizeof(T));
  value = change(value);
  std::memcpy(&image[offset], &value, sizeof(T));
  return image;
}

// Lets the setters save for real and then compares two views of the result: InUse reads the
// controller's own objects, Got asks the pendant's getter. Writes switches the database and the
// parameter files together, so a setter that saves to either one meets the fault.
class FailedSave : public HmiModelTest {
 protected:
  void SetUp() override {
    HmiModelTest::SetUp();
    // The system variables of the default database, saved through the global manager.
    m_globals = SymbolManagerFactory::GetParmasManager(0);
    ASSERT_TRUE(m_globals->InitSymbolTable());
    g_system_variable_table = m_globals->GetSymbolTable();
    // Made by the controller's start when the table lacks it.
    const int channels[1] = {RobotController::kMaxChannels};
    g_system_variable_table->AddMember(SymbolRecord("ROB_BASE_FRAME", kTypeArray, 1, channels, kTypePose));
    boost::shared_ptr<SymbolManager> globals = m_globals;
    hmi::Host().save_variable = [globals](const SymbolRecord& r) { return globals->SaveVariable(r); };
    // The two save hooks report in opposite ways: the one above returns true for a stored value,
    // this one 0. A null record counts as a failed save.
    ControllerSave().fn = [globals](SymbolRecord* r) { return r && globals->SaveVariable(*r) ? 0 : 1; };
    // InUse dereferences the records of these managers, so they have to be initialised before the
    // first snapshot.
    ASSERT_TRUE(OntologyParaManager::Instance()->Init());
    ASSERT_TRUE(ProfinetParaManager::Instance()->Init());
    ASSERT_TRUE(EthernetIpParaManager::Instance()->Init());
    ASSERT_TRUE(TrackParaManager::Instance()->Init());
    ASSERT_TRUE(CollisionDetectionParaManager::Instance()->Init());
    ASSERT_TRUE(IOParaManager::Instance()->Init());
    ASSERT_TRUE(ForceControlParaManager::Instance()->Init());
    ModbusParaManager::Instance()->Init();
    ASSERT_EQ(FrameManager::GetInstance()->InitFrameTable(true), 0);
    ASSERT_EQ(LoadManager::GetInstance()->InitLoadTable(true), 0);
    ASSERT_EQ(ToolManager::GetInstance()->InitToolTable(), 0);
    ASSERT_EQ(WobjManager::GetInstance()->InitWobjTable(), 0);
    ASSERT_EQ(UserFrameManager::GetInstance()->InitUserFrameTable(), 0);
    ASSERT_TRUE(rig.Reconnect());
    // Peers the setters call: the pendant's buttons are released; calls are recorded.
    rig.kit.Op<bool(SafetyPLCManager::TPButtonState&)>("SafetyPLCManager", "CheckTPButtonState").value = true;
    rig.kit.Op<void(bool)>("SafetyPLCManager", "SetTPEnableState").fn = [this](bool on) { m_board_tp = on; };
    rig.kit.Op<void(int*)>("HardwareComponent", "SetQTN4MiniAIOSignalType").fn = [this](int* types) {
      m_board_types.assign(types, types + 16);
    };
    // The tool and work object the robot uses (it takes what it is handed), and the jog
    // settings and the run parameters the robot, the motion task and the task manager
    // were handed.
    for (const char* op : {"SetTool", "SetWobj"}) {
      // Comparing with a std::string compares the text; two const char pointers would compare
      // addresses. The reference is to the kit's attribute, so the lambda that captures it still
      // writes there after the loop has gone on.
      int& in_use = rig.kit.Attr<int>("@robot", op == std::string("SetTool") ? "tool_id" : "wobj_id");
      rig.kit.Op<bool(int)>("@robot", op).fn = [&in_use](int value) { return in_use = value, true; };
    }
    rig.kit.Op<void(int)>("@robot", "SetFrameForJog").fn = [this](int value) { m_handed["jog frame"] = value; };
    rig.kit.Op<void(int)>("MotionTask", "SetAxisMode").fn = [this](int value) { m_handed["axis mode"] = value; };
    rig.kit.Op<bool(int, int)>("TaskManager", "SetRunPara").fn = [this](int kind, int value) {
      return m_handed["run parameter " + std::to_string(kind)] = value, true;
    };
  }
  // The database connection is shared by the whole process, so a test that stops while writes are
  // refused must not leave it in that state for the next one.
  void TearDown() override { Writes(true); }

  // The database and the parameter files take writes, or refuse them.
  void Writes(bool allowed) {
    // query_only is a setting of this connection: SQLite then refuses statements that change the
    // database while reads go on.
    ASSERT_EQ(rc::db::DBManager::GetInstance()->GetRobVarDBInterface()->ExecSQLCommand(
                  allowed ? "pragma query_only = 0;" : "pragma query_only = 1;"),
              rc::db::kDBOk);
    if (allowed) {
      // Destroying the FullDisk is what lets the parameter files be written again, so a null
      // m_disk means there is space.
      m_disk.reset();
    } else {
      m_disk.reset(new FullDisk(m_folder));
      m_disk->Fill();
    }
  }

  // What the controller uses: every variable of the parameter tables, the records of the
  // parameter-set managers, the robot model, its parameter file and what the peers were
  // handed.
  std::map<std::string, std::string> InUse() {
    // Values are copied, not referenced, so a snapshot keeps its content while the live objects
    // change. The keys are what Differences prints; the table number in front keeps variables of
    // the same name in different tables apart, as in "0 TOOL_ID".
    std::map<std::string, std::string> in_use;
    for (unsigned table = 0; table < SymbolManagerFactory::kParamsTableCount; ++table) {
      for (const auto& m : SymbolManagerFactory::GetParmasManager(table)->GetSymbolTable()->Members()) {
        in_use[std::to_string(table) + " " + m.second->GetName()] = m.second->SerizalizeValue();
      }
    }
    in_use["zero force"] = Image(*OntologyParaManager::Instance()->GetZeroForcePara());
    in_use["profinet"] = Image(*ProfinetParaManager::Instance()->GetProfinetIOParams());
    in_use["ethernet/ip"] = Image(*EthernetIpParaManager::Instance()->GetEthernetIpIOParams());
    in_use["track"] = Image(TrackParaManager::Instance()->GetTrackParams());
    in_use["collision"] = Image(*CollisionDetectionParaManager::Instance()->GetCollisionDetectionParams());
    in_use["io"] = Image(*IOParaManager::Instance()->GetIOConfigParams());
    in_use["modbus"] = Image(ModbusParaManager::Instance()->GetModbusInfo());
    for (const auto& tool : ToolManager::m_tool_table) in_use["tool " + std::to_string(tool.first)] = Image(*tool.second);
    for (const auto& wobj : WobjManager::m_wobj_table) in_use["wobj " + std::to_string(wobj.first)] = Image(*wobj.second);
    for (const auto& frame : UserFrameManager::m_userframe_table) {
      in_use["workbench " + std::to_string(frame.first)] = Image(*frame.second);
    }
    in_use["blending"] = GetTrajctoryBlendLimitState() ? "lifted" : "kept";
    const util::helper::RobotModelConfiguration& model = Working();
    // Upper limits first, then lower ones, 8 bytes each: vectors of six entries give 96 bytes.
    // This is the model in memory; the file is compared on its own below, because a setter may
    // change one without the other.
    in_use["soft limits"] = Doubles(model.joint_max_stroke_soft) + Doubles(model.joint_min_stroke_soft);
    in_use["calibrate angles"] = Doubles(model.joint_calibrate_angle);
    in_use["parameter file"] = ReadFile(m_folder + "test.cfg");
    in_use["board pendant"] = m_board_tp ? "enabled" : "disabled";
    in_use["board analog types"] = std::string(reinterpret_cast<const char*>(m_board_types.data()),
                                               m_board_types.size() * sizeof(int));
    in_use["robot's tool"] = std::to_string(rig.kit.Attr<int>("@robot", "tool_id"));
    in_use["robot's work object"] = std::to_string(rig.kit.Attr<int>("@robot", "wobj_id"));
    // An entry exists only after the first call, so a peer called during a refused save appears as
    // an added key even where no earlier value was known.
    for (const auto& handed : m_handed) in_use["handed " + handed.first] = std::to_string(handed.second);
    return in_use;
  }
  static std::string ReadFile(const std::string& path) {
    // A missing file reads as an empty string, so a parameter file that disappears is reported as
    // a difference and not as an error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static std::string Differences(const std::map<std::string, std::string>& a,
                                 const std::map<std::string, std::string>& b) {
    // Names the entries that changed, went or came; the values are left out because many are raw
    // bytes. With a = {io: x} and b = {io: y, handed axis mode: 1} the text is " [io] [handed axis
    // mode]". Equal maps give an empty string.
    std::string text;
    for (const auto& entry : a) {
      const auto other = b.find(entry.first);
      if (other == b.end() || other->second != entry.second) text += " [" + entry.first + "]";
    }
    for (const auto& entry : b) {
      if (!a.count(entry.first)) text += " [" + entry.first + "]";
    }
    return text;
  }
  // The getter's reply data, or "-" without a getter.
  std::string Got(uint16_t id, uint16_t arg) {
    if (id == 0) return "-";
    // The reply id is part of the text, so a getter that starts to answer with an error differs
    // even if the data are the same. Only the first reply is looked at.
    const auto replies = rig.Send(id, arg);
    return replies.empty() ? std::string("no reply") : std::to_string(replies[0].id) + ":" + replies[0].data;
  }
  template <class T>
  T ValueOf(const char* name) {
    // The stored size has to equal sizeof(T), so asking for an int32_t as a bool is reported
    // instead of reading part of it. The failure is non-fatal because a fatal assertion cannot be
    // used in a function that returns a value; the caller then gets zero.
    const SymbolRecord* r = g_system_variable_table->GetMemberPtr(name);
    T value{};
    if (r && r->GetValue() && r->GetDataSize(0) == static_cast<int>(sizeof(T))) {
      std::memcpy(&value, r->GetValue(), sizeof(T));
    } else {
      ADD_FAILURE() << "no system variable " << name << " of " << sizeof(T) << " bytes";
    }
    return value;
  }
  // A getter's data with one field changed.
  template <class T>
  std::string FromGetter(uint16_t get, size_t offset, const std::function<T(T)>& change, uint16_t arg = 0) {
    // Starting from the getter's own data keeps the other fields as they are in use, so the
    // request differs in one field only. Without a reply the payload is empty and the expectation
    // has already failed the test.
    const auto replies = rig.Send(get, arg);
    EXPECT_FALSE(replies.empty()) << get;
    return replies.empty() ? std::string() : Changed<T>(replies[0].data, offset, change);
  }

  boost::shared_ptr<SymbolManager> m_globals;
  std::unique_ptr<FullDisk> m_disk;
  bool m_board_tp = false;
  std::vector<int> m_board_types = std::vector<int>(16, 0);
  std::map<std::string, int> m_handed;
};

// One row of the table: a request, the getter that should show its effect and the reply expected
// once saving works. The payload is a function because earlier rows change the values it is built
// from.
struct Setter {
  const char* name;
  uint16_t id, arg;
  // The request, made from what is in use just before it is sent.
  std::function<std::string()> payload;
  uint16_t get, get_arg;  // the getter that shows the value, 0 without one
  uint16_t answer;        // the reply id of a request that is taken
};

// These three are meant to give a value that differs from the one in use, so that the request is a
// real change. Flip takes any non-zero byte for on: 0 gives 1, while 1 and 5 give 0.
int32_t Plus1(int32_t v) { return v + 1; }
double Plus1d(double v) { return v + 1.5; }
uint8_t Flip(uint8_t v) { return v == 0 ? 1 : 0; }

}  // namespace

TEST_F(FailedSave, EverySetterThatSavesAnswersTheErrorAndChangesNothing) {
  // Reads the variable when the payload is made, not when the table is built, and sends the
  // opposite as one byte. The name is captured as a pointer, so it has to outlive the table, as a
  // string literal does.
  const auto flag = [this](const char* variable) {
    return [this, variable] { return std::string(1, ValueOf<bool>(variable) ? '\0' : '\1'); };
  };
  const auto plus_one = [this](const char* variable) {
    return [this, variable] { return Bytes<int32_t>(ValueOf<int32_t>(variable) + 1); };
  };
  const auto access = [](const char* variable, int32_t value) {
    return [variable, value] {
      // The name takes at most 79 bytes of the 84, so a zero byte follows it; the value comes
      // after the record. The payload is 84 + 4 = 88 bytes.
      std::string record(84, '\0');
      std::strncpy(&record[0], variable, 79);
      return record + Bytes(value);
    };
  };
  const auto joints = [this](double add) {
    return [this, add] {
      std::string values;
      for (int j = 0; j < m_joints; ++j) values += Bytes(add + j);
      return values;
    };
  };
  // The order matters: a payload is built from the values the rows before it left, and the three
  // resets come last because they need something to take back. Run first, a reset could find the
  // defaults already in use and fail the final check that something changed. Where the answer is
  // not 29, it is the setter's own id.
  const Setter setters[] = {
      {"write and save a variable", 41, 1, access("LANGUAGE_INFO", 2), 0, 0, 29},
      {"simulation mode", 45, 0, flag("SIMU_MODE"), 95, 0, 29},
      {"teach pendant enabled", 251, 0, flag("TEACH_PENDANT_ENABLE_STATE"), 250, 0, 29},
      {"language", 270, 0, [this] { return Bytes<int32_t>(ValueOf<int32_t>("LANGUAGE_INFO") == 1 ? 2 : 1); }, 0,
       0, 29},
      {"servo connection", 279, 0, plus_one("SERVO_CONNECT"), 278, 0, 29},
      {"muro2 mode", 314, 0, flag("ISMURO2"), 0, 0, 29},
      {"tool selected", 19, 0, plus_one("TOOL_ID"), 0, 0, 29},
      {"work object selected", 19, 1, plus_one("WOBJ_ID"), 0, 0, 29},
      {"jog frame", 19, 3, plus_one("COORDINATE_SYSTEM_TYPE"), 0, 0, 29},
      {"axis mode", 19, 5, plus_one("AXIS_MODE"), 0, 0, 29},
      {"loop mode", 23, 2, plus_one("PROG_LOOP_MODE"), 0, 0, 29},
      {"program speed", 23, 3, plus_one("PROG_SPEED_OVERRIDE"), 0, 0, 29},
      {"soft limits", 57, 0,
       [this] {
         // Narrows the range by 1.0 at both ends. The working model keeps its limits until the
         // next start, so the change shows under "parameter file" in InUse and the row names no
         // getter.
         std::string block;
         for (int j = 0; j < m_joints; ++j) block += Bytes(Working().joint_max_stroke_soft[j] - 1.0);
         for (int j = 0; j < m_joints; ++j) block += Bytes(Working().joint_min_stroke_soft[j] + 1.0);
         return block;
       },
       0, 0, 29},
      {"track switch", 88, 0, flag("TRACK_ENABLE"), 89, 0, 29},
      {"robot model", 92, 0, [] { return std::string("test") + '\0'; }, 91, 0, 29},
      {"drive type", 97, 0, plus_one("SERVO_MOTOR_TYPE"), 96, 0, 29},
      {"track parameters", 100, 0,
       [this] { return FromGetter<double>(99, offsetof(TrackConfigInfo, max_speed), Plus1d); }, 99, 0, 29},
      {"gravity direction", 147, 0,
       [this] { return Bytes<int32_t>(rig.Send(148).at(0).As<int32_t>() == 1 ? 0 : 1); }, 148, 0, 29},
      {"dynamics parameters", 226, 0,
       [] { return std::string(1, OntologyParaManager::Instance()->GetOntologyUsingState() ? '\0' : '\1'); },
       225, 0, 29},
      {"control period", 231, 0,
       [this] { return Bytes<int32_t>(ValueOf<double>("INTERP_PERIOD") < 0.003 ? 4000 : 2000); }, 230, 0, 29},
      {"gravity vector", 240, 0, [] { return Bytes(0.5) + Bytes(-0.5) + Bytes(-9.7); }, 239, 0, 29},
      {"installation mode", 301, 0, plus_one("INSTALLATION_MODE"), 300, 0, 29},
      {"blending path", 305, 0, flag("BLENDING_PATH_STATE"), 304, 0, 29},
      {"dynamics feed-forward", 312, 0, flag("DYNAMICS_FEED_FORWARD_ENABLE"), 311, 0, 29},
      {"look-ahead", 320, 0,
       [this] { return Bytes<int32_t>(ValueOf<int32_t>("MAX_LOOKAHEAD_NUM") == 500 ? 600 : 500); }, 319, 0, 29},
      {"tool", 54, 0,
       [] {
         Tool tool = *ToolManager::GetDefaultTool();
         tool.frame.z += 12.5;
         return Image(tool);
       },
       0, 0, 29},
      {"work object", 55, 0,
       [] {
         Wobj wobj = *WobjManager::GetDefaultWobj();
         wobj.frame.x += 12.5;
         return Image(wobj);
       },
       0, 0, 29},
      {"workbench", 53, 0,
       [] {
         UserFrame frame = *UserFrameManager::m_userframe_table.begin()->second;
         frame.frame.y += 12.5;
         return Image(frame);
       },
       0, 0, 29},
      {"encoder offsets", 84, 0, [] { return std::string(7 * 4, '\x11'); }, 83, 0, 29},
      {"base frame", 244, 0,
       [this] { return FromGetter<double>(243, offsetof(CFrame, x), Plus1d); }, 243, 0, 29},
      {"calibration angles", 277, 0, joints(0.25), 276, 0, 29},
      {"conveyor enabled", 174, 0, flag("CONVEYOR_ENABLE"), 175, 0, 29},
      {"I/O boards", 102, 0, [this] { return FromGetter<int32_t>(101, 0, Plus1); }, 101, 0, 29},
      {"profinet", 109, 0,
       [this] { return FromGetter<int32_t>(108, offsetof(ProfinetIOPara, recv_byte_num), Plus1); }, 108, 0, 29},
      {"ethernet/ip", 141, 0,
       [this] { return FromGetter<int32_t>(140, offsetof(EthernetIpIOPara, recv_byte_num), Plus1); }, 140, 0,
       29},
      {"analog I/O", 257, 0,
       [this] { return FromGetter<int32_t>(256, offsetof(AIOPara, board_type), Plus1); }, 256, 0, 29},
      {"analog signal types", 306, 0, [] { return std::string(16 * 4, '\x01').replace(1, 63, 63, '\0'); }, 307,
       0, 29},
      {"ros return home", 61, 0, [this] { return std::string(1, rig.Send(60).at(0).data.at(0) ? '\0' : '\1'); },
       60, 0, 29},
      {"ros receive period", 63, 0, [this] { return FromGetter<int32_t>(62, 0, Plus1); }, 62, 0, 29},
      {"ros receive time-out", 65, 0, [this] { return FromGetter<int32_t>(64, 0, Plus1); }, 64, 0, 29},
      {"ros interpolation", 67, 0, [this] { return FromGetter<int32_t>(66, 0, Plus1); }, 66, 0, 29},
      {"publish state", 236, 0, [this] { return FromGetter<uint8_t>(235, 0, Flip); }, 235, 0, 29},
      {"publish period", 238, 0, [this] { return FromGetter<int32_t>(237, 0, Plus1); }, 237, 0, 29},
      {"modbus", 266, 0, [this] { return FromGetter<int32_t>(265, offsetof(ModbusInfo, coil), Plus1); }, 265, 0,
       29},
      {"euler order", 248, 0,
       [this] { return Bytes<uint32_t>(rig.Send(249).at(0).As<int32_t>() == 0 ? 1 : 0); }, 249, 0, 29},
      {"path collision detection", 127, 0, [this] { return FromGetter<uint8_t>(126, 0, Flip); }, 126, 0, 29},
      {"jog collision level", 129, 1, [this] { return FromGetter<int32_t>(128, 0, Plus1, 1); }, 128, 1, 29},
      {"supervision level", 131, 0, [this] { return FromGetter<int32_t>(130, 0, Plus1); }, 130, 0, 29},
      {"collision memory", 133, 0, [this] { return FromGetter<double>(132, 0, Plus1d); }, 132, 0, 29},
      {"motor after backspacing", 135, 0, [this] { return FromGetter<int32_t>(134, 0, Plus1); }, 134, 0, 29},
      {"restart after collision", 137, 0, [this] { return FromGetter<uint8_t>(136, 0, Flip); }, 136, 0, 29},
      {"recovery time", 139, 0, [this] { return FromGetter<double>(138, 0, Plus1d); }, 138, 0, 29},
      {"cooperative level", 178, 0, [this] { return FromGetter<uint8_t>(179, 0, Flip); }, 179, 0, 178},
      {"cooperative input", 180, 1, [this] { return FromGetter<int32_t>(181, 0, Plus1, 1); }, 181, 1, 180},
      {"force control enabled", 214, 0, flag("FORCE_CONTROL_ENABLE"), 213, 0, 29},
      {"lead-through limits", 113, 0,
       [this] { return FromGetter<double>(114, offsetof(LeadThroughProgPara, cart_velocity_limit), Plus1d, 1); }, 114,
       1, 29},
      // The resets take back what the cases above changed.
      {"lead-through defaults", 114, 0, [] { return std::string(); }, 114, 1, 114},
      {"collision defaults", 143, 0, [] { return std::string(1, '\1'); }, 126, 0, 29},
      {"soft limit defaults", 153, 0, [] { return std::string(); }, 56, 0, 153},
  };
  for (const Setter& c : setters) {
    SCOPED_TRACE(c.name);
    // Built once, before the snapshot, and sent unchanged four times: three times while saving
    // fails and once when it works. A payload made anew after a wrongly kept change would ask for
    // something else.
    const std::string payload = c.payload();
    const auto before = InUse();
    const std::string shown = Got(c.get, c.get_arg);
    Writes(false);
    // A setter that kept the new value after its first refusal could find nothing left to store on
    // the next round and answer success; repeating the request brings that out.
    for (int round = 0; round < 3; ++round) {
      const auto replies = rig.Send(c.id, c.arg, payload);
      // A failure here leaves the test with the disk still full; TearDown restores it.
      ASSERT_FALSE(replies.empty());
      EXPECT_EQ(replies[0].id, hmi::HMI_ERR);
    }
    Writes(true);
    EXPECT_EQ(Differences(before, InUse()), "") << "changed although not stored";
    EXPECT_EQ(Got(c.get, c.get_arg), shown);

    // With space on the disk the same request is taken and changes what it sets.
    const auto taken = rig.Send(c.id, c.arg, payload);
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken[0].id, c.answer);
    // Either view is enough. Where get is 0, Got returns "-" both times, so the change has to show
    // in InUse; a value InUse does not hold has to show through the getter.
    EXPECT_TRUE(Differences(before, InUse()) != "" || Got(c.get, c.get_arg) != shown)
        << "a request that changes nothing tests nothing";
  }
}

}  // namespace test
}  // namespace varnos
