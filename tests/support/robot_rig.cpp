/*
 * Builds a simulated robot unit for tests: an arm model of a chosen type, optionally on a linear
 * track, together with fake peers that record what the robot asks of them. The constructor
 * prepares models, frames, alarm levels and system variables; Build() then creates the Robot and
 * joins it to the peers. Measured joints flow from the fake hardware's ports into the robot, and
 * trajectories flow from the robot into the fake lookahead, where Take() collects them. Tools,
 * work objects and user frames live in static manager tables and the system variables behind a
 * global pointer, so both are shared beyond one rig.
 */
#include "support/robot_rig.h"

#include <chrono>
#include <cstring>

#include <kdl/chain.hpp>
#include <kdl/segment.hpp>
#include <rtt/ConnPolicy.hpp>

#include "database/logic/tool_manager.h"
#include "database/logic/userframe_manager.h"
#include "database/logic/wobj_manager.h"
#include "model/quaternion.h"
#include "model/track_model.h"
#include "support/robot_chains.h"
#include "support/wait.h"

namespace varnos {
namespace test {
namespace robot_peers {

// Attributes are registered by reference, here and in the other fakes, so a test that assigns the
// member changes what a peer reads next, with no further call.
Hardware::Hardware() : RTT::TaskContext("HardwareComponent") {
  addOperation("IsTargetFinished", &Hardware::IsTargetFinished, this);
  addOperation("MeasureAxisOffset", &Hardware::MeasureAxisOffset, this);
  addOperation("SetEncoderoffset", &Hardware::SetEncoderoffset, this);
  addAttribute("motor_control_mode", motor_control_mode);
  addAttribute("rcv_pos_cmd_flag", rcv_pos_cmd_flag);
  addPort(jnt_actual_pos);
  addPort(jnt_actual_vel);
  addPort(jnt_actual_trq);
  addPort(jntpos_control_info);
}

// Moves nothing: the request is logged as a pair of axis index and home flag, and the answer is
// whatever calibrate_result holds, so a test picks success or failure beforehand.
int Hardware::MeasureAxisOffset(int index, bool with_home_angle) {
  calibrations.emplace_back(index, with_home_angle);
  return calibrate_result;
}

int Hardware::SetEncoderoffset(const std::vector<int>& offsets) {
  encoder_offsets.push_back(offsets);
  return 0;
}

Controller::Controller() : RTT::TaskContext("RobotController") {
  addOperation("SaveSymbolValue", &Controller::SaveSymbolValue, this);
  addAttribute("mechType", mechType);
  addAttribute("is_track_enable", is_track_enable);
  addAttribute("euler_type", euler_type);
}

Planner::Planner() : RTT::TaskContext("MotionPlanner") {
  addOperation("StartMove", &Planner::StartMove, this);
  addOperation("StopMove", &Planner::StopMove, this);
  addOperation("AccSet", &Planner::AccSet, this);
  addAttribute("state", state);
  addAttribute("move_line_num", move_line_num);
  addAttribute("robot_tcp_v", robot_tcp_v);
}

Lookahead::Lookahead() : RTT::TaskContext("PathLookahead") {
  addOperation("SetLimitBox", &Lookahead::SetLimitBox, this);
  addOperation("IsBoxLimitEnable", &Lookahead::IsBoxLimitEnable, this);
  addOperation("ResetSafeRegion", &Lookahead::ResetSafeRegion, this);
  addPort(traj_cmd);
}

// The box is replaced under the mutex because the caller may be on another thread than the test;
// code reading box while the robot runs has to take the same mutex.
void Lookahead::SetLimitBox(std::vector<double> b) {
  std::lock_guard<std::mutex> lock(mutex);
  box = b;
}

// Only counts the call; box keeps what SetLimitBox() last stored.
void Lookahead::ResetSafeRegion() { ++box_resets; }

// Empties the trajectory port and returns the samples in the order they were written. A second
// call with nothing new in between returns an empty vector.
std::vector<boost::shared_ptr<Planning::TrajectoryNew>> Lookahead::Take() {
  std::vector<boost::shared_ptr<Planning::TrajectoryNew>> out;
  // The loop has to stop at anything but NewData: once the buffer is drained, a port that has
  // delivered before answers OldData on every further read, and accepting that would never end.
  boost::shared_ptr<Planning::TrajectoryNew> t;
  while (traj_cmd.read(t) == RTT::NewData) out.push_back(t);
  return out;
}

TaskManager::TaskManager() : RTT::TaskContext("TaskManager") {
  addAttribute("soft_limit_on", soft_limit_on);
  addAttribute("prog_flag", prog_flag);
  addAttribute("control_mode", control_mode);
}

MotionTask::MotionTask() : RTT::TaskContext("MotionTask") {
  addOperation("MUBusy", &MotionTask::MUBusy, this);
  addAttribute("axis_mode", axis_mode);
  addAttribute("step_override", step_override);
}

Collision::Collision() : RTT::TaskContext("CollisionDetectionComponent") {
  addOperation("setPathDetectEnable", &Collision::setPathDetectEnable, this);
  addOperation("setPathDetectLevel", &Collision::setPathDetectLevel, this);
}

Monitor::Monitor() : RTT::TaskContext("SystemMonitor") {
  addOperation("HasErrorLevelAlarm", &Monitor::HasErrorLevelAlarm, this);
}

}  // namespace robot_peers

// Converts a KDL frame in metres to the stored form, which has millimetres and a quaternion with
// the scalar part first. A z of 0.2 becomes 200, and an unrotated frame gets q1 = 1 with q2 to q4
// zero.
CFrame StoredFrame(const KDL::Frame& f) {
  CFrame c;
  c.x = f.p.x() * 1000.0;
  c.y = f.p.y() * 1000.0;
  c.z = f.p.z() * 1000.0;
  const Model::Quaternion q(f.M);
  c.q1 = q.m_w;
  c.q2 = q.m_v.x();
  c.q3 = q.m_v.y();
  c.q4 = q.m_v.z();
  return c;
}

namespace {

// The field stays terminated for a name of any length: at most 79 characters are copied and the
// last byte remains zero. A longer name is cut, so two names that differ only after that point
// become equal.
void SetName(char (&field)[80], const std::string& name) {
  std::memset(field, 0, sizeof(field));
  std::strncpy(field, name.c_str(), sizeof(field) - 1);
}

// Inserts or replaces a record under the table's mutex. An existing record is overwritten in
// place, so a pointer to it that is already held elsewhere stays valid and shows the new values.
template <class Map, class Record>
void Put(Map& table, std::mutex& mutex, int id, const Record& record) {
  std::lock_guard<std::mutex> lock(mutex);
  // For an id not yet in the table this lookup creates an empty slot, which the test below then
  // sees as null.
  auto& slot = table[id];
  if (slot) {
    *slot = record;
  } else {
    slot = new Record(record);
  }
}

// Joint limits in the order of the chain that MakeArm() pairs them with, so the count must match
// its moving joints: six for types 1 and 2, four for 9 and 10, three for the rest.
std::vector<Model::JointModel> Joints(int type) {
  const Model::JointKinematicLimits revolute{-kRigJointLimit, kRigJointLimit, 2.0, 10.0, 100.0};
  const Model::JointKinematicLimits linear{-kRigLinearLimit, kRigLinearLimit, 0.5, 5.0, 50.0};
  std::vector<Model::JointModel> joints;
  const int n = type == 1 || type == 2 ? 6 : type == 9 || type == 10 ? 4 : 3;
  for (int i = 0; i < n; ++i) {
    // The sliding joint is the first of type 9 (the lift) and the third of type 10 (the ball
    // screw), as in their chains; its limits are lengths, not angles.
    const bool is_linear = (type == 9 && i == 0) || (type == 10 && i == 2);
    Model::JointKinematicLimits limits = is_linear ? linear : revolute;
    if (type == 1 && i == 2) {  // the elbow of a six-axis arm bends one way only
      limits.pos_min = kRigSixAxisElbowMin;
      limits.pos_max = kRigSixAxisElbowMax;
    }
    joints.emplace_back(limits, "j" + std::to_string(i + 1));
  }
  return joints;
}

// Types without a case of their own, such as 11 and 12, get the three-axis arm. Dimensions and
// chain are chosen together because the model receives both and they have to describe the same
// arm.
std::unique_ptr<Model::RobotModelNew> MakeArm(int type) {
  Model::RobDimensions d;
  KDL::Chain chain;
  switch (type) {
    case 1: d = SixAxisDims(); chain = MakeSixAxisChain(d); break;
    case 2: d = UrDims(); chain = MakeUrChain(d); break;
    case 9: d = HnDims(); chain = MakeHnChain(d); break;
    case 10: d = TqDims(); chain = MakeTqChain(d); break;
    default: d = ThreeAxisDims(); chain = MakeThreeAxisChain(d); break;
  }
  const std::vector<Model::JointModel> joints = Joints(type);
#ifdef VARNOS_SIX_AXIS
  return std::unique_ptr<Model::RobotModelNew>(new Model::RobotModelNew(
      d, KDL::Vector(0, 0, -9.81), {}, {}, {}, 5.0, chain, joints, std::vector<double>(joints.size(), 0.0),
      Model::MechUnitType(type), false));
#else
  // The fourth axis is not part of the three-axis chain, so its limits go to the model separately.
  // In this build it is passed for every type, also for those with four or six joints in the
  // chain.
  const Model::JointModel fourth(
      Model::JointKinematicLimits{-kRigFourthAxisLimit, kRigFourthAxisLimit, 1.5, 10.0, 100.0}, "j4");
  return std::unique_ptr<Model::RobotModelNew>(new Model::RobotModelNew(
      d, KDL::Vector(0, 0, -9.81), {}, {}, {}, 5.0, chain, joints, Model::MechUnitType(type), false, fourth));
#endif
}

// One sliding joint along X whose carriage sits 0.2 m above the track's base, with travel of 2 m
// either way. At position 0.5 the carriage is at (0.5, 0, 0.2).
std::unique_ptr<Model::MechUnitModel> MakeTrack() {
  KDL::Chain chain;
  chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::TransX), KDL::Frame(KDL::Vector(0, 0, 0.2))));
  const std::vector<Model::JointModel> joints{
      Model::JointModel(Model::JointKinematicLimits{-2.0, 2.0, 1.0, 5.0, 50.0}, "track")};
#ifdef VARNOS_SIX_AXIS
  return std::unique_ptr<Model::MechUnitModel>(
      new Model::TrackModel(joints, chain, Model::MECH_UNIT_TRACK, false));
#else
  return std::unique_ptr<Model::MechUnitModel>(new Model::RobotModelNew(
      Model::RobDimensions(), KDL::Vector(0, 0, -9.81), {}, {}, {}, 0.0, chain, joints, Model::MECH_UNIT_TRACK, false,
      Model::JointModel()));
#endif
}

}  // namespace

