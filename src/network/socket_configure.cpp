// The configure family of the command mode: queries and changes of the joint and TCP
// motion limits and of the joint soft limits. A change is checked whole before anything
// is written; it then goes into the robot parameter file and, once that is saved, into
// the model in memory: a change that cannot be saved answers "false" and changes nothing.
// The parameter file's lock is held throughout (the pendant changes the same file).

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <boost/lexical_cast.hpp>
#include <glog/logging.h>

#include "network/socket_common.h"
#include "network/socket_environment.h"
#include "robot_param_mgr/robot_param_manager.h"
#include "util/helper/robot_model_helper.h"

namespace {

using configuration::param_mgr::RobotParamManager;
using util::helper::RobotModelConfiguration;
using List = std::vector<double> RobotModelConfiguration::*;

// One per-joint limit: its keywords, its list in the model, its setter and its bounds.
struct JointLimit {
  const std::string& query;
  const std::string& set;
  List values;
  void (RobotParamManager::*store)(const double*, const uint32_t&);
  double lowest;
  double highest;
  const char* name;  // in the conversion's error log
};

const JointLimit kJointLimits[] = {
    {socket_cmd::configure::CMD_QUERY_MAX_JNT_VEL, socket_cmd::configure::CMD_SET_MAX_JNT_VEL,
     &RobotModelConfiguration::joint_max_speed, &RobotParamManager::SetMotionJointMaxSpeed, 0.1, 10000,
     "CMD_SET_MAX_JNT_VEL"},
    {socket_cmd::configure::CMD_QUERY_MAX_JNT_ACC, socket_cmd::configure::CMD_SET_MAX_JNT_ACC,
     &RobotModelConfiguration::joint_max_acc, &RobotParamManager::SetMotionJointMaxAcc, 0.1, 100000,
     "CMD_SET_MAX_JNT_ACC"},
    {socket_cmd::configure::CMD_QUERY_MAX_JNT_JERK, socket_cmd::configure::CMD_SET_MAX_JNT_JERK,
     &RobotModelConfiguration::joint_max_jerk, &RobotParamManager::SetMotionJointMaxJerk, 0.1, 1000000,
     "CMD_SET_MAX_JNT_JERK"},
};

// The six TCP limits in the order of the query's answer; each is the first element of
// its list.
struct SpaceLimit {
  List values;
  void (RobotParamManager::*store)(double);
  double highest;  // lowest is 0.1 for all
};

const SpaceLimit kSpaceLimits[] = {
    {&RobotModelConfiguration::tcp_max_speed, &RobotParamManager::SetMotionTcpMaxSpeed, 10000},
    {&RobotModelConfiguration::tcp_max_acc, &RobotParamManager::SetMotionTcpMaxAcc, 10000},
    {&RobotModelConfiguration::tcp_max_jerk, &RobotParamManager::SetMotionTcpMaxJerk, 100000},
    {&RobotModelConfiguration::tcp_rotate_max_speed, &RobotParamManager::SetMotionRotateMaxSpeed, 10000},
    {&RobotModelConfiguration::tcp_rotate_max_acc, &RobotParamManager::SetMotionRotateMaxAcc, 10000},
    {&RobotModelConfiguration::tcp_rotate_max_jerk, &RobotParamManager::SetMotionRotateMaxJerk, 100000},
};
constexpr double kLowestLimit = 0.1;
constexpr double kSoftLimitBound = 500;

// Cuts at every separator, never merging them: n separators give n + 1 pieces.
std::vector<std::string> SplitAll(const std::string& text, bool semicolon) {
  std::vector<std::string> pieces(1);
  for (char c : text) {
    if (c == ':' || c == ',' || (semicolon && c == ';') || std::isspace(static_cast<unsigned char>(c))) {
      pieces.emplace_back();
    } else {
      pieces.back().push_back(c);
    }
  }
  return pieces;
}

// The piece as one real number; false (logged with `name`) when it is not exactly one.
bool ToReal(const std::string& piece, const char* name, double& value) {
  try {
    value = boost::lexical_cast<double>(piece);
    return true;
  } catch (const boost::bad_lexical_cast& e) {
    LOG(ERROR) << name << " failed, error[" << e.what() << "]";
    return false;
  }
}

// NaN lies outside every range.
bool Within(double value, double lowest, double highest) { return value >= lowest && value <= highest; }

std::vector<double> Head(const std::vector<double>& values, size_t n) {
  return std::vector<double>(values.begin(), values.begin() + static_cast<long>(n));
}

// The model a query reads and a change writes, and the parameter file a change is saved
// to. Without the file (or the model) every change is refused.
struct Target {
  RobotModelConfiguration* model = nullptr;
  RobotParamManager* file = nullptr;
};

// What the changes write is read under the parameter file's lock.
std::unique_lock<std::mutex> ReadLock(const Target& t) {
  return t.file != nullptr ? std::unique_lock<std::mutex>(t.file->Mutex()) : std::unique_lock<std::mutex>();
}

constexpr configuration::param_mgr::CFG_FILE_STATE kEnciphered = configuration::param_mgr::CFG_FILE_ENCRYPTED;

std::string QueryJointLimit(const Target& t, size_t n, List values) {
  const std::unique_lock<std::mutex> lock = ReadLock(t);
  if (t.model == nullptr || (t.model->*values).size() < n) return "false";
  return FixedList(Head(t.model->*values, n), 2);
}

bool SetJointLimit(const Target& t, size_t n, const JointLimit& limit, const std::string& text) {
  const std::vector<std::string> pieces = SplitAll(text, false);
  if (t.file == nullptr || pieces.size() != n + 1) return false;
  RobotParamManager::Change change(*t.file);
  if ((t.model->*limit.values).size() < n) return false;
  std::vector<double> copy = t.model->*limit.values;
  for (size_t i = 0; i < n; ++i) {
    if (!ToReal(pieces[i + 1], limit.name, copy[i]) || !Within(copy[i], kLowestLimit, limit.highest)) return false;
  }
  (t.file->*limit.store)(copy.data(), static_cast<uint32_t>(copy.size()));
  if (!change.Save(kEnciphered)) return false;
  t.model->*limit.values = copy;
  return true;
}

std::string QuerySpaceLimits(const Target& t) {
  const std::unique_lock<std::mutex> lock = ReadLock(t);
  if (t.model == nullptr) return "false";
  std::vector<double> firsts;
  for (const SpaceLimit& limit : kSpaceLimits) {
    const std::vector<double>& values = t.model->*limit.values;
    if (values.empty()) return "false";
    firsts.push_back(values.front());
  }
  return FixedList(firsts, 2);
}

bool SetSpaceLimits(const Target& t, const std::string& text) {
  const std::vector<std::string> pieces = SplitAll(text, true);
  constexpr size_t kCount = sizeof(kSpaceLimits) / sizeof(kSpaceLimits[0]);
  if (t.file == nullptr || pieces.size() != kCount + 1) return false;
  double values[kCount];
  for (size_t i = 0; i < kCount; ++i) {
    if (!ToReal(pieces[i + 1], "CMD_SET_SPACE_SPEED_PARA", values[i])) return false;
  }
  RobotParamManager::Change change(*t.file);
  for (size_t i = 0; i < kCount; ++i) {
    if (!Within(values[i], kLowestLimit, kSpaceLimits[i].highest) || (t.model->*kSpaceLimits[i].values).empty()) {
      return false;
    }
  }
  for (size_t i = 0; i < kCount; ++i) (t.file->*kSpaceLimits[i].store)(values[i]);
  if (!change.Save(kEnciphered)) return false;
  for (size_t i = 0; i < kCount; ++i) (t.model->*kSpaceLimits[i].values).front() = values[i];
  return true;
}

std::string QuerySoftLimits(const Target& t, size_t n) {
  const std::unique_lock<std::mutex> lock = ReadLock(t);
  if (t.model == nullptr) return "false";
  const std::vector<double>& upper = t.model->joint_max_stroke_soft;
  const std::vector<double>& lower = t.model->joint_min_stroke_soft;
  if (upper.empty() || lower.empty() || upper.size() < n || lower.size() < n) return "false";
  std::vector<double> both = Head(upper, n);
  const std::vector<double> lows = Head(lower, n);
  both.insert(both.end(), lows.begin(), lows.end());
  return FixedList(both, 2);
}

bool SetSoftLimits(const Target& t, size_t n, const std::string& text) {
  const std::vector<std::string> pieces = SplitAll(text, true);
  if (t.file == nullptr || pieces.size() != 2 * n + 1) return false;
  RobotParamManager::Change change(*t.file);
  std::vector<double> upper = t.model->joint_max_stroke_soft;
  std::vector<double> lower = t.model->joint_min_stroke_soft;
  if (upper.size() < n || lower.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (!ToReal(pieces[i + 1], "CMD_SET_JNT_SOFT_LIMIT", upper[i]) ||
        !ToReal(pieces[n + i + 1], "CMD_SET_JNT_SOFT_LIMIT", lower[i])) {
      return false;
    }
    if (!(upper[i] > lower[i]) || !Within(upper[i], -kSoftLimitBound, kSoftLimitBound) ||
        !Within(lower[i], -kSoftLimitBound, kSoftLimitBound)) {
      return false;
    }
  }
  t.file->SetKincJointRangeMaxCustomize(upper.data(), static_cast<uint32_t>(upper.size()));
  t.file->SetKincJointRangeMinCustomize(lower.data(), static_cast<uint32_t>(lower.size()));
  if (!change.Save(kEnciphered)) return false;
  t.model->joint_max_stroke_soft = upper;
  t.model->joint_min_stroke_soft = lower;
  return true;
}

}  // namespace

