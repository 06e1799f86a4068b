// The pendant's joint range query: which measured joints are tested against which
// model's limits, by robot type and track, in both robot configurations.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "channel/robot/channel_control.h"
#include "support/build_variant.h"
#include "support/fake_mechanical_unit.h"
#include "support/hmi_rig.h"
#include "support/robot_chains.h"
#ifdef VARNOS_SIX_AXIS
#include "model/track_model.h"
#endif

namespace varnos {
namespace test {
namespace {

constexpr double kLimit = 3.0;       // every arm joint: +-3
constexpr double kTrackLimit = 2.0;  // the track: +-2 m
constexpr double kTol = 1e-10;

// A unit whose arm and track models and joint sample the test sets.
class RangeUnit : public FakeMechanicalUnit {
 public:
  Model::MechUnitModel* GetRobotModel() override { return arm.get(); }
  Model::MechUnitModel* GetTrackModel() override { return track.get(); }
  bool GetJntPosition(KDL::JntArray& q) override {
    if (!sample || q.rows() != joints.size()) return false;
    for (unsigned i = 0; i < q.rows(); ++i) q(i) = joints[i];
    return true;
  }
  std::unique_ptr<Model::MechUnitModel> arm;
  std::unique_ptr<Model::MechUnitModel> track;
  std::vector<double> joints;
  bool sample = true;
};

// `low`: the lower limit of every joint (-kLimit, or above 0 for an arm whose zero
// position lies outside its range).
std::unique_ptr<Model::MechUnitModel> Arm(int type, double low = -kLimit) {
  const Model::JointKinematicLimits limits{low, kLimit, 2.0, 10.0, 100.0};
  Model::RobDimensions d;
  KDL::Chain chain;
  unsigned n = 3;
  switch (type) {
    case 1: d = SixAxisDims(); chain = MakeSixAxisChain(d); n = 6; break;
    case 9: d = HnDims(); chain = MakeHnChain(d); n = 4; break;
    case 10: d = TqDims(); chain = MakeTqChain(d); n = 4; break;
    default: d = ThreeAxisDims(); chain = MakeThreeAxisChain(d); break;
  }
  return MakeRobotModel(d, chain, std::vector<Model::JointModel>(n, Model::JointModel(limits, "j")), type, false);
}

KDL::Chain RailChain() {
  KDL::Chain chain;
  chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::TransX)));
  return chain;
}
const Model::JointKinematicLimits kRail{-kTrackLimit, kTrackLimit, 1.0, 5.0, 50.0};

// The track of the group as the robot configuration makes it.
std::unique_ptr<Model::MechUnitModel> Track() {
#ifdef VARNOS_SIX_AXIS
  return std::make_unique<Model::TrackModel>(std::vector<Model::JointModel>{Model::JointModel(kRail, "track")},
                                             RailChain(), Model::MECH_UNIT_TRACK, false);
#else
  return MakeRobotModel(Model::RobDimensions(), RailChain(), {Model::JointModel(kRail, "track")},
                        Model::MECH_UNIT_TRACK, false);
#endif
}

// A one-joint unit model at the track's place that is not a track model.
std::unique_ptr<Model::MechUnitModel> NotATrack() {
  return MakeRobotModel(Model::RobDimensions(), RailChain(), {Model::JointModel(kRail, "rail")},
                        Model::MECH_UNIT_TRACK, false);
}

class HmiJointRange : public ::testing::Test {
 protected:
  void SetUp() override {
    static RangeUnit* shared = [] {
      auto* u = new RangeUnit();
      ChannelControl::Instance()->AddMU(u);
      return u;
    }();
    unit = shared;
    ASSERT_TRUE(ChannelControl::Instance()->SetActiveMU(ChannelControl::Instance()->GetMUNum() - 1));
  }
  void Use(int type, std::vector<double> joints, bool track = false) {
    unit->arm = Arm(type);
    unit->joints = std::move(joints);
    unit->sample = true;
    rig.kit.Attr<bool>("@controller", "is_track_enable") = track;
    unit->track = track ? Track() : nullptr;
  }
  int Flag(uint16_t arg = 0) {
    const auto replies = rig.Send(203, arg, std::string(3, '\x7f'));  // the payload is not read
    EXPECT_EQ(replies.size(), 1u);
    if (replies.size() != 1 || replies[0].data.size() != 1) return -1;
    EXPECT_EQ(replies[0].id, 203);
    EXPECT_EQ(replies[0].arg, arg);
    return replies[0].data[0];
  }
  HmiRig rig;
  RangeUnit* unit = nullptr;
};

