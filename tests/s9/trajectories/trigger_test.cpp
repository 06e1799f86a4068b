/*
 * Pins down when a trajectory hands out its position and time triggers, and what SetConfData and
 * GetStartAngle do to the base class state. The tests fill the marker lists themselves, then query
 * them with one window after another. Each marker keeps a fired flag between queries, so the
 * expectations within a test depend on the order of its calls.
 */
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "planning/trajectory_new.h"

namespace Planning {
namespace {

// The overrides compute nothing, so what the tests observe comes from the base class alone.
class Bare : public TrajectoryNew {
 public:
  Bare() : TrajectoryNew(TrajectoryDescription()) {}
  int SamplePathPoint(PathSamplerNew*, double, const MgPathPoint&, bool, MgPathPoint&) override {
    return 0;
  }
  void Restart(RestartType, ExpectedSpeed&) override {}
  void Reset(const RestartType&, const ExpectedSpeed&) override {}
  bool GetJointAngle(double, const std::vector<KDL::JntArray>&,
                     std::vector<KDL::JntArray>&) override {
    return true;
  }
  using TrajectoryNew::GetJointAngle;
  bool SearchEndJointAngle(const std::vector<KDL::JntArray>&,
                           std::vector<KDL::JntArray>&) override {
    return true;
  }
};

using Fired = std::vector<boost::shared_ptr<Trigger>>;

TEST(Triggers, PositionWindowIsClosedAndFiresOnce) {
  Bare t;
  auto a = boost::make_shared<Trigger>(), b = boost::make_shared<Trigger>();
  t.m_pos_triggers = {PosTrigMarker{0.2, a, false}, PosTrigMarker{0.5, b, false}};
  Fired f;
  EXPECT_FALSE(t.GetPosTriggerInRange(0.3, 0.1, f));  // reversed: nothing changes
  EXPECT_FALSE(t.m_pos_triggers[0].fired);
  EXPECT_FALSE(t.GetPosTriggerInRange(0.0, 0.2 - 2e-11, f));  // just short of it
  EXPECT_TRUE(f.empty());
  // Together with the miss at 2e-11 this brackets the tolerance: a marker counts as reached
  // 0.5e-11 before its position, but not 2e-11 before it.
  EXPECT_TRUE(t.GetPosTriggerInRange(0.0, 0.2 - 0.5e-11, f));  // within the tolerance
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0], a);
  EXPECT_TRUE(t.m_pos_triggers[0].fired);
  EXPECT_FALSE(t.GetPosTriggerInRange(0.2, 0.4, f));  // not a second time
  EXPECT_TRUE(t.GetPosTriggerInRange(0.5, 0.6, f));   // exactly at `from`
  // Hits are appended: the list still holds a from the earlier query, so b lands at index 1.
  EXPECT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1], b);

  Bare none;
  EXPECT_FALSE(none.GetPosTriggerInRange(0, 1, f));
}

TEST(Triggers, ZeroLengthFiresEveryPositionMarkerAtOnce) {
  Bare t;
  t.m_zero_length = true;
  // Both 7.0 and 0.0 lie outside the window from 0.5 to 0.5, so only the zero-length flag can
  // release them.
  t.m_pos_triggers = {PosTrigMarker{7.0, boost::make_shared<Trigger>(), false},
                      PosTrigMarker{0.0, boost::make_shared<Trigger>(), false}};
  Fired f;
  EXPECT_FALSE(t.GetPosTriggerInRange(1, 0, f));
  EXPECT_TRUE(t.GetPosTriggerInRange(0.5, 0.5, f));
  EXPECT_EQ(f.size(), 2u);
  EXPECT_FALSE(t.GetPosTriggerInRange(0, 10, f));
}

TEST(Triggers, TimeWindowClosedAtFromOpenAtTo) {
  Bare t;
  auto a = boost::make_shared<Trigger>();
  t.m_time_triggers = {TimeTrigMarker{0.3, a, false}};
  Fired f;
  EXPECT_FALSE(t.GetTimeTriggerInRange(0.4, 0.3, f));
  // A time marker needs from <= marker < to, apart from the tolerance: with from at 0.31, the
  // marker at 0.3 lies below the window.
  EXPECT_FALSE(t.GetTimeTriggerInRange(0.31, 10, f));  // remaining time still above it
  EXPECT_FALSE(t.GetTimeTriggerInRange(0.1, 0.3, f));  // exactly at `to`: not yet
  std::vector<TimeTrigMarker> left;
  EXPECT_TRUE(t.GetLeftTimeTriggers(left));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].trigger, a);
  EXPECT_FALSE(left[0].fired);
  EXPECT_FALSE(t.m_time_triggers[0].fired);  // handing over does not fire
  EXPECT_TRUE(t.GetTimeTriggerInRange(0.3 + 0.5e-11, 10, f));  // remaining time dropped to it
  EXPECT_EQ(f.size(), 1u);
  EXPECT_FALSE(t.GetTimeTriggerInRange(0.0, 10, f));
  // Without this, the marker left from the first call could be mistaken for a result of the
  // second.
  left.clear();
  EXPECT_FALSE(t.GetLeftTimeTriggers(left));
  EXPECT_TRUE(left.empty());
}

TEST(Triggers, SetConfDataChangesOnlyTheConfiguration) {
  Bare t;
  const TrajectoryDescription before = t.m_desc;
  const double start = t.m_start_s;
  t.SetConfData(Model::ConfData{1, -2, 3, 4});
  EXPECT_EQ(t.m_desc.conf_data, (Model::ConfData{1, -2, 3, 4}));
  EXPECT_EQ(t.m_desc.line_number, before.line_number);
  EXPECT_EQ(t.m_desc.traj_type, before.traj_type);
  EXPECT_EQ(t.m_start_s, start);
}

}  // namespace
}  // namespace Planning

#ifdef VARNOS_SIX_AXIS
namespace Planning {
namespace {

TEST(TrajectoryBase, StartJointsAreEmptyUntilACommandFillsThem) {
  Bare t;
  // Three rows to begin with, so that zero rows afterwards prove the array was resized and not
  // left alone.
  KDL::JntArray q(3);
  t.GetStartAngle(q);
  EXPECT_EQ(q.rows(), 0u);
  EXPECT_TRUE(KDL::Equal(t.m_start_pose, KDL::Frame::Identity()));
  t.m_start_joints.resize(6);
  t.m_start_joints(5) = 0.7;
  t.GetStartAngle(q);
  ASSERT_EQ(q.rows(), 6u);
  EXPECT_EQ(q(5), 0.7);
}

}  // namespace
}  // namespace Planning
#endif
