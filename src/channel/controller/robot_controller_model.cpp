// Robot model construction: the channel settings and each robot channel's parameter file
// become the arm's chain, joint models, robot model, motion group (with a track model
// in front of the arm in the six-axis build) and the robot unit in ChannelControl.
#include <glog/logging.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <kdl/chain.hpp>

#include "channel/robot/channel_control.h"
#include "channel/robot/robot.h"
#include "channel/controller/robot_controller.h"
#include "compiler/compiler.h"
#include "compiler/symbol_record.h"
#include "compiler/symbol_record_struct.h"
#include "compiler/symbol_table.h"
#include "database/logic/ontology_para_manager.h"
#include "database/logic/param_set.h"
#include "database/logic/track_para_manager.h"
#include "database/manager/symbol_manager.h"
#include "model/joint_model.h"
#include "model/mech_group_model.h"
#include "model/quaternion.h"
#include "model/robot_model.h"
#include "util/common_function.h"
#include "util/helper/robot_model_helper.h"
#include "util/path/fixed_path.h"
#ifdef VARNOS_SIX_AXIS
#include "model/track_model.h"
#endif

using rc::params::DoubleOf;
using rc::params::IntOf;
using rc::params::SetDouble;
using rc::params::SetInt;

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kMmPerM = 1000.0;
constexpr const char* kWrongVariable = "System variable value is wrong, please check!";

// This family spans two chain lengths: types 9 and 10 have four links, 11 and 12 have three. It
// decides how many dimensions are read (12 rather than 18), not how many joints are built.
bool FourAxisFamily(int type) { return type >= 9 && type <= 12; }

// Chain links of a robot type; 0 for a type the controller does not build.
int LinksOfType(int type) {
  // Type 12 counts three links although it has four axes, because its fourth axis stays outside
  // the chain. A type not listed gives 0, which ConfigureRobotChannel hands to Fatal.
  switch (type) {
    case 1:
    case 2:
      return 6;
    case 9:
    case 10:
      return 4;
    case 11:
    case 12:
      return 3;
    default:
      return 0;
  }
}

// A real from a parameter file cut toward zero into an int; values beyond the int range
// saturate and a value that is not a number gives 0.
int CutToInt(double value) {
  // The range checks come before the cast, since casting a real outside the int range is undefined
  // in C++. NaN fails both comparisons and so ends at 0. Within the range 2999.9 gives 2999 and
  // -2.7 gives -2.
  if (!std::isfinite(value)) return value > 0 ? INT_MAX : (value < 0 ? INT_MIN : 0);
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

// A parameter file's model name becomes part of a path: one plain file name only.
bool IsModelName(const std::string& name) {
  // The caller puts this name between the model folder and ".cfg", so a separator would lead to
  // another folder. A NUL byte is refused because a std::string may carry one, while a C file call
  // would end the path there.
  return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos && name != "." &&
         name != ".." && name.find('\0') == std::string::npos;
}

// The frame of a pose of ROB_BASE_FRAME [mm] in metres.
KDL::Frame PoseFrame(const Pose& p) {
  // Only the translation is scaled, a rotation has no unit: X = 500 becomes 0.5.
  return KDL::Frame(Model::Quaternion(p.Q1, p.Q2, p.Q3, p.Q4).ToRotation(),
                    KDL::Vector(p.X / kMmPerM, p.Y / kMmPerM, p.Z / kMmPerM));
}

// Text for the log, with six decimals and a comma after each value: 1 and 2.5 give
// "1.000000,2.500000,". An empty list gives an empty text.
std::string ValueList(const std::vector<double>& values) {
  std::string text;
  char number[64];
  for (double v : values) {
    std::snprintf(number, sizeof(number), "%f,", v);
    text += number;
  }
  return text;
}

// The first value of a parameter the helper appends once per load (0 before any).
double First(const std::vector<double>& values) { return values.empty() ? 0.0 : values.front(); }

// A gravity vector (GRAVITY_COEFFICIENT) the other way round.
void TurnRound(SymbolRecord& gravity) {
  // Negates the three elements in place, so (0, 0, -9.81) becomes (0, 0, 9.81). A second call
  // restores the first direction, which is why callers must keep track of whether the vector was
  // already turned.
  for (int i = 0; i < 3; ++i) SetDouble(gravity, -DoubleOf(gravity, i), i);
}

}  // namespace

// Saves one system variable through the symbol manager and returns the manager's result, or false
// while there is no manager. Apart from the gravity vector, records are passed on unchanged.
bool RobotController::StoreSystemVariable(const SymbolRecord& record) {
  if (!m_global_symbol_manager) return false;
  if (record.GetName() != "GRAVITY_COEFFICIENT") return m_global_symbol_manager->SaveVariable(record);
  // The variable holds the gravity in use; the database keeps an upright robot's, which
  // the start turns round for a robot that hangs downward. Turned round here by the
  // installation mode that start reads (the stored one), so that what is set is what is
  // in use after the restart, in either mode.
  SymbolRecord stored(record, 0);
  // Without a variable table the mode counts as unknown, and the gravity is then saved just as it
  // was given.
  const SymbolRecord* installation =
      g_system_variable_table != nullptr ? g_system_variable_table->GetMemberPtr("INSTALLATION_MODE") : nullptr;
  // The type is checked before IntOf reads the value. Mode 0 is the downward one: a gravity in use
  // of (0, 0, 9.81) is saved as (0, 0, -9.81), and the next start turns that back to (0, 0, 9.81).
  // The work is done on the copy, so the caller's record keeps its direction.
  if (installation != nullptr && rc::params::ElementTypeOf(*installation) == kTypeInt && IntOf(*installation) == 0) {
    TurnRound(stored);
  }
  return m_global_symbol_manager->SaveVariable(stored);
}

