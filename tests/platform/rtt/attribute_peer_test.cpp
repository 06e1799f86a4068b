// Attributes and peers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include <rtt/Attribute.hpp>
#include <rtt/TaskContext.hpp>
#include <rtt/internal/DataSource.hpp>

namespace {

// Exercises named attributes of a component and the peer links between components. Owner registers
// three of its members, so a test can change a value through a handle and look at the member, or
// the other way round. Further attribute tests cover handles that stay unbound, access through the
// typed data source, and taken names. The peer tests build small groups of components on the stack
// and look at both sides of a link after it is made, refused, cut, or lost with a destroyed
// component.
class Owner : public RTT::TaskContext {
 public:
  // The order of these calls matters: NamesAreUniqueAndOwnValuesWork expects the names back in the
  // order they were added.
  explicit Owner(const std::string& name = "owner") : RTT::TaskContext(name) {
    addAttribute("robot_state", m_robot_state);
    addAttribute("active_robot_name", m_active_robot_name);
    addAttribute("joints", m_joints);
  }
  int m_robot_state = 3;
  std::string m_active_robot_name = "arm";
  std::vector<double> m_joints{1.0, 2.0};
};

TEST(AttributeTest, BoundHandleReadsAndWritesTheOwnersMember) {
  Owner owner;
  RTT::Attribute<int> state;
  EXPECT_FALSE(state.ready());
  state = owner.getAttribute("robot_state");
  ASSERT_TRUE(state.ready());
  EXPECT_EQ(3, state.get());
  owner.m_robot_state = 5;
  EXPECT_EQ(5, state.get()) << "no copy: the handle sees the member";
  state.set(7);
  EXPECT_EQ(7, owner.m_robot_state);

  // Here the handle is constructed from the service's attribute pointer, not assigned from the
  // component's lookup; both ways must reach the member.
  RTT::Attribute<std::vector<double>> joints(owner.provides()->getAttribute("joints"));
  ASSERT_TRUE(joints.ready());
  EXPECT_EQ(owner.m_joints, joints.get());

  // Two handles on one attribute see each other's writes.
  RTT::Attribute<int> other = owner.getAttribute("robot_state");
  other.set(9);
  EXPECT_EQ(9, state.get());
}

TEST(AttributeTest, UnboundHandleReadsZeroAndIgnoresWrites) {
  Owner owner;
  struct Case {
    const char* name;
  };
  // One name does not exist, the other belongs to a string attribute. Both must leave an int
  // handle unbound, so get() gives 0 before and after set(11).
  const Case cases[] = {{"missing"}, {"active_robot_name"} /* another type */};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RTT::Attribute<int> handle = owner.getAttribute(c.name);
    EXPECT_FALSE(handle.ready());
    EXPECT_EQ(0, handle.get());
    handle.set(11);
    EXPECT_EQ(0, handle.get());
  }
  RTT::Attribute<bool> never_bound;
  EXPECT_FALSE(never_bound.get());
  never_bound.set(true);
  EXPECT_FALSE(never_bound.get());
  EXPECT_EQ("arm", owner.m_active_robot_name);
}

TEST(AttributeTest, AssignableDataSourceOfAStringAttribute) {
  Owner owner;
  RTT::base::AttributeBase* attribute = owner.provides()->getAttribute("active_robot_name");
  ASSERT_NE(nullptr, attribute);
  RTT::internal::AssignableDataSource<std::string>::shared_ptr name =
      boost::dynamic_pointer_cast<RTT::internal::AssignableDataSource<std::string>>(attribute->getDataSource());
  ASSERT_TRUE(name);
  EXPECT_TRUE(name->evaluate());
  EXPECT_EQ("arm", name->get());
  name->set("track");
  EXPECT_EQ("track", owner.m_active_robot_name);
  // The source holds a string, so narrowing it to int must give null.
  EXPECT_EQ(nullptr, RTT::internal::AssignableDataSource<int>::narrow(attribute->getDataSource().get()));
}

TEST(AttributeTest, NamesAreUniqueAndOwnValuesWork) {
  Owner owner;
  int another = 0;
  EXPECT_FALSE(owner.addAttribute("robot_state", another));
  EXPECT_TRUE(owner.provides()->hasAttribute("joints"));
  EXPECT_EQ((std::vector<std::string>{"robot_state", "active_robot_name", "joints"}),
            owner.provides()->getAttributeNames());

  // This attribute has no member behind it: the value 2.5 lives in the attribute itself and is
  // shared with the handles taken from the component.
  RTT::Attribute<double> own("gain", 2.5);
  EXPECT_TRUE(owner.addAttribute(own));
  RTT::Attribute<double> gain = owner.getAttribute("gain");
  EXPECT_DOUBLE_EQ(2.5, gain.get());
  own.set(3.5);
  EXPECT_DOUBLE_EQ(3.5, gain.get()) << "the offered handle shares its value";
}

TEST(PeerTest, ConnectPeersIsTwoWayAndRefusesTakenNames) {
  RTT::TaskContext a("A");
  RTT::TaskContext b("B");
  RTT::TaskContext other_b("B");
  ASSERT_TRUE(a.connectPeers(&b));
  EXPECT_EQ(&b, a.getPeer("B"));
  EXPECT_EQ(&a, b.getPeer("A"));
  EXPECT_TRUE(a.hasPeer("B"));
  EXPECT_EQ(nullptr, a.getPeer("C"));

  EXPECT_FALSE(a.connectPeers(&other_b)) << "A already has a peer named B";
  EXPECT_EQ(&b, a.getPeer("B"));
  EXPECT_FALSE(other_b.hasPeer("A")) << "a refused link changes neither side";

  // Refused when only the other side has the name taken.
  RTT::TaskContext c("C");
  RTT::TaskContext other_a("A");
  // c now uses the name A for other_a, while a has no peer C, so the refusal below can come only
  // from c's side.
  ASSERT_TRUE(c.addPeer(&other_a));
  EXPECT_FALSE(a.connectPeers(&c));
  EXPECT_FALSE(a.hasPeer("C"));

  EXPECT_FALSE(a.addPeer(&other_b)) << "addPeer refuses a taken name too";
  // The alias applies only in a's list; other_b is still named B itself.
  EXPECT_TRUE(a.addPeer(&other_b, "B2"));
  EXPECT_EQ(&other_b, a.getPeer("B2"));
  EXPECT_EQ((RTT::TaskContext::PeerList{"B", "B2"}), a.getPeerList());

  a.disconnectPeers("B");
  EXPECT_FALSE(a.hasPeer("B"));
  EXPECT_FALSE(b.hasPeer("A"));
}

TEST(PeerTest, PeersOfPeersAndDestroyedPeers) {
  RTT::TaskContext top("RobotController");
  RTT::TaskContext task("MotionTask");
  ASSERT_TRUE(top.connectPeers(&task));
  {
    // The inner scope destroys manager before task, so the link from task to it has to vanish
    // while the link between top and task stays.
    RTT::TaskContext manager("TaskManager");
    ASSERT_TRUE(task.connectPeers(&manager));
    EXPECT_EQ(&manager, top.getPeer("MotionTask")->getPeer("TaskManager"));
  }
  EXPECT_EQ(nullptr, task.getPeer("TaskManager")) << "a destroyed component leaves its peers' lists";
  EXPECT_EQ(&task, top.getPeer("MotionTask"));
}

}  // namespace