// Units differ between the arguments: the frame is in metres and converted here, while the centre
// of gravity is already in millimetres and stored as given.
void PutTool(int id, const std::string& name, bool rob_hold, const KDL::Frame& frame, double mass,
             const KDL::Vector& cog_mm) {
  Tool t;
  t.id = id;
  SetName(t.name, name);
  t.rob_hold = rob_hold;
  t.frame = StoredFrame(frame);
  t.load.mass = mass;
  t.load.cog.x = cog_mm.x();
  t.load.cog.y = cog_mm.y();
  t.load.cog.z = cog_mm.z();
  Put(ToolManager::m_tool_table, ToolManager::TableMutex(), id, t);
  // Comes after the record is in the table, so that whoever reacts to the change finds the new
  // tool. EraseTool() makes the same call with the table mutex held, so NoteChange() must not lock
  // that mutex itself.
  ToolManager::NoteChange();
}

// The user frame is referred to by id only, and nothing here checks that it exists; a test that
// needs it adds it with PutUserFrame().
void PutWobj(int id, const std::string& name, bool rob_hold, const KDL::Frame& frame, int user_frame_id) {
  Wobj w;
  w.id = id;
  SetName(w.name, name);
  w.rob_hold = rob_hold;
  w.frame = StoredFrame(frame);
  w.wb_id = user_frame_id;
  Put(WobjManager::m_wobj_table, WobjManager::TableMutex(), id, w);
}

