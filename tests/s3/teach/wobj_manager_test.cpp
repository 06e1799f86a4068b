/*
 * Runs the work object store against a test database and compares the two sides of its operations:
 * the rows of wobj_t and frame_t, read with plain SQL, and the records held in memory, read
 * through the static getters. InitWobjTable comes first in each test, because the getters have
 * nothing to return before it. An add reaches the tables at once but the memory only at the next
 * load, while an update of a loaded id changes both. Renames are reported through a hook, and the
 * fixture collects them so that a test can count them.
 */
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "database/logic/teach_data_hooks.h"
#include "database/logic/wobj_manager.h"
#include "support/teach_db_fixture.h"

namespace {

using varnos::test::TeachDbTest;

constexpr double kEps = 1e-12;  // exact arithmetic on small values

struct Rename {
  std::string from, to;
  int kind;
};

class WobjManagerTest : public TeachDbTest {
 protected:
  void SetUp() override {
    TeachDbTest::SetUp();
    teach_data_hooks::SetSymbolRenameHook(
        [this](const std::string& from, const std::string& to, int kind) { m_renames.push_back({from, to, kind}); });
  }
  // The hook captures this fixture by pointer, so it is cleared here. Left in place, a rename in a
  // later test would push into an m_renames that no longer exists.
  void TearDown() override { teach_data_hooks::SetSymbolRenameHook(nullptr); }

  // Builds a record whose values are awkward to store as text: quotes in mec_unit, and 0.1 and
  // sqrt(0.5), which need 17 digits to read back unchanged. The name must fit the field with its
  // NUL, since strcpy checks no length.
  static Wobj Make(int id, const char* name, double x) {
    Wobj w;
    w.id = id;
    std::strcpy(w.name, name);
    w.rob_hold = true;
    w.movable = true;
    std::strcpy(w.mec_unit, "conveyor 'A'");
    w.wb_id = 1;
    w.frame.x = x;
    w.frame.y = 0.1;
    w.frame.q1 = std::sqrt(0.5);
    w.frame.q4 = std::sqrt(0.5);
    return w;
  }

