// The robot parameter file: load orders, the configuration check of each build with its
// alarm and default set, saving in both forms, and the typed array access.
#include "robot_param_mgr/robot_param_manager.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "robot_param_mgr/robot_default_params.h"
#include "support/build_variant.h"
#include "support/fake_alarm_peers.h"
#include "support/log_capture.h"
#include "support/process.h"
#include "support/temp_root.h"
#include "support/test_paths.h"
#include "util/encrypt/encrypt_aes.h"
#include "util/json/json_util.h"

namespace {

using configuration::param_mgr::CFG_FILE_ENCRYPTED;
using configuration::param_mgr::CFG_FILE_PLAIN;
using configuration::param_mgr::LoadFourAxesParams;
using configuration::param_mgr::LoadStandard6AxesParams;
using configuration::param_mgr::RobotParamManager;
using varnos::test::LogCapture;
using varnos::test::PerBuild;

// The model names the two built-in sets carry. The tests tell a fallback to the defaults by them,
// picking the one of the running build with PerBuild, whose first argument is for the four-axis
// build and second for the six-axis one.
const char* const kFourName = "ZK25t_4_T303_07xx";
const char* const kSixName = "ZK3p_T414_02xx";

// Number of leaves (non-object values) of a tree.
int Leaves(const Json::Value& node) {
  // An array counts as one leaf whatever its length, so a four-joint and a six-joint set with the
  // same keys give the same number. A null counts too; an empty object adds nothing.
  if (!node.isObject()) return 1;
  int n = 0;
  for (const std::string& name : node.getMemberNames()) n += Leaves(node[name]);
  return n;
}

// The default set of a configuration type, with every per-joint array resized to `joints`
// (so the same tree can be made to fit or miss any build).
Json::Value TreeOfType(const std::string& type, int joints) {
  // The six-axis set is the starting point for whichever type is asked for, since its per-joint
  // arrays are then known by their length of 6. With joints = 4 an array of 6 is cut to 4, while
  // one of 54 or 68 values keeps its length.
  Json::Value tree;
  LoadStandard6AxesParams(tree);
  tree["CONFIGURATION"]["TYPE"] = type;
  for (const std::string& section : tree.getMemberNames()) {
    // Top-level values such as ROBOT_NAME are strings and have no member names to walk.
    if (!tree[section].isObject()) continue;
    for (const std::string& key : tree[section].getMemberNames()) {
      Json::Value& value = tree[section][key];
      if (value.isArray() && value.size() == 6) value.resize(joints);
      for (Json::ArrayIndex i = 0; value.isArray() && i < value.size(); ++i) {
        // Nulls come from the set's own lists, such as IDENT_PARAMS_NF, which turns from [null,
        // null] into [1, 1]. A joint count above 6 would append further nulls, filled here as
        // well.
        if (value[i].isNull()) value[i] = 1;
      }
    }
  }
  return tree;
}

// The tree this build accepts as its own, with a marker key.
Json::Value FittingTree() {
  // Type and joint count must be chosen together, as the check refuses a known type with the wrong
  // array lengths. The name "fits" differs from both default names, so reading it back proves that
  // the file's values are in use.
  Json::Value tree = TreeOfType(PerBuild<const char*>("QLB_4_axes", "Standard_6_axes"), PerBuild(4, 6));
  tree["ROBOT_NAME"] = "fits";
  return tree;
}

// Fixture that gives RobotParamManager a real AlarmManager on top of fake peers. A test builds a
// manager, which loads in its constructor, and then asks TakeAlarms what that load raised. The
// intake is a static setting of RobotParamManager, so it must be set before a manager is built and
// cleared after each test.
class RobotParamManagerTest : public varnos::test::TempRootTest {
 protected:
  void SetUp() override {
    // The fake world supplies the level of the code. It shows up as the last part of the
    // "70002/2/1" that the refusal test expects.
    m_world.levels["70002"] = ALARM_LEVEL_ERROR;
    m_alarms.reset(new AlarmManager(std::unique_ptr<AlarmPeers>(new varnos::test::FakeAlarmPeers(&m_world))));
    RobotParamManager::SetAlarmIntake(m_alarms.get());
  }
  void TearDown() override {
    // The intake is a raw pointer to the object that m_alarms owns, so it is cleared before that
    // object is destroyed. In the other order RobotParamManager would hold a dangling pointer for
    // a moment.
    RobotParamManager::SetAlarmIntake(nullptr);
    m_alarms.reset();
  }