void PutUserFrame(int id, const std::string& name, const KDL::Frame& frame) {
  UserFrame u;
  u.id = id;
  SetName(u.name, name);
  u.frame = StoredFrame(frame);
  Put(UserFrameManager::m_userframe_table, UserFrameManager::TableMutex(), id, u);
}

void EraseTool(int id) {
  std::lock_guard<std::mutex> lock(ToolManager::TableMutex());
  ToolManager::m_tool_table.erase(id);
  ToolManager::NoteChange();
}

// Each table is cleared under its own mutex, and no two are held at once, so there is no lock
// order to respect. Another thread can meanwhile find the tools gone and the work objects still
// present.
void ClearTeachTables() {
  {
    std::lock_guard<std::mutex> lock(ToolManager::TableMutex());
    ToolManager::m_tool_table.clear();
    ToolManager::NoteChange();
  }
  {
    std::lock_guard<std::mutex> lock(WobjManager::TableMutex());
    WobjManager::m_wobj_table.clear();
  }
  std::lock_guard<std::mutex> lock(UserFrameManager::TableMutex());
  UserFrameManager::m_userframe_table.clear();
}

// The track, if there is one, goes in first: it becomes unit 0, which the arm's coordinate entry
// names as its father, and `base` then places the track instead of the arm. Group and coordinate
// list must keep the same order, as must the joint lists in FlangeInWorld() and ArmBaseInWorld().
RobotRig::RobotRig(int robot_type, bool with_track, const KDL::Frame& base)
    : type(robot_type), track(with_track), arm(MakeArm(robot_type)) {
  if (track) {
    track_model = MakeTrack();
    group.AddNewMechUnitModel(track_model.get());
    group.AddNewMechUnitModel(arm.get());
    coord = new MechGroupCoord(
        {MechUnitCoord(MECH_UNIT_BASE_IN_WORLD, MechUnitCoord::kNoFather, base, track_model.get()),
         MechUnitCoord(MECH_UNIT_BASE_ON_FATHER, 0, KDL::Frame::Identity(), arm.get())});
  } else {
    group.AddNewMechUnitModel(arm.get());
    coord = new MechGroupCoord({MechUnitCoord(MECH_UNIT_BASE_IN_WORLD, MechUnitCoord::kNoFather, base, arm.get())});
  }
  controller.mechType = type;
  controller.is_track_enable = track;
  alarm_world.levels = {{Robot::kAlarmToolWobjInvalid, ALARM_LEVEL_ERROR},
                        {Robot::kAlarmJointOutOfRange, ALARM_LEVEL_ERROR},
                        {Robot::kAlarmJogUnreachable, ALARM_LEVEL_ERROR},
                        {Robot::kEventAxisCalibrated, ALARM_LEVEL_NOTICE}};
  // The fake peers keep a pointer to alarm_world, so it has to live as long as the alarm manager.
  alarms.reset(new AlarmManager(std::unique_ptr<AlarmPeers>(new FakeAlarmPeers(&alarm_world))));
  motion_task.addPeer(&task_manager);
  // The length of each array below, the same for every arm type.
  int seven = 7;
  variables.AddMember(new SymbolRecord("OPERATIONAL_ORIGIN_ENABLE", kTypeBool, 0, nullptr, 0));
  variables.AddMember(new SymbolRecord("OPERATIONAL_ORIGIN_DATA_STATE", kTypeBool, 0, nullptr, 0));
  variables.AddMember(new SymbolRecord("OPERATIONAL_ORIGIN_DATA", kTypeArray, 1, &seven, kTypeDouble));
  variables.AddMember(new SymbolRecord("OPERATIONAL_ORIGIN_ORDER", kTypeArray, 1, &seven, kTypeInt));
  variables.AddMember(new SymbolRecord("OPERATIONAL_ORIGIN_OFFSET", kTypeArray, 1, &seven, kTypeDouble));
  variables.AddMember(new SymbolRecord("SYSTEM_MOTOR_ENCODER_OFFSET", kTypeArray, 1, &seven, kTypeInt));
  variables.AddMember(new SymbolRecord("LAST_MOTOR_ENCODER_OFFSET", kTypeArray, 1, &seven, kTypeInt));
  // The global points into this rig, so a rig made later takes it over from an earlier one that
  // still exists.
  g_system_variable_table = &variables;
}