// Reads the settings common to the channels, then builds the channels of type "robot" in index
// order. A variable asked for through RequireVariable has no fallback here; the per-channel code
// uses ChannelVariable and DefaultForChannel instead and can give up on one channel.
void RobotController::ConfigureRobotParams() {
  int channel_num = IntOf(RequireVariable("CHANNEL_NUM", kTypeInt));
  LOG(INFO) << "CHANNEL_NUM :" << channel_num;
  // The whole array is cleared, not just the first CHANNEL_NUM slots, so a start with fewer
  // channels than the one before keeps no parameter set of a channel that is gone.
  for (int i = 0; i < kMaxChannels; ++i) {
    m_mech_robot_model_helper_ptr[i].reset();
    m_default_mech_robot_model_helper_ptr[i].reset();
  }
  // A first value only: ConfigureRobotChannel overwrites it for types 9 to 12 and may take the
  // default MOTOR_NUM for the others.
  m_motor_num = IntOf(RequireVariable("MOTOR_NUM", kTypeInt));
  m_dync_feed_forward_enable = rc::params::BoolOf(RequireVariable("DYNAMICS_FEED_FORWARD_ENABLE", kTypeBool));
  LOG(INFO) << "Dynamics feed-forward Enable state[" << (m_dync_feed_forward_enable ? 1 : 0) << "]";

  // The frames must exist before a channel is built, because ConfigureRobotChannel asks for
  // ROB_BASE_FRAME with one pose per channel up to its own. If saving fails this run still works
  // with the record in memory, and the error is just logged.
  if (g_system_variable_table->GetMemberPtr("ROB_BASE_FRAME") == nullptr) {
    const SymbolRecord frames = OriginBaseFrames();
    g_system_variable_table->AddMember(frames);
    if (!m_global_symbol_manager || !m_global_symbol_manager->SaveVariable(frames)) {
      LOG(ERROR) << "ROB_BASE_FRAME created in memory but not stored";
    }
  }

  if (channel_num <= 0) return;
  // The helper arrays have kMaxChannels slots, so the count is cut before it is used as an index
  // or as the length asked of the two string variables below.
  if (channel_num > kMaxChannels) {
    LOG(ERROR) << "CHANNEL_NUM " << channel_num << " is more than the " << kMaxChannels
               << " channels the controller holds; the first " << kMaxChannels << " are built";
    channel_num = kMaxChannels;
  }
  SymbolRecord& mech_types = RequireVariable("CHANNEL_MECH_TYPE", kTypeString, channel_num);
  SymbolRecord& models = RequireVariable("CHANNEL_MODEL", kTypeString, channel_num);
  for (int ch = 0; ch < channel_num; ++ch) {
    // A skipped channel keeps its number: the robot channels after it still use their own rows in
    // the per-channel variables.
    if (rc::params::StringOf(mech_types, ch) != "robot") continue;
    // The first channel that cannot be built ends the loop. Channels built before it stay in
    // ChannelControl, those after it are not tried.
    if (!ConfigureRobotChannel(ch, rc::params::StringOf(models, ch))) return;
  }
}

// Falls back to the default of a Boolean system variable and reads the result into value. When
// DefaultForChannel fails, value is left as it was and the caller must give up on the channel.
bool RobotController::UseDefaultSwitch(int ch, const char* name, const std::string& why, bool& value) {
  if (!DefaultForChannel(ch, name, why, kTypeBool)) return false;
  value = rc::params::BoolOf(*g_system_variable_table->GetMemberPtr(name));
  return true;
}

