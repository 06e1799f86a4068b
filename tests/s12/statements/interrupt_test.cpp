// Interrupt statements, task synchronisation and the connection service: the tables and
// requests they leave in the interpreter, and their refusals.

#include <gtest/gtest.h>

#include "support/language_fixture.h"
#include "support/statement_world.h"

namespace {

using varnos::test::StatementWorld;

// The interrupt number of a variable name: the DJB hash of its bytes, top bit cleared.
uint32_t NumberOf(const std::string& name) {
  uint32_t h = 5381;
  // The cast through signed char makes bytes above 127 count as negative on every platform,
  // whether or not its plain char is signed. The unsigned sum wraps without undefined behaviour.
  // For "ir": 5381 * 33 + 105 = 177678, then 177678 * 33 + 114 = 5863488.
  for (char c : name) h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  // Without the top bit the number fits a positive int32_t, the type in which the variable holds
  // it.
  return h & 0x7FFFFFFFu;
}

class Interrupts : public varnos::test::LanguageTest {
 protected:
  void SetUp() override {
    // di1 already stands at 1, the trigger value used in SignalSources. disys and difree are
    // digital inputs too, yet each is refused there with a code of its own.
    m_world.AddSignal("di1", kTypeDI, 1);
    m_world.AddSignal("di2", kTypeDI, 0);
    m_world.AddSignal("disys", kTypeDI, 0, 1, true, true);
    m_world.AddSignal("difree", kTypeDI, 0, 1, false);
    m_world.AddSignal("do1", kTypeDO, 0);
    // The module also declares what the refusals need: n is no intnum, other is no task list, main
    // is a procedure and no trap, and ir3 stays unconnected.
    ASSERT_TRUE(Start(WriteProject(
        "traps", {{"main.mod",
                   {"MODULE main", "  intnum ir", "  intnum ir2", "  intnum ir3", "  int n = 1", "  double x = 1",
                    "  PERS tasks tl[2] = {\"T_ROB1\", \"T_2\"}", "  PERS int other = 0", "PROC main()", "EndProc",
                    "TRAP tr", "EndTrap", "TRAP tr2", "EndTrap", "ENDMODULE"}}})))
        << C().m_errorCode;
  }

  std::string Run(const std::string& line) { return LineCode(line); }
  // Copies the entry while holding the table's mutex, so a test can look at it after the lock is
  // released.
  InterruptSource Source(unsigned long number) {
    std::lock_guard<RTT::os::Mutex> lock(*C().InterruptTableMutex());
    return *C().m_interruptSourceTable->at(number);
  }

  StatementWorld m_world{m_systemVariables};
};

}  // namespace

TEST_F(Interrupts, DeclarationOnlyChecks) {
  // The statement only leaves a pending request; it binds no trap, as the empty table at the end
  // shows.
  EXPECT_EQ(Run("INTERRUPT 1 WHEN (x > 0) tr"), "");
  EXPECT_EQ(C().m_motionInfo.m_type, kRequestInterrupt);
  EXPECT_EQ(C().m_motionInfo.m_pending, 1);
  EXPECT_EQ(Run("INTERRUPT \"a\" WHEN (TRUE) tr"), "41047");
  EXPECT_EQ(Run("INTERRUPT 1 WHEN (\"a\") tr"), "41047");
  EXPECT_TRUE(C().m_trapTable->empty());
}

TEST_F(Interrupts, ConnectBindsTheNumberOfTheName) {
  ASSERT_EQ(Run("CONNECT ir WITH tr"), "");
  EXPECT_EQ(static_cast<uint32_t>(Get<int32_t>("ir")), NumberOf("ir"));
  EXPECT_EQ(*C().m_trapTable->at(NumberOf("ir")), "tr");
  EXPECT_EQ(Run("CONNECT ir WITH tr"), "");  // the same binding again
  // A number keeps its first trap: repeating the same pair is accepted, another trap is refused
  // and the entry stays.
  EXPECT_EQ(Run("CONNECT ir WITH tr2"), "43124");
  EXPECT_EQ(*C().m_trapTable->at(NumberOf("ir")), "tr");
  ASSERT_EQ(Run("CONNECT ir2 WITH tr2"), "");
  EXPECT_NE(Get<int32_t>("ir2"), Get<int32_t>("ir"));
  const std::pair<const char*, const char*> refused[] = {
      {"CONNECT n WITH tr", "43117"}, {"CONNECT nosuch WITH tr", "43117"},
      {"CONNECT ir3 WITH main", "43118"}, {"CONNECT ir3 WITH nosuch", "43118"},
  };
  for (const auto& r : refused) EXPECT_EQ(Run(r.first), r.second) << r.first;
  EXPECT_EQ(Run("IDisable"), "");
  EXPECT_FALSE(C().m_interruptEnabled);
  EXPECT_EQ(Run("IEnable"), "");
  EXPECT_TRUE(C().m_interruptEnabled);
}

