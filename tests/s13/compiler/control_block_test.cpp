// Block records of a routine call: run flags of nested blocks, ELSE, BREAK, the loop
// flags of CONTINUE, and a condition whose re-evaluation fails.

#include <gtest/gtest.h>

#include "compiler/control_block.h"
#include "compiler/expression.h"
#include "support/language_fixture.h"

namespace {

class Blocks : public varnos::test::LanguageTest {
 protected:
  void SetUp() override { StartScratch({"int x = 1", "string txt = \"text\""}); }
  // A condition tree naming `name` (a variable reference, as the parser builds it).
  AssignmentExpression* Condition(const char* name) {
    return new AssignmentExpression(
        &C(), new LogicalOrExpression(&C(), new UnaryExpression(&C(), new PostfixExpression(&C(), new PrimaryExpression(
                                                                          &C(), new Identifier(&C(), C().QuerySymbolScopeType(name),
                                                                                               new std::string(name)))))));
  }
  static ProcessRecordVector::RecordPtr Record(unsigned kind, AssignmentExpression* condition) {
    return ProcessRecordVector::RecordPtr(new ProcessRecord(kind, "m.mod", 1, condition));
  }
};

}  // namespace

TEST_F(Blocks, RunFlagsElseBreakAndLoopFlags) {
  ProcessRecordVector v;
  EXPECT_TRUE(v.GetCurRunFlag());
  ASSERT_TRUE(v.PushMember(Record(ProcessRecord::kWhile, Condition("x"))));  // x = 1: runs
  EXPECT_TRUE(v.GetCurRunFlag());
  ASSERT_TRUE(v.PushMember(Record(ProcessRecord::kIf, nullptr)));            // no condition: the enclosing flag
  EXPECT_TRUE(v.GetCurRunFlag());
  EXPECT_TRUE(v.Else());
  EXPECT_FALSE(v.GetCurRunFlag());
  EXPECT_FALSE(v.Else());  // once only
  ASSERT_TRUE(v.PushMember(Record(ProcessRecord::kIf, nullptr)));
  EXPECT_FALSE(v.GetCurRunFlag());  // inside a branch not taken
  EXPECT_TRUE(v.Else());
  EXPECT_FALSE(v.GetCurRunFlag());  // its ELSE does not run either
  EXPECT_FALSE(v.PushMember(Record(ProcessRecord::kIf, Condition("txt"))));  // a text is no condition
  EXPECT_EQ(v.Size(), 3u);

  EXPECT_TRUE(v.BreakAssignment());
  for (ProcessRecordVector::RecordPtr r = v.GetMember(); r; r = v.GetMember()) {
    EXPECT_FALSE(r->runFlag);
    v.PopMember();
  }
  EXPECT_FALSE(v.BreakAssignment());  // no loop open
  EXPECT_FALSE(v.ExistWhileExp());

  ASSERT_TRUE(v.PushMember(Record(ProcessRecord::kWhile, Condition("x"))));
  ASSERT_TRUE(v.PushMember(Record(ProcessRecord::kIf, nullptr)));
  ProcessRecordVector::RecordPtr loop = v.GetWhileExpression();
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->type, static_cast<unsigned>(ProcessRecord::kWhile));
  EXPECT_TRUE(v.SetFlagFalse());
  EXPECT_FALSE(loop->runFlag);
  EXPECT_FALSE(v.GetCurRunFlag());
}

TEST_F(Blocks, AFailedReEvaluationDropsTheCondition) {
  ASSERT_EQ(Line("WHILE (10 / x > 0)"), 0);
  ProcessRecordVector& v = C().CurRoutineRunTimeContent()->Blocks();
  ASSERT_TRUE(v.GetCurRunFlag());
  ASSERT_EQ(Line("x = 20"), 0);
  EXPECT_TRUE(v.Top_Update());
  EXPECT_FALSE(v.GetCurRunFlag());
  // The condition divides by zero now: its tree fails and is never evaluated again.
  *static_cast<int32_t*>(Var("x")->GetValue()) = 0;  // (the closed block runs no line)
  C().ClearError();
  EXPECT_FALSE(v.Top_Update());
  EXPECT_EQ(C().m_errorCode, "41046");
  EXPECT_FALSE(v.GetMember()->condition);
  EXPECT_FALSE(v.Top_Update());  // without a condition the flag follows the enclosing block
  EXPECT_TRUE(v.GetCurRunFlag());
}