// Finds the axis map and the two motor variables for a channel and makes sure that each axis of
// the map row names a motor that both motor variables hold. One repair is tried, on the motor
// variables or on the map. The three pointers may be used only after a return of true. m_axis_num
// and m_track_enable must be final before the call.
bool RobotController::MotorVariables(int ch, SymbolRecord*& axis_map, SymbolRecord*& resolution,
                                     SymbolRecord*& reduction) {
  // On a track the caller also writes the track's motor data at index 6, so the variables must
  // reach that far even if the map names no such motor.
  const int needed = m_track_enable ? kTrackMotor : 1;
  // The map holds one row of kAxisMapRow entries per channel, so channel 1 needs two full rows.
  axis_map = ChannelVariable(ch, "CHANNEL_AXIS_MAP", kTypeInt, kAxisMapRow * (ch + 1));
  resolution = ChannelVariable(ch, "SYSTEM_MOTOR_ENCODER_RESOLUTION", kTypeInt, needed);
  reduction = ChannelVariable(ch, "SYSTEM_AXIS_REDUCE_RETIO", kTypeDouble, needed);
  if (axis_map == nullptr || resolution == nullptr || reduction == nullptr) return false;
  // Why an axis of the row names no motor of the motor variables; empty when each names one.
  int lowest = 0, highest = 0;
  // The lambda captures the pointers by reference, so calling it again after the repair checks the
  // replaced records.
  auto unmapped = [&]() {
    // The caller writes both variables at the same index, so the shorter one sets the limit.
    const int motors = std::min(rc::params::ElementCount(*resolution), rc::params::ElementCount(*reduction));
    std::string why;
    lowest = INT_MAX;
    highest = INT_MIN;
    // The loop goes on after a misfit, because lowest and highest must cover the whole row for the
    // choice of repair below. With 6 motors and the row 1, 2, 3, 4, 5, 8, highest is 8 and the
    // text names motor 8 for axis 6; later misfits are logged but do not change the text.
    for (int j = 0; j < m_axis_num; ++j) {
      const int m = IntOf(*axis_map, kAxisMapRow * ch + j);
      lowest = std::min(lowest, m);
      highest = std::max(highest, m);
      if (why.empty() && (m <= 0 || m > motors)) {
        LOG(ERROR) << "CHANNEL_AXIS_MAP[" << ch << "][" << j << "] = " << m << ": not one of the " << motors
                   << " motors";
        why = "names motor " + std::to_string(m) + " for axis " + std::to_string(j + 1) + " of channel " +
              std::to_string(ch) + ", not one of the " + std::to_string(motors) + " motors";
      }
    }
    return why;
  };
  std::string why = unmapped();
  if (why.empty()) return true;
  // A motor the default motor variables have too: those stored are too short for the map.
  const SymbolRecord* default_motors = DefaultVariable("SYSTEM_MOTOR_ENCODER_RESOLUTION");
  // Chooses which side to repair. If the map goes up to motor 6, the stored variables hold 4 and
  // the default ones 6, the map is believed and the motor variables are asked for again with 6
  // elements. If the map names motor 9, or motor 0, the default motors do not have it either and
  // the map itself is replaced.
  if (lowest >= 1 && default_motors != nullptr && highest <= rc::params::ElementCount(*default_motors)) {
    resolution = ChannelVariable(ch, "SYSTEM_MOTOR_ENCODER_RESOLUTION", kTypeInt, highest);
    reduction = ChannelVariable(ch, "SYSTEM_AXIS_REDUCE_RETIO", kTypeDouble, highest);
    if (resolution == nullptr || reduction == nullptr) return false;
  } else {
    if (!DefaultForChannel(ch, "CHANNEL_AXIS_MAP", why, kTypeInt, kAxisMapRow * (ch + 1))) return false;
    axis_map = g_system_variable_table->GetMemberPtr("CHANNEL_AXIS_MAP");
  }
  // The repaired set is checked once more and there is no second repair: a map that still does not
  // fit is reported through ChannelNotBuilt.
  why = unmapped();
  return why.empty() || ChannelNotBuilt(ch, "CHANNEL_AXIS_MAP", why);
}