  // Codes of the alarms raised since the last call, with source and level. The intake's
  // clock then moves on past its repeat window.
  std::vector<std::string> TakeAlarms() {
    {
      // The inner block lets the lock go before the alarm manager is called. Moving the clock by
      // one second matters to tests that raise the same code repeatedly: without it the next 70002
      // could be dropped as a repeat, and the test would see an empty list.
      std::lock_guard<std::mutex> hold(m_world.mutex);
      m_world.now_ns += 1000000000;
    }
    std::vector<std::string> codes;
    // Each record has to be marked as handled before the next is asked for, or the same first one
    // would come back and the loop would not end. An empty pointer means the queue is drained.
    while (boost::shared_ptr<AlarmRecord> r = m_alarms->GetFirstUnhandleAlarm()) {
      codes.push_back(r->code + "/" + std::to_string(r->source) + "/" + std::to_string(r->level));
      m_alarms->MarkFirstAlarmAsHandled();
    }
    return codes;
  }

  // Builds the enciphered form from the same text writer and passphrase the manager's files use,
  // without going through the manager, so loading can be tested apart from saving.
  static void WriteEnciphered(const Json::Value& tree, const std::string& path) {
    util::encrypt::EncryptAES cipher(util::encrypt::ParamFilePassphrase());
    cipher.EncryptStrToFile(util::json::SaveToString(tree), path);
  }

