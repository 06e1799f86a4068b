// Symbol table: adding, lookups by name and UUID, listing, removal.

#include <gtest/gtest.h>

#include "compiler/symbol_table.h"
#include "symbol_test_util.h"

using namespace s11;

namespace {

// Builds a scalar record: no dimensions, a null dimension list and no element type. Two calls with
// the same name still give different UUIDs, and the duplicate and deletion tests depend on that.
SymbolTable::RecordPtr Make(const std::string& name, int type = kTypeInt) {
  return SymbolTable::RecordPtr(new SymbolRecord(name, type, 0, nullptr, 0));
}

}  // namespace

TEST(SymbolTable, HashIsTheDjbHash) {
  SymbolTable t;
  EXPECT_EQ(t.CalcHash(""), 5381u);
  // The hash starts at 5381, and each byte makes it hash * 33 + byte, cut to 31 bits. For "a" that
  // is 177573 + 97 = 177670; for the byte 0xFF it is 177573 - 1 = 177572.
  EXPECT_EQ(t.CalcHash("a"), (5381u * 33u + 'a') & 0x7FFFFFFFu);
  // Bytes above 0x7F count as negative.
  EXPECT_EQ(t.CalcHash("\xff"), (5381u * 33u - 1u) & 0x7FFFFFFFu);
}

TEST(SymbolTable, AddRefusesDuplicatesAndCollisions) {
  SymbolTable t;
  LogCapture log;
  auto a = Make("speed1");
  ASSERT_TRUE(t.AddMember(a));
  auto dup = Make("speed1");
  EXPECT_FALSE(t.AddMember(dup));
  EXPECT_TRUE(log.Lines().empty());  // a duplicate name is refused silently

  auto collide = Make("other");
  // The names differ, so the name check passes and the hash of the UUID is what clashes. Unlike a
  // duplicate name, this refusal leaves a warning that quotes the hash.
  collide->SetUUID(a->GetUUID());  // same key
  EXPECT_FALSE(t.AddMember(collide));
  const std::string key = std::to_string(t.CalcHash(a->GetUUID()));
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Add Symbol[other] failed:Hash[" + key + "] collision."), 1);

  EXPECT_FALSE(t.AddMember(*a));  // a copy keeps the UUID
  SymbolTable::RecordPtr empty;
  EXPECT_FALSE(t.AddMember(empty));
  // This overload takes a raw pointer and the table becomes its owner, so the test keeps no handle
  // to free.
  EXPECT_TRUE(t.AddMember(new SymbolRecord("Speed1", kTypeInt, 0, nullptr, 0)));
  EXPECT_EQ(t.GetAllVariablesCount(), 2);  // names differing in case are different members
}

TEST(SymbolTable, LookupsByNameAndUuid) {
  SymbolTable t;
  auto a = Make("Counter");
  ASSERT_TRUE(t.AddMember(a));
  EXPECT_EQ(t.GetMemberPtr("Counter"), a.get());
  EXPECT_EQ(t.GetMemberPtr("counter"), nullptr);
  EXPECT_EQ(t.GetMemberPtrByName("COUNTER"), SymbolTable::RecordPtr());
  EXPECT_EQ(t.GetMemberPtrByUUID(a->GetUUID()).get(), a.get());
  LogCapture log;
  const std::string missing = rc::uuid::GenerateUUID();
  EXPECT_FALSE(t.GetMemberPtrByUUID(missing));
  EXPECT_EQ(log.Count(google::GLOG_INFO, "Symbol UUID[" + missing + "] not exist."), 1);
}

TEST(SymbolTable, SetUpdateDelete) {
  SymbolTable t;
  auto a = Make("x");
  ASSERT_TRUE(t.AddMember(a));
  auto src = Scalar<double>(kTypeDouble, 7.9, "x");
  // The source is a separate record that shares just the name, so the match is by name. The value
  // is converted to the member's type: 7.9 becomes 7 in the int. The result counts the members
  // written, hence 0 for the unknown "y".
  EXPECT_EQ(t.SetMember(src.get()), 1);
  EXPECT_EQ(Val<int32_t>(*a), 7);
  auto none = Scalar<double>(kTypeDouble, 1.0, "y");
  EXPECT_EQ(t.SetMember(none.get()), 0);

  SymbolRecord byUuid(*a, 0);
  *static_cast<int32_t*>(byUuid.GetValue()) = 42;
  EXPECT_EQ(t.UpdateMember(byUuid), 1);
  EXPECT_EQ(Val<int32_t>(*a), 42);

  SymbolRecord stranger("x", kTypeInt, 0, nullptr, 0);
  EXPECT_FALSE(t.DelMember(stranger));  // same name, other UUID: not in the table
  // The overload that takes a name needs no matching UUID, so it removes what the record overload
  // above refused. The second call finds nothing and returns false.
  EXPECT_TRUE(t.DelMember("x"));
  EXPECT_FALSE(t.DelMember("x"));
  EXPECT_EQ(t.GetAllVariablesCount(), 0);
  EXPECT_EQ(Val<int32_t>(*a), 42);  // still held by the test
}

TEST(SymbolTable, RefusedRawRecordIsDeleted) {
  SymbolTable t;
  ASSERT_TRUE(t.AddMember(new SymbolRecord("n", kTypeInt, 0, nullptr, 0)));
  auto* dup = new SymbolRecord("n", kTypeInt, 0, nullptr, 0);
  EXPECT_FALSE(t.AddMember(dup));  // deleted by the table (leak checkers would tell)
}

TEST(SymbolTable, ListingsAppend) {
  SymbolTable t;
  for (const char* n : {"a", "b", "c"}) {
    auto r = Make(n, kTypeDouble);
    t.AddMember(r);
  }
  auto pers = Make("p", kTypeDouble);
  pers->m_storageType = kStoragePers;
  pers->m_scope = kScopeGlobal;
  t.AddMember(pers);
  std::list<SymbolTable::RecordPtr> out{Make("x"), Make("y")};
  // The result is the length of the list after the call, not the number found: the 2 entries
  // already there plus a, b, c and p make 6. GetVariablesCount looks at the table alone and gives
  // 4.
  EXPECT_EQ(t.GetVariablesByType(kTypeDouble, out), 6);
  EXPECT_EQ(t.GetVariablesCount(kTypeDouble), 4);
  EXPECT_EQ(t.GetVariablesCount(kTypeInt), 0);

  auto global = Scalar<double>(kTypeDouble, 3.25, "p");
  // The hook is static, so it applies to every table in the process. It captures the local
  // "global" by reference and must be cleared before this test returns, or a later PERS listing
  // would call into a dead stack frame.
  SymbolTable::SetGlobalPersRefresh([&](SymbolRecord& r) {
    if (r.GetName() == "p") r.AssignValue(*global);
  });
  std::list<SymbolTable::RecordPtr> persList;
  EXPECT_EQ(t.GetVariablesByStorageType(kStoragePers, persList), 1);
  EXPECT_EQ(Val<double>(*persList.front()), 3.25);  // refreshed from the process-wide PERS
  SymbolTable::SetGlobalPersRefresh(boost::function<void(SymbolRecord&)>());
}