// Builds one robot channel from its parameter files and the system variables. The steps depend on
// each other: type and track settle the axis count, the axis count sizes the checks and rows, and
// the rows and chain feed the models. On false no robot is added, but system variables and members
// written up to that point keep their new values.
bool RobotController::ConfigureRobotChannel(int ch, const std::string& model) {
  using util::helper::RobotModelHelper;
  const std::string equals(41, '=');
  LOG(INFO) << equals;
  LOG(INFO) << "Construct [" << model << "] Robot Class";
  LOG(INFO) << equals;

  // Parameter sets: the working file and the factory file of the model.
  const std::string folder = util::path::FixedPath(util::path::kRobotModelDir);
  // Checked before the name is used in a path.
  if (!IsModelName(model)) {
    LOG(ERROR) << "channel [" << ch << "] model name [" << model << "] is not a file name";
    LOG(ERROR) << "channel [" << ch << "] Robot params cfg file error, please check or import manually! "
               << "channelMechModel: " << model;
    return false;
  }
  // The helper is kept in the member array because the finished Robot, and for channel 0 the robot
  // language too, receive a plain pointer to it.
  m_mech_robot_model_helper_ptr[ch].reset(new RobotModelHelper(model, folder + model + ".cfg"));
  if (!m_mech_robot_model_helper_ptr[ch]->LoadRobotParam()) {
    LOG(ERROR) << "channel [" << ch << "] Robot params cfg file error, please check or import manually! "
               << "channelMechModel: " << model;
    return false;
  }
  // None of the factory values are used in this function, yet the file must load for the channel
  // to be built.
  m_default_mech_robot_model_helper_ptr[ch].reset(new RobotModelHelper(model, folder + model + "_default.cfg"));
  if (!m_default_mech_robot_model_helper_ptr[ch]->LoadRobotParam()) {
    LOG(ERROR) << "channel [" << ch << "] Robot default params cfg file error, please check or import manually! "
               << "channelMechModel: " << model;
    return false;
  }
  // Working copies: the parameter set itself is not changed here.
  const util::helper::RobotModelConfiguration cfg = m_mech_robot_model_helper_ptr[ch]->GetRobotModelCfgParam();

  // Type and axis counts.
  m_mech_type = cfg.robot_type;
  const int links = LinksOfType(m_mech_type);
  if (links == 0) Fatal("Unsupported Robot Type[" + std::to_string(m_mech_type) + "]");
  // For these types the motor count follows from the type, whatever MOTOR_NUM says. Type 12 shows
  // the difference between the two numbers: 3 motors in the chain but 4 robot axes.
  if (m_mech_type == 9 || m_mech_type == 10) {
    m_motor_num = 4;
    g_robot_axis_number = 4;
  } else if (m_mech_type == 11 || m_mech_type == 12) {
    m_motor_num = 3;
    g_robot_axis_number = m_mech_type == 12 ? 4 : 3;
  }
#ifdef VARNOS_SIX_AXIS
  const bool track_possible = m_mech_type == 1;
#else
  const bool track_possible = false;  // this build has no track model
#endif
  const std::string type_text = "robot type " + std::to_string(m_mech_type);
  if (m_track_enable && !track_possible) {
    // The track is modelled with the six-axis arm's geometry and the hardware drives it as
    // the seventh axis of that arm only.
    LOG(ERROR) << "a robot track needs the six-axis arm of the six-axis controller, " << type_text;
    // The switch is put back to its default and the build goes on with that value; the motor check
    // below sees the new state of m_track_enable.
    if (!UseDefaultSwitch(ch, "TRACK_ENABLE", "is on, " + type_text + " has no track", m_track_enable)) return false;
  }

  // The chain's joints (plus type 12's fourth axis outside it) and the joint models: as
  // many motors as links, and the track's.
  const int joints = links + (m_mech_type == 12 ? 1 : 0);
  // A type 1 arm has 6 links, so it needs MOTOR_NUM 6, or 7 on a track. For types 9 to 12 without
  // a track the count set above already fits.
  if (m_motor_num - (m_track_enable ? 1 : 0) != links) {
    LOG(ERROR) << "MOTOR_NUM " << m_motor_num << " does not fit " << type_text << (m_track_enable ? " on a track" : "");
    const std::string why = "is " + std::to_string(m_motor_num) + ", " + type_text + " has " + std::to_string(links) +
                            " axes" + (m_track_enable ? " and a track" : "");
    // With as many motors as links it is the track that has no motor.
    if (m_track_enable && m_motor_num == links) {
      // Example: MOTOR_NUM 6 with a six-link arm and the track on. The motors fit the arm, so the
      // track switch falls back to its default and MOTOR_NUM stays. With MOTOR_NUM 5 the other
      // branch takes the default MOTOR_NUM instead.
      if (!UseDefaultSwitch(ch, "TRACK_ENABLE", "is on, MOTOR_NUM " + std::to_string(m_motor_num) +
                                                    " has no motor for the track", m_track_enable)) {
        return false;
      }
    } else {
      if (!DefaultForChannel(ch, "MOTOR_NUM", why, kTypeInt)) return false;
      m_motor_num = IntOf(*g_system_variable_table->GetMemberPtr("MOTOR_NUM"));
    }
    // The default may not fit either, so the same condition is tested again. From here on the
    // motor count less the track's equals the number of links.
    if (m_motor_num - (m_track_enable ? 1 : 0) != links) return ChannelNotBuilt(ch, "MOTOR_NUM", why);
  }
  // Taken only now because the fallbacks above may have changed m_track_enable. On a track the
  // inner axes alone count; the track's own values are written separately at index 6.
  m_axis_num = static_cast<int>(m_track_enable ? GetRobotInnerAxis() : GetRobotTotalAxis());
  const int joint_models = m_motor_num - (m_track_enable ? 1 : 0);
  // Some loops below run to joints and others to m_axis_num, so the larger of the two is the
  // length to ask for.
  const size_t per_joint = static_cast<size_t>(std::max(joints, m_axis_num));
  // These vectors are indexed below without a further check, so a short one must stop the start
  // here, before its values reach a limit or a model.
  for (const std::vector<double>* v : {&cfg.joint_max_stroke,       &cfg.joint_min_stroke,
                                       &cfg.joint_max_stroke_soft,  &cfg.joint_min_stroke_soft,
                                       &cfg.joint_max_speed,        &cfg.joint_max_acc,
                                       &cfg.joint_max_jerk,         &cfg.joint_reduce_ratio,
                                       &cfg.motor_rated_torque,     &cfg.motor_peak_torque,
                                       &cfg.motor_stall_torque,     &cfg.motor_rated_speed,
                                       &cfg.motor_max_speed,        &cfg.motor_max_vel_rated_trq,
                                       &cfg.motor_max_vel_peak_trq, &cfg.trq_overload_factor,
                                       &cfg.trans_start_peak_trq,   &cfg.trans_max_average_trq,
                                       &cfg.trans_overload_factor,  &cfg.link_mass}) {
    if (v->size() < per_joint) {
      LOG(ERROR) << "robot parameters of [" << model << "] hold " << v->size() << " joints, " << per_joint << " needed";
      ExitWithStatus1(kWrongVariable);
    }
  }
  // Vectors of another element type or another length per joint. A type 1 arm needs 18 centroid
  // values, 36 inertia values and 18 dimensions; type 9 needs 12, 24 and 12.
  if (cfg.joint_encoder_resolution.size() < per_joint || cfg.trans_max_input_speed.size() < per_joint ||
      cfg.trans_max_impact_trq.size() < per_joint || cfg.motor_peak_trq_turn_vel.size() < per_joint ||
      cfg.motor_max_vel_user.size() < per_joint || cfg.link_centroid.size() < 3u * links ||
      cfg.link_inertia.size() < 6u * links || cfg.dimensions.size() < (FourAxisFamily(m_mech_type) ? 12u : 18u)) {
    LOG(ERROR) << "robot parameters of [" << model << "] are too short for robot type " << m_mech_type;
    ExitWithStatus1(kWrongVariable);
  }

  // Dynamic parameters: the factory-identified set or the average nominal one.
  // Without identified parameters the nominal ones stand in, as with the default database.
  SymbolRecord* ident = OntologyParaManager::Instance()->GetDyncIdentPara();
  // An empty text means the record can be used; otherwise it says why not. A misfit does not stop
  // the start, it is logged and added to m_settings_failures.
  const std::string ident_misfit = ident != nullptr
                                       ? Misfit(ident, kTypeDouble, 1)
                                       : MissingWhy("robot_ontology_params_t", "ROBOT_DYNC_IDENT_PARAS");
  if (!ident_misfit.empty()) {
    LOG(ERROR) << "动力学参数从数据库表获取失败，请检查数据库文件!";
    m_settings_failures.push_back("Robot ontology variable ROBOT_DYNC_IDENT_PARAS " + ident_misfit +
                                  ", the nominal dynamic parameters used");
  }
  std::vector<double> dyn_params;
  // Both conditions are needed: the identified set must fit and its use must be switched on. The
  // vector takes its length from the record, so the copy fills it exactly.
  if (ident_misfit.empty() && OntologyParaManager::Instance()->GetOntologyUsingState()) {
    dyn_params.resize(static_cast<size_t>(rc::params::ElementCount(*ident)));
    rc::params::CopyDoublesOut(*ident, dyn_params.data(), static_cast<int>(dyn_params.size()));
    LOG(INFO) << "当前使用的是出厂辨识参数:";
  } else {
    dyn_params = cfg.nominal_dyn_params;
    LOG(INFO) << "当前使用的是平均标称参数:";
  }
  LOG(INFO) << ValueList(dyn_params);
  LOG(INFO) << "最大前瞻点数目：" << GetMaxLookAheadNum();

  // Supervision speeds, from channel 0's working set whatever channel is built.
  const util::helper::RobotModelConfiguration& first =
      m_mech_robot_model_helper_ptr[0] ? m_mech_robot_model_helper_ptr[0]->GetRobotModelCfgParam() : cfg;
  // The list only grows and is shared by the channels. As the values come from channel 0 when that
  // is a robot, building a further channel writes the same figures again.
  if (m_sup_value.size() < static_cast<size_t>(m_axis_num)) m_sup_value.resize(static_cast<size_t>(m_axis_num));
  for (int j = 0; j < m_axis_num; ++j) {
    // These four speed lists are not part of the length checks above, so a joint beyond the end of
    // one gets 0.
    auto at = [j](const std::vector<double>& v) { return static_cast<size_t>(j) < v.size() ? v[j] : 0.0; };
    m_sup_value[j].jog_min = at(first.jog_lower_vel);
    m_sup_value[j].jog_max = at(first.jog_upper_vel);
    m_sup_value[j].path_min = at(first.sup_vel_lower);
    m_sup_value[j].path_max = at(first.sup_vel_upper);
  }

  // Customised ranges never beyond the mechanical ones.
  std::vector<double> custom_max = cfg.joint_max_stroke_soft;
  std::vector<double> custom_min = cfg.joint_min_stroke_soft;
  // Example in degrees: a customised range of -200 to 200 on a joint that reaches -175 to 180
  // becomes -175 to 180. The loop runs to joints so that type 12's fourth axis is limited too.
  for (int j = 0; j < joints; ++j) {
    custom_max[j] = std::min(custom_max[j], cfg.joint_max_stroke[j]);
    custom_min[j] = std::max(custom_min[j], cfg.joint_min_stroke[j]);
  }

  // Joint limit rows of the channel: 2 x axes per channel, the track at 6.
  const TrackConfigInfo& track = TrackParaManager::Instance()->GetTrackParams();
  // The order of the names is a contract: the writes to rows[0] to rows[4] and the track's values
  // array below use the same order.
  const char* const kRows[5] = {"CHANNEL_JOINT_MAX_STROKE", "CHANNEL_JOINT_MIN_STROKE", "CHANNEL_JOINT_MAX_SPEED",
                                "CHANNEL_JOINT_MAX_ACC", "CHANNEL_JOINT_MAX_JERK"};
  // With six axes channel 1 starts at 12. On a track its row must reach index 18, so 19 elements
  // are asked for.
  const int row_start = 2 * m_axis_num * ch;
  const int row_end = row_start + (m_track_enable ? 7 : m_axis_num);
  SymbolRecord* rows[5];
  // The five records are fetched before the first write, so a missing one leaves none of them
  // partly updated.
  for (int r = 0; r < 5; ++r) {
    rows[r] = ChannelVariable(ch, kRows[r], kTypeDouble, row_end);
    if (rows[r] == nullptr) return false;
  }
  for (int j = 0; j < m_axis_num; ++j) {
    const bool screw = m_mech_type == 10 && j == 2;
    // 180 degrees become 3.14159 rad, while 400 mm on the ball screw become 0.4 m.
    const double length = screw ? 1.0 / kMmPerM : kDegToRad;
    const double derivative = screw ? 0.1 : kDegToRad;
    SetDouble(*rows[0], custom_max[j] * length, row_start + j);
    SetDouble(*rows[1], custom_min[j] * length, row_start + j);
    SetDouble(*rows[2], cfg.joint_max_speed[j] * length, row_start + j);
    SetDouble(*rows[3], cfg.joint_max_acc[j] * derivative, row_start + j);
    SetDouble(*rows[4], cfg.joint_max_jerk[j] * derivative, row_start + j);
  }
  if (m_track_enable) {
    // Listed in the order of kRows. The track file's values are in millimetres: a stroke of 3000
    // is stored as 3.0.
    const double values[5] = {track.max_stroke_soft, track.min_stroke_soft, track.max_speed, track.max_acc,
                              track.max_jerk};
    for (int r = 0; r < 5; ++r) SetDouble(*rows[r], values[r] / kMmPerM, row_start + 6);
  }

  // Dimensions [m]; the four-axis family uses d0 to d11 only.
  double* d = &m_rob_dimensions.L12x;
  const int dims = FourAxisFamily(m_mech_type) ? 12 : 18;
  // d steps through the members of m_rob_dimensions from L12x on as if they were an array, so
  // their order in the struct must match the order of the values in the file. For the four-axis
  // family the members after the twelfth are not touched.
  for (int k = 0; k < dims; ++k) d[k] = cfg.dimensions[k] / kMmPerM;

  // Chains.
  KDL::Chain chain;
  // The pointers look into cfg's vectors. They hold until the function returns, because cfg is a
  // local constant copy that is never resized.
  const double* masses = cfg.link_mass.data();
  // The flat list is read as rows of three: centroids[1][2] is element 5.
  const double(*centroids)[3] = reinterpret_cast<const double(*)[3]>(cfg.link_centroid.data());
  // Two views of the same data, since the inertia row differs by type: the second link starts at
  // element 6 here but at element 4 in the view below, which types 9 and 10 use.
  const double(*inertias6)[6] = reinterpret_cast<const double(*)[6]>(cfg.link_inertia.data());
  const double(*inertias4)[4] = reinterpret_cast<const double(*)[4]>(cfg.link_inertia.data());
  switch (m_mech_type) {
    case 1:
      MakeZKRobotChain(chain, m_rob_dimensions, masses, centroids, inertias6);
      break;
    case 2:
      MakeURRobotChain(chain, m_rob_dimensions, masses, centroids, inertias6);
      break;
    case 9:
      MakeHNRobotChain(chain, m_rob_dimensions, masses, centroids, inertias4);
      break;
    case 10:
      MakeTQRobotChain(chain, m_rob_dimensions, masses, centroids, inertias4);
      break;
    case 11:
      MakeThreeAxisRobotChain(chain, m_rob_dimensions, masses, centroids, inertias6);
      break;
    // Type 12 is what remains here, as LinksOfType gives 0 for a type it does not list.
    default:
      MakeFourAxisRobotChain(chain, m_rob_dimensions, masses, centroids, inertias6);
      break;
  }
  KDL::Chain track_chain;
  if (m_track_enable) MakeZKRobotChainWithTrack(track_chain, m_rob_dimensions);

  // Motor data of each axis's motor (CHANNEL_AXIS_MAP gives its 1-based number); the
  // track's motor is the seventh.
  SymbolRecord* axis_map = nullptr;
  SymbolRecord* resolution = nullptr;
  SymbolRecord* reduction = nullptr;
  // Must come before the writes below: it guarantees that m lies between 1 and the length of both
  // variables, so m - 1 is a valid index.
  if (!MotorVariables(ch, axis_map, resolution, reduction)) return false;
  for (int j = 0; j < m_axis_num; ++j) {
    const int m = IntOf(*axis_map, kAxisMapRow * ch + j);
    // If the map gives motor 5 for the third axis, that axis's data goes to element 4. The system
    // variables are changed in memory; nothing is saved here.
    SetInt(*resolution, cfg.joint_encoder_resolution[j], m - 1);
    SetDouble(*reduction, cfg.joint_reduce_ratio[j], m - 1);
  }
  if (m_track_enable) {
    // The track's resolution is a real number in its parameters, hence the cut to an int.
    SetInt(*resolution, CutToInt(track.encoder_resolution), 6);
    SetDouble(*reduction, track.reducer_ratio, 6);
  }

  // Joint limits in radians (metres for the ball-screw joint of type 10).
  std::vector<double> ratio(joints), upper_pos(joints), lower_pos(joints), vel(joints), acc(joints), jerk(joints);
  for (int j = 0; j < joints; ++j) {
    const bool screw = m_mech_type == 10 && j == 2;
    const double length = screw ? 1.0 / kMmPerM : kDegToRad;
    const double derivative = m_mech_type == 10 ? 0.1 : kDegToRad;
    // The reduction ratio has no unit and is taken over unscaled.
    ratio[j] = cfg.joint_reduce_ratio[j];
    upper_pos[j] = custom_max[j] * length;
    lower_pos[j] = custom_min[j] * length;
    vel[j] = cfg.joint_max_speed[j] * length;
    acc[j] = cfg.joint_max_acc[j] * derivative;
    jerk[j] = cfg.joint_max_jerk[j] * derivative;
  }

  // Gravity: stored as an upright robot's, turned round in use for a robot hanging
  // downward, in the variable too. Once a start: the variable is one for every channel,
  // and a start that builds its channels again must not turn it back.
  SymbolRecord* gravity_var = ChannelVariable(ch, "GRAVITY_COEFFICIENT", kTypeDouble, 3);
  SymbolRecord* installation = ChannelVariable(ch, "INSTALLATION_MODE", kTypeInt);
  if (gravity_var == nullptr || installation == nullptr) return false;
  // The same meaning of 0 as in StoreSystemVariable; the two must agree or a saved gravity would
  // come back the wrong way round.
  const bool downward = IntOf(*installation) == 0;
  if (downward) {
    LOG(INFO) << "Robot installation mode is DOWNWARD!";
    // With two channels hanging downward the first turns (0, 0, -9.81) into (0, 0, 9.81) and the
    // second finds the flag set. Without the flag the second would turn it back and get an upright
    // robot's gravity.
    if (!m_gravity_turned) TurnRound(*gravity_var);
    m_gravity_turned = true;
  }
  // Read after the turn, so the robot model gets the gravity in use.
  const KDL::Vector gravity(DoubleOf(*gravity_var, 0), DoubleOf(*gravity_var, 1), DoubleOf(*gravity_var, 2));

  // Joint models: limits, motor and transmission effort.
  auto joint_model = [&](int j, const char* name) {
    // The lambda reads the limit vectors filled above, so j must be below joints. For type 12 that
    // includes index 3, the axis outside the chain.
    Model::JointKinematicLimits limits;
    limits.pos_min = lower_pos[j];
    limits.pos_max = upper_pos[j];
    limits.vel_max = vel[j];
    limits.acc_max = acc[j];
    limits.jerk_max = jerk[j];
    Model::MotorEffort motor;
    // The overload factor scales the peak, rated and stall torque: a rated 1.2 with a factor of 3
    // gives 3.6. The torques at maximum speed are taken as they are in the file.
    const double overload = cfg.trq_overload_factor[j];
    motor.peak_torque = cfg.motor_peak_torque[j] * overload;
    motor.rated_torque = cfg.motor_rated_torque[j] * overload;
    motor.stall_torque = cfg.motor_stall_torque[j] * overload;
    motor.rated_speed = CutToInt(cfg.motor_rated_speed[j]);
    motor.max_speed = CutToInt(cfg.motor_max_speed[j]);
    motor.rated_torque_at_max_speed = cfg.motor_max_vel_rated_trq[j];
    motor.peak_torque_at_max_speed = cfg.motor_max_vel_peak_trq[j];
    motor.speed_at_peak_torque_turn_point = cfg.motor_peak_trq_turn_vel[j];
    motor.max_speed_customize = cfg.motor_max_vel_user[j];
    Model::TransEffort trans;
    // The transmission has a factor of its own, which applies to its three torque limits but not
    // to the input speed.
    const double trans_overload = cfg.trans_overload_factor[j];
    trans.reduction_ratio = ratio[j];
    trans.max_torque_for_start_and_stop = cfg.trans_start_peak_trq[j] * trans_overload;
    trans.max_average_torque = cfg.trans_max_average_trq[j] * trans_overload;
    trans.max_input_speed = static_cast<double>(cfg.trans_max_input_speed[j]);
    trans.max_peak_torque = cfg.trans_max_impact_trq[j] * trans_overload;
    // The ball-screw fields are set for this joint alone. A list too short to hold the joint gives
    // -1.0, so the model can tell a missing value from a real one.
    if (m_mech_type == 10 && j == 2) {
      trans.helical_pitch =
          j < static_cast<int>(cfg.ballscrew_helical_pitch.size()) ? cfg.ballscrew_helical_pitch[j] : -1.0;
      trans.ballscrew_max_speed =
          j < static_cast<int>(cfg.ballscrew_max_speed.size()) ? cfg.ballscrew_max_speed[j] : -1.0;
    }
    return Model::JointModel(limits, Model::JointEffort(motor, trans), name);
  };
  std::vector<Model::JointModel> joint_list;
  // One model per chain link. Type 12 gets three here; its fourth axis is passed to the robot
  // model separately.
  for (int j = 0; j < joint_models; ++j) joint_list.push_back(joint_model(j, "robot_joint"));

  SymbolRecord* min_acc = ChannelVariable(ch, "MIN_ACC_PARAMS", kTypeDouble, 2);
  SymbolRecord* max_acc = ChannelVariable(ch, "MAX_ACC_PARAMS", kTypeDouble, 2);
  SymbolRecord* base_frames = ChannelVariable(ch, "ROB_BASE_FRAME", kTypePose, ch + 1);
  SymbolRecord* mech_name = ChannelVariable(ch, "CHANNEL_MECH_NAME", kTypeString, ch + 1);
  // The last point at which the channel can be refused. It lies before the first new of a model,
  // so giving up here leaves no allocated model behind.
  if (min_acc == nullptr || max_acc == nullptr || base_frames == nullptr || mech_name == nullptr) return false;

  // Robot model.
  const double max_load = First(cfg.max_payload);
#ifdef VARNOS_SIX_AXIS
  const std::vector<double> coupling(cfg.couple_factor.begin(), cfg.couple_factor.begin() + 3);
  Model::RobotModelNew* robot_model = new Model::RobotModelNew(
      m_rob_dimensions, gravity, cfg.dyn_dh_params, dyn_params, cfg.dyn_load_params, max_load, chain, joint_list,
      coupling, Model::MechUnitType(m_mech_type), m_dync_feed_forward_enable);
#else
  // Index 3 is type 12's axis outside the chain. Other types pass a default-constructed joint
  // model.
  const Model::JointModel external = m_mech_type == 12 ? joint_model(3, "extern_joint") : Model::JointModel();
  Model::RobotModelNew* robot_model = new Model::RobotModelNew(
      m_rob_dimensions, gravity, cfg.dyn_dh_params, dyn_params, cfg.dyn_load_params, max_load, chain, joint_list,
      Model::MechUnitType(m_mech_type), m_dync_feed_forward_enable, external);
#endif

  // Cartesian limits and acceleration settings.
  const double tcp_acc = First(cfg.tcp_max_acc);
  const double rot_speed = First(cfg.tcp_rotate_max_speed);
  // The file gives speeds and one acceleration, the rest is derived by factors of ten. A rotation
  // speed of 180 gives 1800 and 18000 for the next two derivatives, and a linear acceleration of
  // 5000 gives 50000.
  robot_model->m_cart_limits = {First(cfg.tcp_max_speed), tcp_acc,          10.0 * tcp_acc, rot_speed,
                                10.0 * rot_speed,         100.0 * rot_speed};
  // Unlike m_cart_limits, which keeps the file's unit, this one is in metres per second: 2000
  // becomes 2.0.
  robot_model->m_tcp_max_speed = First(cfg.tcp_max_speed) / 1000.0;  // the file's mm/s
  robot_model->m_acc_params = {DoubleOf(*min_acc, 0), DoubleOf(*min_acc, 1),   DoubleOf(*max_acc, 0),
                               DoubleOf(*max_acc, 1), cfg.default_acc_para[0], cfg.default_acc_para[1]};
  // With fewer than three values the model keeps the jerk limits it was constructed with.
  if (cfg.jerk_limit_params.size() >= 3) {
    robot_model->m_jerk_limit_cart = cfg.jerk_limit_params[0];
    robot_model->m_jerk_limit_rot = cfg.jerk_limit_params[1];
    robot_model->m_jerk_limit_joint = cfg.jerk_limit_params[2];
  }

  // Group model and placements: the track (index 0) carries the robot (index 1).
  const KDL::Frame base_frame = PoseFrame(static_cast<const Pose*>(base_frames->GetValue())[ch]);
  Model::MechGroupModel* group = new Model::MechGroupModel();
  std::vector<MechUnitCoord> placements;
  if (m_track_enable) {
    std::printf("track joint: %f,%f,%f,%f,%f\n", track.max_stroke_soft / kMmPerM, track.min_stroke_soft / kMmPerM,
                track.max_speed / kMmPerM, track.max_acc / kMmPerM, track.max_jerk / kMmPerM);
    Model::JointKinematicLimits limits;
    limits.pos_min = track.min_stroke_soft / kMmPerM;
    limits.pos_max = track.max_stroke_soft / kMmPerM;
    limits.vel_max = track.max_speed / kMmPerM;
    limits.acc_max = track.max_acc / kMmPerM;
    limits.jerk_max = track.max_jerk / kMmPerM;
#ifdef VARNOS_SIX_AXIS
    const std::vector<Model::JointModel> track_joints = {Model::JointModel(limits, "track_joint")};
    Model::TrackModel* track_model = new Model::TrackModel(track_joints, track_chain, Model::MECH_UNIT_TRACK, false);
    // Models and placements must be added in the same order, track first: the robot's placement
    // names its carrier by index 0.
    group->AddNewMechUnitModel(track_model);
    placements.emplace_back(MECH_UNIT_BASE_IN_WORLD, MechUnitCoord::kNoFather, base_frame, track_model);
#endif
  }
  // Without a track the robot itself stands at ROB_BASE_FRAME. With one, that frame has already
  // gone to the track.
  KDL::Frame robot_frame = base_frame;
  MechUnitBaseType robot_base = MECH_UNIT_BASE_IN_WORLD;
  unsigned carrier = MechUnitCoord::kNoFather;
  if (m_track_enable) {
    robot_base = MECH_UNIT_BASE_ON_FATHER;
    carrier = 0;
    // On the track the robot is placed relative to its carrier, turned by 90 degrees about Z, so
    // its X axis points along the carrier's Y axis.
    robot_frame = KDL::Frame(KDL::Rotation::RotZ(M_PI / 2));
  } else if ((m_mech_type == 11 || m_mech_type == 12) && downward) {
    // The half turn about X takes the place of the ROB_BASE_FRAME pose for these two types; it is
    // not combined with it. Other types keep the pose even when they hang downward.
    robot_frame = KDL::Frame(KDL::Rotation::RotX(M_PI));
  }
  group->AddNewMechUnitModel(robot_model);
  placements.emplace_back(robot_base, carrier, robot_frame, robot_model);
  MechGroupCoord* coord = new MechGroupCoord(placements);

  // The robot unit.
  const std::string name = rc::params::StringOf(*mech_name, ch);
  // Points into the storage of the variable itself, at this channel's row. It uses the axis_map
  // that MotorVariables left, which may be the default map rather than the stored one.
  int* row = static_cast<int32_t*>(axis_map->GetValue()) + kAxisMapRow * ch;
  Robot* robot = new Robot(ch, name, model, group, coord, m_control_period, m_global_symbol_manager, row, m_alarms);
  // A plain pointer that does not keep the helper alive: the slot in the member array must hold it
  // for as long as the robot uses it.
  robot->SetModelHelper(m_mech_robot_model_helper_ptr[ch].get());
  // The robot language keeps the home position within unit 0's user joint limits.
  if (ch == 0) GetLanguageServices().robotModelHelper = m_mech_robot_model_helper_ptr[0].get();
  // Added last, when the unit already has its models, placements and parameter helper.
  ChannelControl::Instance()->AddMU(robot);
  LOG(INFO) << "ChannelControl add [" << robot->getName() << "] Robot";
  return true;
}