TEST_F(HmiJointRange, ArmLimitsAreStrictAfterTheTolerance) {
  const struct {
    double joint_2;
    int over;
  } cases[] = {{0.5, 0},
               {-kLimit + kTol, 1},
               {kLimit - kTol, 1},
               {-kLimit + 3 * kTol, 0},
               {kLimit - 3 * kTol, 0},
               {kLimit + 1, 1}};
  for (const auto& c : cases) {
    Use(1, {0.1, c.joint_2, 0.3, 0.4, 0.5, 0.6});
    EXPECT_EQ(Flag(), c.over) << c.joint_2;
  }
}

TEST_F(HmiJointRange, TypesChooseTheTestedJoints) {
  // Type 12: three joints; the fourth measured value is tested only against the
  // four-axis build's external joint (narrowed to nothing here).
  Use(12, {0.1, 0.2, 0.3, 100.0});
  EXPECT_EQ(Flag(), PerBuild(1, 0));
  Use(12, {0.1, 3.5, 0.3, 0.0});
  EXPECT_EQ(Flag(), 1);
  // Type 10: four joints, each against its own limit.
  Use(10, {0.1, 0.2, 0.3, 0.4});
  EXPECT_EQ(Flag(), PerBuild(1, 0));
  Use(10, {0.1, 0.2, 0.3, 3.5});
  EXPECT_EQ(Flag(), 1);
  // A type outside the table: nothing is tested in the four-axis build; the six-axis
  // build tests an empty array, which a model with joints refuses.
  Use(9, {0.1, 0.2, 0.3, 0.4});
  EXPECT_EQ(Flag(), PerBuild(0, 1));
}

TEST_F(HmiJointRange, TheTrackIsTestedAfterTheArmOnlyAgainstATrackModel) {
  const struct {
    double arm_1, track;
    int over;
  } cases[] = {{0.2, 1.5, 0}, {0.2, kTrackLimit + 0.5, 1}, {0.2, -kTrackLimit + kTol, 1}, {3.5, 0.0, 1}};
  for (const auto& c : cases) {
    Use(1, {c.arm_1, 0, 0, 0, 0, 0, c.track}, true);
    EXPECT_EQ(Flag(), c.over) << c.arm_1 << " " << c.track;
  }
  // No track model in the group: the arm alone decides.
  Use(1, {0.2, 0, 0, 0, 0, 0, kTrackLimit + 0.5}, true);
  unit->track.reset();
  EXPECT_EQ(Flag(), 0);
  // Another kind of model at the track's place is a track only in the four-axis build.
  unit->track = NotATrack();
  EXPECT_EQ(Flag(), PerBuild(1, 0));
  // The arm type does not matter with the track: six arm joints and the track are read.
  Use(12, {0.2, 0, 0, 0, 0, 0, 0.5}, true);
  EXPECT_EQ(Flag(), 1) << "a three-joint arm cannot take six joints";
}

TEST_F(HmiJointRange, WithoutAJointSampleZerosAreTested) {
  const struct {
    const char* what;
    bool sample, track;
    std::vector<double> joints;
    double low;  // lower joint limit of the arm
    int over;
  } cases[] = {
      {"no sample, zeros inside", false, false, {0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, -kLimit, 0},
      {"a sample of another length", true, false, {3.5, 3.5, 3.5, 3.5, 3.5}, -kLimit, 0},
      {"the track on, no track value in the sample", true, true, {3.5, 3.5, 3.5, 3.5, 3.5, 3.5}, -kLimit, 0},
      {"no sample, zeros outside", false, false, {0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, 0.1, 1},
      {"a sample inside the same range", true, false, {0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, 0.1, 0},
  };
  for (const auto& c : cases) {
    Use(1, c.joints, c.track);
    unit->arm = Arm(1, c.low);
    unit->sample = c.sample;
    EXPECT_EQ(Flag(), c.over) << c.what;
  }
  unit->arm.reset();  // no arm model: nothing to test
  EXPECT_EQ(Flag(), 0);
}

TEST_F(HmiJointRange, TheReplyEchoesTheArgumentWithOneByte) {
  Use(1, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6});
  EXPECT_EQ(Flag(77), 0);
  const std::string& body = rig.sent.back();
  ASSERT_EQ(body.size(), 11u);
  const uint16_t words[5] = {0xFF, 0, 203, 77, 1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(static_cast<uint8_t>(body[2 * i]) | (static_cast<uint8_t>(body[2 * i + 1]) << 8), words[i]) << i;
  }
  EXPECT_EQ(body[10], 0);
}

}  // namespace
}  // namespace test
}  // namespace varnos