  std::vector<Rename> m_renames;
};

TEST_F(WobjManagerTest, LoadsTheDefaultWorkObject) {
  WobjManager* m = WobjManager::GetInstance();
  EXPECT_EQ(0, WobjManager::GetFirstWobjId());
  EXPECT_EQ(nullptr, WobjManager::GetDefaultWobj());
  EXPECT_EQ("", WobjManager::GetDefaultWobjName());
  ASSERT_EQ(0, m->InitWobjTable());
  EXPECT_EQ(1, WobjManager::GetFirstWobjId());
  EXPECT_EQ("wobj0", WobjManager::GetDefaultWobjName());
  const Wobj* w = WobjManager::GetWobj("wobj0");
  ASSERT_NE(nullptr, w);
  // Lookup by name and by id lead to one record, not to two copies.
  EXPECT_EQ(w, WobjManager::GetWobj(1));
  // Frame rows have ids of their own: work object 1 uses frame row 2.
  EXPECT_EQ(2, w->frame.id);
  EXPECT_EQ(1, w->wb_id);
  EXPECT_FALSE(w->rob_hold);
  EXPECT_EQ(nullptr, WobjManager::GetWobj("WOBJ0")) << "names compare case-sensitively";
  KDL::Frame f;
  EXPECT_TRUE(WobjManager::GetWobjFrame(1, f));
  EXPECT_TRUE(KDL::Equal(KDL::Frame::Identity(), f, kEps));
}

TEST_F(WobjManagerTest, AddIsStoredAtOnceAndCachedAfterReload) {
  WobjManager* m = WobjManager::GetInstance();
  ASSERT_EQ(0, m->InitWobjTable());
  // The name mixes both kinds of quotes with a statement separator and a comment mark, so it comes
  // back unchanged only if it is never read as SQL.
  const Wobj w = Make(0, "it's \"quoted\"; drop table wobj_t;--", 1500.0);
  ASSERT_EQ(0, m->AddWobj(w));
  int seq = 0;
  ASSERT_EQ(0, m->GetWobjSeq(seq));
  // The record was passed with id 0, and its row got 2, the next id after the default object's 1.
  EXPECT_EQ(2, seq);
  EXPECT_TRUE(m->CheckWobjExist(2));
  EXPECT_EQ(w.name, Text("select name from wobj_t where id=2;"));
  EXPECT_EQ("true", Text("select movable from wobj_t where id=2;"));
  EXPECT_EQ("0.10000000000000001", Text("select y from frame_t where id=(select oframe_id from wobj_t where id=2);"));
  EXPECT_EQ(nullptr, WobjManager::GetWobj(2)) << "an add is cached at the next load";

  // The second argument sets the id of the row; the 0 in the record itself plays no part.
  ASSERT_EQ(0, m->AddWobj(Make(0, "second", 1.0), 9));
  EXPECT_TRUE(m->CheckWobjExist(9));
  EXPECT_NE(0, m->AddWobj(Make(0, "again", 1.0), 9)) << "an id that is taken";

  ASSERT_EQ(0, m->InitWobjTable());
  const Wobj* got = WobjManager::GetWobj(w.name);
  ASSERT_NE(nullptr, got);
  EXPECT_EQ(2, got->id);
  EXPECT_STREQ("conveyor 'A'", got->mec_unit);
  EXPECT_TRUE(got->rob_hold && got->movable);
  // Compared exactly, without kEps: the 17 digits in the table must give back the same double.
  EXPECT_EQ(0.1, got->frame.y);
  EXPECT_EQ(std::sqrt(0.5), got->frame.q4);
  KDL::Frame f;
  ASSERT_TRUE(WobjManager::GetWobjFrame(2, f));
  EXPECT_NEAR(1.5, f.p.x(), kEps) << "the frame is in metres";
  // q1 = q4 = sqrt(0.5) are the cosine and sine of a half angle of 45 degrees about Z, hence a
  // rotation of 90 degrees.
  EXPECT_TRUE(KDL::Equal(KDL::Rotation::RotZ(M_PI / 2), f.M, kEps));
  EXPECT_EQ(9, WobjManager::GetWobj("second")->id);
}

TEST_F(WobjManagerTest, UpdateWritesBothRowsRenamesAndCopiesInPlace) {
  WobjManager* m = WobjManager::GetInstance();
  ASSERT_EQ(0, m->InitWobjTable());
  Wobj* cached = WobjManager::GetWobj(1);
  Wobj w = Make(1, "table", -250.0);
  // Make leaves frame.id at its default. The id of the existing frame row is copied in so that the
  // update finds that row instead of adding another.
  w.frame.id = cached->frame.id;
  ASSERT_EQ(0, m->UpdateWobj(w));
  EXPECT_EQ(cached, WobjManager::GetWobj(1)) << "the cached record keeps its address";
  EXPECT_STREQ("table", cached->name);
  EXPECT_EQ(-250.0, cached->frame.x);
  ASSERT_EQ(1u, m_renames.size());
  EXPECT_EQ("wobj0", m_renames[0].from);
  EXPECT_EQ("table", m_renames[0].to);
  EXPECT_EQ(teach_data_hooks::kWobjSymbol, m_renames[0].kind);
  EXPECT_EQ("table", Text("select name from wobj_t where id=1;"));
  EXPECT_EQ("-250", Text("select x from frame_t where id=2;"));
  EXPECT_EQ(3, Count("frame_t")) << "the frame row is rewritten, not added";

  // The language's change path passes the cached record itself; an unchanged name
  // renames nothing.
  cached->frame.z = 42.0;
  ASSERT_EQ(0, m->UpdateWobj(*cached));
  EXPECT_EQ(1u, m_renames.size());
  EXPECT_EQ("42", Text("select z from frame_t where id=2;"));

  ASSERT_EQ(0, m->InitWobjTable());
  // A reload also fills the same record again, so a pointer taken before it still shows the data
  // of id 1.
  EXPECT_EQ(cached, WobjManager::GetWobj(1));
  EXPECT_EQ(42.0, cached->frame.z);
  EXPECT_EQ(-250.0, cached->frame.x);
}

TEST_F(WobjManagerTest, UpdateOfAnUnknownIdAddsItAndCachesItOnTheNextUpdate) {
  WobjManager* m = WobjManager::GetInstance();
  ASSERT_EQ(0, m->InitWobjTable());
  Wobj w = Make(5, "new", 10.0);
  ASSERT_EQ(0, m->UpdateWobj(w));
  EXPECT_TRUE(m->CheckWobjExist(5));
  // The default database has three frame rows; the unknown id brought a fourth along with its work
  // object row.
  EXPECT_EQ(4, Count("frame_t"));
  EXPECT_EQ(nullptr, WobjManager::GetWobj(5));
  EXPECT_TRUE(m_renames.empty());

  // The caller's record does not learn which frame row the first update created, so its id is
  // fetched from the table. With it the second update rewrites that row, and the count stays at 4.
  w.frame.id = std::stoi(Text("select oframe_id from wobj_t where id=5;"));
  w.frame.x = 11.0;
  ASSERT_EQ(0, m->UpdateWobj(w));
  ASSERT_NE(nullptr, WobjManager::GetWobj(5));
  EXPECT_EQ(11.0, WobjManager::GetWobj(5)->frame.x);
  EXPECT_EQ(4, Count("frame_t"));
}

TEST_F(WobjManagerTest, LoadTakesOnlyExactFlagsAndRefusesWorkObjectsWithoutFrame) {
  // One flag differs from "true" by a capital letter, the other by a trailing space. Both read as
  // false, and neither is an error.
  Exec("update wobj_t set rob_hold='True', movable='true ' where id=1;");
  Exec("insert into wobj_t(id,name,rob_hold,movable,mec_unit,workbench_id,oframe_id) "
       "values(3,'orphan','true','true','',1,99);");
  WobjManager* m = WobjManager::GetInstance();
  EXPECT_EQ(7, m->InitWobjTable()) << "a work object without its frame fails the load";
  // The load reports 7 because of the orphan, yet work object 1 can still be read from memory.
  EXPECT_FALSE(WobjManager::GetWobj(1)->rob_hold);
  EXPECT_FALSE(WobjManager::GetWobj(1)->movable);
  EXPECT_EQ(nullptr, WobjManager::GetWobj(3));
  EXPECT_TRUE(m->CheckWobjExist(3));
  EXPECT_FALSE(m->CheckWobjExist(0));
  EXPECT_FALSE(m->CheckWobjExist(-1));

  // Starts away from the identity, so the check below shows that a failed lookup still overwrites
  // its output.
  KDL::Frame f(KDL::Vector(1, 2, 3));
  EXPECT_FALSE(WobjManager::GetWobjFrame(3, f));
  EXPECT_TRUE(KDL::Equal(KDL::Frame::Identity(), f, kEps));
  Exec("delete from wobj_t where id=3;");
  Exec("update frame_t set q1='0' where id=2;");
  ASSERT_EQ(0, m->InitWobjTable());
  ASSERT_TRUE(WobjManager::GetWobjFrame(1, f));
  EXPECT_TRUE(KDL::Equal(KDL::Rotation::Identity(), f.M, kEps)) << "a zero quaternion is the identity";

  Exec("update wobj_t set workbench_id='x' where id=1;");
  EXPECT_EQ(7, m->InitWobjTable()) << "a row that does not convert fails the load";
}

TEST_F(WobjManagerTest, AFailureAtAnyStatementLeavesNeitherRow) {
  WobjManager* m = WobjManager::GetInstance();
  ASSERT_EQ(0, m->InitWobjTable());
  ForEachFailingStatement({"frame_t", "wobj_t"}, [&] { return m->AddWobj(Make(0, "added", 3.0)) == 0; });
  // One work object and three frames at the start, plus the single add that got through: 2 and 4.
  // A row left by any failed try would raise one of the counts.
  EXPECT_EQ(2, Count("wobj_t"));
  EXPECT_EQ(4, Count("frame_t"));

  ForEachFailingStatement({"frame_t", "wobj_t"}, [&] { return m->AddWobj(Make(0, "under id", 3.0), 8) == 0; });

  const Wobj before = *WobjManager::GetWobj(1);
  Wobj w = Make(1, "renamed", 7.0);
  w.frame.id = before.frame.id;
  ForEachFailingStatement({"frame_t", "wobj_t"}, [&] {
    const bool ok = m->UpdateWobj(w) == 0;
    if (!ok) {
      EXPECT_STREQ("wobj0", WobjManager::GetWobj(1)->name) << "a failed update leaves the cache";
      EXPECT_TRUE(m_renames.empty());
    }
    return ok;
  });
  EXPECT_STREQ("renamed", WobjManager::GetWobj(1)->name);
}

// The writer puts one number into five fields on each round, so a reader that finds two different
// numbers in its copy has seen part of one update and part of another.
TEST_F(WobjManagerTest, ReadersNeverSeeAHalfWrittenRecord) {
  WobjManager* m = WobjManager::GetInstance();
  ASSERT_EQ(0, m->InitWobjTable());
  Wobj w = *WobjManager::GetWobj(1);
  // x, y, z and q2 are 0 in the default record but wb_id is 1. Without this update the reader
  // would count the untouched record as torn.
  w.wb_id = 0;  // every value equal: 0
  ASSERT_EQ(0, m->UpdateWobj(w));
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    Wobj copy;
    while (!stop) {
      if (!WobjManager::ReadWobj(1, copy)) continue;
      const double x = copy.frame.x;
      if (copy.frame.y != x || copy.frame.z != x || copy.frame.q2 != x || copy.wb_id != static_cast<int>(x)) ++torn;
    }
  });
  for (int i = 1; i <= 300; ++i) {
    w.frame.x = w.frame.y = w.frame.z = w.frame.q2 = i;
    w.wb_id = i;
    ASSERT_EQ(0, m->UpdateWobj(w));
  }
  stop = true;
  reader.join();
  EXPECT_EQ(0, torn.load());
}

TEST_F(WobjManagerTest, AClientsRecordIsStoredWithCutTextsAndPlainFlags) {
  WobjManager* m = WobjManager::GetInstance();
  ASSERT_EQ(0, m->InitWobjTable());
  Wobj w = *WobjManager::GetWobj(1);
  std::memset(w.name, 'n', sizeof(w.name));  // no NUL within the field
  const unsigned char two = 2;
  // Written as a raw byte because an assignment would turn the 2 into a plain true.
  std::memcpy(&w.rob_hold, &two, 1);
  ASSERT_EQ(0, m->UpdateWobj(w));
  // The last byte of the field is needed for the terminator, so 79 of the characters remain, in
  // the table and in memory alike.
  EXPECT_EQ(std::string(79, 'n'), Text("select name from wobj_t where id=1;"));
  EXPECT_EQ("true", Text("select rob_hold from wobj_t where id=1;"));
  EXPECT_EQ(std::string(79, 'n'), std::string(WobjManager::GetWobj(1)->name));
}

}  // namespace
