// A zoned chain whose program stops while the robot runs through it: program execution
// stops writing (an operator's stop, a program error) and reads as stopped, the look-ahead
// samples what it was given and stops itself, and the stop of the motion comes late (after
// program execution's stop hook, which a thread that gets little of its CPU runs late). The
// path handed on ends in a blend into a move that was never written: the robot comes to rest
// on the path, within the joint limits, and no alarm is raised, whenever the program stops
// and however late the stop of the motion comes.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/zoned_chain.h"

namespace varnos {
namespace test {
namespace {

using TrajPtr = boost::shared_ptr<Planning::TrajectoryNew>;

TEST(StoppedFeed, AChainWhoseProgramStopsComesToRestOnItsPathWithoutAnAlarm) {
  for (const auto& make : DefaultRobots()) {
    for (double period : {0.002, 0.004}) {
      // Program execution stops after this many lines; the motion's stop comes this late
      // after it [s].
      for (int stop_line : {6, 11, 17}) {
        for (double late : {0.0, 0.05, 1.0, 3.0}) {
          std::unique_ptr<ChainRobot> robot = make();
          SCOPED_TRACE(::testing::Message() << "type " << robot->type << " period " << period << " stopped after "
                                            << stop_line << " lines, the motion's stop " << late << " s later");
          const KDL::JntArray start = ChainStart(*robot);
          MotionProgram program = Zigzag(*robot, start);
          ASSERT_TRUE(program.Ok());
          const std::vector<std::vector<TrajPtr>> lines = ProgramLines(program.Finish());
          ASSERT_GT(lines.size(), static_cast<std::size_t>(stop_line));
          MotionChain chain(*robot, period);
          const std::vector<double> q0 = robot->Measured(start);
          ASSERT_TRUE(chain.ConfigureAndStart(q0));
          chain.pet.pet_running = true;
          chain.task_manager.prog_flag = true;
          ASSERT_TRUE(chain.planner->StartMove());
          int written = 0;
          const int late_cycles = static_cast<int>(late / period);
          int stopped_at = -1;
          for (int k = 0; k < static_cast<int>(20.0 / period); ++k) {
            // Lines written ahead of the look-ahead, as a program execution that keeps up.
            if (stopped_at < 0 && chain.lookahead->GetLeftTrajNum() < 4) {
              for (const TrajPtr& t : lines[written]) chain.Write(t);
              if (++written == stop_line) {
                chain.pet.pet_running = false;
                stopped_at = k;
              }
            }
            if (stopped_at >= 0 && k == stopped_at + late_cycles) chain.planner->StopMove();
            chain.Cycle();
            if (stopped_at >= 0 && k > stopped_at + late_cycles && chain.planner->InInitState()) break;
          }
          EXPECT_TRUE(chain.planner->InInitState()) << "state " << chain.planner->State();
          const std::vector<std::string> codes = chain.alarms.Codes();
          EXPECT_TRUE(codes.empty()) << codes.front();
          const std::vector<std::vector<double>> q = SetPoints(chain, q0);
          ASSERT_GT(q.size(), 2u);
          CheckSetPointLimits(*robot, q, period);
        }
      }
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace varnos
