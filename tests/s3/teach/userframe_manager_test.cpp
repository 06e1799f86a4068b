/*
 * Runs UserFrameManager against a test database where a user frame is a workbench_t row that
 * points to a frame_t row. InitUserFrameTable fills the memory that GetUserFrame reads;
 * AddUserFrame writes rows only, and UpdateUserFrame also changes a record that is already loaded.
 * A loaded record keeps its address through updates and reloads, which lets another thread hold a
 * pointer to it, and one test reads from a second thread while updates run.
 */
#include <atomic>
#include <cstring>
#include <thread>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "database/logic/userframe_manager.h"
#include "support/teach_db_fixture.h"

namespace {

using varnos::test::TeachDbTest;

constexpr double kEps = 1e-12;

// Returns a heap object: UpdateUserFrame takes it over, while a caller that only needs a copy for
// AddUserFrame must free it, as the tests do with unique_ptr. The name has to fit the record's
// fixed array.
UserFrame* Make(int id, int frame_id, const char* name, double x) {
  UserFrame* u = new UserFrame();
  u->id = id;
  u->frame.id = frame_id;
  std::strcpy(u->name, name);
  u->frame.x = x;
  u->frame.y = -250.0;
  u->frame.q1 = 2.0;  // not normalised: the rotation normalises it
  u->frame.a = 0.7;   // stored, never read
  return u;
}

class UserFrameManagerTest : public TeachDbTest {};

TEST_F(UserFrameManagerTest, LoadsTheDefaultUserFrameAsAFrameInMetres) {
  UserFrameManager* m = UserFrameManager::GetInstance();
  EXPECT_EQ(0, UserFrameManager::GetFirstUserFrameId());
  ASSERT_EQ(0, m->InitUserFrameTable());
  EXPECT_EQ(1, UserFrameManager::GetFirstUserFrameId());
  ASSERT_NE(nullptr, UserFrameManager::GetUserFrame(1));
  EXPECT_STREQ("workbench0", UserFrameManager::GetUserFrame(1)->name);
  EXPECT_EQ(3, UserFrameManager::GetUserFrame(1)->frame.id);

  // Starting from (1, 1, 1) shows that a failed lookup really writes the identity to f.
  KDL::Frame f(KDL::Vector(1, 1, 1));
  EXPECT_FALSE(UserFrameManager::GetUserFrame(2, f));
  EXPECT_TRUE(KDL::Equal(KDL::Frame::Identity(), f, kEps));

  Exec("update frame_t set x='1500', y='-250', q1='2' where id=3;");
  ASSERT_EQ(0, m->InitUserFrameTable());
  ASSERT_TRUE(UserFrameManager::GetUserFrame(1, f));
  // Millimetres become metres: 1500 gives 1.5 and -250 gives -0.25. The quaternion of length 2 is
  // scaled to length 1, which leaves no rotation.
  EXPECT_TRUE(KDL::Equal(KDL::Vector(1.5, -0.25, 0.0), f.p, kEps));
  EXPECT_TRUE(KDL::Equal(KDL::Rotation::Identity(), f.M, kEps));
  // Now all four quaternion parts are 0, and dividing by that length would give NaN; the result
  // has to be the identity instead.
  Exec("update frame_t set q1='0' where id=3;");
  ASSERT_EQ(0, m->InitUserFrameTable());
  ASSERT_TRUE(UserFrameManager::GetUserFrame(1, f));
  EXPECT_TRUE(KDL::Equal(KDL::Rotation::Identity(), f.M, kEps));
}

TEST_F(UserFrameManagerTest, AddsAreStoredAtOnceAndCachedAfterReload) {
  UserFrameManager* m = UserFrameManager::GetInstance();
  ASSERT_EQ(0, m->InitUserFrameTable());
  const std::unique_ptr<UserFrame> made(Make(0, 0, "bench 'left'; delete from workbench_t;--", 0.1));
  UserFrame u = *made;
  ASSERT_EQ(0, m->AddUserFrame(u));
  int seq = 0;
  ASSERT_EQ(0, m->GetUserFrameSeq(seq));
  EXPECT_EQ(2, seq);
  // The second argument sets the id, so the same record is stored again as 7. Repeating that id is
  // refused.
  ASSERT_EQ(0, m->AddUserFrame(u, 7));
  EXPECT_TRUE(m->CheckUserFrameExist(7));
  EXPECT_NE(0, m->AddUserFrame(u, 7));
  EXPECT_EQ(nullptr, UserFrameManager::GetUserFrame(2));
  EXPECT_EQ(u.name, Text("select name from workbench_t where id=2;"));
  // The frame row's id is looked up through the workbench row, so the check also proves that the
  // two are linked.
  EXPECT_EQ("0.10000000000000001", Text("select x from frame_t where id=(select frame_id from workbench_t where id=2);"));

  ASSERT_EQ(0, m->InitUserFrameTable());
  for (int id : {2, 7}) {
    const UserFrame* got = UserFrameManager::GetUserFrame(id);
    ASSERT_NE(nullptr, got);
    EXPECT_STREQ(u.name, got->name);
    EXPECT_EQ(0.1, got->frame.x);
    EXPECT_EQ(0.7, got->frame.a);
  }
}

TEST_F(UserFrameManagerTest, UpdateKeepsTheRecordAReaderHolds) {
  UserFrameManager* m = UserFrameManager::GetInstance();
  ASSERT_EQ(0, m->InitUserFrameTable());
  const UserFrame* held = UserFrameManager::GetUserFrame(1);  // as a motion thread holds it
  ASSERT_EQ(0, m->UpdateUserFrame(Make(1, 3, "bench", 1500.0)));
  // The update passed in a different object, yet the old pointer is still the loaded record: the
  // values are copied into it. Swapping in the new object would leave held dangling.
  EXPECT_EQ(held, UserFrameManager::GetUserFrame(1));
  EXPECT_STREQ("bench", held->name);
  EXPECT_EQ(1500.0, held->frame.x);
  EXPECT_EQ("1500", Text("select x from frame_t where id=3;"));
  EXPECT_EQ("bench", Text("select name from workbench_t where id=1;"));

  // A cached record handed back in is stored and kept.
  UserFrame* cached = UserFrameManager::GetUserFrame(1);
  cached->frame.z = 3.0;
  // Here the argument is the loaded record itself, so it must not be freed after the copy as a
  // separate object would be.
  ASSERT_EQ(0, m->UpdateUserFrame(cached));
  EXPECT_EQ(cached, UserFrameManager::GetUserFrame(1));
  EXPECT_EQ("3", Text("select z from frame_t where id=3;"));

  ASSERT_EQ(0, m->InitUserFrameTable());
  EXPECT_EQ(held, UserFrameManager::GetUserFrame(1));
  EXPECT_EQ(3.0, held->frame.z);
}

TEST_F(UserFrameManagerTest, ReadersNeverSeeAHalfWrittenOrFreedRecord) {
  UserFrameManager* m = UserFrameManager::GetInstance();
  // x is already 0, so x equals y from the start. Each update below keeps them equal, and a reader
  // that sees them differ has caught a half-written record.
  Exec("update frame_t set y='0' where id=3;");
  ASSERT_EQ(0, m->InitUserFrameTable());
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    const UserFrame* held = UserFrameManager::GetUserFrame(1);
    KDL::Frame f;
    UserFrame copy;
    while (!stop) {
      // Three reads are checked: the converted frame, a full copy of the record, and the address,
      // which must stay the one taken before the loop.
      if (UserFrameManager::GetUserFrame(1, f) && f.p.x() != f.p.y()) ++torn;
      if (UserFrameManager::ReadUserFrame(1, copy) && copy.frame.x != copy.frame.y) ++torn;
      if (UserFrameManager::GetUserFrame(1) != held) ++torn;
    }
  });
  for (int i = 1; i <= 300; ++i) {
    UserFrame* u = Make(1, 3, "bench", i);
    // Make sets y to -250; without this line the record would break the x == y rule and count as
    // torn.
    u->frame.y = i;
    ASSERT_EQ(0, m->UpdateUserFrame(u));
  }
  // The reader loops until this flag is set, so it must come before join, which would otherwise
  // wait forever.
  stop = true;
  reader.join();
  EXPECT_EQ(0, torn.load());
}

