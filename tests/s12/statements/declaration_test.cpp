// Declarations: scope and storage rules, arrays and their dimensions, brace initialisers
// and the initial value, in a running routine and in a module's declarations.

#include <gtest/gtest.h>

#include "compiler/declarator.h"
#include "compiler/expression.h"
#include "support/language_fixture.h"

namespace {

class Declaration : public varnos::test::LanguageTest {
 protected:
  // Gives only the error code; the result of Line is dropped. Cases expecting an empty code follow
  // failing ones, so an error must not carry over from one line to the next.
  std::string Run(const std::string& line) {
    Line(line);
    return Error();
  }
};

}  // namespace

TEST_F(Declaration, RoutineDeclarations) {
  StartScratch();
  struct Case {
    const char* line;
    const char* code;
  };
  // The cases share one routine and run in order, and names stay declared, so a new case needs a
  // fresh name unless the clash itself is meant. The checks after the loop read variables these
  // lines left behind, some of them from lines that ended in an error.
  const Case cases[] = {
      {"int n", ""},
      {"int n", "43204"},  // the name is in the routine's table already
      {"global int g", "43202"},
      {"pers int p1", "43202"},
      {"task var int t1", "43202"},
      {"const int k = 5", ""},
      {"var intnum ir", ""},
      {"const clock c1", "43201"},
      {"pers triggdata td", "43201"},
      {"var syncident si", ""},
      {"var tasks tk", "43201"},
      {"double d[2.7]", ""},  // the int conversion of 2.7
      {"double e[\"x\"]", "41062"},
      {"double z[0]", "41062"},
      {"double neg[-3]", "41062"},
      {"int huge[100000][100000]", "41062"},
      {"int four[2][2][2][2]", "41062"},
      {"int a[2] = {1, 2, 3}", "41060"},
      {"string ss[2] = {\"a\", \"b\"}", ""},
      {"string sb[2] = {1, 2}", "48002"},
      {"int x = 1.9", ""},
      {"bool b2[2] = {TRUE, 1}", ""},
      {"int mixed[2] = {1, \"a\"}", "41011"}  /* the list's code wins over "41063" */,
      {"int deep[2] = {1, {2, 3}}", "41003"},
      {"int ragged[2][2] = {{1, 2}, {3}}", "41010"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.line), c.code) << c.line;
  EXPECT_EQ(Get<int32_t>("k"), 5);  // a CONST receives its initial value
  EXPECT_EQ(Var("d")->GetArrayMemberNum(), 2);
  EXPECT_EQ(Get<int32_t>("x"), 1);
  // The index given to Get counts from 0, so this is the second element, converted from the int 1.
  EXPECT_TRUE(Get<bool>("b2", 1));
  EXPECT_EQ(Var("a")->GetArrayMemberNum(), 2);  // declared, with its default values
  EXPECT_EQ(Get<int32_t>("a", 1), 0);
  EXPECT_EQ(Get<std::string>("ss", 1), "b");
  // The first dimension was taken; the second, which would make 10^10 elements, was not.
  EXPECT_EQ(Var("huge")->GetIndexNumber(), 1);
  EXPECT_EQ(Var("huge")->GetArrayMemberNum(), 100000);
  EXPECT_EQ(Var("n")->m_scope, kScopeRoutine);
}

TEST_F(Declaration, BraceListsNestAndComposeArrays) {
  StartScratch({"int m[2][3] = {{1, 2, 3}, {4, 5, 6}}", "double r[2][2] = {{1, 2}, {3.5, 4}}",
                "int c[2][2][2] = {{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}}", "double one[1] = {5}",
                "robtarget pts[2]", "bool flags[3] = {TRUE, 0, 2.5}"});
  // Get takes a flat index from 0 with the last dimension running fastest. For m[2][3], element
  // (2, 1) sits at 1 * 3 + 0 = 3; for c[2][2][2], index 6 is 1 * 4 + 1 * 2 + 0, which is element
  // (2, 2, 1).
  EXPECT_EQ(Get<int32_t>("m", 3), 4);  // element (2, 1)
  EXPECT_EQ(Get<double>("r", 2), 3.5);
  EXPECT_EQ(Get<int32_t>("c", 6), 7);
  EXPECT_EQ(Get<double>("one"), 5.0);
  EXPECT_EQ(Var("pts")->GetArrayMemberNum(), 2);
  EXPECT_TRUE(Get<bool>("flags", 2));
  EXPECT_FALSE(Get<bool>("flags", 1));
  // Elements count from 1.
  ASSERT_EQ(Line("int sum"), 0);
  EXPECT_EQ(Run("sum = m[2][1] + c[2][2][1]"), "");
  EXPECT_EQ(Get<int32_t>("sum"), 11);
}

