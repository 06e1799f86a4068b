// A program task's interrupt queue (order, INTNO, clearing, safe interrupts) and its side
// of synchronisation points.

#include <gtest/gtest.h>

#include "channel/task/task.h"
#include "compiler/compiler.h"
#include "compiler/symbol_record.h"
#include "support/fake_mechanical_unit.h"
#include "support/temp_root.h"

namespace {

// Drives one Task directly, with a fake mechanical unit behind it, and checks what its calls
// return and what they leave in its compiler. An interrupt is first connected to a trap name, then
// queued by number, then fetched, and the fetch also sets INTNO. The later tests set the
// compiler's sync fields by hand and feed the task parameter records.
class TaskQueue : public varnos::test::TempRootTest {
 protected:
  TaskQueue() : task("T1", true, &unit) {}
  // Fills both tables under the same number. A failed ASSERT here leaves only this helper, not the
  // calling test.
  void Connect(unsigned long number, const std::string& trap, bool safe) {
    InterruptSource source("di_" + std::to_string(number), INTERRUPT_SIGNAL, 1, 0, 0);
    source.m_safe = safe;
    ASSERT_TRUE(task.GetCompiler()->InsertTrapTable(number, trap));
    ASSERT_TRUE(task.GetCompiler()->InsertInterruptSourceTable(number, source));
  }
  // Gives -1 while the global symbol table has no INTNO record, so a missing record differs from
  // the numbers used here.
  int Intno() {
    SymbolRecord* r = task.GetCompiler()->GlobalSymbolTab()->GetMemberPtr("INTNO");
    return r ? *static_cast<int32_t*>(r->GetValue()) : -1;
  }

  // Declared before task, which takes its address: members are built in this order and destroyed
  // in reverse.
  varnos::test::FakeMechanicalUnit unit;
  Task task;
};

}  // namespace

TEST_F(TaskQueue, InterruptsAreServedInOrderAndSetIntno) {
  EXPECT_EQ(task.FetchTrapToProcess(), "");
  EXPECT_EQ(Intno(), -1);  // an empty fetch creates nothing
  Connect(3, "trap3", false);
  Connect(5, "trap5", true);
  task.AddInterruptToQueue(3);
  task.AddInterruptToQueue(5);
  task.AddInterruptToQueue(3);  // served twice
  task.AddInterruptToQueue(9);  // not connected: not queued
  EXPECT_EQ(task.QueuedInterruptCount(), 3u);
  EXPECT_EQ(task.FetchTrapToProcess(), "trap3");
  EXPECT_EQ(Intno(), 3);
  EXPECT_EQ(task.FetchTrapToProcess(), "trap5");
  EXPECT_EQ(Intno(), 5);
  EXPECT_EQ(task.FetchTrapToProcess(), "trap3");
  EXPECT_EQ(task.FetchTrapToProcess(), "");
}

TEST_F(TaskQueue, ClearingKeepsOnlySafeInterruptsInOrder) {
  Connect(1, "a", true);
  Connect(2, "b", false);
  Connect(4, "c", true);
  for (unsigned long n : {1ul, 2ul, 4ul}) task.AddInterruptToQueue(n);
  // Of 1, 2, 4 only 2 was connected as not safe, so "a" and "c" remain.
  task.ClearAllExceptSafeInterrupt();
  EXPECT_EQ(task.FetchTrapToProcess(), "a");
  EXPECT_EQ(task.FetchTrapToProcess(), "c");
  // The queue is empty again; a safe interrupt goes in to show that the full clear drops those
  // too.
  task.AddInterruptToQueue(1);
  task.ClearAllInterrupt();
  EXPECT_EQ(task.FetchTrapToProcess(), "");
}

TEST_F(TaskQueue, SyncPointsAnswerOnlyWhileWaiting) {
  Compiler& c = *task.GetCompiler();
  c.m_syncIdent = "sp1";
  c.m_syncTasksVar = "tasks";
  // The ident matches, but m_syncWaiting is not set yet.
  EXPECT_FALSE(task.CheckReachSyncPoint("sp1"));
  task.SyncFinish();
  EXPECT_FALSE(c.m_syncDone);
  c.m_syncWaiting = true;
  EXPECT_TRUE(task.CheckReachSyncPoint("sp1"));
  EXPECT_FALSE(task.CheckReachSyncPoint("sp2"));
  EXPECT_TRUE(task.HasSameSyncTaskList("tasks"));
  task.SyncFinish();
  EXPECT_TRUE(c.m_syncDone);
  EXPECT_FALSE(c.m_syncWaiting);
}

TEST_F(TaskQueue, RecordsThatDoNotFitAreRefused) {
  TaskParam p;
  p.id = 4;
  std::strcpy(p.task_name, "T_ROB2");
  std::strcpy(p.project_path, "/prj");
  ASSERT_TRUE(task.UpdateTaskAttribute(p));
  EXPECT_EQ(task.GetTaskName(), "T_ROB2");
  EXPECT_EQ(task.GetTaskId(), 4);
  TaskParam q = task.GetTaskParam();
  EXPECT_STREQ(q.task_name, "T_ROB2");
  // A record without terminator in its name field: refused, nothing changes.
  std::memset(p.task_name, 'x', sizeof(p.task_name));
  // The changed id would reveal a partial update: the task must still report 4.
  p.id = 7;
  EXPECT_FALSE(task.UpdateTaskAttribute(p));
  EXPECT_EQ(task.GetTaskId(), 4);
  ProgramPointer pointer;
  EXPECT_FALSE(task.GetProgramPointer(pointer));  // the motion task's base answers false
}
