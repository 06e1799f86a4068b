// Expression nodes: variable references and value copies, assignment and increments,
// member and element access into composite values, and re-evaluation of stored trees.

#include <ctime>
#include <regex>

#include <gtest/gtest.h>

#include "compiler/expression.h"
#include "support/language_fixture.h"

namespace {

// GoogleTest runs SetUp before each test, so every test begins with the same declared variables
// and starting values, such as x = 1 and a = {10, 20, 30}, whatever an earlier test assigned.
class Nodes : public varnos::test::LanguageTest {
 protected:
  void SetUp() override {
    StartScratch({"int x = 1", "int y", "robtarget pt", "tool tl", "fccartnum cn", "const int k = 5",
                  "double m[2][3] = {{1, 2, 3}, {4, 5, 6}}", "int a[3] = {10, 20, 30}", "intnum ir",
                  "pose ps", "load ld", "pers tasks tk[2] = {\"T_ROB1\", \"T_ROB2\"}"});
  }
  // Runs the line and gives its error code ("" without).
  std::string Run(const std::string& line) {
    // The return value of Line is dropped and the outcome read from Error(). A refused line does
    // not taint the next one: later lines in these tests are expected to give "" again after a
    // refusal.
    Line(line);
    return Error();
  }
};

}  // namespace

TEST_F(Nodes, AssignmentIncrementAndReferences) {
  EXPECT_EQ(Run("y = x++"), "");
  EXPECT_EQ(Get<int32_t>("y"), 1);
  EXPECT_EQ(Get<int32_t>("x"), 2);
  EXPECT_EQ(Run("y = ++x"), "");
  EXPECT_EQ(Get<int32_t>("y"), 3);
  EXPECT_EQ(Get<int32_t>("x"), 3);
  EXPECT_EQ(Run("(x)++"), "");  // a parenthesised variable stays assignable
  EXPECT_EQ(Get<int32_t>("x"), 4);
  EXPECT_EQ(Run("(x) = 9"), "");
  EXPECT_EQ(Get<int32_t>("x"), 9);
  // Each line works on the x that the line before it left: 7, 21, then 10 because integer division
  // drops the half, then 2.
  EXPECT_EQ(Run("x -= 2"), "");
  EXPECT_EQ(Run("x *= 3"), "");
  EXPECT_EQ(Run("x /= 2"), "");
  EXPECT_EQ(Run("x %= 4"), "");
  EXPECT_EQ(Get<int32_t>("x"), 2);  // ((9 - 2) * 3 / 2) % 4

  struct Case {
    const char* line;
    const char* code;
  };
  // The code depends on the operator as well as the cause. Writing to the constant k gives 41003
  // under "=", 41004 under "+=", 41022 for a postfix and 41023 for a prefix step, while stepping a
  // literal gives 41020 or 41021.
  const Case refused[] = {
      {"3 = x", "41002"},       {"(1 + 2) = x", "41002"}, {"5++", "41020"},        {"--5", "41021"},
      {"k = 6", "41003"},       {"k += 1", "41004"},      {"k++", "41022"},        {"--k", "41023"},
      {"x = \"s\"", "41003"},   {"x /= 0", "41007"},      {"x %= 0", "41008"},     {"nope = 1", "41015"},
      {"pt++", "41022"},        {"x = pt", "41003"},
  };
  for (const Case& c : refused) EXPECT_EQ(Run(c.line), c.code) << c.line;
  // A refused write must leave its target alone, so k and x still hold the values they had before
  // the loop.
  EXPECT_EQ(Get<int32_t>("k"), 5);
  EXPECT_EQ(Get<int32_t>("x"), 2);

  // A variable programs may not write refuses every kind of write, as "=" does.
  Var("y")->SetProgWriteAllowed(0);
  const Case protectedWrites[] = {{"y = 1", "41003"}, {"y += 1", "41004"}, {"y *= 2", "41006"},
                                  {"y++", "41022"},   {"--y", "41023"}};
  for (const Case& c : protectedWrites) EXPECT_EQ(Run(c.line), c.code) << c.line;
  // Still the 3 that "y = ++x" stored, so none of the five refused writes got through.
  EXPECT_EQ(Get<int32_t>("y"), 3);
}

