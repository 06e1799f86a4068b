// The feed of points into the planner (PathFeed), driven cycle by cycle as the planner drives
// it: the points a cycle takes, the queue they join, and whether the look-ahead was held back.
#include <memory>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "channel/motion/path_feed.h"
#include "planning/otgc_util.h"
#include "support/stub_trajectory.h"

namespace varnos {
namespace test {
namespace {

constexpr double kPeriod = 0.004;  // [s]
constexpr double kBound = 1.0;     // [path units/s] every point's velocity bound
constexpr double kShareEps = 1e-12;

// A planner's queue fed through a PathFeed: trajectories of points kStep apart at kBound.
class FeedRig {
 public:
  static constexpr double kStep = 0.0001;  // [path units]

  FeedRig() : m_feed(kPeriod), m_pool(std::make_shared<Planning::PathSegmentNew::PointQueue::Pool>()) {}

  // A trajectory begins with its first point (as the planner opens its segment); `at_rest`:
  // the segment before ends on an endpoint, where the robot rests.
  void Begin(bool at_rest = false) {
    auto t = boost::make_shared<StubTrajectory>(Planning::TrajectoryDescription());
    t->m_create_time = ++m_stamp;
    if (at_rest) m_feed.FollowsRest(t->m_create_time);
    Planning::MgPathPoint p = Point(t);
    Planning::OpenSegment(m_queue, p, m_pool);
    m_feed.Take(m_queue.back(), p);
    m_queue.back().AddPoint(p);
  }
  // The next point of the trajectory at the back; `endpoint`: the robot comes to rest on it.
  void Add(bool endpoint = false) {
    Planning::MgPathPoint p = Point(m_queue.back().m_trajectory);
    p.is_endpoint = endpoint;
    m_feed.Take(m_queue.back(), p);
    m_queue.back().AddPoint(p);
  }
  // The robot has passed the segments before the last one.
  void PassAllButTheLast() {
    while (m_queue.size() > 1) m_queue.pop_front();
  }
  // Ends the planner's cycle (see PathFeed::EndCycle), then the robot's start of the cycle.
  bool EndCycle(bool held, double fill, double running, bool moving) {
    m_feed.EndCycle(held, fill, m_queue, running);
    return moving && m_feed.StartCapping(m_queue);
  }
  // A sample of kSampleTime, the robot moving at `running`: its points came at `share` of
  // their bound (0: none), and the next trajectory ends it; the look-ahead free (the queue
  // `fill` full) or held back throughout. True when a bound was lowered in it.
  bool Sample(double share, bool held, double fill, double running) {
    const int cycles = static_cast<int>(PathFeed::kSampleTime / kPeriod + 0.5);
    const int points = static_cast<int>(share * cycles * kPeriod * kBound / kStep + 0.5);
    bool lowered = false;
    for (int k = 0; k < cycles; ++k) {
      for (int i = 0; i < points / cycles + (k < points % cycles ? 1 : 0); ++i) Add();
      if (k + 1 == cycles) Begin();
      lowered = EndCycle(held, held ? 1.0 : fill, running, true) || lowered;
    }
    return lowered;
  }
  double Share() const { return m_feed.Share(); }
  // The velocity bound of the last point queued.
  double LastBound() const { return m_queue.back().m_data.back().path_constraints.sdmax; }

 private:
  Planning::MgPathPoint Point(const boost::shared_ptr<Planning::TrajectoryNew>& t) {
    Planning::MgPathPoint p({3});
    m_s += kStep;
    p.s = m_s;
    p.sd_traj = kBound;
    p.path_constraints.sdmax = kBound;
    p.traj_ptr = t;
    return p;
  }

