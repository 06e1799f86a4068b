#include "support/late_program.h"

#include <cstdlib>

#include "compiler/compiler.h"
#include "support/wait.h"
#include "util/late_cycles.h"

namespace varnos {
namespace test {

void LateProgramTest::SetUp() {
  ::setenv(util::LateCycles::kVariable, m_seam.c_str(), 1);
  rig.reset(new ProgramRig);  // its component reads the variable as it is made
  ::unsetenv(util::LateCycles::kVariable);
  rig->Connect();
  ASSERT_TRUE(rig->Configure());
  ASSERT_DOUBLE_EQ(rig->motion_task->GetCompiler()->m_period, kPeriod);
  rig->SetJoints(std::vector<double>(rig->pe->m_cur_joints.rows(), 0.0));
}

void LateProgramTest::TearDown() {
  if (activity) activity->stop();
}

bool LateProgramTest::Run(std::size_t lines, double seconds) {
  activity = new RTT::Activity(ORO_SCHED_OTHER, 0, kPeriod, nullptr, "PET");
  activity->setPhase(0.0);  // on the process's grid, as the component's own activity
  if (!rig->pe->setActivity(activity)) return false;
  rig->pe->on_line = [this](int line) {
    const long long now = RTT::Activity::MonotonicNs();
    const long long grid = RTT::GridTimeNs();
    std::lock_guard<std::mutex> lock(mutex);
    ran.push_back(Ran{line, activity->getStepCount(), now, grid, activity->getStepDueNs()});
  };
  if (!rig->pe->start()) return false;
  const bool all_ran = WaitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return ran.size() >= lines;
      },
      seconds);
  rig->pe->stop();
  activity->stop();
  return all_ran;
}

const LateProgramTest::Ran& LateProgramTest::RunOf(int line) {
  static const Ran kNever{0, 0, 0};
  for (const Ran& r : ran) {
    if (r.line == line) return r;
  }
  ADD_FAILURE() << "line " << line << " never ran";
  return kNever;
}

SilentSocketPeer::SilentSocketPeer() {
  m_environment.Use(m_peers);
  m_sockets.reset(new SocketManager(m_environment));
  GetLanguageServices().sockets = m_sockets.get();
}

SilentSocketPeer::~SilentSocketPeer() { GetLanguageServices().sockets = nullptr; }

}  // namespace test
}  // namespace varnos
