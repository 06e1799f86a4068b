// Material pallets: cell positions, the taught-edge check, storage and the symbol peers.

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "compiler/system_symbol_peers.h"
#include "database/logic/material_pallet_configuration_manager.h"
#include "database/logic/pallet_bounds.h"
#include "support/teach_db_fixture.h"

namespace {

using varnos::test::TeachDbTest;
typedef MaterialPalletConfigurationManager Manager;

constexpr double kPosEps = 1e-9;  // [mm]

void SetXYZ(RobPose& p, double x, double y, double z) {
  p.frame.x = x;
  p.frame.y = y;
  p.frame.z = z;
}

// Builds a pallet from its four taught corners: A (start_pos) at the origin, B (initial_pos_x) on
// the X axis, C (initial_pos_y) on the Y axis, and D (end_pos) wherever the caller puts it. With D
// = (bx, cy, 0) the grid is a flat rectangle.
MaterialPallet Grid(int columns, int rows, double bx, double cy, double dx, double dy, double dz, int id = 1) {
  MaterialPallet r;
  r.id = id;
  r.column_num = columns;
  r.row_num = rows;
  SetXYZ(r.start_pos, 0, 0, 0);
  SetXYZ(r.initial_pos_x, bx, 0, 0);
  SetXYZ(r.initial_pos_y, 0, cy, 0);
  SetXYZ(r.end_pos, dx, dy, dz);
  return r;
}

class MaterialPalletTest : public TeachDbTest {
 protected:
  void SetUp() override {
    TeachDbTest::SetUp();
    pm = Manager::Instance();  // after the database exists
  }
  Manager* pm = nullptr;
};

TEST_F(MaterialPalletTest, FourCornersGiveEveryCellOfTheGrid) {
  const MaterialPallet r = Grid(3, 2, 200, 100, 200, 100, 0);
  // Cells are numbered along a row first. In a grid of 3 columns, cell 4 is column 1 of row 1, so
  // it lies at (100, 100).
  const double want[6][2] = {{0, 0}, {100, 0}, {200, 0}, {0, 100}, {100, 100}, {200, 100}};
  for (int i = 0; i < 6; ++i) {
    MaterialPalletPoint p;
    ASSERT_TRUE(pm->CalcPointPositionFour(r, p, i)) << i;
    EXPECT_EQ(i, p.index);
    EXPECT_NEAR(want[i][0], p.x, kPosEps) << i;
    EXPECT_NEAR(want[i][1], p.y, kPosEps) << i;
    EXPECT_NEAR(0.0, p.z, kPosEps) << i;
  }
  MaterialPalletPoint p;
  p.index = 77;
  for (int outside : {6, 7, -1, std::numeric_limits<int>::min()}) {
    EXPECT_FALSE(pm->CalcPointPositionFour(r, p, outside)) << outside;
    MaterialPallet copy = r;
    EXPECT_FALSE(pm->CalcPointPosition(copy, p, outside)) << outside;
  }
  EXPECT_EQ(77, p.index);  // untouched

  // A skewed, non-planar quadrilateral is filled bilinearly.
  const MaterialPallet skew = Grid(4, 3, 300, 200, 330, 210, 12);
  // Cell 5 of 4 columns and 3 rows is column 1, row 1, which is 1/3 of the way along the row and
  // 1/2 across the rows. B then weighs 1/6, C 1/3 and D 1/6: x = 50 + 55 = 105, y = 200/3 + 35 =
  // 305/3, z = 12/6 = 2.
  ASSERT_TRUE(pm->CalcPointPositionFour(skew, p, 5));
  EXPECT_NEAR(105.0, p.x, kPosEps);
  EXPECT_NEAR(305.0 / 3.0, p.y, kPosEps);
  EXPECT_NEAR(2.0, p.z, kPosEps);
}

TEST_F(MaterialPalletTest, CountsBelowOneAndHugeGridsAreRefusedWithoutArithmeticFaults) {
  MaterialPalletPoint p;
  // Each count has to be checked by itself: -1 times -1 is 1, so a check of the product alone
  // would accept cell 0 of that grid.
  for (const auto& counts : {std::make_pair(0, 3), std::make_pair(3, 0), std::make_pair(-2, 3),
                             std::make_pair(-1, -1), std::make_pair(0, 0)}) {
    MaterialPallet r = Grid(counts.first, counts.second, 200, 100, 200, 100, 0);
    SCOPED_TRACE(std::to_string(counts.first) + "x" + std::to_string(counts.second));
    EXPECT_FALSE(pm->CalcPointPositionFour(r, p, 0));
    EXPECT_FALSE(pm->CalcPointPosition(r, p, 0));
    EXPECT_EQ(Manager::kFailed, pm->GetMaterialPalletPoint(1, r, p));
    int id = -1;
    EXPECT_EQ(Manager::kFailed, pm->AddPallet(r, id));
  }
  // Counts whose product passes the 32-bit range: the last cell is still in the grid.
  MaterialPallet big = Grid(70000, 70000, 200, 100, 200, 100, 0);
  // 70000 x 70000 is 4900000000 cells, more than an int holds. A product wrapped to 32 bits would
  // be 605032704, and the index asked for here would wrongly count as outside.
  ASSERT_TRUE(pm->CalcPointPositionFour(big, p, std::numeric_limits<int>::max()));
  EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
  // One column: every cell lies on the line from A to C; one row: from A to B.
  MaterialPallet column = Grid(1, 3, 999, 100, 999, 999, 0);
  ASSERT_TRUE(pm->CalcPointPositionFour(column, p, 2));
  EXPECT_NEAR(0.0, p.x, kPosEps);
  EXPECT_NEAR(100.0, p.y, kPosEps);
  // The same for a single row: C and D are ignored, and cell 1 of 3 is halfway from A to B.
  MaterialPallet row = Grid(3, 1, 200, 999, 999, 999, 0);
  ASSERT_TRUE(pm->CalcPointPositionFour(row, p, 1));
  EXPECT_NEAR(100.0, p.x, kPosEps);
  EXPECT_NEAR(0.0, p.y, kPosEps);
}

// Point numbers run from 1 to the cell count, while the index in the result starts at 0: number 6
// gives the cell with index 5, the far corner.
TEST_F(MaterialPalletTest, PointRequestIsOneBasedAndStaysInTheGrid) {
  MaterialPallet r = Grid(3, 2, 200, 100, 200, 100, 0);
  MaterialPalletPoint p;
  ASSERT_EQ(Manager::kOk, pm->GetMaterialPalletPoint(1, r, p));
  EXPECT_EQ(0, p.index);
  EXPECT_EQ(0.0, p.x);
  ASSERT_EQ(Manager::kOk, pm->GetMaterialPalletPoint(6, r, p));
  EXPECT_NEAR(200.0, p.x, kPosEps);
  EXPECT_NEAR(100.0, p.y, kPosEps);
  for (int number : {7, 8, 0, -4}) {
    // Set again for each number, because a refused request must leave the caller's point as it
    // was.
    p.index = 55;
    EXPECT_EQ(Manager::kFailed, pm->GetMaterialPalletPoint(number, r, p)) << number;
    EXPECT_EQ(55, p.index);
  }
}

TEST_F(MaterialPalletTest, TaughtEdgeCheck) {
  struct Case {
    const char* what;
    MaterialPallet record;
    int result;
  };
  // Builds a pallet whose edge from A to B rises by first and whose edge from C to D rises by
  // last, both over 10 mm in X. The cases compare the two slopes: a difference of 10.5 is refused,
  // one of exactly 10 is accepted.
  auto slopes = [](double first, double last) {
    MaterialPallet r = Grid(2, 2, 0, 0, 0, 0, 0);
    SetXYZ(r.initial_pos_x, 10, 10 * first, 0);
    SetXYZ(r.initial_pos_y, 0, 500, 0);
    SetXYZ(r.end_pos, 10, 500 + 10 * last, 0);
    return r;
  };
  // Comparisons with NaN are false, so a check that only asks whether the difference is too large
  // would let such corners through. The cases expect a refusal.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  MaterialPallet nan_corner = slopes(1, 1);
  nan_corner.end_pos.frame.x = nan;
  MaterialPallet nan_corner_y = slopes(1, 1);
  nan_corner_y.start_pos.frame.y = nan;
  MaterialPallet inf_corner = slopes(1, 1);
  inf_corner.initial_pos_x.frame.x = inf;
  // Both edges run straight along Y, so X does not change and a slope would divide by zero. They
  // are parallel all the same and must pass, unlike A = B below, where the edge has no direction.
  MaterialPallet along_y = Grid(2, 2, 0, 100, 0, 100, 0);
  SetXYZ(along_y.initial_pos_x, 0, 50, 0);
  SetXYZ(along_y.end_pos, 0, 150, 0);
  // With one column there are no edges from A to B or C to D to compare, so even a NaN in D does
  // not count against the pallet.
  MaterialPallet nan_single_column = slopes(1, 1);
  nan_single_column.column_num = 1;
  nan_single_column.end_pos.frame.x = nan;
  const Case cases[] = {
      {"slopes 1 and 11.5", slopes(1, 11.5), Manager::kTaughtEdgeFailed},
      {"slopes 1 and 11", slopes(1, 11), Manager::kOk},
      {"slopes -4 and 6", slopes(-4, 6), Manager::kOk},
      {"edges along Y", along_y, Manager::kOk},
      {"A = B", Grid(2, 2, 0, 100, 100, 100, 0), Manager::kTaughtEdgeFailed},
      {"all zero", Grid(2, 2, 0, 0, 0, 0, 0), Manager::kTaughtEdgeFailed},
      {"NaN corner X", nan_corner, Manager::kTaughtEdgeFailed},
      {"NaN corner Y", nan_corner_y, Manager::kTaughtEdgeFailed},
      {"infinite corner", inf_corner, Manager::kTaughtEdgeFailed},
      {"one column: not checked", nan_single_column, Manager::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MaterialPallet r = c.record;
    MaterialPalletPoint p;
    EXPECT_EQ(c.result, pm->GetMaterialPalletPoint(1, r, p));
    int id = -1;
    EXPECT_EQ(c.result, pm->AddPallet(r, id));
    // Frees id 1 for the next case. The result is not checked, since a refused case has stored
    // nothing to delete.
    pm->DelPallet(r.id);
  }
}

TEST_F(MaterialPalletTest, StorageAddUpdateMoveAndDelete) {
  ASSERT_TRUE(pm->Init());
  std::vector<int> ids = {3};
  // The list is replaced, not extended: the 3 put in beforehand is gone.
  EXPECT_EQ(0, pm->GetIDSet(ids));
  EXPECT_TRUE(ids.empty());
  MaterialPallet r = Grid(3, 2, 200, 100, 200, 100, 0, 4);
  r.wobj_length = 0.1;
  // Infinity must survive as text too; it is stored as "-inf".
  r.dis_yp = -std::numeric_limits<double>::infinity();
  r.start_pos.frame.id = 6;
  int id = -1;
  ASSERT_EQ(Manager::kOk, pm->AddPallet(r, id));
  EXPECT_EQ(4, id);
  EXPECT_EQ("0.10000000000000001|-inf", Text("select wobj_length||'|'||dis_yp from material_pallet_conf_t;"));
  EXPECT_EQ(Manager::kFailed, pm->AddPallet(r, id));
  // Held across the update to show that a holder of the pointer sees the new height without asking
  // again.
  boost::shared_ptr<MaterialPallet> held = pm->QueryPallet(4);
  r.wobj_height = 33;
  ASSERT_EQ(Manager::kOk, pm->UpdatePallet(4, r));
  EXPECT_EQ(33.0, held->wobj_height);  // in place
  EXPECT_EQ(Manager::kFailed, pm->UpdatePallet(9, r));

  MaterialPallet other = Grid(2, 2, 100, 100, 100, 100, 0, 6);
  ASSERT_EQ(Manager::kOk, pm->AddPallet(other, id));
  MaterialPallet moved = r;
  moved.id = 6;
  EXPECT_EQ(Manager::kFailed, pm->UpdatePallet(4, moved));  // 6 is held: both stay
  EXPECT_TRUE(pm->IsIDExist(4));
  EXPECT_EQ(2, Count("material_pallet_conf_t"));
  moved.id = 10;
  // An update under a new id moves the pallet from 4 to 10. As long as a statement fails, memory
  // must still have the old id and not the new one.
  ForEachFailingStatement({"material_pallet_conf_t"}, [&] {
    const int res = pm->UpdatePallet(4, moved);
    if (res != Manager::kOk) {
      EXPECT_TRUE(pm->IsIDExist(4));
      EXPECT_FALSE(pm->IsIDExist(10));
    }
    return res == Manager::kOk;
  });
  EXPECT_FALSE(pm->QueryPallet(4));
  EXPECT_EQ(33.0, pm->QueryPallet(10)->wobj_height);
  EXPECT_EQ(2, pm->GetIDSet(ids));
  EXPECT_EQ((std::vector<int>{6, 10}), ids);

  EXPECT_FALSE(pm->DelPallet(4));
  EXPECT_TRUE(pm->DelPallet(6));
  EXPECT_EQ(1, Count("material_pallet_conf_t"));
}

// A grid of more cells than a material pallet holds is refused before anything is
// stored, its counts multiplied where no product overflows; so is one more material
// pallet than the controller holds. An update beyond the bound keeps the stored pallet.
TEST_F(MaterialPalletTest, GridsAndPalletsBeyondTheBoundsAreRefused) {
  ASSERT_TRUE(pm->Init());
  constexpr int32_t kHuge = std::numeric_limits<int32_t>::max();
  struct Case {
    int32_t columns, rows;
    bool stored;
  };
  // The limit is 5000 cells, whatever the shape: 50 x 100 passes, and 71 x 71 = 5041 does not. The
  // last product is about 4.6e18, which needs 64 bits; wrapped to 32 bits it would be 1 and look
  // like a tiny grid.
  const Case cases[] = {{5000, 1, true},    {50, 100, true},    {5001, 1, false},
                        {71, 71, false},    {1024, 1024, false}, {kHuge, kHuge, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    int id = -1;
    EXPECT_EQ(pm->AddPallet(Grid(c.columns, c.rows, 200, 100, 200, 100, 0, 11), id),
              c.stored ? Manager::kOk : Manager::kFailed);
    EXPECT_EQ(pm->IsIDExist(11), c.stored);
    // The table is checked along with memory, because a refusal must come before the row is
    // written.
    EXPECT_EQ(Count("material_pallet_conf_t"), c.stored ? 1 : 0);
    if (c.stored) {
      ASSERT_TRUE(pm->DelPallet(11));
    }
  }
  int id = 0;
  for (size_t k = 1; k <= pallet_bounds::kMaxPallets; ++k) {
    ASSERT_EQ(Manager::kOk, pm->AddPallet(Grid(3, 2, 200, 100, 200, 100, 0, int(k)), id)) << k;
  }
  // Id 100 is free and the grid is small, so only the number of pallets can be the reason for the
  // refusal. The same call succeeds below once pallet 1 is deleted.
  EXPECT_EQ(Manager::kFailed, pm->AddPallet(Grid(3, 2, 200, 100, 200, 100, 0, 100), id));
  EXPECT_FALSE(pm->IsIDExist(100));
  EXPECT_EQ(Manager::kFailed, pm->UpdatePallet(1, Grid(kHuge, kHuge, 200, 100, 200, 100, 0, 1)));
  EXPECT_EQ(3, pm->QueryPallet(1)->column_num);
  EXPECT_EQ("3", Text("select column_num from material_pallet_conf_t where id=1;"));
  ASSERT_TRUE(pm->DelPallet(1));
  EXPECT_EQ(Manager::kOk, pm->AddPallet(Grid(3, 2, 200, 100, 200, 100, 0, 100), id));
}

TEST_F(MaterialPalletTest, LoadReadsTheStoredPalletsBack) {
  {
    MaterialPallet r = Grid(3, 2, 200, 100, 200, 100, 7, 12);
    r.start_pos.frame.id = 5;
    r.wobj_width = 0.1;
    // Because another manager does the writing, pm can only get the pallet by reading the row.
    Manager writer;  // a second manager on the same database writes the row
    int id = 0;
    ASSERT_EQ(Manager::kOk, writer.AddPallet(r, id));
  }
  ASSERT_TRUE(pm->Init());
  const boost::shared_ptr<MaterialPallet> loaded = pm->QueryPallet(12);
  ASSERT_TRUE(loaded);
  // The frame id 5 given to the start position does not come back from the table; after a load it
  // is 0.
  EXPECT_EQ(0, loaded->start_pos.frame.id);
  EXPECT_EQ(0.1, loaded->wobj_width);
  EXPECT_EQ(7.0, loaded->end_pos.frame.z);
  Exec("update material_pallet_conf_t set initial_pos_y='{' where id=12;");
  {
    // A fresh manager, so the result comes from this load alone and pm keeps what it has.
    Manager again;
    EXPECT_FALSE(again.Init());
  }
  // Puts a readable position back first, so that '3x' is the only value left that can make the
  // load fail.
  Exec("update material_pallet_conf_t set initial_pos_y=start_pos, column_num='3x' where id=12;");
  Manager again;
  EXPECT_FALSE(again.Init());
  EXPECT_FALSE(again.QueryPallet(12));
}

TEST_F(MaterialPalletTest, SystemSymbolsGetCellsOfHeldPalletsOnly) {
  ASSERT_TRUE(pm->Init());
  int id = 0;
  ASSERT_EQ(Manager::kOk, pm->AddPallet(Grid(3, 2, 200, 100, 200, 100, 0, 3), id));
  const SystemSymbolPeers peers = system_symbol_peers::WithTeachData(SystemSymbolPeers());
  ASSERT_FALSE(peers.materialPallets.empty());
  ASSERT_EQ(1u, peers.materialPallets().size());
  EXPECT_EQ(3, peers.materialPallets()[0].column_num);
  double x = -1, y = -1, z = -1;
  // Cells are counted from 0 here, unlike in GetMaterialPalletPoint: cell 4 is (100, 100), and 6
  // is the first one outside the grid of six. Pallet 4 below is not held, so it has no cells.
  ASSERT_TRUE(peers.materialPalletPoint(3, 4, x, y, z));
  EXPECT_NEAR(100.0, x, kPosEps);
  EXPECT_NEAR(100.0, y, kPosEps);
  EXPECT_FALSE(peers.materialPalletPoint(3, 6, x, y, z));
  EXPECT_FALSE(peers.materialPalletPoint(4, 0, x, y, z));
}

TEST_F(MaterialPalletTest, ReadersOnAnotherThreadSeeWholeRecords) {
  ASSERT_TRUE(pm->Init());
  MaterialPallet a = Grid(2, 2, 1, 1, 1, 1, 1, 2);
  MaterialPallet b = a;
  // The five measures are equal within each record and differ between a and b, so a copy that
  // mixes 1.0 and 2.0 can only come from a read in the middle of an update.
  a.wobj_length = a.wobj_width = a.wobj_height = a.dis_xp = a.dis_yp = 1.0;
  b.wobj_length = b.wobj_width = b.wobj_height = b.dis_xp = b.dis_yp = 2.0;
  SetXYZ(a.end_pos, 100, 100, 0);
  SetXYZ(b.end_pos, 100, 100, 0);
  SetXYZ(a.initial_pos_x, 100, 0, 0);
  SetXYZ(b.initial_pos_x, 100, 0, 0);
  SetXYZ(a.initial_pos_y, 0, 100, 0);
  SetXYZ(b.initial_pos_y, 0, 100, 0);
  int id = 0;
  ASSERT_EQ(Manager::kOk, pm->AddPallet(a, id));
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop) {
      MaterialPallet copy;
      if (!pm->ReadPallet(2, copy)) continue;
      const double v = copy.wobj_length;
      if (copy.wobj_width != v || copy.wobj_height != v || copy.dis_xp != v || copy.dis_yp != v) ++torn;
    }
  });
  // Starts with b, since a is already stored, and then alternates, so each of the 200 updates
  // changes the values the reader compares.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(Manager::kOk, pm->UpdatePallet(2, i % 2 ? a : b));
  stop = true;
  reader.join();
  EXPECT_EQ(0, torn.load());
}

}  // namespace
