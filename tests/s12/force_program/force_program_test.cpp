// A force-control program on the real force control component: the arm stands above a
// spring surface, the program switches force control on with a reference force, waits
// with an end condition until the contact force is reached, and switches it off.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <boost/filesystem.hpp>

#include "compiler/compiler.h"
#include "util/preprocessor_utility.h"
#include "compiler/symbol_table.h"
#include "support/fake_mechanical_unit.h"
#include "support/force_control_fixture.h"

namespace {

namespace fs = boost::filesystem;

class ForceProgram : public varnos::test::ForceControlFixture {
 protected:
  void SetUp() override {
    ForceControlFixture::SetUp();
    Build();
    AddInt(m_systemVariables, "EULER_SEQUENCE", 0);
    g_system_variable_table = &m_systemVariables;
    m_unit.fcModule = rig->fc.get();
    m_compiler.reset(new Compiler(&m_unit, 0.004));
    m_compiler->SetTaskName("T_ROB1");
    m_compiler->m_motionTask = true;
  }
  void TearDown() override {
    m_compiler.reset();
    g_system_variable_table = nullptr;
    ForceControlFixture::TearDown();
  }
  static void AddInt(SymbolTable& table, const std::string& name, int32_t value) {
    SymbolRecord* r = new SymbolRecord(name, kTypeInt, 0, nullptr, 0);
    *static_cast<int32_t*>(r->GetValue()) = value;
    table.AddMember(r);
  }
  // Loads the module and calls its main routine.
  bool Start(const std::vector<std::string>& module) {
    const std::string dir = VELKL::WorkspaceDir() + "force";
    fs::create_directories(dir);
    std::ofstream(dir + "/.VK").flush();
    std::ofstream f(dir + "/main.mod", std::ios::binary);
    for (const std::string& line : module) f << line << "\r\n";
    f.close();
    return m_compiler->LoadProject(dir) == kLoadOk && m_compiler->PreprocessingProject() &&
           m_compiler->RoutineCaller(m_compiler->GlobalRoutineDefInfo("main"));
  }

  varnos::test::FakeMechanicalUnit m_unit;
  SymbolTable m_systemVariables;
  std::unique_ptr<Compiler> m_compiler;
};

}  // namespace

TEST_F(ForceProgram, ReferenceForceEndedByAForceConditionThenDeactivated) {
  std::ostringstream load;
  load << "FcCalib L:{" << varnos::test::SpringWorld::kLoadMass << ",{100,0,0},0,0,0}";
  ASSERT_TRUE(Start({"MODULE main", "tool t1", "wobj w1", "fcxyznum amp", "fcxyznum per", "fccartnum zero",
                     "fccartnum ki", "fccartnum sel", "PROC main()", "  per = fcxyz:{1,1,1}",
                     "  ki = fccart:{0,0,0.001,0,0,0}", "  sel = fccart:{0,0,1,0,0,0}", load.str(),
                     "  FcSetSdPara zero, ki, zero, sel", "  FcSupvForce -50, 50, -50, 50, -50, 50",
                     "  FcRefForce 0, 0, 10, amp, per", "  FcAct t1, w1, FCFRAME_WOBJ", "  FcRefStart",
                     // holds while the contact force stays below 5 N, for at most 10 s
                     "  FcCondForce -100, 100, -100, 100, -5, 5, TRUE, 10", "  FcCondWaitWhile", "  FcDeact",
                     "EndProc", "ENDMODULE"}))
      << m_compiler->m_errorCode << " " << m_compiler->m_errorArg;

  // Program execution's cycle: the task runs one line, the hardware steps the component.
  int cycles = 0, waited = 0;
  bool active_while_waiting = true;
  for (; cycles < 20000; ++cycles) {
    m_compiler->CountDownWait();
    const int r = m_compiler->CompileLine(false);
    ASSERT_TRUE(r == kCompileDone || r == kCompileRetry || r == kCompileEnd)
        << r << " " << m_compiler->m_errorCode << " line " << m_compiler->CurCompilingLine();
    if (r == kCompileEnd) break;
    if (r == kCompileRetry) {
      ++waited;
      active_while_waiting = active_while_waiting && rig->fc->IsForceControlActive();
    }
    m_compiler->m_motionInfo.m_pending = 0;
    Step();
    Step();
  }
  ASSERT_LT(cycles, 20000) << "the program did not end";
  // The wait ended on the force, well before its 10 s time-out (2500 task cycles).
  EXPECT_GT(waited, 10);
  EXPECT_LT(waited, 2500);
  EXPECT_TRUE(active_while_waiting);
  EXPECT_GE(std::abs(ContactZ()), 5.0 - 0.5);
  EXPECT_FALSE(rig->fc->IsForceControlActive()) << "FcDeact switched force control off";
  EXPECT_TRUE(rig->Alarms().empty());
}
