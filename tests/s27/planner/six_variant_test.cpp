// What the planner and the look-ahead of the six-axis build do differently: start
// thresholds formed in extended precision, numbered sampled points whose gaps stop the
// motion ("50031"), and an empty deceleration curve of the generator ("50024"). Each case
// runs in both builds and asserts the build's own behaviour.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/OutputPort.hpp>

#include "support/motion_chain.h"
#include "support/motion_program.h"
#include "support/stub_trajectory.h"

namespace varnos {
namespace test {
namespace {

#ifdef VARNOS_SIX_AXIS
constexpr bool kSix = true;
#else
constexpr bool kSix = false;
#endif

TEST(SixAxisPlanner, StartThresholds) {
  auto robot = MakeDefaultSixAxisRobot();
  struct Case {
    double period;
    int four, four_short, six, six_short;
  };
  // A period outside the controller's range is planned at the clamped one.
  for (const Case& c : {Case{0.002, 250, 125, 249, 124}, Case{0.004, 125, 62, 124, 62}, Case{0.0, 250, 125, 249, 124},
                        Case{0.01, 125, 62, 124, 62}}) {
    MotionChain chain(*robot, c.period);
    EXPECT_EQ(kSix ? c.six : c.four, chain.planner->StartPointNum()) << c.period;
    EXPECT_EQ(kSix ? c.six_short : c.four_short, chain.planner->StartPointNumShort()) << c.period;
    EXPECT_EQ(c.four, chain.lookahead->MaxLookaheadNum());  // the look-ahead's depth in both
  }
}

// The look-ahead numbers the points of each trajectory from 1 (six-axis build).
TEST(SixAxisPlanner, LookaheadNumbersThePointsOfEachTrajectory) {
  auto robot = MakeDefaultSixAxisRobot();
  MotionChain chain(*robot, 0.002);
  RTT::InputPort<Planning::MgPathPoint> points("points");
  chain.ReadPointsInPlannersPlace(points, 2000);
  ASSERT_TRUE(chain.ConfigureAndStart(robot->Measured(robot->home)));
  MotionProgram program(*robot, robot->home);
  KDL::JntArray a = robot->home, b = robot->home;
  a(0) += 0.02;
  program.MoveJ(a, 0.5).MoveJ(b, 0.5);
  for (const auto& t : program.Finish()) chain.Write(t);
  ASSERT_TRUE(chain.lookahead->start());
  chain.pet.pet_running = true;
  for (int k = 0; k < 400; ++k) chain.lookahead->getActivity()->execute();
  std::vector<int> tags;
  Planning::MgPathPoint p;
  const Planning::TrajectoryNew* traj = nullptr;
  int trajectories = 0;
  while (points.read(p, false) == RTT::NewData) {
    if (p.traj_ptr.get() != traj) ++trajectories;
    traj = p.traj_ptr.get();
#ifdef VARNOS_SIX_AXIS
    tags.push_back(p.tag);
#endif
  }
  EXPECT_EQ(2, trajectories);
  if (kSix) {
    ASSERT_FALSE(tags.empty());
    int expected = 0;
    for (int tag : tags) {
      expected = tag == 1 ? 1 : expected + 1;
      EXPECT_EQ(expected, tag);
    }
    EXPECT_EQ(2, std::count(tags.begin(), tags.end(), 1));
  }
}

// A gap in the numbering of a trajectory's points stops the motion with "50031" in the
// six-axis build; the four-axis points carry no numbers.
TEST(SixAxisPlanner, LostPointStopsTheMotion) {
  auto robot = MakeDefaultSixAxisRobot();
  MotionChain chain(*robot, 0.002);
  ASSERT_TRUE(chain.ConfigureAndStart(robot->Measured(robot->home)));
  RTT::OutputPort<Planning::MgPathPoint> feed("feed");
  feed.connectTo(chain.planner->getPort("sampled_point_port"), RTT::ConnPolicy::buffer(100));
  Planning::TrajectoryDescription d;
  d.line_number = 4;
  d.module_name = "demo/main.mod";
  auto t = boost::make_shared<StubTrajectory>(d);
  ASSERT_TRUE(chain.planner->StartMove());
  chain.Cycle();
  ASSERT_EQ(MotionPlanner::kPreparing, chain.planner->State());
  for (int k : {1, 2, 4}) {
    Planning::MgPathPoint p({6});
    p.s = 0.01 * k;
    p.traj_ptr = t;
#ifdef VARNOS_SIX_AXIS
    p.tag = k;
#endif
    feed.write(p);
  }
  chain.Cycle();
  EXPECT_EQ(kSix ? MotionPlanner::kError : MotionPlanner::kPreparing, chain.planner->State());
  const std::vector<std::string> codes = chain.alarms.Codes();
  if (kSix) {
    ASSERT_EQ(1u, codes.size());
    EXPECT_EQ("50031", codes[0]);
    EXPECT_EQ("demo/main.mod line 4: ", chain.alarms.Alarms()[0].arg);
    EXPECT_FALSE(chain.lookahead->isRunning());
  } else {
    EXPECT_TRUE(codes.empty());
    EXPECT_EQ(3, chain.planner->GetSampledPointNum());
  }
}

// The six-axis planner stops with "50024" when the generator must follow its deceleration
// curve but the curve holds no state; the four-axis planner does not look at that result.
TEST(SixAxisPlanner, EmptyDecelerationCurveStopsTheMotion) {
  auto robot = MakeDefaultSixAxisRobot();
  MotionChain chain(*robot, 0.002);
  ASSERT_TRUE(chain.ConfigureAndStart(robot->Measured(robot->home)));
  MotionProgram program(*robot, robot->home);
  KDL::JntArray a = robot->home;
  for (unsigned j = 0; j < 6; ++j) a(j) += 0.4;
  program.MoveJ(a, 0.5);
  for (const auto& t : program.Finish()) chain.Write(t);
  chain.task_manager.prog_flag = true;
  chain.pet.normal_end_flag = true;
  ASSERT_TRUE(chain.planner->StartMove());
  chain.RunUntil([&] { return chain.planner->IsMoving(); }, 500);
  for (int k = 0; k < 10; ++k) chain.Cycle();
  ASSERT_TRUE(chain.planner->IsMoving());
  Planning::OnlinePlannerOTGCNew& g = chain.planner->Generator();
  g.m_otgc_state = Planning::Otgc_Decel;
  g.m_current_profile.Rewind();
  const std::size_t cycles = chain.hardware.samples.size();
  chain.Cycle();
  const std::vector<std::string> codes = chain.alarms.Codes();
  if (kSix) {
    EXPECT_EQ(MotionPlanner::kError, chain.planner->State());
    ASSERT_EQ(1u, codes.size());
    EXPECT_EQ("50024", codes[0]);
    EXPECT_FALSE(chain.hardware.samples.at(cycles).fresh);
  } else {
    EXPECT_TRUE(codes.empty());
    EXPECT_TRUE(chain.hardware.samples.at(cycles).fresh);
  }
}

}  // namespace
}  // namespace test
}  // namespace varnos