TEST_F(Interrupts, SignalSources) {
  EXPECT_EQ(Run("ISignalDI di1, 1, ir"), "43123");  // not connected yet
  ASSERT_EQ(Run("CONNECT ir WITH tr"), "");
  // Two numbers may lead to the same trap.
  ASSERT_EQ(Run("CONNECT ir2 WITH tr"), "");
  ASSERT_EQ(Run("ISignalDI \\Single, di1, 1, ir"), "");
  const InterruptSource s = Source(NumberOf("ir"));
  EXPECT_EQ(s.m_signalName, "di1");
  EXPECT_EQ(s.m_triggerValue, 1);
  EXPECT_EQ(s.m_previousValue, 1);  // a signal standing at the trigger value fires only after a change
  EXPECT_TRUE(s.m_single);
  EXPECT_FALSE(s.m_safe);
  EXPECT_EQ(Run("ISignalDI \\Single, di1, 1, ir"), "");  // the same source again
  // A source is the signal together with its value: di1 at 0 counts as another source than di1 at
  // 1. Each number takes one source, and each source belongs to one number.
  const std::pair<const char*, const char*> refused[] = {
      {"ISignalDI di1, 1, ir2", "43134"},  // the same source on another number
      {"ISignalDI di1, 0, ir", "43125"},   // another source on the number
      {"ISignalDI do1, 1, ir", "43119"},   {"ISignalDI nosuch, 1, ir", "43119"},
      {"ISignalDI disys, 1, ir", "43130"}, {"ISignalDI difree, 1, ir", "43120"},
      {"ISignalDI di2, \"a\", ir", "43121"}, {"ISignalDI di2, 1, n", "43122"},
  };
  for (const auto& r : refused) EXPECT_EQ(Run(r.first), r.second) << r.first;
  ASSERT_EQ(Run("ISignalDI \\SingleSafe, di2, TRUE, ir2"), "");
  EXPECT_TRUE(Source(NumberOf("ir2")).m_safe);
  // Only the two accepted sources are in the table; the refused lines added none.
  EXPECT_EQ(C().m_interruptSourceTable->size(), 2u);
}

TEST_F(Interrupts, SynchronisationAndConnectionService) {
  ASSERT_EQ(Run("syncident sp"), "");
  ASSERT_EQ(Run("WaitSyncTask sp, tl"), "");
  EXPECT_EQ(C().m_motionInfo.m_type, kRequestWaitSyncTask);
  EXPECT_EQ(C().m_syncIdent, "sp");
  EXPECT_EQ(C().m_syncTasksVar, "tl");
  // While a wait is in progress, the names and the time stay.
  C().m_syncWaiting = true;
  C().m_syncWaitTime = 3.0;
  ASSERT_EQ(Run("syncident sp2"), "");
  EXPECT_EQ(Run("WaitSyncTask sp2, tl, 5"), "");
  EXPECT_EQ(C().m_syncIdent, "sp");
  EXPECT_EQ(Run("WaitSyncTask sp, tl, 2"), "43144");
  EXPECT_FALSE(C().m_syncWaiting);
  const std::pair<const char*, const char*> refused[] = {
      {"WaitSyncTask n, tl", "43143"}, {"WaitSyncTask sp, other", "43143"}, {"WaitSyncTask sp, tl, \"a\"", "43143"},
      {"StartDovraConnect \"a\"", "43143"},
  };
  for (const auto& r : refused) EXPECT_EQ(Run(r.first), r.second) << r.first;
  // The value is capped: 5000 becomes 1000, 12.5 passes unchanged.
  EXPECT_EQ(Run("StartDovraConnect 5000"), "");
  EXPECT_EQ(C().m_requestValue, 1000);
  EXPECT_EQ(C().m_motionInfo.m_type, kRequestConnectionStart);
  EXPECT_EQ(Run("StartDovraConnect 12.5"), "");
  EXPECT_EQ(C().m_requestValue, 12.5);
  // Without an argument the value is set to 0, so the 12.5 of the line before does not linger.
  EXPECT_EQ(Run("StartDovraConnect"), "");
  EXPECT_EQ(C().m_requestValue, 0);
}
