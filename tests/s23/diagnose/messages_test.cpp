// The robot_types messages as generated: their data type names and MD5 sums, which a ROS
// subscriber holding the same definitions must find to accept the topics.
#include <string>

#include <gtest/gtest.h>
#include <ros/message_traits.h>
#include <ros/serialization.h>

#include "robot_types/CollisionDetection.h"
#include "robot_types/EndpointState.h"
#include "robot_types/JntPosControlInfo.h"
#include "robot_types/OtgcInternal.h"
#include "robot_types/OtgcPlanState.h"
#include "robot_types/PathMappings.h"
#include "robot_types/SetPointInfo.h"
#include "robot_types/fc.h"

namespace {

struct Traits {
  std::string type;
  std::string md5;
};

template <typename M>
Traits Of() {
  return {ros::message_traits::DataType<M>::value(), ros::message_traits::MD5Sum<M>::value()};
}

TEST(RobotTypes, DataTypesAndMd5Sums) {
  struct Case {
    Traits actual;
    const char* type;
    const char* md5;
  };
  const Case cases[] = {
      {Of<robot_types::JntPosControlInfo>(), "robot_types/JntPosControlInfo", "b55334600d45fdb09cbcc422042f410a"},
      {Of<robot_types::OtgcPlanState>(), "robot_types/OtgcPlanState", "1b4561e5953487588a67a8e91ca25e09"},
      {Of<robot_types::OtgcInternal>(), "robot_types/OtgcInternal", "8d121ddcdef02fe16311654ca83e7fcc"},
      {Of<robot_types::PathMappings>(), "robot_types/PathMappings", "efaf5f215591a545b0eb1ff3d20e0112"},
      {Of<robot_types::EndpointState>(), "robot_types/EndpointState", "729efec314961ad7ff905b820db699f1"},
      {Of<robot_types::SetPointInfo>(), "robot_types/SetPointInfo", "658e3b8bfb4049455340a24707f3a599"},
      {Of<robot_types::CollisionDetection>(), "robot_types/CollisionDetection", "2e1422536af95416e26400990b801cb0"},
      {Of<robot_types::fc>(), "robot_types/fc", "8fce37eb83fac1c0784ffd972b80e95c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.type, c.actual.type);
    EXPECT_EQ(c.md5, c.actual.md5) << c.type;
  }
}

// The serialised form is the fields in definition order: a header, then fc's four
// scalars, then its length-prefixed arrays.
TEST(RobotTypes, SerialisedInDefinitionOrder) {
  robot_types::fc m;
  m.header.seq = 7;
  m.header.frame_id = "";
  m.fc_enable = 1;
  m.mode = 2;
  m.fctime = 0.5;
  m.fcframe = 3;
  m.refmoveframe.assign(12, 1.0);
  m.condstatus.assign(6, 9);
  const uint32_t length = ros::serialization::serializationLength(m);
  // header 4 + 8 + 4, scalars 4 + 4 + 8 + 4, 10 real arrays (12 + 9 x 0), 2 int arrays.
  EXPECT_EQ(16u + 20u + (4u + 12u * 8u) + 9u * 4u + (4u + 6u * 4u) + 4u, length);
  std::vector<uint8_t> bytes(length);
  ros::serialization::OStream out(bytes.data(), length);
  ros::serialization::serialize(out, m);
  int32_t mode = 0;
  std::memcpy(&mode, bytes.data() + 16 + 4, 4);
  EXPECT_EQ(2, mode);
  robot_types::fc back;
  ros::serialization::IStream in(bytes.data(), length);
  ros::serialization::deserialize(in, back);
  EXPECT_EQ(m, back);
}

}  // namespace