  PathFeed m_feed;
  std::shared_ptr<Planning::PathSegmentNew::PointQueue::Pool> m_pool;
  Planning::SegmentQueue m_queue;
  std::int64_t m_stamp = 0;
  double m_s = 0.0;
};

TEST(PathFeed, BehindARestTheRobotsSpeedIsTheFeedOnlyWhereTheSampleAgreesWithIt) {
  // A move ends at rest while the moves after it come; the queue holds the look-ahead back,
  // so no sample shows the feed before the robot leaves the rest. Then one sample free of a
  // hold: its points came at `sample` of the velocity their bound allows, while the robot,
  // past the rest, runs at `running` of that velocity. Only where the two agree, the points
  // coming slower than the robot may run through them and the sample ending before a
  // trajectory that begins (`ended`; else no line came for its last stretch), is the robot
  // taking the points as fast as they come, and its speed the feed. A robot getting under way
  // out of a rest (a stop corner of a zoned chain) while the points came far faster, or near
  // its bound while they came faster still, was held to its speed for the rest of the chain:
  // the queue then stayed full, no sample showed the feed again, and the robot crawled
  // through every move after it. Points that came at about the velocity their bound allows
  // are no slower feed, however fast the robot moves at that moment: a zigzag of longer
  // zoned moves, its queue full, had the robot held to its speed braking into a corner
  // (0.99 against 0.79) and took longer than with fine points.
  const struct {
    double sample, running;
    bool ended, held_to_running;
  } cases[] = {{0.40, 0.40, true, true},   {0.31, 0.40, true, true},  {0.53, 0.40, true, true},
               {0.29, 0.40, true, false},  {0.54, 0.40, true, false}, {1.50, 0.07, true, false},
               {0.90, 0.95, true, true},   {1.05, 0.95, true, false}, {0.99, 0.79, true, false},
               {0.97, 0.97, true, false},  {0.40, 0.40, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "sample " << c.sample << ", running " << c.running
                                      << (c.ended ? "" : ", no trajectory ends the sample"));
    FeedRig rig;
    // The move to the rest, and the first trajectory behind it, the queue full: the look-ahead
    // is held back in every cycle of two samples as long as they come without a trajectory
    // that begins (the first of them let go, as the first behind a rest is).
    rig.Begin();
    for (int i = 0; i < 20; ++i) rig.Add(i == 19);
    rig.Begin(true);
    const int sample_cycles = static_cast<int>(PathFeed::kSampleTime / kPeriod + 0.5);
    const int longest = PathFeed::kMaxSampleShare * sample_cycles;
    for (int k = 0; k < 2 * longest; ++k) ASSERT_FALSE(rig.EndCycle(true, 1.0, 0.0, false));
    // The robot runs behind the rest; a sample of the cycles of one kSampleTime, the queue
    // near full but the look-ahead free, ends before the next trajectory (or, where none
    // begins, at its longest).
    rig.PassAllButTheLast();
    const int cycles = c.ended ? sample_cycles : longest;
    const int points = static_cast<int>(c.sample * cycles * kPeriod * kBound / FeedRig::kStep + 0.5);
    const double sample = points * FeedRig::kStep / kBound / (cycles * kPeriod);
    for (int k = 0; k < cycles; ++k) {
      for (int i = 0; i < points / cycles + (k < points % cycles ? 1 : 0); ++i) rig.Add();
      if (c.ended && k + 1 == cycles) rig.Begin();  // the next trajectory ends the sample
      const bool lowered = rig.EndCycle(false, PathFeed::kFreeFill, c.running, true);
      if (k + 1 < cycles) {
        ASSERT_FALSE(lowered) << "cycle " << k;
      } else {
        EXPECT_EQ(c.held_to_running, lowered) << "the sample's share " << sample;
      }
    }
    EXPECT_NEAR(c.held_to_running ? c.running : 1.0, rig.Share(), kShareEps) << "the sample's share " << sample;
    rig.Add();
    EXPECT_NEAR(kBound * rig.Share(), rig.LastBound(), kShareEps);
  }
}

TEST(PathFeed, BehindARestOnlyTheFirstSampleFreeOfAHoldIsTriedForTheFeed) {
  // As above, the queue full behind the rest; past it, the first sample free of a hold does
  // not show the feed (its points came faster than the robot may run through them, about as
  // fast, or far faster than the robot getting under way takes them). Then the look-ahead
  // is held back again, and the next sample free of a hold agrees with the robot's speed:
  // its points came as the robot took them, the look-ahead refilling the queue it emptied,
  // not at the feed's pace. In a zigzag of longer zoned moves, whose queue stays full, such
  // a sample held the robot to 0.55 of its bound from the third move on, and the zoned run
  // took longer than the fine one.
  const struct {
    double sample, running;
  } firsts[] = {{1.30, 0.90}, {0.99, 0.79}, {0.40, 0.05}};
  const int cycles = static_cast<int>(PathFeed::kSampleTime / kPeriod + 0.5);
  for (const auto& first : firsts) {
    SCOPED_TRACE(::testing::Message() << "first sample " << first.sample << ", running " << first.running);
    FeedRig rig;
    rig.Begin();
    for (int i = 0; i < 20; ++i) rig.Add(i == 19);
    rig.Begin(true);
    for (int k = 0; k < 2 * PathFeed::kMaxSampleShare * cycles; ++k) ASSERT_FALSE(rig.EndCycle(true, 1.0, 0.0, false));
    rig.PassAllButTheLast();
    EXPECT_FALSE(rig.Sample(first.sample, false, PathFeed::kFreeFill, first.running));
    EXPECT_FALSE(rig.Sample(0.0, true, 1.0, 0.40));
    EXPECT_FALSE(rig.Sample(0.40, false, PathFeed::kFreeFill, 0.40));
    EXPECT_NEAR(1.0, rig.Share(), kShareEps);
    rig.Add();
    EXPECT_NEAR(kBound, rig.LastBound(), kShareEps);
  }
}

TEST(PathFeed, ARobotLeavingARestBeforeTheFeedIsKnownIsHeldToTheSlowerOfTheSamplesTaken) {
  // A move ends at rest while the moves after it come: two samples behind the rest show the
  // feed (their points came at `first` and `second` of the velocity their bound allows), then
  // the queue holds the look-ahead back, and no third sample comes before the robot leaves
  // the rest. Past the rest and moving, it is held to the slower of the two: the pace of
  // program execution's slower step. It ran on unbounded through the points queued, up to
  // 152 to 182 % of the feed, and braked once the feed was known. With one sample, or still
  // on the move to the rest, or not moving, the feed is not known yet: the points stay as
  // they came.
  const struct {
    double first, second;  // 0: no such sample
    bool past_rest;
    double running;
    double share;  // held to; 1: not held
  } cases[] = {{0.30, 0.20, true, 0.5, 0.20}, {0.20, 0.30, true, 0.5, 0.20}, {0.25, 0.25, true, 0.1, 0.25},
               {0.30, 0.00, true, 0.5, 1.00}, {0.30, 0.20, false, 0.5, 1.00}, {0.30, 0.20, true, 0.0, 1.00}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "samples " << c.first << " and " << c.second
                                      << (c.past_rest ? ", past the rest" : ", on the move to the rest")
                                      << ", running " << c.running);
    FeedRig rig;
    rig.Begin();
    for (int i = 0; i < 20; ++i) rig.Add(i == 19);
    rig.Begin(true);
    auto sample = [&](double share, bool held, double running) { return rig.Sample(share, held, 0.5, running); };
    ASSERT_FALSE(sample(0.5, false, 0.0));  // the one under way at the rest: let go
    for (double share : {c.first, c.second}) {
      if (share > 0.0) {
        ASSERT_FALSE(sample(share, false, 0.0));
      }
    }
    EXPECT_NEAR(1.0, rig.Share(), kShareEps);
    if (c.past_rest) rig.PassAllButTheLast();
    EXPECT_EQ(c.share < 1.0, sample(0.0, true, c.running));
    EXPECT_NEAR(c.share, rig.Share(), kShareEps);
    rig.Add();
    EXPECT_NEAR(kBound * (c.share < 1.0 ? c.share : 1.0), rig.LastBound(), kShareEps);
  }
}

}  // namespace
}  // namespace test
}  // namespace varnos