  // Binary mode keeps enciphered bytes as they are. A file that can't be opened gives an empty
  // string, not an error.
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Declared before m_alarms because the fake peers keep a pointer to it: members are destroyed in
  // reverse order, so the world outlives the alarm manager even if TearDown did not run.
  varnos::test::FakeAlarmWorld m_world;
  std::unique_ptr<AlarmManager> m_alarms;
};

TEST(DefaultParamSets, BothSetsNameTheSameKeysAndReplaceOnlyWhatTheyName) {
  Json::Value four, six;
  LoadFourAxesParams(four);
  LoadStandard6AxesParams(six);
  // Equal counts alone do not prove equal keys. The comparison at the end of this test does: a key
  // only the six-axis set had would survive the four-axis load and make the trees differ.
  EXPECT_EQ(Leaves(four), 130);
  EXPECT_EQ(Leaves(six), 130);
  EXPECT_EQ(four["ROBOT_NAME"].asString(), kFourName);
  EXPECT_EQ(six["CONFIGURATION"]["TYPE"].asString(), "Standard_6_axes");
  EXPECT_EQ(four["KINEMATICS"]["AXIAL_DIRECTION"].size(), 4u);
  EXPECT_EQ(six["MOTOR"]["ENCODER_RESOLUTION"].size(), 6u);
  EXPECT_EQ(four["DYNAMICS"]["IDENT_PARAMS_WF"].size(), 54u);
  EXPECT_EQ(six["DYNAMICS"]["TRAJECTORY_PARAMS"].size(), 68u);
  // Whole numbers stay integers, numbers written with a point reals; empty lists two nulls.
  EXPECT_EQ(four["KINEMATICS"]["ROBOT_DIMENSIONS"][2].type(), Json::intValue);
  EXPECT_EQ(four["KINEMATICS"]["JOINT_RANGE_MAX"][3].type(), Json::realValue);
  EXPECT_EQ(six["KINEMATICS"]["ROBOT_DIMENSIONS"][2].type(), Json::realValue);
  EXPECT_EQ(six["CONFIGURATION"]["PAYLOAD"].type(), Json::intValue);
  Json::Value two_nulls(Json::arrayValue);
  two_nulls.resize(2);
  EXPECT_EQ(six["DYNAMICS"]["IDENT_PARAMS_NF"], two_nulls);
  // Acceleration settings above 100 % are filled in both sets (the planner refuses zeros).
  EXPECT_EQ(util::json::GetArray<double>(six["MOTION"]["DEFAULT_ACC_PARAMS"]), (std::vector<double>{1.0, 0.055}));
  EXPECT_EQ(util::json::GetArray<double>(four["MOTION"]["DEFAULT_ACC_PARAMS"]), (std::vector<double>{1.0, 0.16}));
  // Read as doubles, the two nulls become 0.0 each, so a list without numbers still yields an
  // array of its length.
  EXPECT_EQ(util::json::GetArray<double>(six["DYNAMICS"]["IDENT_PARAMS_NF"]), std::vector<double>(2, 0.0));

  // Written over a six-axis tree with a section of the wrong kind and a key of its own.
  Json::Value mixed = six;
  // A string where a section belongs must be replaced by the whole section, while the foreign
  // EXTRA section must come through untouched.
  mixed["KINEMATICS"] = "not a section";
  mixed["EXTRA"]["KEY"] = 5;
  LoadFourAxesParams(mixed);
  Json::Value again = mixed;
  LoadFourAxesParams(again);
  EXPECT_EQ(again, mixed) << "writing a set twice gives the same tree";
  EXPECT_EQ(mixed["EXTRA"]["KEY"].asInt(), 5);
  // With the foreign section gone, nothing of the six-axis values may be left: the tree has to
  // equal a four-axis set loaded into an empty one.
  mixed.removeMember("EXTRA");
  EXPECT_EQ(mixed, four);
}

// The default robot parameter file a fresh root is seeded with is this build's default set
// as the shared writer renders it, and loads as a file that fits.
TEST_F(RobotParamManagerTest, TheSeededDefaultRobotFileIsTheBuildsDefaultSet) {
  const std::string path =
      std::string(VARNOS_TEST_SOURCE_DIR) + "/../config/robot_model_" + PerBuild<std::string>("four", "six") + ".cfg";
  Json::Value set;
  if (varnos::test::kSixAxisBuild) {
    LoadStandard6AxesParams(set);
  } else {
    LoadFourAxesParams(set);
  }
  // Compared byte for byte, so a change to the default set or to the JSON writer's layout needs
  // the file in the config folder to be written anew.
  EXPECT_EQ(ReadAll(path), util::json::SaveToString(set));
  RobotParamManager manager(path);
  EXPECT_FALSE(manager.IsDefaultsLoaded());
  EXPECT_TRUE(TakeAlarms().empty());
  EXPECT_EQ(manager.GetRobotModelName(), PerBuild(kFourName, kSixName));
}

TEST_F(RobotParamManagerTest, EachBuildAcceptsItsOwnTypesWhateverFormTheFileHas) {
  // The tree is a function, so each run of a case starts from a fresh one and changes made for the
  // plain run can't reach the enciphered run. The two flags give the expected verdict of the
  // four-axis and the six-axis build.
  struct Case {
    const char* name;
    std::function<Json::Value()> tree;
    bool four_accepts;
    bool six_accepts;
  };
  // Takes the tree by value, changes that copy and returns it, which lets a case be written as the
  // fitting tree with one defect.
  auto with = [](Json::Value tree, const std::function<void(Json::Value&)>& change) {
    change(tree);
    return tree;
  };
  // The type name must match exactly, in case and blanks too, and the joint count belongs to the
  // type: the six-axis build takes QLB_3_axes with arrays of 3 but refuses it with arrays of 6.
  // The one-short case leaves 3 of 4 or 5 of 6 values in a single array, enough for a refusal.
  const std::vector<Case> cases = {
      {"QLB_4_axes, 4 joints", [] { return TreeOfType("QLB_4_axes", 4); }, true, false},
      {"QLB_3_axes, 3 joints", [] { return TreeOfType("QLB_3_axes", 3); }, false, true},
      {"QLB_3_axes, 6 joints", [] { return TreeOfType("QLB_3_axes", 6); }, false, false},
      {"Standard_6_axes, 6 joints", [] { return TreeOfType("Standard_6_axes", 6); }, false, true},
      {"lower case", [] { return TreeOfType("standard_6_axes", 6); }, false, false},
      {"trailing blank", [] { return TreeOfType("Standard_6_axes ", 6); }, false, false},
      {"no CONFIGURATION", [&] { return with(FittingTree(), [](Json::Value& t) { t.removeMember("CONFIGURATION"); }); },
       false, false},
      {"one array one short",
       [&] { return with(FittingTree(), [](Json::Value& t) { t["MOTOR"]["STALL_TORQUE"].resize(PerBuild(3u, 5u)); }); },
       false, false},
      {"one array one long",
       [&] { return with(FittingTree(), [](Json::Value& t) { t["TEACHING"]["FRICTION_FACTOR"].append(1); }); }, false,
       false},
      // A checked key missing or not an array ends the check, never the process.
      {"checked key missing",
       [&] { return with(FittingTree(), [](Json::Value& t) { t["COLLISION"].removeMember("JOG_SPEED_MAX"); }); }, false,
       false},
      {"checked key a number",
       [&] { return with(FittingTree(), [](Json::Value& t) { t["MOTOR"]["ENCODER_RESOLUTION"] = 7; }); }, false, false},
      {"unchecked array any length",
       [&] { return with(FittingTree(), [](Json::Value& t) { t["DYNAMICS"]["LINK_CENTROID"].resize(2); }); }, true,
       true},
  };
  for (const Case& c : cases) {
    for (bool enciphered : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (enciphered ? ", enciphered" : ", plain"));
      Json::Value tree = c.tree();
      // A key no default set names. For an accepted file it is part of the whole-tree comparison;
      // for a refused one it shows that the defaults are written over the file's tree and do not
      // replace it.
      tree["EXTRA"]["KEY"] = "kept";
      if (enciphered) {
        WriteEnciphered(tree, "robot.cfg");
      } else {
        ASSERT_TRUE(util::json::SaveToFile(tree, "robot.cfg"));
      }
      // Capturing must begin before the manager is built, since the constructor does the loading
      // and logging.
      LogCapture log;
      RobotParamManager manager("robot.cfg");
      const bool accepted = PerBuild(c.four_accepts, c.six_accepts);
      EXPECT_EQ(manager.IsDefaultsLoaded(), !accepted);
      // The constructor tries the enciphered form first, so a plain file costs exactly one failed
      // attempt and its warning, an enciphered one none.
      EXPECT_EQ(log.Count(google::GLOG_WARNING, "Decrypt robot cfg file failed, try to load without decryption"),
                enciphered ? 0 : 1);
      // That a plain file deciphers to no JSON is how it is told from an enciphered one.
      EXPECT_EQ(log.Count(google::GLOG_WARNING, "during parsing"), 0);
      if (accepted) {
        EXPECT_TRUE(TakeAlarms().empty());
        EXPECT_EQ(manager.GetRobotParamsJsonValue(), tree);
        continue;
      }
      // Exactly one alarm for each refused load, as code, source and level.
      EXPECT_EQ(TakeAlarms(), std::vector<std::string>{"70002/2/1"});
      EXPECT_EQ(log.Count(google::GLOG_ERROR,
                          "configuriton file can not match with RC, please check out your "
                          "configuration file and database file!"),
                1);
      EXPECT_EQ(manager.GetRobotModelName(), PerBuild(kFourName, kSixName));
      EXPECT_EQ(manager.GetConfigurationType(), PerBuild<std::string>("QLB_4_axes", "Standard_6_axes"));
      EXPECT_EQ(manager.Tree()["EXTRA"]["KEY"].asString(), "kept") << "keys the set does not name stay";
    }
  }
}

