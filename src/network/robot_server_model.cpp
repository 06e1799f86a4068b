// Pendant commands of the robot model and its motion settings: the model and drive type,
// soft and hard joint limits, the track, gravity, the dynamics parameter set and
// feed-forward, the control period, installation mode, blending and look-ahead depth.
//
// Changes of the model, the limits, the track and the control period take effect at the
// next start of the controller, which builds its model from the stored values.

#include <glog/logging.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "alarm/alarm_manager.h"
#include "channel/controller/robot_controller.h"
#include "command/command.h"
#include "database/logic/ontology_para_manager.h"
#include "database/logic/track_para_manager.h"
#include "network/hmi_handler_util.h"
#include "network/hmi_settings.h"
#include "robot_param_mgr/robot_param_manager.h"
#include "util/helper/robot_model_helper.h"
#include "util/json/json_util.h"
#include "util/path/fixed_path.h"

namespace hmi {
namespace {

using configuration::param_mgr::CFG_FILE_ENCRYPTED;
using configuration::param_mgr::RobotParamManager;
using util::helper::RobotModelConfiguration;
using util::helper::RobotModelHelper;

// Width in bytes of a name on the wire. Names are cut to 79 characters so that at least one zero
// byte ends them.
constexpr int kNameField = 80;
// Smallest payload in bytes of the reply to a limit reset: 96 bytes are 12 doubles, the maxima and
// minima of six axes.
constexpr int kResetBlock = 96;
// Magnitude in m/s² that SetGravityCoefficient writes, with a sign, into the third element of the
// gravity vector.
constexpr double kGravity = 9.81;
// Both bounds are accepted values. SetMaxLookahead replaces a value outside them with the lowest
// one, not with the nearer bound.
constexpr int kLookaheadLowest = 500;
constexpr int kLookaheadHighest = 2000;

// The working (or factory) model helper of a channel; null for another channel or one
// without a robot.
RobotModelHelper* ModelHelper(unsigned channel, bool factory = false) {
  // With an unsigned channel this one comparison covers the whole invalid range. The pointer
  // returned below is borrowed: the helper stays owned by RobotController, and an empty slot gives
  // null, which the callers have to check.
  if (channel >= static_cast<unsigned>(RobotController::kMaxChannels)) return nullptr;
  return factory ? RobotController::m_default_mech_robot_model_helper_ptr[channel].get()
                 : RobotController::m_mech_robot_model_helper_ptr[channel].get();
}

// A limit block: n maxima then n minima.
std::vector<double> LimitBlock(const std::vector<double>& max, const std::vector<double>& min, int n) {
  // Both vectors must hold at least n values, which the callers check first, as the iterators are
  // not bounded here. For n = 2, maxima {170, 120} and minima {-170, -120} give {170, 120, -170,
  // -120}.
  std::vector<double> block(max.begin(), max.begin() + n);
  block.insert(block.end(), min.begin(), min.begin() + n);
  return block;
}

bool SendLimits(RobotServerSocket& s, const HMICmd& cmd, const std::vector<double>& max,
                const std::vector<double>& min) {
  // The axis count of the connection decides how much is sent, not the size of the vectors. They
  // may be longer, and the entries beyond n are left out.
  const int n = s.AxisNum();
  if (n <= 0 || static_cast<int>(max.size()) < n || static_cast<int>(min.size()) < n) {
    LOG(ERROR) << "channel [" << cmd.arg << "] holds fewer joint limits than " << n << " axes";
    return s.Err(cmd), false;
  }
  const std::vector<double> block = LimitBlock(max, min, n);
  // The size is given in bytes: six axes make 12 doubles, so 96 bytes.
  s.SendResponse(cmd.tag, cmd.id, cmd.arg, block.data(), static_cast<int>(block.size() * sizeof(double)));
  return true;
}

// The parameter file's lock, held while the values its changes write are read.
std::unique_lock<std::mutex> ReadLock(RobotModelHelper& model) {
  // Without a parameter file the returned lock owns no mutex, and the caller reads without one.
  // Otherwise the mutex stays held for as long as the caller keeps the returned object.
  RobotParamManager* file = model.SaveRobotModelCfgParam().get();
  return file ? std::unique_lock<std::mutex>(file->Mutex()) : std::unique_lock<std::mutex>();
}

bool GetSoftLimit(RobotServerSocket& s, const HMICmd& cmd, int) {
  RobotModelHelper* model = ModelHelper(cmd.arg);
  if (!model) return s.Err(cmd), false;
  // The lock needs a name: an unnamed temporary would be released at the end of this statement,
  // before the limits are read. As a local it lasts until SendLimits has copied and sent them.
  const std::unique_lock<std::mutex> lock = ReadLock(*model);
  const RobotModelConfiguration& cfg = model->GetRobotModelCfgParam();
  return SendLimits(s, cmd, cfg.joint_max_stroke_soft, cfg.joint_min_stroke_soft);
}

bool GetJointLimit(RobotServerSocket& s, const HMICmd& cmd, int) {
  RobotModelHelper* model = ModelHelper(cmd.arg);
  if (!model) return s.Err(cmd), false;
  // These are the mechanical limits, which no handler here changes. The soft limits of
  // GetSoftLimit sit beside them in the same configuration.
  const RobotModelConfiguration& cfg = model->GetRobotModelCfgParam();
  return SendLimits(s, cmd, cfg.joint_max_stroke, cfg.joint_min_stroke);
}

// True when the parameter file was saved with the limits; else the change has put the
// file's tree back.
bool WriteSoftLimits(RobotParamManager::Change& change, const std::vector<double>& max,
                     const std::vector<double>& min) {
  // Maxima and minima are both set before the single save, so the file does not receive one
  // without the other. The whole vectors are passed, including entries beyond the connection's
  // axis count.
  change->SetKincJointRangeMaxCustomize(max.data(), static_cast<uint32_t>(max.size()));
  change->SetKincJointRangeMinCustomize(min.data(), static_cast<uint32_t>(min.size()));
  return change.Save(CFG_FILE_ENCRYPTED);
}

// The new soft limits go into the parameter file only: the working model in memory
// keeps its limits until the next start builds it from the file.
bool SetSoftLimit(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Setting change, change robot joint limit";
  const int n = s.AxisNum();
  RobotModelHelper* model = ModelHelper(cmd.arg);
  RobotParamManager* file = model ? model->SaveRobotModelCfgParam().get() : nullptr;
  // Each axis needs two doubles, 16 bytes, so six axes need 96. The test for n <= 0 comes first,
  // because with no axes the length test would let an empty payload through.
  if (!file || n <= 0 || cmd.len < 16 * n) return s.Err(cmd), false;
  // The change is opened before the current limits are read, so reading, merging and saving happen
  // within it. On each return before the save nothing has been written yet.
  RobotParamManager::Change change(*file);
  const RobotModelConfiguration& cfg = model->GetRobotModelCfgParam();
  // Starts from copies of the complete current vectors. Only the first n entries are replaced
  // below, so entries beyond the axis count go back into the file unchanged.
  std::vector<double> max = cfg.joint_max_stroke_soft, min = cfg.joint_min_stroke_soft;
  if (static_cast<int>(max.size()) < n || static_cast<int>(min.size()) < n) return s.Err(cmd), false;
  std::vector<double> block(2 * n);
  std::memcpy(block.data(), cmd.data, block.size() * sizeof(double));
  // Refuses NaN and infinity before they reach the file. A NaN limit would make each comparison
  // with it false.
  if (!AllFinite(block.data(), block.size())) {
    LOG(ERROR) << "Soft joint limits refused: a value is not a number";
    return s.Err(cmd), false;
  }
  // Asked after the payload checks and just before the write. A busy robot is answered with the
  // extra code 1, which sets it apart from the other refusals. An operation that is not ready
  // counts as not busy.
  if (s.Peers().m_mu_busy_caller.ready() && s.Peers().m_mu_busy_caller()) return s.Err(cmd, 1), false;
  // The payload has the layout that LimitBlock builds: for six axes, values 0 to 5 are the maxima
  // and 6 to 11 the minima.
  std::copy(block.begin(), block.begin() + n, max.begin());
  std::copy(block.begin() + n, block.end(), min.begin());
  if (!WriteSoftLimits(change, max, min)) return s.Err(cmd), false;
  s.Ack(cmd);
  ReportEvent("13021", kSourceSafety);
  return true;
}

bool ResetSoftLimit(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Setting change, reset robot joint limit with channel num[" << cmd.arg << "]";
  // The reset works on channel 0 whatever the command's argument says. The argument is only logged
  // and repeated in the reply.
  RobotModelHelper* working = ModelHelper(0);
  RobotModelHelper* factory = ModelHelper(0, true);
  RobotParamManager* file = working ? working->SaveRobotModelCfgParam().get() : nullptr;
  const int n = s.AxisNum();
  if (!file || !factory) return s.Err(cmd), false;
  RobotParamManager::Change change(*file);
  const RobotModelConfiguration& stock = factory->GetRobotModelCfgParam();
  // The factory vectors are checked before they are written, since LimitBlock below reads n
  // entries from each of them.
  if (n <= 0 || static_cast<int>(stock.joint_max_stroke_soft.size()) < n ||
      static_cast<int>(stock.joint_min_stroke_soft.size()) < n) {
    return s.Err(cmd), false;
  }
  // The file is saved first. If that fails, the working model keeps its limits and still agrees
  // with the file.
  if (!WriteSoftLimits(change, stock.joint_max_stroke_soft, stock.joint_min_stroke_soft)) return s.Err(cmd), false;
  // Unlike SetSoftLimit, the reset also updates the configuration in memory, so GetSoftLimit on
  // channel 0 reports the factory limits at once. The complete vectors are taken over, not just n
  // entries.
  RobotModelConfiguration& cfg = working->GetRobotModelCfgParam();
  cfg.joint_max_stroke_soft = stock.joint_max_stroke_soft;
  cfg.joint_min_stroke_soft = stock.joint_min_stroke_soft;
  std::vector<double> block = LimitBlock(stock.joint_max_stroke_soft, stock.joint_min_stroke_soft, n);
  // Zeros fill a short block up to 12 doubles: four axes give 8 values and 4 zeros. Seven axes
  // give 14 values, which are sent uncut. The padding goes at the end, so the minima still begin
  // at index n, not at a fixed place.
  block.resize(std::max<size_t>(block.size(), kResetBlock / sizeof(double)), 0.0);
  s.SendResponse(cmd.tag, 153, cmd.arg, block.data(), static_cast<int>(block.size() * sizeof(double)));
  ReportEvent("13023", kSourceSafety);
  return true;
}

bool SetSoftLimitEnable(RobotServerSocket& s, const HMICmd& cmd, int) {
  // Sets the live attribute only. No system variable is changed here, unlike with the track switch
  // in SetGuideState.
  s.Peers().m_soft_limit_on.set(Field<uint8_t>(cmd, 0) != 0);
  return s.Ack(cmd), true;
}

bool GetSoftLimitEnable(RobotServerSocket& s, const HMICmd& cmd, int) {
  return ReplyValue(s, cmd, 254, 0, static_cast<uint8_t>(s.Peers().m_soft_limit_on.get() ? 1 : 0));
}

// The track switch moves one motor between the robot and its external joints.
bool SetGuideState(RobotServerSocket& s, const HMICmd& cmd, int) {
  const bool on = Field<uint8_t>(cmd, 0) != 0;
  LOG(INFO) << "Setting change, change track state[" << (on ? 1 : 0);
  SymbolRecord* track = Variable("TRACK_ENABLE");
  SymbolRecord* motors = Variable("MOTOR_NUM");
  SymbolRecord* external = Variable("CHANNEL_EX_JOINT_NUM");
  bool current = false;
  int32_t motor_num = 0;
  int32_t* ex_joints = IntElements(external, 1);
  // The three variables have to be present and readable before one of them is edited, because they
  // describe one motor layout together.
  if (!track || !motors || !ex_joints || !GetScalar(*track, current) || !GetScalar(*motors, motor_num)) {
    LOG(ERROR) << "system variable TRACK_ENABLE, MOTOR_NUM or CHANNEL_EX_JOINT_NUM not found";
    return s.Err(cmd), false;
  }
  // A repeated request has to stop here: the counts below are moved by one relative to their
  // present values, so a second "on" would add another motor.
  if (current == on) return s.Ack(cmd), true;
  // One change carries the switch and both counts, so they are saved together. With 6 motors and
  // no external joint, switching on stores 7 and 1, and switching off again brings back 6 and 0.
  VariableChange change;
  SetScalar(change.Edit(*track), on);
  SetScalar(change.Edit(*motors), motor_num + (on ? 1 : -1));
  int32_t* changed_joints = IntElements(&change.Edit(*external), 1);
  // The new count is worked out from the unedited record and written to the edited one. It does
  // not go below zero: switching off with a stored count of 0 keeps 0.
  changed_joints[0] = std::max(0, ex_joints[0] + (on ? 1 : -1));
  if (!SaveThroughController(s, change)) {
    LOG(ERROR) << "Update Guide state failed";
    return s.Err(cmd), false;
  }
  // Follows the successful store, so a failed one leaves the live signal as it was. GetGuideState
  // answers from this signal, not from TRACK_ENABLE.
  s.Peers().m_track_enable_signal.set(on);
  return s.Ack(cmd), true;
}

bool GetGuideState(RobotServerSocket& s, const HMICmd& cmd, int) {
  return ReplyValue(s, cmd, 89, cmd.arg, static_cast<uint8_t>(s.Peers().m_track_enable_signal.get() ? 1 : 0));
}

bool SendName(RobotServerSocket& s, const HMICmd& cmd, uint16_t id, const std::string& name) {
  // The field starts as zeros and takes at most 79 characters, so the text is terminated even when
  // the name is longer. The full 80 bytes are sent whatever the name's length.
  char field[kNameField] = {};
  std::memcpy(field, name.data(), std::min<size_t>(name.size(), kNameField - 1));
  s.SendResponse(cmd.tag, id, 0, field, kNameField);
  return true;
}

bool GetRobotType(RobotServerSocket& s, const HMICmd& cmd, int) { return SendName(s, cmd, 90, s.ActiveRobotName()); }

// A model is named, never given as a path: printable characters without a separator,
// no "..", no leading dot. Both of its parameter files are looked at, never opened for
// writing.
bool ModelFilesExist(const std::string& name) {
  // Runs before the name becomes part of a path, because a separator or ".." in it could lead out
  // of the model folder.
  if (!IsPlainName(name)) return false;
  const std::string folder = util::path::FixedPath(util::path::kRobotModelDir);
  // The model needs both files: "abc" requires abc.cfg and abc_default.cfg. Each has to be a
  // regular file that this process can read, so a directory of that name does not count.
  for (const std::string& file : {folder + name + ".cfg", folder + name + "_default.cfg"}) {
    struct stat st;
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(file.c_str(), R_OK) != 0) return false;
  }
  return true;
}

bool SetRobotType(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Recv HMI_SET_ROBOT_TYPE Command";
  const std::string name = PayloadText(cmd, 0, cmd.len);
  LOG(INFO) << "Setting change, change robot Model[" << name << "]";
  std::string* supported = StringElements(Variable("SUPPORT_ROBOT_MODELS"), 1);
  SymbolRecord* model = Variable("CHANNEL_MODEL");
  SymbolRecord* mech = Variable("CHANNEL_MECH_NAME");
  std::string* model_name = StringElements(model, 1);
  std::string* mech_name = StringElements(mech, 1);
  if (!supported || !model_name || !mech_name) {
    LOG(ERROR) << "system variable SUPPORT_ROBOT_MODELS, CHANNEL_MODEL or CHANNEL_MECH_NAME not found";
    return s.Err(cmd), false;
  }
  if (!ModelFilesExist(name)) {
    LOG(ERROR) << "Invalid robot Model";
    return s.Err(cmd), false;
  }
  OntologyParaManager* ontology = OntologyParaManager::Instance();
  // Remembered so that a failed save of the model can put the dynamics choice back.
  const bool was_identified = ontology->GetOntologyUsingState();
  const bool other_model = name != supported[0];
  // Identified dynamics parameters belong to one robot, so their use is switched off for another
  // model. This comes before the model is saved: if it fails, the model has not been touched.
  if (other_model && !ontology->SetupOntologyUsingState(false)) {
    LOG(ERROR) << "Set Ontology ident dync params using state failed";
    return s.Err(cmd), false;
  }
  // Both names are edited in one change, so the channel's model and its mechanism are stored under
  // the same name or not at all.
  VariableChange change;
  *StringElements(&change.Edit(*model), 1) = name;
  *StringElements(&change.Edit(*mech), 1) = name;
  if (!SaveThroughController(s, change)) {
    // The model stays, and with it the dynamics parameters it uses.
    if (other_model) ontology->SetupOntologyUsingState(was_identified);
    LOG(ERROR) << "Update Robot Model failed";
    return s.Err(cmd), false;
  }
  LOG(INFO) << "Update Robot Model success";
  return s.Ack(cmd), true;
}

bool GetSupportRobotModels(RobotServerSocket& s, const HMICmd& cmd, int) {
  SymbolRecord* list = Variable("SUPPORT_ROBOT_MODELS");
  const int k = list ? list->GetArrayMemberNum() : 0;
  const std::string* names = StringElements(list, k);
  // The number of names travels in the 16-bit argument of the reply. A count above 65535 would be
  // cut by the cast below and no longer match the payload.
  if (!names || k > 0xFFFF) {
    LOG(ERROR) << "system variable SUPPORT_ROBOT_MODELS not found";
    return s.Err(cmd), false;
  }
  // One zero-filled field of 80 bytes for each model. The zeros pad short names and end long ones,
  // and the pendant can find a name by its index: the third starts at byte 160.
  std::vector<char> fields(static_cast<size_t>(k) * kNameField, '\0');
  for (int i = 0; i < k; ++i) {
    std::memcpy(&fields[i * kNameField], names[i].data(), std::min<size_t>(names[i].size(), kNameField - 1));
  }
  s.SendResponse(cmd.tag, 98, static_cast<uint16_t>(k), fields.data(), static_cast<int>(fields.size()));
  return true;
}

bool GetConfigurationType(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Recv HMI_GET_CONFIGURATION_TYPE Command";
  RobotModelHelper* model = ModelHelper(cmd.arg);
  // A channel without a model gives an empty string, so it ends in the same error as a model
  // without a name.
  const std::string type = model ? model->GetRobotModelCfgParam().robot_model : std::string();
  LOG(INFO) << "robot model is [" << type << "]";
  if (type.empty() || type.size() > kNameField) {
    LOG(ERROR) << "HMI_GET_CONFIGURATION_TYPE get empty string!";
    return s.Err(cmd), false;
  }
  return SendName(s, cmd, 315, type);
}

bool GetTrackConfigPara(RobotServerSocket& s, const HMICmd& cmd, int) {
  return ReplyValue(s, cmd, 99, 0, TrackParaManager::Instance()->GetTrackParams());
}

bool SetTrackConfigPara(RobotServerSocket& s, const HMICmd& cmd, int) {
  const TrackConfigInfo info = Field<TrackConfigInfo>(cmd, 0);
  LOG(INFO) << "Get HMI_SET_TRACK_CONFIG_PARA Command ";
  LOG(INFO) << "[ENCODER_RESOLUTION]" << info.encoder_resolution;
  LOG(INFO) << "[MAX_SPEED]" << info.max_speed;
  LOG(INFO) << "[MAX_ACC]" << info.max_acc;
  LOG(INFO) << "[MAX_JERK]" << info.max_jerk;
  LOG(INFO) << "[MAX_STROKE]" << info.max_stroke;
  LOG(INFO) << "[MIN_STROKE]" << info.min_stroke;
  LOG(INFO) << "[MAX_STROKE_SOFT]" << info.max_stroke_soft;
  LOG(INFO) << "[MIN_STROKE_SOFT]" << info.min_stroke_soft;
  LOG(INFO) << "[REDUCER_RETIO]" << info.reducer_ratio;
  // The check walks the struct as an array of doubles beginning at encoder_resolution. That holds
  // only while this is the first field and the struct consists of doubles alone, so a field of
  // another type would need a different check. SetTrackParams is called only when the values are
  // finite.
  if (!AllFinite(&info.encoder_resolution, sizeof(info) / sizeof(double)) ||
      !TrackParaManager::Instance()->SetTrackParams(info)) {
    LOG(ERROR) << "Set track params failed";
    return s.Err(cmd), false;
  }
  return s.Ack(cmd), true;
}

bool SetGravityCoefficient(RobotServerSocket& s, const HMICmd& cmd, int) {
  const int32_t sign = Field<int32_t>(cmd, 0);
  SymbolRecord* record = Variable("GRAVITY_COEFFICIENT");
  // On the wire the sign is coded as 0 or 1, not as -1 or 1; other values are refused. The
  // variable must also offer three doubles, because the third one is written below.
  if ((sign != 0 && sign != 1) || !DoubleElements(record, 3)) {
    LOG(ERROR) << "HMI_SET_GRAVITY_COEFFICIENT failed";
    return s.Err(cmd), false;
  }
  VariableChange change;
  // Only the third element changes: 0 stores -9.81 and 1 stores 9.81. The first two keep what
  // SetGravityVector may have put there.
  DoubleElements(&change.Edit(*record), 3)[2] = sign == 0 ? -kGravity : kGravity;
  if (!SaveGlobal(change)) {
    LOG(ERROR) << "Save gravity vector data failed";
    return s.Err(cmd), false;
  }
  return s.Ack(cmd), true;
}

bool GetGravityCoefficient(RobotServerSocket& s, const HMICmd& cmd, int) {
  const double* gravity = DoubleElements(Variable("GRAVITY_COEFFICIENT"), 3);
  if (!gravity) {
    LOG(ERROR) << "system variable GRAVITY_COEFFICIENT not found";
    return s.Err(cmd), false;
  }
  // Reduces the third element to its sign, the reverse of SetGravityCoefficient. A tilted vector
  // such as (0, 6.9, -6.9) is reported as 0, and a third element of exactly zero as 1.
  // GetGravityVector gives the full values.
  return ReplyValue(s, cmd, 148, 0, static_cast<int32_t>(gravity[2] >= 0.0 ? 1 : 0));
}

bool GetGravityVector(RobotServerSocket& s, const HMICmd& cmd, int) {
  const double* gravity = DoubleElements(Variable("GRAVITY_COEFFICIENT"), 3);
  if (!gravity) {
    LOG(ERROR) << "Get gravity vector failed";
    return s.Err(cmd), false;
  }
  // Sends the three doubles as they are stored, 24 bytes, from the variable's own memory.
  s.SendResponse(cmd.tag, 239, 0, gravity, 3 * sizeof(double));
  return true;
}

bool SetGravityVector(RobotServerSocket& s, const HMICmd& cmd, int) {
  SymbolRecord* record = Variable("GRAVITY_COEFFICIENT");
  double sent[3];
  // Copied into a local array first, because the payload need not be aligned for doubles. The
  // registration asks for the 24 bytes read here.
  std::memcpy(sent, cmd.data, sizeof(sent));
  // The record and the values are checked before the edit, so a NaN or an infinity does not reach
  // the stored vector.
  if (!DoubleElements(record, 3) || !AllFinite(sent, 3)) {
    LOG(ERROR) << "Set gravity vector failed";
    return s.Err(cmd), false;
  }
  VariableChange change;
  std::copy(sent, sent + 3, DoubleElements(&change.Edit(*record), 3));
  if (!SaveGlobal(change)) {
    LOG(ERROR) << "Save gravity vector data failed";
    return s.Err(cmd), false;
  }
  return s.Ack(cmd), true;
}

// The gravity direction in the robot base for a frame measured on the wire (millimetres,
// quaternion with the scalar part first; its Euler angles are not used).
bool CalGravityVector(RobotServerSocket& s, const HMICmd& cmd, int) {
  const CFrame f = Field<CFrame>(cmd, 0);
  // A NaN or infinite quaternion component makes the norm non-finite as well, so testing the norm
  // below covers the four components.
  const double norm = std::sqrt(f.q1 * f.q1 + f.q2 * f.q2 + f.q3 * f.q3 + f.q4 * f.q4);
  const double values[] = {f.x, f.y, f.z, norm};
  // A norm close to zero describes no rotation and would make the divisions below meaningless, so
  // it is refused. Other lengths are accepted and normalised.
  if (!AllFinite(values, 4) || norm < 1e-9 || !s.Peers().m_calculate_gravity_caller.ready()) {
    LOG(ERROR) << "Cal";
    return s.Err(cmd), false;
  }
  // KDL takes the quaternion as x, y, z, w while the wire has the scalar first, so q1 moves to the
  // last place. Lengths change from millimetres to metres: 1500 becomes 1.5.
  const KDL::Frame frame(KDL::Rotation::Quaternion(f.q2 / norm, f.q3 / norm, f.q4 / norm, f.q1 / norm),
                         KDL::Vector(f.x / 1000.0, f.y / 1000.0, f.z / 1000.0));
  GravityVector g;
  // The operation returns 0 on success and fills g. The result is only sent back; storing it takes
  // a separate SetGravityVector command.
  if (s.Peers().m_calculate_gravity_caller(frame, g) != 0) {
    LOG(ERROR) << "Cal";
    return s.Err(cmd), false;
  }
  const double out[3] = {g.x, g.y, g.z};
  s.SendResponse(cmd.tag, 241, 0, out, sizeof(out));
  return true;
}

bool SetFeedforwardCompensation(RobotServerSocket& s, const HMICmd& cmd, int) {
  const bool on = Field<uint8_t>(cmd, 0) != 0;
  LOG(INFO) << "Setting change, feedforward state[" << (on ? 1 : 0) << "] changed";
  auto& set = s.Peers().m_set_dynamics_enable_caller;
  // The operation's own result decides the answer, so a refusal is reported to the pendant. No
  // variable is written here, whereas SetFeedForwardState stores DYNAMICS_FEED_FORWARD_ENABLE.
  if (!set.ready() || !set(on)) {
    LOG(ERROR) << "Dynamic enable state set failed";
    return s.Err(cmd), false;
  }
  return s.Ack(cmd), true;
}

bool GetDynamicParaType(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Recv HMI_GET_DYNAMIC_PARA_TYPE command";
  // 1 stands for the identified parameter set and 0 for the nominal one, the same coding that
  // SetDynamicParaType accepts. SetRobotType may also change this state.
  const uint8_t identified = OntologyParaManager::Instance()->GetOntologyUsingState() ? 1 : 0;
  return ReplyValue(s, cmd, 225, 0, identified);
}

bool SetDynamicParaType(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Recv HMI_SET_DYNAMIC_PARA_TYPE command";
  const bool identified = Field<uint8_t>(cmd, 0) != 0;
  LOG(INFO) << "Setting change, dynamic para type changed, type[" << (identified ? 1 : 0)
            << "], 0:平均标称， 1:出厂辨识";
  if (!OntologyParaManager::Instance()->SetupOntologyUsingState(identified)) {
    LOG(ERROR) << "Set dynamic para type failed";
    return s.Err(cmd), false;
  }
  LOG(INFO) << "Set dynamic para type success";
  return s.Ack(cmd), true;
}

bool GetLoadMassLimit(RobotServerSocket& s, const HMICmd& cmd, int) {
  auto& get = s.Peers().m_get_max_load_caller;
  if (!get.ready()) return s.Err(cmd), false;
  return ReplyValue(s, cmd, 154, 0, get());
}

bool GetControlPeriod(RobotServerSocket& s, const HMICmd& cmd, int) {
  SymbolRecord* period = Variable("INTERP_PERIOD");
  double seconds = 0.0;
  if (!period || !GetScalar(*period, seconds)) {
    LOG(ERROR) << "Get control period failed";
    return s.Err(cmd), false;
  }
  // The variable holds seconds and the wire carries whole microseconds: 0.004 is sent as 4000.
  return ReplyValue(s, cmd, 230, 0, static_cast<int32_t>(seconds * 1000 * 1000));
}

bool SetControlPeriod(RobotServerSocket& s, const HMICmd& cmd, int) {
  const int32_t micros = Field<int32_t>(cmd, 0);
  LOG(INFO) << "Setting changed, control period[" << micros << "]ms";
  SymbolRecord* period = Variable("INTERP_PERIOD");
  double old = 0.0;
  // The old value is not used further. Reading it shows that the variable exists and holds a
  // double before a new one is written.
  if (!period || !GetScalar(*period, old)) {
    LOG(ERROR) << "Set control period failed";
    return s.Err(cmd), false;
  }
  // Exactly 2 or 4 ms: a period a microsecond off would pass the start-up check and
  // run the cycle at that period.
  const double seconds = micros / 1000.0 / 1000.0;
  if ((micros != 2000 && micros != 4000) || !configuration::CheckControlPeriod(seconds)) {
    LOG(ERROR) << "Set control period failed, error period:" << seconds;
    return s.Err(cmd), false;
  }
  // The period goes through the controller's save, like the other values the controller is built
  // from.
  VariableChange change;
  SetScalar(change.Edit(*period), seconds);
  if (!SaveThroughController(s, change)) {
    LOG(ERROR) << "Set control period failed, update database failed";
    return s.Err(cmd), false;
  }
  // The sync runs before the acknowledgement, so the pendant is told of success only after it has
  // returned.
  Host().sync();
  return s.Ack(cmd), true;
}

// A scalar system variable the pendant reads and sets; on the wire a bool is one byte.
struct ScalarSetting {
  // Id of the read command, also used as the id of its reply. SetSetting does not use it: it
  // answers under the id of the command it received.
  uint16_t get_id;
  const char* variable;
  // Also logged when the variable exists but cannot be read or written as the requested type.
  const char* missing_log;   // error log when the variable does not exist
  const char* failed_log;    // log when the store fails
  bool failed_is_error;      // that log's level
};

// Value is the type the variable holds and Wire the type sent. They differ for a bool, which is
// sent as a uint8_t so that the reply has a fixed size.
template <class Value, class Wire>
bool GetSetting(RobotServerSocket& s, const HMICmd& cmd, const ScalarSetting& setting) {
  SymbolRecord* r = Variable(setting.variable);
  Value value{};
  // The null test has to come first, since the record is dereferenced in the second half.
  if (!r || !GetScalar(*r, value)) {
    LOG(ERROR) << setting.missing_log;
    return s.Err(cmd), false;
  }
  return ReplyValue(s, cmd, setting.get_id, 0, static_cast<Wire>(value));
}

// Writes `value` into the variable and saves it through the controller.
template <class Value>
bool SetSetting(RobotServerSocket& s, const HMICmd& cmd, const ScalarSetting& setting, Value value) {
  SymbolRecord* r = Variable(setting.variable);
  VariableChange change;
  // The value goes into the edited record of the change. If the variable is absent or of another
  // type, the function returns before the save and nothing is stored.
  if (!r || !SetScalar(change.Edit(*r), value)) {
    LOG(ERROR) << setting.missing_log;
    return s.Err(cmd), false;
  }
  // failed_is_error chooses only the log level. The pendant gets the same error answer in both
  // cases.
  if (!SaveThroughController(s, change)) {
    if (setting.failed_is_error) {
      LOG(ERROR) << setting.failed_log;
    } else {
      LOG(INFO) << setting.failed_log;
    }
    return s.Err(cmd), false;
  }
  return s.Ack(cmd), true;
}

// These constants are filled by position: read id, variable, the two log texts, and the level of
// the second one.
const ScalarSetting kDriveType = {96, "SERVO_MOTOR_TYPE", "system variable SERVO_MOTOR_TYPE not found",
                                  "Update Servo Motor Type failed", true};
const ScalarSetting kInstallation = {300, "INSTALLATION_MODE",
                                     "system variable HMI_GET_ROBOT_INSTALLATION_MODE not found",
                                     "Update INSTALLATION_MODE failed", true};
const ScalarSetting kBlending = {304, "BLENDING_PATH_STATE", "system variable BLENDING_PATH_STATE not found",
                                 "Update HMI_SET_BLENDING_PATH_STATE failed", true};
// The final false makes a failed store appear in the log as information, not as an error.
const ScalarSetting kFeedForward = {311, "DYNAMICS_FEED_FORWARD_ENABLE",
                                    "system variable DYNAMICS_FEED_FORWARD_ENABLE not found",
                                    "Update DYNAMICS_FEED_FORWARD_ENABLE failed!", false};
const ScalarSetting kLookahead = {319, "MAX_LOOKAHEAD_NUM", "system variable MAX_LOOKAHEAD_NUM not found",
                                  "Update MAX_LOOKAHEAD_NUM failed!", false};

bool GetDriveType(RobotServerSocket& s, const HMICmd& cmd, int) {
  return GetSetting<int32_t, int32_t>(s, cmd, kDriveType);
}

bool SetDriveType(RobotServerSocket& s, const HMICmd& cmd, int) {
  // The setting's value type is deduced from the argument, so Field<int32_t> makes this an integer
  // setting. The flag setters pass a comparison result and so write a bool.
  if (!SetSetting(s, cmd, kDriveType, Field<int32_t>(cmd, 0))) return false;
  LOG(INFO) << "Update Servo Motor Type success";
  return true;
}

bool GetInstallationMode(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Recv HMI_GET_ROBOT_INSTALLATION_MODE Command";
  return GetSetting<int32_t, int32_t>(s, cmd, kInstallation);
}

bool SetInstallationMode(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Recv HMI_SET_ROBOT_INSTALLATION_MODE Command";
  return SetSetting(s, cmd, kInstallation, Field<int32_t>(cmd, 0));
}

bool GetBlendingPathState(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Recv HMI_GET_BLENDING_PATH_STATE Command";
  return GetSetting<bool, uint8_t>(s, cmd, kBlending);
}

bool SetBlendingPathState(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Recv HMI_SET_BLENDING_PATH_STATE Command";
  // True means that the limit on generating blend zones is lifted. The stored flag and the
  // planner's switch below therefore say "no limit", not "limit on".
  const bool lifted = Field<uint8_t>(cmd, 0) != 0;
  if (!SetSetting(s, cmd, kBlending, lifted)) return false;
  // The planner's switch follows once the setting is stored.
  if (lifted) {
    RemoveTrajctoryBlendLimitOn();
    LOG(INFO) << "设置 取消生成转弯区的限制";
  } else {
    LOG(INFO) << "设置 未取消生成转弯区的限制";
    RemoveTrajctoryBlendLimitOff();
  }
  return true;
}

bool GetFeedForwardState(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Recv HMI_GET_DYNAMICS_FEEDFORWARD_STATE Command";
  return GetSetting<bool, uint8_t>(s, cmd, kFeedForward);
}

bool SetFeedForwardState(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Recv HMI_SET_DYNAMICS_FEEDFORWARD_STATE Command";
  return SetSetting(s, cmd, kFeedForward, Field<uint8_t>(cmd, 0) != 0);
}

bool GetMaxLookahead(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Recv HMI_GET_MAX_LOOKAHEAD_NUM Command";
  SymbolRecord* r = Variable(kLookahead.variable);
  int32_t value = 0;
  // This extra read serves the log only. The reply, and the error for an absent variable, come
  // from GetSetting, which looks the variable up again.
  if (r && GetScalar(*r, value)) LOG(ERROR) << "get max_lookahead num = " << value;
  return GetSetting<int32_t, int32_t>(s, cmd, kLookahead);
}

bool SetMaxLookahead(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Recv HMI_SET_MAX_LOOKAHEAD_NUM Command";
  int32_t value = Field<int32_t>(cmd, 0);
  // A value outside the range becomes 500 on either side: 3000 is stored as 500, not as 2000,
  // while 500 and 2000 themselves pass. The command is still acknowledged, so the pendant has to
  // read the setting back to see what was stored.
  if (value < kLookaheadLowest || value > kLookaheadHighest) value = kLookaheadLowest;
  if (Variable(kLookahead.variable)) LOG(ERROR) << "set max_lookahead_num = " << value;
  return SetSetting(s, cmd, kLookahead, value);
}

}  // namespace