TEST_F(UserFrameManagerTest, UpdateAddsMissingRowsAndCachesOnlyExistingOnes) {
  UserFrameManager* m = UserFrameManager::GetInstance();
  ASSERT_EQ(0, m->InitUserFrameTable());
  ASSERT_EQ(0, m->UpdateUserFrame(Make(5, 0, "new", 1.0)));
  EXPECT_TRUE(m->CheckUserFrameExist(5));
  // Frame id 0 asks for a new row, and after the default three that is 4.
  EXPECT_EQ("4", Text("select frame_id from workbench_t where id=5;"));
  EXPECT_EQ(nullptr, UserFrameManager::GetUserFrame(5));

  // An existing user frame whose frame row is missing gets it under its frame id.
  Exec("delete from frame_t where id=3;");
  // The frame row is gone but the record is still loaded, so the update has to insert row 3 again,
  // not just change it.
  ASSERT_EQ(0, m->UpdateUserFrame(Make(1, 3, "bench", 2.0)));
  EXPECT_EQ("2", Text("select x from frame_t where id=3;"));
  ASSERT_NE(nullptr, UserFrameManager::GetUserFrame(1));
  EXPECT_EQ(2.0, UserFrameManager::GetUserFrame(1)->frame.x);
}

TEST_F(UserFrameManagerTest, AFailureAtAnyStatementLeavesNeitherRow) {
  UserFrameManager* m = UserFrameManager::GetInstance();
  ASSERT_EQ(0, m->InitUserFrameTable());
  ForEachFailingStatement({"frame_t", "workbench_t"}, [&] {
    // The temporary unique_ptr lives until the end of the statement, long enough to copy the
    // record, and then frees it.
    UserFrame u = *std::unique_ptr<UserFrame>(Make(0, 0, "added", 1.0));
    return m->AddUserFrame(u) == 0;
  });
  ForEachFailingStatement({"frame_t", "workbench_t"}, [&] {
    // Each attempt needs its own object, because the manager takes over the one it is given.
    const bool ok = m->UpdateUserFrame(Make(1, 3, "changed", 9.0)) == 0;
    if (!ok) {
      // A failed update must leave the loaded record as it was, or readers would see values that
      // the tables do not hold.
      EXPECT_STREQ("workbench0", UserFrameManager::GetUserFrame(1)->name);
    }
    return ok;
  });
  EXPECT_STREQ("changed", UserFrameManager::GetUserFrame(1)->name);
}

}  // namespace