TEST_F(RobotParamManagerTest, AFileThatReadsNoWayGivesTheDefaultsWithoutAnAlarm) {
  // The temporary stream is destroyed at the end of the statement, so the content is on disk
  // before a manager reads it.
  std::ofstream("garbage.cfg") << "\x01\x02 not json";
  // Three ways to get no tree: no file, a file whose content is JSON in neither form, and a
  // folder, which has no content to parse. Only the second gives parse warnings, one for each form
  // tried.
  for (const char* path : {"missing.cfg", "garbage.cfg", "."}) {
    SCOPED_TRACE(path);
    LogCapture log;
    RobotParamManager manager(path);
    EXPECT_TRUE(manager.IsDefaultsLoaded());
    EXPECT_EQ(log.Count(google::GLOG_WARNING, "Decrypt robot cfg file failed, try to load without decryption"), 1);
    EXPECT_EQ(log.Count(google::GLOG_WARNING, "LoadFromFile failed, will load default params"), 1);
    // What the reader found wrong with either form, for a file that has a content.
    const int parse_errors = std::string(path) == "garbage.cfg" ? 1 : 0;
    EXPECT_EQ(log.Count(google::GLOG_WARNING, "during parsing the deciphered file"), parse_errors);
    EXPECT_EQ(log.Count(google::GLOG_WARNING, "during parsing the string"), parse_errors);
    EXPECT_EQ(manager.GetRobotModelName(), PerBuild(kFourName, kSixName));
  }
  // The alarm is for a file that reads but does not fit this build; an unreadable one is only
  // logged.
  EXPECT_TRUE(TakeAlarms().empty());

  // Loading a plain-state file tries the plain form first, then the enciphered one.
  WriteEnciphered(FittingTree(), "robot.cfg");
  // Built before the capture starts, so the warnings of its own failed load are not counted below.
  // That failed load also sets the defaults mark checked at the end.
  RobotParamManager manager("missing.cfg");
  LogCapture log;
  manager.LoadParameters("robot.cfg", CFG_FILE_PLAIN);
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Directly load robot cfg failed, try to load with decrytion"), 1);
  EXPECT_EQ(manager.GetRobotModelName(), "fits");
  EXPECT_TRUE(manager.IsDefaultsLoaded()) << "the mark is never cleared";
}