RobotRig::~RobotRig() {
  // Once MakeUnit() has run, coord belongs to the Robot; before that the rig still has to free it.
  // The test must precede the reset, which empties `robot` and would lead to a second delete.
  if (!robot) delete coord;
  robot.reset();
  // A StartMove or StopMove the robot sent runs on the global engine, on the fake planner
  // that goes with the rig.
  FlushSends();
  // Cleared only if it is still this rig's table, so that the table of a rig made later stays in
  // place.
  if (g_system_variable_table == &variables) g_system_variable_table = nullptr;
  // Takes out the save function that SetHomeRecord() may have put into the singleton, which
  // outlives the rig.
  SystemSymbolManager::Instance()->SetPeers(SystemSymbolPeers());
}

// Sets a variable and creates it first if the table lacks it. An existing record must hold a
// 32-bit integer, since its type is not checked before the write.
void RobotRig::SetIntVariable(const std::string& name, int value) {
  SymbolRecord* record = variables.GetMemberPtr(name);
  if (record == nullptr) {
    record = new SymbolRecord(name, kTypeInt, 0, nullptr, kTypeInt);
    variables.AddMember(record);
    // Fetched again so that the value goes into the record the table itself hands out.
    record = variables.GetMemberPtr(name);
  }
  *static_cast<int32_t*>(record->GetValue()) = value;
}

