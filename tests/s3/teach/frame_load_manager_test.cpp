/*
 * Checks that frames and loads survive the way into the database and back without losing a bit,
 * and that the managers keep table and cache apart. Adds and updates go to the table alone;
 * GetFrame and GetLoad answer from the cache, which changes when the table is loaded again. The
 * tests therefore write, look at the stored text, reload and then compare. Status codes are 0 on
 * success.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "database/logic/frame_manager.h"
#include "database/logic/load_manager.h"
#include "support/teach_db_fixture.h"

namespace {

using varnos::test::TeachDbTest;

// Compares the bytes, so 0.0 and -0.0 count as different and a NaN equals one with the same bits;
// the == operator would say the opposite in both cases.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

// The quaternion is not normalised, which does not matter here, as the values are only stored and
// compared. The caller seeds the generator with a fixed number, so a failure can be repeated.
CFrame RandomFrame(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> mm(-5000.0, 5000.0);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  CFrame f;
  f.x = mm(rng), f.y = mm(rng), f.z = mm(rng);
  f.a = unit(rng) * 180.0, f.b = unit(rng) * 180.0, f.c = unit(rng) * 180.0;
  f.q1 = unit(rng), f.q2 = unit(rng), f.q3 = unit(rng), f.q4 = unit(rng);
  return f;
}

// The id is left out, because an added frame gets a new one: the record sent with 77 comes back as
// 4.
void ExpectSameFrame(const CFrame& want, const CFrame& got) {
  const double w[10] = {want.x, want.y, want.z, want.a, want.b, want.c, want.q1, want.q2, want.q3, want.q4};
  const double g[10] = {got.x, got.y, got.z, got.a, got.b, got.c, got.q1, got.q2, got.q3, got.q4};
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(SameBits(w[i], g[i])) << "field " << i << ": " << w[i] << " vs " << g[i];
}

class FrameManagerTest : public TeachDbTest {};

// Follows one added frame from the table into the cache, and checks that the reload leaves earlier
// pointers usable.
TEST_F(FrameManagerTest, LoadsTheDefaultFramesAndAddsWithTheDatabasesId) {
  FrameManager* frames = FrameManager::GetInstance();
  EXPECT_EQ(nullptr, frames->GetFrame(1)) << "nothing is cached before the load";
  ASSERT_EQ(0, frames->InitFrameTable(false));
  ASSERT_EQ(3u, FrameManager::m_frame_table.size());
  const CFrame* identity = frames->GetFrame(2);
  ASSERT_NE(nullptr, identity);
  EXPECT_EQ(1.0, identity->q1);
  EXPECT_EQ(0.0, identity->x);

  std::mt19937_64 rng(7);
  CFrame added = RandomFrame(rng);
  added.x = 0.1;
  added.id = 77;  // ignored: the database gives the id
  ASSERT_EQ(0, frames->AddFrame(added, false));
  int seq = 0;
  ASSERT_EQ(0, frames->GetFrameSeq(seq));
  EXPECT_EQ(4, seq);
  EXPECT_EQ("0.10000000000000001", Text("select x from frame_t where id=4;"));
  EXPECT_EQ(nullptr, frames->GetFrame(4)) << "writes do not touch the cache";

  ASSERT_EQ(0, frames->InitFrameTable(true));
  ASSERT_NE(nullptr, frames->GetFrame(4));
  ExpectSameFrame(added, *frames->GetFrame(4));
  EXPECT_EQ(identity, frames->GetFrame(2)) << "a reload keeps the cached record's address";
}

// UpdateFrame is used on an existing row, 2, and on a missing one, 40. Row 2 gets the smallest and
// the most negative finite double, the ends of the range that the stored text has to cover.
TEST_F(FrameManagerTest, UpdateRewritesOrInsertsUnderTheIdAndRemoveDeletes) {
  FrameManager* frames = FrameManager::GetInstance();
  std::mt19937_64 rng(11);
  CFrame f = RandomFrame(rng);
  f.id = 2;
  f.a = std::numeric_limits<double>::denorm_min();
  f.b = -std::numeric_limits<double>::max();
  ASSERT_EQ(0, frames->UpdateFrame(f, true));
  EXPECT_EQ("4.9406564584124654e-324", Text("select a from frame_t where id=2;"));
  EXPECT_EQ("-1.7976931348623157e+308", Text("select b from frame_t where id=2;"));

  CFrame missing = RandomFrame(rng);
  missing.id = 40;
  EXPECT_FALSE(frames->CheckFrameExist(40));
  ASSERT_EQ(0, frames->UpdateFrame(missing, false));
  EXPECT_TRUE(frames->CheckFrameExist(40));
  int seq = 0;
  ASSERT_EQ(0, frames->GetFrameSeq(seq));
  // Inserting under an explicit id moves SQLite's counter up as well, so later adds do not run
  // into row 40.
  EXPECT_GE(seq, 40);

  ASSERT_EQ(0, frames->InitFrameTable(false));
  ExpectSameFrame(missing, *frames->GetFrame(40));
  const CFrame* reloaded = frames->GetFrame(2);
  EXPECT_EQ(std::numeric_limits<double>::denorm_min(), reloaded->a);
  EXPECT_EQ(-std::numeric_limits<double>::max(), reloaded->b);
  EXPECT_TRUE(SameBits(f.q3, reloaded->q3));

  EXPECT_TRUE(frames->RemoveFrame(40));
  EXPECT_FALSE(frames->CheckFrameExist(40));
  EXPECT_TRUE(frames->RemoveFrame(40)) << "removing a missing row succeeds";
  // RemoveFrame first asks whether the row exists. If that query fails, it must not be taken for a
  // missing row, which counts as success.
  m_db->FailAt(1);  // the existence query
  EXPECT_FALSE(frames->RemoveFrame(2)) << "a failed query is no proof that the row is gone";
  EXPECT_TRUE(frames->CheckFrameExist(2));
  // Row 40 is gone and the three default frames are left, including frame 2 after the failed
  // removal.
  EXPECT_EQ(3, Count("frame_t"));
}

// Deleting the frames alone would leave their counter behind, so its row is deleted too. The call
// then returns 6 and leaves the output argument as it was.
TEST_F(FrameManagerTest, SequenceOfATableThatNeverHadARowIsNoRow) {
  Exec("delete from frame_t; delete from sqlite_sequence where name='frame_t';");
  int seq = 123;
  EXPECT_EQ(6, FrameManager::GetInstance()->GetFrameSeq(seq));
  EXPECT_EQ(123, seq);
}

// Row 9 gets one unreadable coordinate at a time while row 10 stays valid. The load reports 7,
// skips row 9 and goes on to row 10.
TEST_F(FrameManagerTest, ARowThatDoesNotConvertFailsTheLoadAndTheRowsAfterItStillLoad) {
  Exec("insert into frame_t(id,x,y,z,a,b,c,q1,q2,q3,q4) values(10,'4','0','0','0','0','0','1','0','0','0');");
  // The texts cover a trailing letter, an empty text, a leading blank, a word, and non-finite
  // values. A frame refuses nan, while a conveyor's distance may hold it.
  for (const char* bad : {"'1.5x'", "''", "' 1'", "'abc'", "'nan'", "'-inf'"}) {
    SCOPED_TRACE(bad);
    Exec("delete from frame_t where id=9;");
    Exec(std::string("insert into frame_t(id,x,y,z,a,b,c,q1,q2,q3,q4) values(9,'0','0',") + bad +
         ",'0','0','0','1','0','0','0');");
    EXPECT_EQ(7, FrameManager::GetInstance()->InitFrameTable(false));
    EXPECT_EQ(nullptr, FrameManager::GetInstance()->GetFrame(9));
    ASSERT_NE(nullptr, FrameManager::GetInstance()->GetFrame(10));
    EXPECT_EQ(4.0, FrameManager::GetInstance()->GetFrame(10)->x);
  }
}

class LoadManagerTest : public TeachDbTest {};

// Takes a load through add, update and reload, with a name full of SQL syntax that must be stored
// as plain text and reals from the smallest double up to about 6e23.
TEST_F(LoadManagerTest, AddUpdateAndReloadKeepNamesAndRealsExactly) {
  LoadManager* loads = LoadManager::GetInstance();
  EXPECT_EQ(nullptr, loads->GetLoad(1));
  ASSERT_EQ(0, loads->InitLoadTable(true));
  ASSERT_NE(nullptr, loads->GetLoad(1));
  EXPECT_STREQ("load0", loads->GetLoad(1)->name);

  Load l;
  std::strcpy(l.name, "gripper 'B'; drop table load_t;--");
  l.mass = std::numeric_limits<double>::denorm_min();
  l.cog.x = 0.1;
  l.cog.z = -123.456789012345678;
  l.aom.q2 = 1.0 / 3.0;
  l.iz = 6.02214076e23;
  l.id = 55;  // ignored by the add
  ASSERT_EQ(0, loads->AddLoad(l, false));
  ASSERT_EQ(0, loads->AddLoad(l, false));
  int seq = 0;
  ASSERT_EQ(0, loads->GetLoadSeq(seq));
  EXPECT_EQ(3, seq) << "two adds of one record give two rows";
  EXPECT_EQ("4.9406564584124654e-324", Text("select mass from load_t where id=3;"));
  EXPECT_EQ(nullptr, loads->GetLoad(3));

  // Zero is an ordinary id here. The first update inserts the row and the second rewrites it, so
  // the table ends with ids 0, 1, 2 and 3.
  l.id = 0;  // no row: the update inserts under that id
  ASSERT_EQ(0, loads->UpdateLoad(l, true));
  EXPECT_TRUE(loads->CheckLoadExist(0));
  l.cog.y = 2.5;
  ASSERT_EQ(0, loads->UpdateLoad(l, true));
  EXPECT_EQ(4, Count("load_t"));

  ASSERT_EQ(0, loads->InitLoadTable(false));
  for (int id : {0, 2, 3}) {
    SCOPED_TRACE(id);
    const Load* got = loads->GetLoad(id);
    ASSERT_NE(nullptr, got);
    EXPECT_STREQ(l.name, got->name);
    EXPECT_TRUE(SameBits(l.mass, got->mass));
    EXPECT_TRUE(SameBits(l.cog.x, got->cog.x));
    EXPECT_TRUE(SameBits(l.cog.z, got->cog.z));
    EXPECT_TRUE(SameBits(l.aom.q2, got->aom.q2));
    EXPECT_TRUE(SameBits(l.iz, got->iz));
  }
  // The change of cog.y was made after the two adds and sent under id 0, so row 2 must still hold
  // 0.
  EXPECT_EQ(2.5, loads->GetLoad(0)->cog.y);
  EXPECT_EQ(0.0, loads->GetLoad(2)->cog.y);
  EXPECT_FALSE(loads->CheckLoadExist(99));
}

}  // namespace
