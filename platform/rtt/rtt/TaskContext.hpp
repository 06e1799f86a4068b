#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "rtt/DataFlowInterface.hpp"
#include "rtt/Service.hpp"
#include "rtt/base/ActivityInterface.hpp"
#include "rtt/base/InputPortInterface.hpp"
#include "rtt/base/PortInterface.hpp"
#include "rtt/base/TaskCore.hpp"

namespace RTT {

// A component: life cycle and hooks (base::TaskCore), an activity that runs it, and its
// peers. A new component runs on a non-periodic thread of its own that steps it when
// triggered; setActivity() replaces that.
//
// A component whose activity has a thread of its own should stop it (stop(), then
// getActivity()->stop()) in its destructor: the thread may otherwise still run a hook
// while the derived class's members are being destroyed.
class TaskContext : public base::TaskCore {
 public:
  typedef std::vector<std::string> PeerList;

  explicit TaskContext(const std::string& name, TaskState initial_state = Stopped);
  ~TaskContext() override;

  virtual const std::string& getName() const { return m_name; }

  // Installs and starts `new_act` (the component takes ownership). Refused while the
  // component is running. The previous activity is stopped; it is kept until the
  // component is destroyed, so pointers to it held elsewhere stay valid.
  bool setActivity(base::ActivityInterface* new_act);
  base::ActivityInterface* getActivity() const;

  // Peers: components this one knows by name. addPeer fails when a peer of that name exists.
  virtual bool addPeer(TaskContext* peer, std::string alias = "");
  virtual void removePeer(const std::string& name);
  virtual void removePeer(TaskContext* peer);
  // Two-way peer link under each other's names; fails (and changes nothing) when either
  // side already has a peer of the other's name.
  virtual bool connectPeers(TaskContext* peer);
  virtual void disconnectPeers(const std::string& name);
  virtual PeerList getPeerList() const;
  virtual bool hasPeer(const std::string& name) const;
  // Null when there is no peer of that name.
  virtual TaskContext* getPeer(const std::string& name) const;

  // Data ports (see DataFlowInterface).
  DataFlowInterface* ports() { return m_ports.get(); }
  const DataFlowInterface* ports() const { return m_ports.get(); }
  base::PortInterface& addPort(const std::string& name, base::PortInterface& port) {
    return m_ports->addPort(name, port);
  }
  base::PortInterface& addPort(base::PortInterface& port) { return m_ports->addPort(port); }
  base::InputPortInterface& addEventPort(const std::string& name, base::InputPortInterface& port) {
    return m_ports->addEventPort(name, port);
  }
  base::InputPortInterface& addEventPort(base::InputPortInterface& port) { return m_ports->addEventPort(port); }
  base::PortInterface* getPort(const std::string& name) const { return m_ports->getPort(name); }

  // Operations and attributes (see Service). Every component offers the ClientThread
  // operations "configure", "start", "stop", "cleanup", "update", "trigger", "isRunning",
  // "isConfigured", "isActive", "inFatalError", "inRunTimeError", "inException" and
  // "getPeriod".
  Service::shared_ptr provides() { return m_service; }
  Service::shared_ptr provides() const { return m_service; }
  template <class Func, class Obj>
  Operation<typename internal::FunctionSignature<Func>::type>& addOperation(const std::string& name, Func func,
                                                                            Obj obj,
                                                                            ExecutionThread thread = ClientThread) {
    return m_service->addOperation(name, func, obj, thread);
  }
  OperationInterfacePart* getOperation(const std::string& name) const { return m_service->getOperation(name); }
  template <class T>
  bool addAttribute(const std::string& name, T& attr) {
    return m_service->addAttribute(name, attr);
  }
  template <class T>
  bool addAttribute(const Attribute<T>& attr) {
    return m_service->addAttribute(attr);
  }
  base::AttributeBase* getAttribute(const std::string& name) const { return m_service->getAttribute(name); }

 protected:
  const char* logName() const override { return m_name.c_str(); }

 private:
  void forgetUser(TaskContext* user);

  const std::string m_name;
  std::unique_ptr<DataFlowInterface> m_ports;
  Service::shared_ptr m_service;
  std::unique_ptr<base::ActivityInterface> m_activity;
  std::vector<std::unique_ptr<base::ActivityInterface>> m_retired_activities;
  mutable std::mutex m_activity_mutex;

  std::map<std::string, TaskContext*> m_peers;
  std::set<TaskContext*> m_users;  // components that have this one as a peer
};

}  // namespace RTT