// A third argument equals the payload size the handler reads, so the two have to be changed
// together. SetSoftLimit has none because its size depends on the axis count, which it checks
// itself. SetRobotType gives 1, as a name has no fixed length.
void RegisterModelHandlers() {
  RegisterHandler(56, GetSoftLimit);
  RegisterHandler(57, SetSoftLimit);
  RegisterHandler(59, GetJointLimit);
  RegisterHandler(87, SetSoftLimitEnable, 1);
  RegisterHandler(88, SetGuideState, 1);
  RegisterHandler(89, GetGuideState);
  RegisterHandler(91, GetRobotType);
  RegisterHandler(92, SetRobotType, 1);
  RegisterHandler(96, GetDriveType);
  RegisterHandler(97, SetDriveType, 4);
  RegisterHandler(98, GetSupportRobotModels);
  RegisterHandler(99, GetTrackConfigPara);
  RegisterHandler(100, SetTrackConfigPara, sizeof(TrackConfigInfo));
  RegisterHandler(147, SetGravityCoefficient, 4);
  RegisterHandler(148, GetGravityCoefficient);
  RegisterHandler(153, ResetSoftLimit);
  RegisterHandler(154, GetLoadMassLimit);
  RegisterHandler(225, GetDynamicParaType);
  RegisterHandler(226, SetDynamicParaType, 1);
  RegisterHandler(230, GetControlPeriod);
  RegisterHandler(231, SetControlPeriod, 4);
  RegisterHandler(239, GetGravityVector);
  RegisterHandler(240, SetGravityVector, 3 * sizeof(double));
  RegisterHandler(241, CalGravityVector, sizeof(CFrame));
  RegisterHandler(242, SetFeedforwardCompensation, 1);
  RegisterHandler(254, GetSoftLimitEnable);
  RegisterHandler(300, GetInstallationMode);
  RegisterHandler(301, SetInstallationMode, 4);
  RegisterHandler(304, GetBlendingPathState);
  RegisterHandler(305, SetBlendingPathState, 1);
  RegisterHandler(311, GetFeedForwardState);
  RegisterHandler(312, SetFeedForwardState, 1);
  RegisterHandler(315, GetConfigurationType);
  RegisterHandler(319, GetMaxLookahead);
  RegisterHandler(320, SetMaxLookahead, 4);
}

}  // namespace hmi
