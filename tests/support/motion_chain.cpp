/*
 * Default robot models are built here, and the real look-ahead and planner are wired to fake peers
 * so that a test can step the whole chain by hand. The MotionChain constructor registers
 * attributes, peers and port connections; configuring comes afterwards. Each Cycle steps the
 * look-ahead, then the fake hardware, which publishes the measured state, executes the planner and
 * takes its command as the next measured position. The samples recorded there become a set-point
 * sequence in SetPoints, which the two limit functions at the end compare with the joint limits of
 * the same robot.
 */
#include "support/motion_chain.h"

#include <cmath>

#include <gtest/gtest.h>

#include <kdl/chainfksolverpos_recursive.hpp>
#include <rtt/ConnPolicy.hpp>
#include <rtt/extras/SlaveActivity.hpp>

#ifndef VARNOS_SIX_AXIS
#include "channel/motion/motion_planner_four.h"
#include "channel/motion/path_lookahead_four.h"
#endif
#include "database/manager/default_database.h"
#include "support/robot_chains.h"

namespace varnos {
namespace test {

namespace {

constexpr double kDeg = M_PI / 180.0;

// One joint of a default parameter set: range, speed, acceleration and jerk in degrees,
// motor and transmission data as the set gives them.
struct JointRow {
  double min_deg, max_deg, speed_deg, acc_deg, jerk_deg;
  double rated, peak, rated_at_max, peak_at_max;
  int turn_rpm, max_custom_rpm;
  double ratio, start_stop, average, input_rpm, peak_trans;
};

// Kinematic limits are converted from degrees to radians, while motor and transmission data pass
// through unchanged. For a row with 170 and 330 this gives a maximum of about 2.97 rad and a speed
// of about 5.76 rad/s. The stall torque takes the rated value, and the rated and maximum motor
// speeds are the same for all joints.
Model::JointModel MakeJoint(const JointRow& r, const std::string& name) {
  Model::JointKinematicLimits limits{r.min_deg * kDeg, r.max_deg * kDeg, r.speed_deg * kDeg, r.acc_deg * kDeg,
                                     r.jerk_deg * kDeg};
  Model::MotorEffort motor;
  motor.peak_torque = r.peak;
  motor.rated_torque = r.rated;
  motor.stall_torque = r.rated;
  motor.rated_speed = 3000;
  motor.max_speed = 6000;
  motor.rated_torque_at_max_speed = r.rated_at_max;
  motor.peak_torque_at_max_speed = r.peak_at_max;
  motor.speed_at_peak_torque_turn_point = r.turn_rpm;
  motor.max_speed_customize = r.max_custom_rpm;
  Model::TransEffort trans;
  trans.reduction_ratio = r.ratio;
  trans.max_torque_for_start_and_stop = r.start_stop;
  trans.max_average_torque = r.average;
  trans.max_input_speed = r.input_rpm;
  trans.max_peak_torque = r.peak_trans;
  return Model::JointModel(limits, Model::JointEffort(motor, trans), name);
}

// Needs r.model to be set. The coordinate tree is created before the sampler because the sampler
// is handed its pointer.
void Place(ChainRobot& r) {
  r.group.AddNewMechUnitModel(r.model.get());
  r.coord.reset(new MechGroupCoord(std::vector<MechUnitCoord>{
      MechUnitCoord(MECH_UNIT_BASE_IN_WORLD, MechUnitCoord::kNoFather, KDL::Frame::Identity(), r.model.get())}));
  r.sampler.reset(new Planning::PathSamplerNew(&r.group, &r.solver, r.coord.get()));
}

void Fill(KDL::JntArray& q, std::initializer_list<double> values) {
  q.resize(static_cast<unsigned>(values.size()));
  unsigned i = 0;
  for (double v : values) q(i++) = v;
}

}  // namespace

// Type 12 commands one joint more than its kinematic chain has. Joint() maps that last index,
// Joints(), to the external joint.
unsigned ChainRobot::Commanded() const { return Joints() + (type == 12 ? 1 : 0); }

// Builds a measured vector in the order of the commanded joints; ext is used for type 12 and
// ignored otherwise.
std::vector<double> ChainRobot::Measured(const KDL::JntArray& q, double ext) const {
  std::vector<double> v(q.data.data(), q.data.data() + q.rows());
  if (type == 12) v.push_back(ext);
  return v;
}

KDL::Frame ChainRobot::Fk(const KDL::JntArray& q) const {
  KDL::ChainFkSolverPos_recursive fk(model->m_chain);
  KDL::Frame f;
  fk.JntToCart(q, f);
  return f;
}

const Model::JointModel& ChainRobot::Joint(unsigned i) const {
#ifndef VARNOS_SIX_AXIS
  // The external joint is kept apart from m_mech_unit_joints, so without this case at() would
  // throw for its index.
  if (i == Joints()) return model->m_external_joint;
#endif
  return model->m_mech_unit_joints.at(i);
}

// Walks a straight line from the position of `from` to `to` and solves the inverse kinematics at
// each of 2000 points, seeding each solve with the previous solution. The small steps keep the
// result on the joint configuration of `from`; over 0.5 m a step is 0.25 mm. The returned joints
// are meaningful only when ok is true.
KDL::JntArray IkAlong(const ChainRobot& r, const KDL::JntArray& from, const KDL::Frame& to, bool& ok) {
  constexpr int kSteps = 2000;
  const KDL::Vector p0 = r.Fk(from).p;
  KDL::JntArray q = from, next(from.rows());
  ok = true;
  for (int i = 1; i <= kSteps && ok; ++i) {
    // The orientation is the target's from the first step on; only the position is interpolated.
    const KDL::Frame f(to.M, p0 + (to.p - p0) * (static_cast<double>(i) / kSteps));
    ok = r.model->m_ik_pos_solver->CartToJnt(q, f, next) == 0;
    q = next;
  }
  return q;
}

// Tells whether a straight line from one joint position really ends at the other. It steps like
// IkAlong but more coarsely, and gives up at the first point without a solution.
bool Followable(const ChainRobot& r, const KDL::JntArray& from, const KDL::JntArray& to) {
  constexpr int kSteps = 400;
  constexpr double kWristMargin = 7.0 * M_PI / 180.0;
  constexpr double kAtEnd = 1e-6;  // [rad]
  const KDL::Frame end = r.Fk(to);
  const KDL::Vector p0 = r.Fk(from).p;
  KDL::JntArray q = from, next(from.rows());
  for (int i = 1; i <= kSteps; ++i) {
    const KDL::Frame f(end.M, p0 + (end.p - p0) * (static_cast<double>(i) / kSteps));
    if (r.model->m_ik_pos_solver->CartToJnt(q, f, next) != 0) return false;
    q = next;
    // For type 1 the fifth joint has to stay at least 7 degrees (about 0.122 rad) away from zero
    // at every sampled point, not just at the end.
    if (r.type == 1 && std::fabs(q(4)) < kWristMargin) return false;
  }
  // One pose can be reached with several sets of joint angles, so arriving at the right frame is
  // not enough: each joint has to match `to` as well.
  for (unsigned j = 0; j < q.rows(); ++j) {
    if (std::fabs(q(j) - to(j)) > kAtEnd) return false;
  }
  return true;
}

std::unique_ptr<ChainRobot> MakeDefaultSixAxisRobot() {
  auto r = std::make_unique<ChainRobot>();
  r->type = 1;
  Model::RobDimensions d;
  d.L12x = 0.030;
  d.L12z = 0.380;
  d.L23z = 0.340;
  d.L34x = 0.1095;
  d.L34z = 0.035;
  d.L45x = 0.2255;
  d.L56x = 0.078;
  // Columns follow the order of JointRow's fields, since the rows are aggregate-initialised by
  // position; reordering the struct would silently shift these values.
  const JointRow rows[6] = {
      {-170, 170, 330, 1800, 120000, 2.39, 8.36, 1.2, 1.85, 3500, 5750, 81.0, 289, 159, 4500, 540},
      {-96, 135, 260, 1500, 90000, 2.39, 8.36, 1.2, 1.85, 3500, 5750, -101.0, 411, 267, 4500, 800},
      {-195, 65, 400, 2000, 90000, 1.27, 4.46, 0.66, 0.66, 2500, 4500, 81.0, 169, 107, 5500, 315},
      {-170, 170, 450, 2500, 120000, 0.64, 2.24, 0.33, 0.66, 2900, 6000, 75.0, 53, 32, 6000, 93},
      {-120, 120, 400, 2000, 120000, 0.318, 1.11, 0.18, 0.42, 2700, 6000, -80.0, 29, 21, 7000, 54},
      {-360, 360, 420, 3000, 120000, 0.318, 1.11, 0.18, 0.42, 2700, 6000, -40.0714, 37, 23, 6000, 66}};
  std::vector<Model::JointModel> joints;
  for (const JointRow& row : rows) joints.push_back(MakeJoint(row, "robot_joint"));
  const KDL::Chain chain = MakeSixAxisChain(d);
#ifdef VARNOS_SIX_AXIS
  // The two builds have different model constructors: this one ends with an extra vector before
  // the type, the other with an external joint, which is left default because this robot has none.
  r->model = std::make_unique<Model::RobotModelNew>(
      d, KDL::Vector(0, 0, -9.81), std::vector<double>{}, std::vector<double>{}, std::vector<double>{}, 7.0, chain,
      joints, std::vector<double>{0.0, 0.0, -0.024955455}, Model::MechUnitType(1), false);
#else
  r->model = std::make_unique<Model::RobotModelNew>(d, KDL::Vector(0, 0, -9.81), std::vector<double>{},
                                                    std::vector<double>{}, std::vector<double>{}, 7.0, chain, joints,
                                                    Model::MechUnitType(1), false, Model::JointModel());
#endif
  // Minimum, maximum and default acceleration settings (scale, ramp time [s]).
  r->model->m_acc_params = {1.0, 0.055, 1.0, 0.055, 1.0, 0.055};
  // Home angles are in radians. The fifth, 0.7, is about 40 degrees and so well outside the wrist
  // margin of Followable.
  Fill(r->home, {0.1, -0.2, 0.3, 0.2, 0.7, 0.3});
  // Comes last because the group, the coordinate tree and the sampler are all set up around the
  // finished model.
  Place(*r);
  return r;
}

#ifndef VARNOS_SIX_AXIS
std::unique_ptr<ChainRobot> MakeDefaultFourAxisRobot() {
  auto r = std::make_unique<ChainRobot>();
  r->type = 12;
  Model::RobDimensions d;
  d.L12x = 0.030;
  d.L12z = 0.380;
  d.L23z = 0.440;
  d.L34x = 0.435;
  d.L34z = 0.035;
  d.L45x = 0.083;
  const JointRow rows[4] = {
      {-96.55, 130.76, 220, 1500, 30000, 2.39, 8.36, 1.195, 0.8, 4200, 4500, -121.0, 436, 267, 4500, 848},
      {-195.66, 66.1, 270, 1500, 30000, 1.27, 4.46, 0.635, 1.05, 3300, 5500, 121.0, 207, 133, 5500, 376},
      {-121.85, 121.3, 360, 1500, 30000, 0.318, 1.11, 0.159, 0.55, 3500, 6000, -100.0, 35, 26, 7000, 67},
      {-360, 360, 250, 3000, 10000, 0.318, 1.11, 0.159, 0.55, 3500, 6000, -101.0, 35, 26, 7000, 67}};
  std::vector<Model::JointModel> joints;
  // Only the first three rows become chain joints. The fourth is passed separately below as the
  // external joint, matching the three-axis chain and the three home angles.
  for (int i = 0; i < 3; ++i) joints.push_back(MakeJoint(rows[i], "robot_joint"));
  r->model = std::make_unique<Model::RobotModelNew>(
      d, KDL::Vector(0, 0, -9.81), std::vector<double>{}, std::vector<double>{}, std::vector<double>{}, 12.0,
      MakeThreeAxisChain(d), joints, Model::MechUnitType(12), false, MakeJoint(rows[3], "extern_joint"));
  r->model->m_acc_params = {1.0, 0.16, 1.0, 0.16, 1.0, 0.16};
  Fill(r->home, {0.3, -0.8, 0.4});
  Place(*r);
  return r;
}
#endif

// Returns factories instead of robots, so a test looping over them gets a fresh robot each time.
// The four-axis entry sits under the same condition as its function.
std::vector<std::function<std::unique_ptr<ChainRobot>()>> DefaultRobots() {
#ifndef VARNOS_SIX_AXIS
  return {MakeDefaultFourAxisRobot, MakeDefaultSixAxisRobot};
#else
  return {MakeDefaultSixAxisRobot};
#endif
}

std::vector<std::string> RecordingAlarms::Codes() {
  // Settling comes before the lock: it waits for the planner to finish reporting, and a report
  // that needs m_mutex could not complete while this thread held it.
  if (m_settle) m_settle();
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> codes;
  for (const Alarm& a : m_alarms) codes.push_back(a.code);
  return codes;
}

// The named attributes refer to the members themselves, so a test that assigns a member changes
// what peers read through the attribute. The other fakes below work the same way.
FakeProgramExecute::FakeProgramExecute() : RTT::TaskContext("ProgramExecute"), traj_cmd("traj_cmd") {
  addOperation("IsPETRunning", &FakeProgramExecute::IsPETRunning, this);
  addAttribute("stop_adv_run_flag", stop_adv_run_flag);
  addAttribute("normal_end_flag", normal_end_flag);
  addAttribute("is_running_regain_path", is_running_regain_path);
  addAttribute("dovra_connect_state", dovra_connect_state);
  addAttribute("left_traj_in_trap", left_traj_in_trap);
  addPort("traj_cmd", traj_cmd);
}

FakeTaskManager::FakeTaskManager() : RTT::TaskContext("TaskManager") {
  addAttribute("prog_percent", prog_percent);
  addAttribute("soft_limit_on", soft_limit_on);
  addAttribute("step_mode", step_mode);
  addAttribute("control_mode", control_mode);
  addAttribute("prog_flag", prog_flag);
}

FakeRobotController::FakeRobotController() : RTT::TaskContext("RobotController") {
  addAttribute("mechType", mech_type);
  addAttribute("sup_value", sup_value);
  addAttribute("simu_mode", simu_mode);
  addAttribute("active_robot_name", active_robot_name);
}

FakeSimpleMessageServer::FakeSimpleMessageServer() : RTT::TaskContext("SimpleMessageServer") {
  addOperation("SendErrorInfoToClient", &FakeSimpleMessageServer::SendErrorInfoToClient, this);
}

FakeHardware::FakeHardware(unsigned joints, double period)
    : RTT::TaskContext("HardwareComponent"),
      actual(joints, 0.0),
      velocities(joints, 0.0),
      torques(joints, 0.0),
      hardware_update_time(kUpdateTimeRingSize),
      jnt_actual_pos("jnt_actual_pos"),
      jnt_actual_vel("jnt_actual_vel"),
      jnt_actual_trq("jnt_actual_trq"),
      jnt_pos_cmd("jnt_pos_cmd"),
      jnt_pos_timestamp("jnt_pos_timestamp") {
  addAttribute("hardware_update_time", hardware_update_time);
  addPort("jnt_actual_pos", jnt_actual_pos);
  addPort("jnt_actual_vel", jnt_actual_vel);
  addPort("jnt_actual_trq", jnt_actual_trq);
  addPort("jnt_pos_cmd", jnt_pos_cmd);
  addPort("jnt_pos_timestamp", jnt_pos_timestamp);
  // The samples give the connections vectors of the right size up front, so later writes of
  // equally long vectors need not allocate.
  jnt_actual_pos.setDataSample(actual);
  jnt_actual_vel.setDataSample(velocities);
  jnt_actual_trq.setDataSample(torques);
  // The master of the planner's slave activity: periodic, stepped by Cycle().
  setActivity(new RTT::extras::SlaveActivity(period));
}

// One control period of an ideal drive. The state goes out before the planner runs, so the planner
// sees the position reached by the previous command, and the new command shows up as measured in
// the next cycle.
void FakeHardware::Cycle(RTT::TaskContext& planner) {
  jnt_actual_pos.write(actual);
  jnt_actual_vel.write(velocities);
  jnt_actual_trq.write(torques);
  planner.getActivity()->execute();
  Sample sample;
  // One command is applied per cycle. Further ones waiting in the buffer are read off and counted
  // in extra, so a test can detect a planner that sends more than one.
  if (jnt_pos_cmd.read(m_cmd, false) == RTT::NewData) {
    sample.fresh = true;
    // Only the first half of the command's values are positions: with 12 values and 6 joints,
    // values 0 to 5 are copied. The bounds also protect against a command shorter than the joint
    // count.
    for (std::size_t j = 0; j < actual.size() && j < m_cmd.first.size() / 2; ++j) actual[j] = m_cmd.first[j];
    while (jnt_pos_cmd.read(m_more, false) == RTT::NewData) ++sample.extra;
  }
  const bool stamped = jnt_pos_timestamp.read(m_stamp, false) == RTT::NewData;
  // The check comes after the reads, so with recording off the ports are still emptied and the
  // position still follows the commands.
  if (!record) return;
  if (sample.fresh) {
    sample.values = m_cmd.first;
    sample.triggers = m_cmd.second.size();
  }
  if (stamped) sample.s = m_stamp.second;
  sample.planner_state = planner_state.get();
  // A sample is stored for cycles without a command too, with fresh left unset, so the sample
  // index counts cycles.
  samples.push_back(std::move(sample));
}

MotionChain::MotionChain(ChainRobot& r, double control_period)
    : robot(r),
      period(control_period),
      lookahead_cycles(static_cast<int>(std::lround(control_period / PathLookahead::kCyclePeriod))),
      hardware(r.Commanded(), control_period),
      motion_task("MotionTask"),
      collision("CollisionDetectionComponent"),
      safe_speed("SafeSpeedLimitation"),
      arm("ROB_1"),
      drag_replay("DragReplayTimeBased"),
      drag_demo("DragDemoRecur"),
      force_control("ForceControlComponent") {
  // The planner reads the collision settings of the controller database.
  rc::db::CreateControllerDBIfMissing();
  controller.mech_type = r.type;
  // One entry per chain joint; the external joint of type 12 is not counted here.
  controller.sup_value.assign(r.Joints(), Control::SupValue{1.0, 2.0, 1.0, 2.0});
  const std::vector<unsigned> counts{r.Joints()};
#ifndef VARNOS_SIX_AXIS
  lookahead.reset(new PathLookaheadFour("PathLookahead", r.sampler.get(), control_period, r.Joints(), counts));
  planner.reset(new MotionPlannerFour("MotionPlanner", &r.group, control_period, 0, {r.Joints()}, r.coord.get()));
#else
  lookahead.reset(new PathLookahead("PathLookahead", r.sampler.get(), control_period, r.Joints(), counts));
  planner.reset(new MotionPlanner("MotionPlanner", &r.group, control_period, 0, {r.Joints()}, r.coord.get()));
#endif
  planner->SetAlarmSink(&alarms);
  // Makes RecordingAlarms::Codes() wait up to 5 s for the planner's pending reports before it
  // copies the list.
  alarms.SetSettle([this] { planner->WaitReported(std::chrono::seconds(5)); });
  // Has to follow the creation of the planner; FakeHardware::Cycle reads this attribute for each
  // recorded sample.
  hardware.planner_state = planner->getAttribute("state");
  // The look-ahead is stepped by hand instead of its 0.5 ms thread.
  lookahead->setActivity(new RTT::extras::SlaveActivity(PathLookahead::kCyclePeriod));

  motion_task.addAttribute("jog_percent", jog_percent);
  collision.addAttribute("start_rollback", start_rollback);
  safe_speed.addAttribute("safemove_is_triggered", safemove_is_triggered);
  safe_speed.addAttribute("safemove_speed", safemove_speed);
  arm.addAttribute("jog_flag", jog_flag);
  drag_replay.addOperation("IsRunningDragReplayTimeBased", &MotionChain::IsRunningDragReplayTimeBased, this);
  drag_replay.addAttribute("drag_replay_traj_flag", drag_replay_traj_flag);
  drag_demo.addAttribute("drag_replay_flag", drag_replay_flag);
  force_control.addAttribute("force_control_act", force_control_act);

  // addPeer works in one direction: the component on the left can find the peer by name, not the
  // other way round. That is why the planner and the look-ahead each get a list of their own.
  for (RTT::TaskContext* peer : std::vector<RTT::TaskContext*>{&controller, &sms, &task_manager, &hardware}) {
    motion_task.addPeer(peer);
  }
  for (RTT::TaskContext* peer :
       std::vector<RTT::TaskContext*>{lookahead.get(), &pet, &motion_task, &collision, &controller, &arm, &drag_replay,
                                      &drag_demo, &force_control}) {
    planner->addPeer(peer);
  }
  for (RTT::TaskContext* peer :
       std::vector<RTT::TaskContext*>{&hardware, planner.get(), &motion_task, &pet, &safe_speed}) {
    lookahead->addPeer(peer);
  }

  // getPort returns null for an unknown name, so the names below have to match the ports the
  // components register in their constructors.
  auto connect = [](RTT::TaskContext& out, const char* out_port, RTT::TaskContext& in, const char* in_port,
                    const RTT::ConnPolicy& policy) { out.getPort(out_port)->connectTo(in.getPort(in_port), policy); };
  // Points and commands are buffered because each one counts: an unbuffered connection would keep
  // just the newest. The measured values further down use the default policy, where the latest
  // value replaces the older one.
  connect(pet, "traj_cmd", *lookahead, "traj_cmd", RTT::ConnPolicy::buffer(50));
  connect(*lookahead, "sampled_points", *planner, "sampled_point_port", RTT::ConnPolicy::buffer(30));
  connect(*planner, "jnt_pos_cmd", hardware, "jnt_pos_cmd", RTT::ConnPolicy::buffer(50));
  connect(*planner, "jnt_pos_timestamp", hardware, "jnt_pos_timestamp", RTT::ConnPolicy::buffer(50));
  connect(hardware, "jnt_actual_pos", *lookahead, "jnt_actual_pos", RTT::ConnPolicy());
  connect(hardware, "jnt_actual_pos", *planner, "jnt_actual_pos", RTT::ConnPolicy());
  connect(hardware, "jnt_actual_vel", *planner, "jnt_vel_in", RTT::ConnPolicy());
  connect(hardware, "jnt_actual_trq", *planner, "jnt_trq_in", RTT::ConnPolicy());
}

MotionChain::~MotionChain() {
  // Both components are stopped while the fakes, ports and attributes they are connected to still
  // exist.
  planner->stop();
  lookahead->stop();
}

void MotionChain::ReadPointsInPlannersPlace(RTT::InputPort<Planning::MgPathPoint>& reader, int depth) {
  RTT::base::PortInterface* points = lookahead->getPort("sampled_points");
  // Without the disconnect the planner would stay connected and go on receiving the points along
  // with the reader. A reader that is emptied rarely needs a larger depth, since a full buffer
  // refuses new points.
  points->disconnect();
  points->connectTo(&reader, RTT::ConnPolicy::buffer(depth));
}

// The planner is not configured if the look-ahead fails.
bool MotionChain::Configure() { return lookahead->configure() && planner->configure(); }

bool MotionChain::ConfigureAndStart(const std::vector<double>& q) {
  // The start position is both stored and written to the port before configuring, so a component
  // that reads it while configuring or starting finds q, and the first Cycle publishes the same
  // values.
  hardware.SetActual(q);
  hardware.jnt_actual_pos.write(q);
  return Configure() && planner->start();
}

void MotionChain::Cycle() {
  // The look-ahead runs first, so the points it samples in this period are already in the buffer
  // when the planner executes.
  for (int k = 0; k < lookahead_cycles; ++k) lookahead->getActivity()->execute();
  hardware.Cycle(*planner);
}

// Element 0 is the start position, followed by the commands in order. Cycles without a command are
// left out, so neighbours in the result are successive commands, and each is cut to the length of
// start.
std::vector<std::vector<double>> SetPoints(const MotionChain& chain, const std::vector<double>& start) {
  std::vector<std::vector<double>> q{start};
  const std::size_t n = start.size();
  for (const FakeHardware::Sample& s : chain.hardware.samples) {
    if (s.fresh && s.values.size() >= n) q.emplace_back(s.values.begin(), s.values.begin() + n);
  }
  return q;
}

// Derives speed and acceleration from differences of neighbouring set-points. With a period of
// 0.002 s, the positions 0, 0.001 and 0.003 rad give 1 rad/s in the last step and 250 rad/s²
// across the three. A failing ASSERT leaves this function but not the calling test.
void CheckSetPointLimits(const ChainRobot& r, const std::vector<std::vector<double>>& q, double period) {
  constexpr double kVelTol = 1e-6;  // relative: a step within the joint's speed limit
  // Relative as well: accelerations up to 1.5 times the limit pass, so 1800 deg/s² allows 2700.
  constexpr double kAccTol = 0.5;
  for (std::size_t k = 1; k < q.size(); ++k) {
    for (std::size_t j = 0; j < q[k].size(); ++j) {
      const Model::JointKinematicLimits& lim = r.Joint(static_cast<unsigned>(j)).limits;
      ASSERT_LE(std::fabs(q[k][j] - q[k - 1][j]) / period, lim.vel_max * (1 + kVelTol))
          << "set-point " << k << " joint " << j;
      // A second difference needs two earlier set-points.
      if (k < 2) continue;
      const double acc = (q[k][j] - 2 * q[k - 1][j] + q[k - 2][j]) / (period * period);
      ASSERT_LE(std::fabs(acc), lim.acc_max * (1 + kAccTol)) << "set-point " << k << " joint " << j;
    }
  }
}

std::string LimitPeak::At() const {
  // The joint is printed counting from 1, the set-point as its index in the sequence.
  // CheckSetPointLimits prints the plain joint index.
  return "set-point " + std::to_string(set_point) + " joint " + std::to_string(joint + 1);
}

// Finds the largest speed, acceleration and jerk as a share of the joint's limit, where 1.0 means
// exactly at the limit. The range first to last is inclusive and last is clamped, so a huge value
// means "to the end". An empty sequence or range returns the peaks untouched.
SetPointPeaks MeasureSetPoints(const ChainRobot& r, const std::vector<std::vector<double>>& q, double period,
                               std::size_t first, std::size_t last) {
  SetPointPeaks p;
  if (q.empty()) return p;
  last = std::min(last, q.size() - 1);
  // Before the first set-point the robot stood where it is.
  auto at = [&](std::size_t k, int back, std::size_t j) { return q[k >= static_cast<std::size_t>(back) ? k - back : 0][j]; };
  auto take = [](LimitPeak& peak, double share, std::size_t k, std::size_t j) {
    // Equal shares do not replace the peak, so the earliest set-point and lowest joint are the
    // ones reported.
    if (share <= peak.share) return;
    peak = {share, k, j};
  };
  const double T = period;
  for (std::size_t k = first; k <= last; ++k) {
    for (std::size_t j = 0; j < q[k].size(); ++j) {
      const Model::JointKinematicLimits& lim = r.Joint(static_cast<unsigned>(j)).limits;
      const double vel = (at(k, 0, j) - at(k, 1, j)) / T;
      const double acc = (at(k, 0, j) - 2 * at(k, 1, j) + at(k, 2, j)) / (T * T);
      // Indices before the start read as q[0]. At k = 1 the three earlier points are all q[0], so
      // the sum shrinks to q[1] - q[0] and a sudden first step counts fully as jerk.
      const double jerk = (at(k, 0, j) - 3 * at(k, 1, j) + 3 * at(k, 2, j) - at(k, 3, j)) / (T * T * T);
      take(p.vel, std::fabs(vel) / lim.vel_max, k, j);
      take(p.acc, std::fabs(acc) / lim.acc_max, k, j);
      take(p.jerk, std::fabs(jerk) / lim.jerk_max, k, j);
    }
  }
  return p;
}

}  // namespace test
}  // namespace varnos
