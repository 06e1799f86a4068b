// The configure family: queries and changes of the joint and TCP limits and of the joint
// soft limits, on a temporary copy of this build's robot parameter file. A change is
// checked whole; a refused one changes neither the model nor the file.

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "command_fixture.h"
#include "robot_param_mgr/robot_param_manager.h"
#include "support/build_variant.h"
#include "support/full_disk.h"
#include "support/test_paths.h"
#include "util/helper/robot_model_helper.h"

namespace {

using configuration::param_mgr::RobotParamManager;
using util::helper::RobotModelConfiguration;
using util::helper::RobotModelHelper;
using varnos::test::PerBuild;

// Joint count of the robot under test, 4 on one build and 6 on the other. List lengths, the axis
// count and the choice of parameter file must all agree with it.
const unsigned kJoints = PerBuild(4u, 6u);

// Reads in binary so that two results can be compared byte for byte. A file that cannot be opened
// reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `count` copies of `value` joined by `separator`.
std::string Values(const std::string& value, unsigned count, const std::string& separator = ",") {
  std::string text;
  // The separator goes before every value but the first, so none is left at the end:
  // Values("-500", 4, ";") gives "-500;-500;-500;-500", and a count of 0 gives an empty text.
  for (unsigned i = 0; i < count; ++i) text += (i == 0 ? "" : separator) + value;
  return text;
}

// Runs the socket commands against a real parameter set. A change can be seen in three places: the
// answer, the live model (Model()) and the file on disk (Stored(), StoredList()).
class Configure : public s21::CommandMode {
 protected:
  // The order matters: the model must be loaded and the axis counts set before
  // CommandMode::SetUp(), because that calls Config(), where the connection takes its axis count
  // from the environment.
  void SetUp() override {
    const std::string source = std::string(VARNOS_TEST_SOURCE_DIR) + "/../config/robot_model_" +
                               PerBuild<std::string>("four", "six") + ".cfg";
    // Every test uses the same file name in the working directory. Overwriting it with a new copy
    // keeps the changes of one test out of the next.
    m_file = (boost::filesystem::current_path() / "params.cfg").string();
    boost::filesystem::copy_file(source, m_file, boost::filesystem::copy_option::overwrite_if_exists);
    m_helper.reset(new RobotModelHelper("test", m_file));
    ASSERT_TRUE(m_helper->Init());
    ASSERT_TRUE(m_helper->LoadRobotParam());
    m_env.robot_model = m_helper.get();
    // With both counts equal, the connection sees kJoints axes whether or not the track is
    // enabled.
    m_env.inner_axis = m_env.total_axis = kJoints;
    CommandMode::SetUp();
    ASSERT_EQ(m_conn->AxisNum(), static_cast<int>(kJoints));
  }

  // Returns a reference to the live parameters, so a test can alter what the commands see. Assign
  // the result to a value, as model_before does, to keep a snapshot.
  RobotModelConfiguration& Model() { return m_helper->GetRobotModelCfgParam(); }
  // The parameter file as a new manager reads it.
  std::unique_ptr<RobotParamManager> Stored() { return std::unique_ptr<RobotParamManager>(new RobotParamManager(m_file)); }
  // Reads `n` values through the given getter of a manager newly opened on the file, so values
  // held only in memory cannot pass for saved ones. The getter's result is not checked; entries it
  // does not write stay 0 and show up in the comparison.
  std::vector<double> StoredList(bool (RobotParamManager::*get)(double*, const uint32_t&), unsigned n) {
    std::vector<double> values(n);
    (Stored().get()->*get)(values.data(), n);
    return values;
  }

