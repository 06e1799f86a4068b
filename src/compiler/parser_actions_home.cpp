// Rule actions of the home position: the statements HomeSet, Hordr and HomeClr change
// and save the process-wide home record at once; the functions HomeSet(), HomeSetAt(),
// Hordr(), HordrAt() and HomeDef() read it. (Home itself only leaves a motion request.)
//
// A change is read, made and saved under the home record's edit lock, so that two tasks
// never save over each other. A change that cannot be saved, and a robot configuration
// that cannot be read, are errors of the line: the program does not go on as if the home
// position had been set.

#include <cstdio>

#include <glog/logging.h>
#include <rtt/Attribute.hpp>
#include <rtt/TaskContext.hpp>

#include "channel/robot/mechanical_unit.h"
#include "compiler/parser_actions_support.h"
#include "compiler/system_symbol_manager.h"
#include "model/rob_dimensions.h"
#include "util/helper/robot_model_helper.h"

namespace parser_actions {

namespace {

constexpr int kHomeAxes = 7;
constexpr int kLimitCheckedAxes = 6;  // the seventh value (track) has no limit here
const char* const kSaveFailed = "43225";
const char* const kTrackUnknown = "43226";

// "is_track_enable" of the top-level controller; false (logged) when it cannot be read.
bool ReadTrackEnabled(Compiler& c, bool& on) {
  const LanguageServices& services = GetLanguageServices();
  if (services.trackEnabled) {
    if (services.trackEnabled(on)) return true;
  } else {
    MechanicalUnit* unit = c.GetMechanicalUnit();
    RTT::TaskContext* controller = unit ? unit->getPeer("RobotController") : nullptr;
    RTT::Attribute<bool> attribute;
    if (controller) attribute = controller->getAttribute("is_track_enable");
    if (attribute.ready()) {
      on = attribute.get();
      return true;
    }
  }
  LOG(ERROR) << "has_track is not ready";
  return false;
}

// The number of home values of the robot: 7 with a track, 4 for the four-axis and the
// ball-screw types, 3 for the three-axis type, else 6.
bool HomeValueCount(Compiler& c, int& count) {
  bool track = false;
  if (!ReadTrackEnabled(c, track)) return false;
  const int type = RobotTypeOf(c);
  count = track ? 7 : (type == Model::MECH_UNIT_FOUR_AXIS || type == Model::MECH_UNIT_TQ) ? 4
                    : type == Model::MECH_UNIT_THREE_AXIS ? 3 : 6;
  return true;
}

// Whether a statement with n values fits the robot; "41029" (or the track error) when not.
bool FormFits(Compiler& c, int n, const char* name) {
  const int type = RobotTypeOf(c);
  bool fits = false;
  switch (n) {
    case 3: fits = type == Model::MECH_UNIT_THREE_AXIS; break;
    case 4: fits = type == Model::MECH_UNIT_FOUR_AXIS || type == Model::MECH_UNIT_TQ; break;
    default: {
      bool track = false;
      if (!ReadTrackEnabled(c, track)) {
        c.ReportError(kErrorRun, kTrackUnknown, name);
        return false;
      }
      fits = type != Model::MECH_UNIT_TQ && track == (n == kHomeAxes);
      break;
    }
  }
  if (!fits) c.ReportError(kErrorRun, "41029", name);
  return fits;
}

// The user joint limits of the first n joints; false when there are fewer.
bool JointLimits(std::size_t n, std::vector<double>& lower, std::vector<double>& upper) {
  util::helper::RobotModelHelper* helper = GetLanguageServices().robotModelHelper;
  if (!helper) return false;
  const util::helper::RobotModelConfiguration& cfg = helper->GetRobotModelCfgParam();
  lower = cfg.joint_min_stroke_soft;
  upper = cfg.joint_max_stroke_soft;
  return lower.size() >= n && upper.size() >= n;
}

Flow Save(Compiler& c, const HomeRecordData& record, const char* logText, const char* name) {
  if (SystemSymbolManager::Instance()->UpDateHomeRecordData(record)) return Flow::kContinue;
  LOG(ERROR) << logText;
  return Fail(c, kSaveFailed, name);
}

}  // namespace

Flow HomeSetStatement(Compiler& c, std::vector<AssignmentExpression*> values) {
  const Args a(values);
  static const char* const kName = "HomeSet";
  const int n = static_cast<int>(a.size());
  if (!FormFits(c, n, kName)) return Flow::kEndLine;
  double v[kHomeAxes] = {};
  for (int i = 0; i < n; ++i) {
    if (!ExactNumber(a[static_cast<std::size_t>(i)], v[i])) return Fail(c, "41030", kName);
  }
  SystemSymbolManager* symbols = SystemSymbolManager::Instance();
  boost::mutex::scoped_lock lock(symbols->HomeRecordEditMutex());
  HomeRecordData home = symbols->GetHomeRecordData();
  for (int i = 0; i < n; ++i) home.m_homeData[i] = v[i];
  home.m_homeDataState = true;
  const std::size_t checked = static_cast<std::size_t>(std::min(n, kLimitCheckedAxes));
  std::vector<double> lower, upper;
  if (!JointLimits(checked, lower, upper)) {
    LOG(ERROR) << "HomeSet: the joint limits of the robot model are not available";
    return Fail(c, "48010", kName);
  }
  for (std::size_t i = 0; i < checked; ++i) {
    if (!(home.m_homeData[i] >= lower[i] && home.m_homeData[i] <= upper[i])) {
      LOG(ERROR) << "HomeSet Data Out of limit";
      return Fail(c, "48010", kName);
    }
  }
  return Save(c, home, "HomeSet OPERATIONAL_ORIGIN_DATA_STATE or OPERATIONAL_ORIGIN_DATA write system variable failed!",
              kName);
}

Flow HomeSetExtraValue(Compiler& c, AssignmentExpression* value) {
  const Args a{value};
  static const char* const kName = "HomeSet";
  double v = 0.0;
  if (!ExactNumber(a[0], v)) return Fail(c, "41030", kName);
  SystemSymbolManager* symbols = SystemSymbolManager::Instance();
  boost::mutex::scoped_lock lock(symbols->HomeRecordEditMutex());
  HomeRecordData home = symbols->GetHomeRecordData();
  home.m_homeData[kHomeAxes - 1] = v;
  return Save(c, home, "HomeSet OPERATIONAL_ORIGIN_DATA write system variable failed!", kName);
}

Flow HordrStatement(Compiler& c, std::vector<AssignmentExpression*> values) {
  const Args a(values);
  static const char* const kName = "Hordr";
  const int n = static_cast<int>(a.size());
  if (!FormFits(c, n, kName)) return Flow::kEndLine;
  int32_t order[kHomeAxes] = {};
  for (int i = 0; i < n; ++i) {
    const SymbolRecord* r = a[static_cast<std::size_t>(i)];
    if (!IsType(r, kTypeInt)) return Fail(c, "41030", kName);
    order[i] = ValueOf<int32_t>(r);
    if (n == 6 && (order[i] < 0 || order[i] > 6)) return Fail(c, "41030", kName);
  }
  for (int i = 0; i < n; ++i) {
    if (order[i] < 1 || order[i] > n + 1) return Fail(c, "13500", kName);
  }
  SystemSymbolManager* symbols = SystemSymbolManager::Instance();
  boost::mutex::scoped_lock lock(symbols->HomeRecordEditMutex());
  HomeRecordData home = symbols->GetHomeRecordData();
  for (int i = 0; i < n; ++i) home.m_homeOrder[i] = order[i];
  return Save(c, home, "Hordr OPERATIONAL_ORIGIN_ORDER write system variable failed!", kName);
}

Flow HomeClrStatement(Compiler& c) {
  static const char* const kName = "HomeClr";
  SystemSymbolManager* symbols = SystemSymbolManager::Instance();
  if (!symbols->IsSymbolSaveReady()) {
    LOG(ERROR) << "save_symbol_value_caller is not ready";
    return Fail(c, kSaveFailed, kName);
  }
  boost::mutex::scoped_lock lock(symbols->HomeRecordEditMutex());
  HomeRecordData home = symbols->GetHomeRecordData();
  for (double& v : home.m_homeData) v = 0.0;
  home.m_homeDataState = false;
  Save(c, home, "HomeClr OPERATIONAL_ORIGIN_DATA or OPERATIONAL_ORIGIN_DATA_STATE write system variable failed!", kName);
  return Flow::kEndLine;  // HomeClr yields no value: the rest of the line is not read
}

Flow HomeTextFunction(Compiler& c, bool order, PrimaryExpression*& out) {
  int count = 0;
  if (!HomeValueCount(c, count)) return Fail(c, kTrackUnknown, order ? "Hordr" : "HomeSet");
  const HomeRecordData home = SystemSymbolManager::Instance()->GetHomeRecordData();
  std::string text;
  char item[64];
  for (int i = 0; i < count; ++i) {
    if (order) {
      std::snprintf(item, sizeof item, "%d", home.m_homeOrder[i]);
    } else {
      std::snprintf(item, sizeof item, "%f", home.m_homeData[i]);
    }
    if (i > 0) text += ",";
    text += item;
  }
  return Yield(c, NewValue<std::string>(kTypeString, text), out);
}

Flow HomeAtFunction(Compiler& c, bool order, AssignmentExpression* index, PrimaryExpression*& out) {
  const Args a{index};
  const char* name = order ? "HordrAt" : "HomeSetAt";
  if (!IsType(a[0], kTypeInt)) return Fail(c, order ? "13500" : "41030", name);
  int count = 0;
  if (!HomeValueCount(c, count)) return Fail(c, kTrackUnknown, name);
  const int32_t n = ValueOf<int32_t>(a[0]);
  if (n < 1 || n > count) return Fail(c, "41451", name);
  const HomeRecordData home = SystemSymbolManager::Instance()->GetHomeRecordData();
  if (order) return Yield(c, NewValue<int32_t>(kTypeInt, home.m_homeOrder[n - 1]), out);
  return Yield(c, NewValue<double>(kTypeDouble, home.m_homeData[n - 1]), out);
}

Flow HomeDefFunction(Compiler& c, PrimaryExpression*& out) {
  const HomeRecordData home = SystemSymbolManager::Instance()->GetHomeRecordData();
  return Yield(c, NewValue<bool>(kTypeBool, home.m_homeEnable && home.m_homeDataState), out);
}

}  // namespace parser_actions