// Returns a pointer into the live table, so writing through it changes the variable; null if there
// is no table or no such name. The name must be that of an integer array, as the type is not
// checked.
int32_t* RobotRig::IntArray(const std::string& name) {
  SymbolRecord* record = g_system_variable_table ? g_system_variable_table->GetMemberPtr(name) : nullptr;
  return record != nullptr ? static_cast<int32_t*>(record->GetValue()) : nullptr;
}

namespace {
// Stands in for saving a symbol: it stores nothing and returns 0 for any record.
int SavedAlways(SymbolRecord*) { return 0; }
}  // namespace

bool RobotRig::SetHomeRecord(const HomeRecordData& home) {
  SystemSymbolPeers peers;
  peers.saveSymbolValue = &SavedAlways;
  SystemSymbolManager::Instance()->SetPeers(peers);
  return SystemSymbolManager::Instance()->UpDateHomeRecordData(home);
}

// Call it once per rig, directly or through Build(): the Robot takes over coord, and replacing it
// would free the coord that the new Robot was just given.
void RobotRig::MakeUnit() {
  robot.reset(new Robot(0, "Robot", "test_arm", &group, coord, 0.002, symbols, axis_map, alarms.get()));
}

// Peers and ports are connected before configure(), so that the robot can find them there. The
// result of configure() is not passed on; a test that needs it passes false and calls configure()
// itself.
void RobotRig::Build(bool configure) {
  MakeUnit();
  for (RTT::TaskContext* peer : std::vector<RTT::TaskContext*>{&hardware, &controller, &planner, &lookahead,
                                                               &motion_task, &collision, &monitor}) {
    robot->addPeer(peer);
  }
  hardware.jnt_actual_pos.connectTo(&robot->m_jnt_actual_pos_port);
  hardware.jnt_actual_vel.connectTo(&robot->m_jnt_actual_vel_port);
  hardware.jnt_actual_trq.connectTo(&robot->m_jnt_actual_trq_port);
  hardware.jntpos_control_info.connectTo(&robot->m_jntpos_control_info_port);
  // Buffered, unlike the measurements above, where the newest sample is enough: up to 20
  // trajectories wait for Take(), and more than that without a Take() do not fit.
  robot->m_traj_cmd_port.connectTo(&lookahead.traj_cmd, RTT::ConnPolicy::buffer(20));
  if (configure) robot->configure();
}

void RobotRig::SetJoints(const std::vector<double>& q) { hardware.jnt_actual_pos.write(q); }

// The count is compared with the planner's running total, not with calls made from now on: after
// two starts, pass 3 to wait for the next one. Waiting is needed because the robot's sends run on
// another thread.
bool RobotRig::WaitStartMoves(int count) {
  return WaitFor([&] { return planner.start_moves.load() >= count; }, std::chrono::seconds(10));
}

bool RobotRig::WaitStopMoves(int count) {
  return WaitFor([&] { return planner.stop_moves.load() >= count; }, std::chrono::seconds(10));
}

// Returns the alarms gathered over all calls so far, not only the new ones, so repeated polling
// loses nothing. The mutex keeps taking and appending together when several threads ask.
std::vector<std::string> RobotRig::Alarms() {
  std::lock_guard<std::mutex> lock(m_alarm_mutex);
  const std::vector<std::string> taken = TakeAlarms(*alarms);
  m_alarms_seen.insert(m_alarms_seen.end(), taken.begin(), taken.end());
  return m_alarms_seen;
}

// Computes the expected flange pose from the rig's own models, without the Robot's measured
// joints. Without a track, track_position is ignored.
KDL::Frame RobotRig::FlangeInWorld(const KDL::JntArray& arm_q, double track_position) {
  std::vector<KDL::JntArray> units;
  if (track) {
    KDL::JntArray t(1);
    t(0) = track_position;
    units = {t, arm_q};
  } else {
    units = {arm_q};
  }
  return coord->GetMechUnitFlanInWorld(static_cast<unsigned>(group.m_robot_index), units);
}

KDL::Frame RobotRig::ArmBaseInWorld(double track_position) {
  KDL::JntArray t(1), a(arm->GetJointNum());
  t(0) = track_position;
  // The arm's base does not depend on the arm's own joints, so zeros serve; they are there because
  // the call expects an entry for each unit.
  a.data.setZero();
  const std::vector<KDL::JntArray> units = track ? std::vector<KDL::JntArray>{t, a} : std::vector<KDL::JntArray>{a};
  KDL::Frame base;
  coord->GetMechUnitBaseInWorld(static_cast<unsigned>(group.m_robot_index), units, base);
  return base;
}

}  // namespace test
}  // namespace varnos