TEST_F(Declaration, InitializerListRules) {
  // Builds an unnamed record on the heap and writes v into it for int, double and bool; another
  // type would keep the value it was constructed with.
  auto rec = [](int type, double v) {
    SymbolRecord* r = new SymbolRecord("", type, 0, nullptr, 0);
    if (type == kTypeInt) *static_cast<int32_t*>(r->GetValue()) = static_cast<int32_t>(v);
    if (type == kTypeDouble) *static_cast<double*>(r->GetValue()) = v;
    if (type == kTypeBool) *static_cast<bool*>(r->GetValue()) = v != 0;
    return r;
  };
  {
    InitializerList l(&C(), rec(kTypeInt, 1));
    ASSERT_TRUE(l.AddMember(rec(kTypeDouble, 2.5)));
    std::unique_ptr<SymbolRecord> a(l.Compose());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->GetMemberType(), kTypeDouble);  // the highest code of int, double, bool
    EXPECT_EQ(static_cast<double*>(a->GetValue())[0], 1.0);
  }
  {
    InitializerList l(&C(), rec(kTypeDouble, 2.5));
    ASSERT_TRUE(l.AddMember(rec(kTypeBool, 1)));
    std::unique_ptr<SymbolRecord> a(l.Compose());
    // bool ranks above double here, so 2.5 does not make the list a double one, unlike the usual
    // C++ conversion of such a mix.
    EXPECT_EQ(a->GetMemberType(), kTypeBool);
  }
  {
    C().ClearError();
    InitializerList l(&C(), rec(kTypeInt, 1));
    EXPECT_FALSE(l.AddMember(new SymbolRecord("", kTypeString, 0, nullptr, 0)));
    EXPECT_EQ(C().m_errorCode, "41011");
  }
  {
    // A list of values no array can hold is refused, never composed without storage.
    C().ClearError();
    InitializerList l(&C(), new SymbolRecord("", kTypeClock, 0, nullptr, 0));
    // A single clock passes the constructor; the refusal comes only from Compose, which returns
    // null, so a caller has to test the result.
    EXPECT_EQ(l.Compose(), nullptr);
    // The block before ended with this same code, so without the ClearError a leftover could pass
    // for the refusal.
    EXPECT_EQ(C().m_errorCode, "41011");
  }
}

TEST_F(Declaration, ModuleDeclarationScopes) {
  const std::string dir = WriteProject(
      "scopes", {{"main.mod", {"MODULE main", "  int g = 1", "  local int lv = 2", "  task pers int tp = 3",
                               "  global const int gc = 4", "PROC main()", "EndProc", "ENDMODULE"}}});
  // Start already carries out the module's declarations: gc holds 4 below although main has not
  // been run.
  ASSERT_TRUE(Start(dir)) << C().m_errorCode;
  EXPECT_EQ(C().QuerySymbolScopeType("g"), kIdentGlobal);
  EXPECT_EQ(C().QuerySymbolScopeType("lv"), kIdentModule);
  EXPECT_EQ(C().QuerySymbolScopeType("tp"), kIdentTask);
  EXPECT_EQ(C().GlobalSymbolTab()->GetMemberPtr("g")->m_storageType, kStorageVar);
  EXPECT_EQ(C().TaskSymbolTab()->GetMemberPtr("tp")->m_storageType, kStoragePers);
  EXPECT_EQ(C().GlobalSymbolTab()->GetMemberPtr("gc")->m_storageType, kStorageConst);
  EXPECT_EQ(Get<int32_t>("gc"), 4);
}
