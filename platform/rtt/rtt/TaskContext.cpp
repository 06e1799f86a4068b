/*
 * Builds a component from its ports, service and activity, and maintains the peer links between
 * components. The constructor offers the life-cycle operations and then starts a default activity;
 * setActivity can swap it while the component is not running. Peer links are kept on both sides:
 * m_peers maps names to components, and m_users records who points here, so that a dying component
 * can remove itself from the others. PeerMutex guards both containers in all components, and
 * m_activity_mutex guards the replacement and teardown of activities.
 */
#include "rtt/TaskContext.hpp"

#include "rtt/Activity.hpp"
#include "rtt/ExecutionEngine.hpp"
#include "rtt/Logger.hpp"
#include "rtt/os/MainThread.hpp"
#include "rtt/os/threads.hpp"

namespace RTT {
namespace {

// Peer links of all components change under one lock (configuration time only).
std::recursive_mutex& PeerMutex() {
  // Recursive because connectPeers and disconnectPeers hold the lock while calling addPeer,
  // getPeer and removePeer, which take it again.
  static std::recursive_mutex mutex;
  return mutex;
}

}  // namespace

TaskContext::TaskContext(const std::string& name, TaskState initial_state)
    : base::TaskCore(initial_state),
      m_name(name),
      m_ports(new DataFlowInterface(this)),
      m_service(new Service(name, this)) {
  // Registering reads the owner's name and engine, so m_name and m_service must be set up by now.
  addOperation("configure", &TaskCore::configure, this).doc("Configures this component.");
  addOperation("start", &TaskCore::start, this).doc("Starts this component.");
  addOperation("stop", &TaskCore::stop, this).doc("Stops this component.");
  addOperation("cleanup", &TaskCore::cleanup, this).doc("Resets this component to its unconfigured state.");
  addOperation("update", &TaskCore::update, this).doc("Executes one step of this component's activity.");
  addOperation("trigger", &TaskCore::trigger, this).doc("Asks this component's activity for a step.");
  addOperation("isRunning", &TaskCore::isRunning, this).doc("Is this component running?");
  addOperation("isConfigured", &TaskCore::isConfigured, this).doc("Is this component configured?");
  addOperation("isActive", &TaskCore::isActive, this).doc("Is this component's activity active?");
  addOperation("inFatalError", &TaskCore::inFatalError, this).doc("Is this component in the fatal error state?");
  addOperation("inRunTimeError", &TaskCore::inRunTimeError, this).doc("Is this component in the run-time error state?");
  addOperation("inException", &TaskCore::inException, this).doc("Is this component in the exception state?");
  addOperation("getPeriod", &TaskCore::getPeriod, this).doc("Period of this component's activity [s].");
  // Comes last, so that the operations are in place before the activity starts.
  setActivity(new Activity(ORO_SCHED_OTHER, 0, 0.0, 0, nullptr, name));
}

TaskContext::~TaskContext() {
  {
    std::lock_guard<std::recursive_mutex> lock(PeerMutex());
    // Unlinks both directions, so that no other component keeps a pointer to this one.
    for (auto& peer : m_peers) peer.second->m_users.erase(this);
    for (TaskContext* user : m_users) user->forgetUser(this);
    m_peers.clear();
    m_users.clear();
  }
  std::lock_guard<std::mutex> lock(m_activity_mutex);
  if (m_activity && m_activity->isPeriodic() && m_activity->isActive() && !m_activity->isSelf() &&
      m_activity->thread() != os::MainThread::Instance()) {
    // The derived part is gone already; a step now would run on destroyed members.
    log(Logger::Warning) << "Component '" << m_name
                         << "' destroyed while its periodic activity still runs: stop the activity in the "
                            "component's own destructor"
                         << endlog();
  }
  // Stops the activity in the destructor's body, while m_ports and m_service still exist; members
  // are destroyed after it.
  if (m_activity) m_activity->stop();
  m_activity.reset();
  m_retired_activities.clear();
}

// A null `new_act` installs the default non-periodic activity. The old activity is stopped and
// detached from the engine before the new one is attached and started, so the two do not drive the
// component together.
bool TaskContext::setActivity(base::ActivityInterface* new_act) {
  if (isRunning()) {
    log(Logger::Error) << "Component '" << m_name << "': setActivity refused while running" << endlog();
    return false;
  }
  if (!new_act) new_act = new Activity(ORO_SCHED_OTHER, 0, 0.0, 0, nullptr, m_name);
  std::lock_guard<std::mutex> lock(m_activity_mutex);
  if (m_activity) {
    m_activity->stop();
    m_activity->run(nullptr);
    m_retired_activities.push_back(std::move(m_activity));
  }
  m_activity.reset(new_act);
  new_act->run(engine());
  new_act->start();
  return true;
}

// Asks the engine, so it neither reads m_activity nor takes its mutex.
base::ActivityInterface* TaskContext::getActivity() const { return engine()->getActivity(); }

// An empty alias means the peer's own name. One peer may be added under several aliases; m_users
// is a set and still holds this component once.
bool TaskContext::addPeer(TaskContext* peer, std::string alias) {
  if (!peer) return false;
  if (alias.empty()) alias = peer->getName();
  std::lock_guard<std::recursive_mutex> lock(PeerMutex());
  if (m_peers.count(alias)) return false;
  m_peers[alias] = peer;
  peer->m_users.insert(this);
  return true;
}

void TaskContext::removePeer(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(PeerMutex());
  auto it = m_peers.find(name);
  if (it == m_peers.end()) return;
  TaskContext* peer = it->second;
  m_peers.erase(it);
  // The peer may be known under another alias too. With the same peer under "a" and "b", removing
  // "a" must leave this component in the peer's m_users, or the peer's destructor would not clear
  // "b".
  bool still_used = false;
  for (auto& entry : m_peers) still_used = still_used || entry.second == peer;
  if (!still_used) peer->m_users.erase(this);
}

// Drops every alias of `peer`, so its back link can go without a further search.
void TaskContext::removePeer(TaskContext* peer) {
  std::lock_guard<std::recursive_mutex> lock(PeerMutex());
  for (auto it = m_peers.begin(); it != m_peers.end();) {
    it = it->second == peer ? m_peers.erase(it) : std::next(it);
  }
  if (peer) peer->m_users.erase(this);
}

// Called from the destructor of `peer` with PeerMutex held. It leaves the m_users of `peer` alone,
// because the destructor is iterating over that set.
void TaskContext::forgetUser(TaskContext* peer) {
  for (auto it = m_peers.begin(); it != m_peers.end();) {
    it = it->second == peer ? m_peers.erase(it) : std::next(it);
  }
}

bool TaskContext::connectPeers(TaskContext* peer) {
  if (!peer) return false;
  std::lock_guard<std::recursive_mutex> lock(PeerMutex());
  // Both names are tested before either side changes, and the lock is held throughout, so a
  // refusal leaves no half-made link.
  if (m_peers.count(peer->getName()) || peer->m_peers.count(getName())) return false;
  addPeer(peer);
  peer->addPeer(this);
  return true;
}

void TaskContext::disconnectPeers(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(PeerMutex());
  // Looks the peer up first, since removePeer(name) erases the entry. `name` may be an alias here,
  // while the peer's side is removed under this component's getName().
  TaskContext* peer = getPeer(name);
  if (!peer) return;
  peer->removePeer(getName());
  removePeer(name);
}

// Returns the names used as keys, aliases included, in the map's sorted order.
TaskContext::PeerList TaskContext::getPeerList() const {
  std::lock_guard<std::recursive_mutex> lock(PeerMutex());
  PeerList names;
  for (const auto& entry : m_peers) names.push_back(entry.first);
  return names;
}

bool TaskContext::hasPeer(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> lock(PeerMutex());
  return m_peers.count(name) != 0;
}

// The lock ends with the lookup, so the caller must make sure that the peer outlives its use of
// the pointer.
TaskContext* TaskContext::getPeer(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> lock(PeerMutex());
  auto it = m_peers.find(name);
  return it == m_peers.end() ? nullptr : it->second;
}

}  // namespace RTT