bool SocketCommon::DisposeConfigureCommand(const std::string& text) {
  using namespace socket_cmd::configure;
  boost::mutex::scoped_lock lock(g_configure_mutex);
  Target t;
  if (util::helper::RobotModelHelper* helper = m_env.RobotModel()) {
    t.model = &helper->GetRobotModelCfgParam();
    t.file = helper->SaveRobotModelCfgParam().get();
  }
  const size_t n = static_cast<size_t>(std::max(0, m_axis_num.load()));
  const auto is_set = [&text](const std::string& keyword) {
    return text.size() > keyword.size() && text.compare(0, keyword.size(), keyword) == 0 && text[keyword.size()] == ':';
  };
  for (const JointLimit& limit : kJointLimits) {
    if (text == limit.query) {
      SendStrMsg(QueryJointLimit(t, n, limit.values));
      return true;
    }
    if (is_set(limit.set)) {
      SendStrMsg(SetJointLimit(t, n, limit, text) ? "true" : "false");
      return true;
    }
  }
  std::string answer;
  if (text == CMD_QUERY_SPACE_SPEED_PARA) {
    answer = QuerySpaceLimits(t);
  } else if (is_set(CMD_SET_SPACE_SPEED_PARA)) {
    answer = SetSpaceLimits(t, text) ? "true" : "false";
  } else if (text == CMD_QUERY_JNT_SOFT_LIMIT) {
    answer = QuerySoftLimits(t, n);
  } else if (is_set(CMD_SET_JNT_SOFT_LIMIT)) {
    answer = SetSoftLimits(t, n, text) ? "true" : "false";
  } else {
    return false;
  }
  SendStrMsg(answer);
  return true;
}