TEST_F(RobotParamManagerTest, TextLoads) {
  const std::string plain = util::json::SaveToString(FittingTree());
  util::encrypt::EncryptAES cipher(util::encrypt::ParamFilePassphrase());
  const std::string enciphered = cipher.EncryptStrToStr(plain);

  // The length comes from size(), not from a search for a NUL, because enciphered bytes may
  // contain zeros. Claiming 100 bytes more than there are must not make the loader read past the
  // text.
  RobotParamManager from_cipher(enciphered, static_cast<int>(enciphered.size()) + 100);
  EXPECT_FALSE(from_cipher.IsDefaultsLoaded()) << "a length beyond the text is cut to it";
  // The NUL is added as a string of one character: appending a literal that starts with it would
  // add nothing, as a C string ends there. If the tail were parsed as well, the JSON text would be
  // followed by rubbish.
  RobotParamManager from_plain(plain + std::string(1, '\0') + "tail", "save.cfg", 3);
  EXPECT_FALSE(from_plain.IsDefaultsLoaded()) << "the plain form ends at the first NUL";
  EXPECT_EQ(from_plain.GetRobotModelName(), "fits");

  try {
    RobotParamManager empty(std::string(), 0);
    FAIL() << "an empty text loads nothing";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "robot config file:  is unavailable!");
  }
  EXPECT_TRUE(TakeAlarms().empty());
}

TEST_F(RobotParamManagerTest, EncipheredSaveIsTheJsonTextUnderTheCipherAndDefaultsAreNeverSaved) {
  WriteEnciphered(FittingTree(), "robot.cfg");
  RobotParamManager manager("robot.cfg");
  // 3.25 has an exact binary form, so it can be compared for equality after the trip through text.
  const double payload = 3.25;
  manager.SetPayload(payload);
  manager.SaveToFile(CFG_FILE_ENCRYPTED);
  const std::string saved = ReadAll("robot.cfg");
  const std::string json = util::json::SaveToString(manager.Tree());
  // Counter mode adds no padding, so the saved file is exactly as long as its JSON text; a header
  // or a padded block would show here.
  EXPECT_EQ(saved.size(), json.size());

  // Deciphered independently: AES-256-CTR, key SHA-256 of the passphrase, zero counter.
  std::string key_hex;
  char hex[3];
  // The bytes are taken as unsigned, as a negative char would print as more than two digits. The
  // width of two keeps leading zeros: a byte of 10 gives "0a", and 32 bytes give the 64 digits of
  // the key.
  for (unsigned char byte : util::encrypt::CalculateSHA256(util::encrypt::ParamFilePassphrase())) {
    std::snprintf(hex, sizeof(hex), "%02x", byte);
    key_hex += hex;
  }
  const auto run = varnos::test::RunProgram("/bin/sh", {"-c", "openssl enc -d -aes-256-ctr -K " + key_hex +
                                                                  " -iv 00000000000000000000000000000000 -in "
                                                                  "robot.cfg -out robot.json"});
  // Needs a shell and the openssl program on the test machine. A failure ends the test here, with
  // the program's output shown.
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ReadAll("robot.json"), json);
  RobotParamManager reloaded("robot.cfg");
  EXPECT_EQ(reloaded.Tree(), manager.Tree());
  EXPECT_EQ(reloaded.GetPayload(), payload);

  // A manager on defaults writes nothing to its own path; a plain save elsewhere is allowed.
  std::ofstream("wrong.cfg") << util::json::SaveToString(TreeOfType("other", 6));
  // The content is kept to prove that the refused save leaves the user's misfitting file as it
  // was.
  const std::string before = ReadAll("wrong.cfg");
  RobotParamManager defaults("wrong.cfg");
  ASSERT_TRUE(defaults.IsDefaultsLoaded());
  LogCapture log;
  defaults.SaveToFile(CFG_FILE_ENCRYPTED);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Can't save default params !"), 1);
  EXPECT_EQ(ReadAll("wrong.cfg"), before);
  defaults.SaveToFile("copy.cfg", CFG_FILE_PLAIN);
  // The copy loads as a normal file because the tree now carries this build's own type and array
  // lengths, put there by the defaults.
  RobotParamManager copy("copy.cfg");
  EXPECT_FALSE(copy.IsDefaultsLoaded());
  EXPECT_EQ(copy.GetRobotModelName(), PerBuild(kFourName, kSixName));
}