  std::string m_file;
  // Owns the model that m_env.robot_model points to, so it must not be reset while commands may
  // still use that pointer.
  std::unique_ptr<RobotModelHelper> m_helper;
};

TEST_F(Configure, QueriesAnswerTwoDecimalsPerValue) {
  Model().joint_max_speed.assign(kJoints, 0);
  // Each joint gets its own value, 100.125, 101.125 and so on, which reveals a wrong order. The
  // third decimal makes the reduction to two visible.
  for (unsigned i = 0; i < kJoints; ++i) Model().joint_max_speed[i] = 100 + i + 0.125;
  std::string expected;
  for (unsigned i = 0; i < kJoints; ++i) expected += (i ? "," : "") + FixedText(100 + i + 0.125, 2);
  EXPECT_EQ(Answer("query_axis_max_speed"), expected);
  // The answer holds speed, acceleration and jerk of the translation, then the same three of the
  // rotation, each from the first element of its list.
  EXPECT_EQ(Answer("query_space_para"),
            FixedList({Model().tcp_max_speed[0], Model().tcp_max_acc[0], Model().tcp_max_jerk[0],
                       Model().tcp_rotate_max_speed[0], Model().tcp_rotate_max_acc[0], Model().tcp_rotate_max_jerk[0]},
                      2));
  // The soft limit answer lists all upper limits first, then all lower ones. Only the first
  // kJoints elements are taken, since the model's lists may be longer.
  std::vector<double> soft(Model().joint_max_stroke_soft.begin(), Model().joint_max_stroke_soft.begin() + kJoints);
  soft.insert(soft.end(), Model().joint_min_stroke_soft.begin(), Model().joint_min_stroke_soft.begin() + kJoints);
  EXPECT_EQ(Answer("query_axis_soft_limit"), FixedList(soft, 2));
  // Not this family's texts: nothing answers them.
  for (const char* text : {"Query_axis_max_speed", "query_axis_max_speed ", "set_axis_max_speed"}) {
    // The three texts differ from a command by a capital letter, a space at the end, and a missing
    // ':' with its values. They get no answer at all, not "false".
    EXPECT_EQ(Answer(text), "<none>") << text;
  }
  // Lists too short for the axis count are not read past their end.
  Model().joint_max_jerk.resize(kJoints - 1);
  EXPECT_EQ(Answer("query_axis_max_jerk"), "false");
  Model().joint_min_stroke_soft.clear();
  // The upper limits are still complete here; one unusable list is enough to refuse the whole
  // answer.
  EXPECT_EQ(Answer("query_axis_soft_limit"), "false");
}

TEST_F(Configure, JointLimitChangesAreCheckedWhole) {
  struct Case {
    std::string text;
    bool accepted;
  };
  const std::string n_values = Values("100", kJoints);
  // The bounds themselves are accepted: 0.1 to 10000 for speed, up to 100000 for acceleration and
  // 1000000 for jerk. One bad value at either end of the list refuses all of it. With 4 joints
  // "100,,100,100" has four pieces, one of them empty, so an empty piece does not count as a
  // value.
  const Case cases[] = {
      {"set_axis_max_speed:" + n_values, true},
      {"set_axis_max_speed:" + Values("10000", kJoints), true},
      {"set_axis_max_speed:" + Values("0.1", kJoints), true},
      {"set_axis_max_speed:" + Values("1e3", kJoints, " "), true},  // white space separates too
      {"set_axis_max_acc:" + Values("100000", kJoints), true},
      {"set_axis_max_jerk:" + Values("1000000", kJoints), true},
      {"set_axis_max_speed:" + Values("100", kJoints - 1), false},  // one too few
      {"set_axis_max_speed:" + n_values + ",100", false},           // one too many
      {"set_axis_max_speed:" + n_values + ",", false},              // a separator at the end
      {"set_axis_max_speed:10000.01," + Values("100", kJoints - 1), false},
      {"set_axis_max_speed:" + Values("100", kJoints - 1) + ",0.0999", false},
      {"set_axis_max_speed:nan," + Values("100", kJoints - 1), false},
      {"set_axis_max_speed:1x," + Values("100", kJoints - 1), false},
      {"set_axis_max_speed:," + Values("100", kJoints - 1), false},     // an empty piece
      {"set_axis_max_speed: " + Values("100", kJoints), false},         // a space after ':'
      {"set_axis_max_speed:100,," + Values("100", kJoints - 2), false},  // two ',' in a row
      {"set_axis_max_acc:" + Values("100000.1", kJoints), false},
      {"set_axis_max_jerk:" + Values("1000001", kJoints), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The cases run on one model and one file, so accepted values carry over. The snapshots are
    // therefore taken anew for each case.
    const std::string file_before = ReadFile(m_file);
    const RobotModelConfiguration model_before = Model();
    ASSERT_EQ(Answer(c.text), c.accepted ? "true" : "false");
    if (!c.accepted) {
      EXPECT_EQ(ReadFile(m_file), file_before) << "a refused change writes nothing";
      EXPECT_EQ(Model().joint_max_speed, model_before.joint_max_speed);
      EXPECT_EQ(Model().joint_max_acc, model_before.joint_max_acc);
      EXPECT_EQ(Model().joint_max_jerk, model_before.joint_max_jerk);
    }
  }
  // The last accepted speed text was "1e3", so 1000 must be left in the file and the model
  // although refused speed texts followed it.
  EXPECT_EQ(StoredList(&RobotParamManager::GetMotionJointMaxSpeed, kJoints), std::vector<double>(kJoints, 1000));
  EXPECT_EQ(StoredList(&RobotParamManager::GetMotionJointMaxAcc, kJoints), std::vector<double>(kJoints, 100000));
  EXPECT_EQ(StoredList(&RobotParamManager::GetMotionJointMaxJerk, kJoints), std::vector<double>(kJoints, 1000000));
  EXPECT_EQ(Model().joint_max_speed, std::vector<double>(kJoints, 1000));
  EXPECT_EQ(Answer("query_axis_max_speed"), Values("1000.00", kJoints));
}

TEST_F(Configure, WithTheTrackOnlyTheRobotsOwnJointsChange) {
  m_state.track_enable = true;
  m_env.inner_axis = kJoints - 1;
  // The axis count is taken during Config(), so the connection has to be configured again after
  // the track is switched on. It then uses inner_axis, 3 of 4 or 5 of 6.
  ASSERT_TRUE(m_conn->Config());
  ASSERT_EQ(m_conn->AxisNum(), static_cast<int>(kJoints - 1));
  // Kept before the change, because the last axis must come through it untouched.
  const double last = Model().joint_max_speed[kJoints - 1];
  EXPECT_EQ(Answer("set_axis_max_speed:" + Values("100", kJoints)), "false");
  EXPECT_EQ(Answer("set_axis_max_speed:" + Values("123", kJoints - 1)), "true");
  // With 4 joints the expected list is 123, 123, 123 and the old fourth value. The file still
  // holds all kJoints entries, not just the three sent.
  std::vector<double> expected(kJoints - 1, 123);
  expected.push_back(last);
  EXPECT_EQ(Model().joint_max_speed, expected);
  EXPECT_EQ(StoredList(&RobotParamManager::GetMotionJointMaxSpeed, kJoints), expected);
}

TEST_F(Configure, SpaceLimitsChangeTheFirstElementOfEachList) {
  Model().tcp_max_speed.push_back(77);  // an element beyond the first stays
  const std::string file_before = ReadFile(m_file);
  // The refused texts have five or seven values instead of six, a speed or acceleration above
  // 10000, a jerk above 100000, a value below 0.1, and a piece that is no number.
  for (const char* text : {"set_space_para:1,2,3,4,5", "set_space_para:1,2,3,4,5,6,7", "set_space_para:10001,2,3,4,5,6",
                           "set_space_para:1,10001,3,4,5,6", "set_space_para:1,2,100001,4,5,6",
                           "set_space_para:1,2,3,4,5,0.05", "set_space_para:1,2,3,4,5,x"}) {
    EXPECT_EQ(Answer(text), "false") << text;
  }
  EXPECT_EQ(ReadFile(m_file), file_before);
  // ';', ',' and a space may be mixed as separators, and each value lies exactly on its upper
  // bound.
  EXPECT_EQ(Answer("set_space_para:10000;10000,100000 10000,10000;100000"), "true");
  EXPECT_EQ(Answer("query_space_para"), "10000.00,10000.00,100000.00,10000.00,10000.00,100000.00");
  EXPECT_EQ(Model().tcp_max_speed, std::vector<double>({10000, 77}));
  const std::unique_ptr<RobotParamManager> stored = Stored();
  EXPECT_EQ(stored->GetMotionTcpMaxSpeed(), 10000);
  EXPECT_EQ(stored->GetMotionTcpMaxAcc(), 10000);
  EXPECT_EQ(stored->GetMotionTcpMaxJerk(), 100000);
  EXPECT_EQ(stored->GetMotionRotateMaxSpeed(), 10000);
  EXPECT_EQ(stored->GetMotionRotateMaxAcc(), 10000);
  EXPECT_EQ(stored->GetMotionRotateMaxJerk(), 100000);
}

TEST_F(Configure, SoftLimitsNeedUpperAboveLowerWithinFiveHundred) {
  const std::string uppers = Values("100", kJoints), lowers = Values("-100", kJoints);
  const std::string file_before = ReadFile(m_file);
  // The text needs 2 * kJoints values, uppers before lowers. Each upper must be strictly greater
  // than its lower, and 500.5 or -500.5 at a single joint refuses everything.
  for (const std::string& text :
       {"set_axis_soft_limit:" + uppers,                                          // lowers missing
        "set_axis_soft_limit:" + Values("100", kJoints) + "," + Values("100", kJoints),  // equal
        "set_axis_soft_limit:500.5," + Values("100", kJoints - 1) + "," + lowers,
        "set_axis_soft_limit:" + uppers + ",-500.5," + Values("-100", kJoints - 1),
        "set_axis_soft_limit:" + uppers + "," + lowers + ","}) {
    EXPECT_EQ(Answer(text), "false") << text;
  }
  EXPECT_EQ(ReadFile(m_file), file_before);
  // Both bounds, 500 and -500, are themselves allowed. The query that follows answers with commas
  // whatever separators were sent.
  EXPECT_EQ(Answer("set_axis_soft_limit:" + Values("500", kJoints) + ";" + Values("-500", kJoints, ";")), "true");
  EXPECT_EQ(Answer("query_axis_soft_limit"), Values("500.00", kJoints) + "," + Values("-500.00", kJoints));
  EXPECT_EQ(StoredList(&RobotParamManager::GetKincJointRangeMaxCustomize, kJoints), std::vector<double>(kJoints, 500));
  EXPECT_EQ(StoredList(&RobotParamManager::GetKincJointRangeMinCustomize, kJoints),
            std::vector<double>(kJoints, -500));
}

// A change the parameter file cannot take (a full disk) answers "false" however often it
// is sent, and changes neither the model nor the file: nothing applies until a restart
// and then silently reverts. A later change that is saved carries none of it.
TEST_F(Configure, AChangeThatCannotBeSavedAnswersFalseAndChangesNothing) {
  // One text for each of the five setters, all valid in themselves, so that only the full disk can
  // be the reason for a refusal.
  const std::vector<std::string> changes = {
      "set_axis_max_speed:" + Values("321", kJoints),
      "set_axis_max_acc:" + Values("4321", kJoints),
      "set_axis_max_jerk:" + Values("54321", kJoints),
      "set_space_para:11,12,13,14,15,16",
      "set_axis_soft_limit:" + Values("123", kJoints) + "," + Values("-123", kJoints),
  };
  const std::string file_before = ReadFile(m_file);
  const RobotModelConfiguration model_before = Model();
  const std::vector<std::string> queries = {"query_axis_max_speed", "query_axis_max_acc", "query_axis_max_jerk",
                                            "query_space_para", "query_axis_soft_limit"};
  std::vector<std::string> answers_before;
  for (const std::string& query : queries) answers_before.push_back(Answer(query));
  {
    // Works on the directory that holds m_file. The block limits the full disk to these requests;
    // the checks after it run with the object gone.
    varnos::test::FullDisk disk(boost::filesystem::current_path().string());
    disk.Fill();
    int refused = 0;
    for (int round = 0; round < 62; ++round) {
      for (const std::string& text : changes) refused += Answer(text) == "false" ? 1 : 0;
    }
    // 62 rounds of 5 changes are 310 requests. The equal count from the disk shows that each
    // request reached it and was refused there exactly once.
    EXPECT_EQ(refused, 310);
    EXPECT_EQ(disk.Refused(), 310);
  }
  EXPECT_EQ(ReadFile(m_file), file_before);
  for (size_t i = 0; i < queries.size(); ++i) EXPECT_EQ(Answer(queries[i]), answers_before[i]) << queries[i];
  EXPECT_EQ(Model().joint_max_speed, model_before.joint_max_speed);
  EXPECT_EQ(Model().tcp_max_speed, model_before.tcp_max_speed);
  EXPECT_EQ(Model().joint_max_stroke_soft, model_before.joint_max_stroke_soft);

  // Space again.
  EXPECT_EQ(Answer("set_axis_max_acc:" + Values("1000", kJoints)), "true");
  EXPECT_EQ(StoredList(&RobotParamManager::GetMotionJointMaxAcc, kJoints), std::vector<double>(kJoints, 1000));
  // Saving the acceleration must not bring along an earlier refused value: the speed in the file
  // still matches the model, which was shown above to be unchanged by the 321 sent before.
  EXPECT_EQ(StoredList(&RobotParamManager::GetMotionJointMaxSpeed, kJoints), Model().joint_max_speed);
  EXPECT_EQ(Stored()->GetMotionTcpMaxSpeed(), Model().tcp_max_speed.front());
  // The same texts are now accepted, which confirms that their values were not the cause of the
  // refusals.
  for (const std::string& text : changes) EXPECT_EQ(Answer(text), "true") << text;
}

TEST_F(Configure, WithoutAParameterSetNothingIsChanged) {
  // Cleared after Config() has run, so the commands must notice the missing model when they are
  // handled. Queries and changes alike answer "false" instead of staying silent.
  m_env.robot_model = nullptr;
  for (const std::string& text : {std::string("query_axis_max_speed"), std::string("query_space_para"),
                                  "set_axis_max_speed:" + Values("100", kJoints), std::string("query_axis_soft_limit")}) {
    EXPECT_EQ(Answer(text), "false") << text;
  }
}

}  // namespace