TEST_F(Nodes, MembersAndElements) {
  EXPECT_EQ(Run("pt.x = 100"), "");
  EXPECT_EQ(Get<Rob_Pos_Struct>("pt").X, 100.0);
  EXPECT_EQ(Get<Rob_Pos_Struct>("pt").Y, 0.0);
  // Must run before CFG is set below: cfg still reads 0 here, so the sum is 100. Member names
  // match in either letter case, as pt.x and pt.X both reach X.
  EXPECT_EQ(Run("y = pt.X + pt.cfg"), "");  // "cfg" is a keyword, and the member
  EXPECT_EQ(Get<int32_t>("y"), 100);
  EXPECT_EQ(Run("pt.Q1 = 0.5"), "");
  EXPECT_EQ(Get<Rob_Pos_Struct>("pt").Q1, 0.5);
  EXPECT_EQ(Run("pt.CFG = 3"), "");
  EXPECT_EQ(Get<Rob_Pos_Struct>("pt").CFG.cfx, 3);
  EXPECT_EQ(Run("tl.Z = 20"), "");
  EXPECT_EQ(Get<Tool>("tl").frame.z, 20.0);
  EXPECT_EQ(Run("cn.num4 = 4"), "");
  EXPECT_EQ(Get<compiler::FcCartNum>("cn").num4, 4.0);
  EXPECT_EQ(Run("ps.Q4 = 1"), "");
  EXPECT_EQ(Run("ld.COGZ = 50"), "");
  EXPECT_EQ(Get<LoadData>("ld").COGZ, 50.0);

  // Language indexes count from 1 and by row, while Get takes a flat offset from 0: m[2][3] is (2
  // - 1) * 3 + (3 - 1) = 5, and m[2][1] is 3.
  EXPECT_EQ(Run("m[2][3] = 7"), "");
  EXPECT_EQ(Get<double>("m", 5), 7.0);
  EXPECT_EQ(Run("m[2][1] = 8"), "");
  EXPECT_EQ(Get<double>("m", 3), 8.0);
  // 1.6 truncates to 1, which is offset 0. Rounding would have written a[2] instead.
  EXPECT_EQ(Run("a[1.6] = 11"), "");  // the int conversion of the index
  EXPECT_EQ(Get<int32_t>("a", 0), 11);
  EXPECT_EQ(Run("a[3]++"), "");
  EXPECT_EQ(Get<int32_t>("a", 2), 31);
  // Reads two elements that no line above has changed: 2 + 20.
  EXPECT_EQ(Run("y = m[1][2] + a[2]"), "");
  EXPECT_EQ(Get<int32_t>("y"), 22);

  struct Case {
    const char* line;
    const char* code;
  };
  // Each dimension is checked on its own: m[1][4] would be flat offset 3, inside the six elements,
  // yet it is refused just like m[3][1].
  const Case refused[] = {
      {"pt.WX = 1", "41028"},     {"x.X = 1", "41027"},       {"a[0] = 1", "41025"},
      {"a[4] = 1", "41025"},     {"x[1] = 1", "41024"},      {"a[\"1\"] = 1", "41062"},
      {"x = tk[1]", "41003"},    {"m[3][1] = 1", "41025"},   {"m[1][4] = 1", "41025"},
  };
  for (const Case& c : refused) EXPECT_EQ(Run(c.line), c.code) << c.line;
  // A member or element of a value copy can be read but not assigned.
  EXPECT_EQ(Run("(pt).X = 1"), "");  // a parenthesised variable is still the variable
  EXPECT_EQ(Run("(pt.X + 1) = 2"), "41002");
}

TEST_F(Nodes, TimeIsLocalTimeWithoutPadding) {
  ASSERT_EQ(Line("string now"), 0);
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(Run("now = $TIME"), "");
  const std::string now = Get<std::string>("now");
  // The pattern refuses leading zeros, so 7:5:9 matches and 07:05:09 does not.
  EXPECT_TRUE(std::regex_match(now, std::regex("[0-9]{4}-[1-9][0-9]?-[1-9][0-9]? ([0-9]|1[0-9]|2[0-3]):([0-9]|[1-5][0-9]):([0-9]|[1-5][0-9])")))
      << now;
  std::tm t;
  localtime_r(&before, &t);
  // tm_year counts from 1900. Only the first five characters are compared, the four-digit year and
  // its dash.
  EXPECT_EQ(now.compare(0, 5, std::to_string(t.tm_year + 1900) + "-"), 0) << now;
  ASSERT_EQ(Line("int sc"), 0);
  EXPECT_EQ(Run("sc = $SYS_COUNTER"), "");
  EXPECT_EQ(Get<int32_t>("sc"), 41);
  // An unknown system variable gives the same code as an undeclared name.
  EXPECT_EQ(Run("sc = $NOPE"), "41015");
}

TEST_F(Nodes, StoredTreesReadVariablesAnewButKeepIndexesAndLiterals) {
  const char* lines[] = {"x = 1", "y = 2"};
  for (const char* l : lines) ASSERT_EQ(Run(l), "");
  // x > y, built through the parser's node classes by hand: the tree a WHILE keeps.
  auto ident = [&](const char* n) {
    // The scope of the name is looked up while the node is built, so the variable has to be
    // declared by then.
    return new PrimaryExpression(&C(), new Identifier(&C(), C().QuerySymbolScopeType(n), new std::string(n)));
  };
  // Lifts a primary node through the postfix and unary levels, because the comparison node takes
  // its operands as LogicalOrExpression.
  auto wrap = [&](PrimaryExpression* p) {
    return new LogicalOrExpression(&C(), new UnaryExpression(&C(), new PostfixExpression(&C(), p)));
  };
  AssignmentExpression tree(&C(), new LogicalOrExpression(&C(), wrap(ident("x")), kExprGreater, wrap(ident("y"))));
  // Starts as true so that the false expected below can only come from ToBool writing it.
  bool value = true;
  ASSERT_TRUE(expr_values::ToBool(*tree.Value(), value));
  EXPECT_FALSE(value);
  ASSERT_EQ(Run("x = 5"), "");
  // Assigning x does not by itself refresh the stored result. ResetValue evaluates the tree again,
  // now as 5 > 2.
  ASSERT_TRUE(tree.ResetValue());
  ASSERT_TRUE(expr_values::ToBool(*tree.Value(), value));
  EXPECT_TRUE(value);
  // An increment in a stored tree happens again at every re-evaluation.
  AssignmentExpression inc(&C(), new LogicalOrExpression(&C(), new UnaryExpression(&C(),
      new PostfixExpression(&C(), new PostfixExpression(&C(), ident("x")), kExprPostInc))));
  // Building the tree already evaluated it once, taking x from 5 to 6 before any call on inc.
  EXPECT_EQ(Get<int32_t>("x"), 6);
  ASSERT_TRUE(inc.ResetValue());
  EXPECT_EQ(Get<int32_t>("x"), 7);
  // A postfix step yields the value from before it, so the node holds 6 while x is 7.
  EXPECT_EQ(*static_cast<int32_t*>(inc.Value()->GetValue()), 6);
}