TEST_F(RobotParamManagerTest, ArrayAccess) {
  Json::Value file = FittingTree();
  // One file prepared for the whole test: a real where ints are read, a number in place of an
  // array, and two missing keys. None of these is covered by the configuration check, so the file
  // must still be accepted; otherwise the test would be reading default values.
  file["KINEMATICS"]["AXIAL_DIRECTION"][0] = -2.7;
  file["DYNAMICS"]["PAYLOAD_PARAMS"] = 5;
  file["DYNAMICS"].removeMember("IDENT_PARAMS_NF");
  file["MOTION"].removeMember("TCP_MAX_JERK");
  WriteEnciphered(file, "robot.cfg");
  RobotParamManager m("robot.cfg");
  ASSERT_FALSE(m.IsDefaultsLoaded());

  double dh[20];
  // The filler 9.0 tells a cleared element from an untouched one: index 11 holds the file's value,
  // and 12 to 19 must have been set to 0.
  std::fill(dh, dh + 20, 9.0);
  const uint32_t twenty = 20;
  EXPECT_TRUE(m.GetKincDHParams(dh, twenty));
  EXPECT_EQ(dh[11], file["KINEMATICS"]["DH_PARAMS"][11].asDouble());
  for (int i = 12; i < 20; ++i) EXPECT_EQ(dh[i], 0.0) << i;

  // Reals read as ints are cut toward zero.
  int direction[1] = {0};
  const uint32_t one = 1;
  // The caller's count limits the copy, so a buffer of one is enough although the file has 4 or 6
  // directions. Rounding down would give -3 here instead of -2.
  EXPECT_TRUE(m.GetAxialDirection(direction, one));
  EXPECT_EQ(direction[0], -2);

  // Fewer values than the array holds: the rest keep theirs.
  const double values[4] = {1, 2, 3, 4};
  const uint32_t three = 3, four = 4;
  m.SetKincJointRangeMax(values, three);
  const Json::Value& range = m.Tree()["KINEMATICS"]["JOINT_RANGE_MAX"];
  EXPECT_EQ(range[2].asDouble(), 3.0);
  ASSERT_EQ(range.size(), static_cast<unsigned>(PerBuild(4, 6)));
  // The last index is 3 or 5, beyond the three values written, so it must still hold what the file
  // had.
  EXPECT_EQ(range[range.size() - 1], file["KINEMATICS"]["JOINT_RANGE_MAX"][range.size() - 1]);

  // Writing and reading both throw on a value of the wrong kind, and the refused write leaves the
  // 5 in place.
  try {
    m.SetDyncLoadParams(values, four);
    FAIL() << "a number is not written over";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Cannot write to a existing object!");
  }
  EXPECT_EQ(m.Tree()["DYNAMICS"]["PAYLOAD_PARAMS"].asInt(), 5);
  try {
    m.GetDyncLoadParams(dh, twenty);
    FAIL() << "a number is no array";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "The request json value is not an array!");
  }
  try {
    util::json::GetArray<double>(Json::Value());
    FAIL() << "a missing value is no array";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "The request json value is not an array:null");
  }

  // An absent single value reads 0 and is added as null, which a plain save writes.
  EXPECT_EQ(m.GetMotionTcpMaxJerk(), 0.0);
  m.SaveToFile("plain.cfg", CFG_FILE_PLAIN);
  Json::Value saved;
  ASSERT_TRUE(util::json::LoadFromFile(saved, "plain.cfg"));
  // Must be asked before the next line, whose lookup on a non-const value would add the missing
  // member itself and so could not tell an absent key from a null one.
  EXPECT_TRUE(saved["MOTION"].isMember("TCP_MAX_JERK"));
  EXPECT_TRUE(saved["MOTION"]["TCP_MAX_JERK"].isNull());

  // Without friction: false and the buffer untouched while the key is missing.
  double nf[2] = {5.0, 5.0};
  const uint32_t two = 2;
  EXPECT_FALSE(m.GetDyncIdentParamsWithoutFriction(nf, two));
  EXPECT_EQ(nf[0], 5.0);
  // A missing key is created by the write, unlike the number above, which is refused. The read
  // then succeeds, and nf[1] is values[1], that is 2.
  m.SetDyncIdentParamsWithoutFriction(values, two);
  EXPECT_TRUE(m.GetDyncIdentParamsWithoutFriction(nf, two));
  EXPECT_EQ(nf[1], 2.0);
}

}  // namespace
