/*
 * Keeps the process-wide list of conveyor executors and finds them by id, by name or as the first
 * one added. A mutex guards the list; searches by id and resets walk a copy taken under it, so
 * they call the executors with the lock released, and the shared pointers keep an executor alive
 * if it is removed meanwhile. InstallHooks ties the list to parameter changes, motion commands and
 * language statements, whose callbacks look the executor up afresh at each call.
 */
#include "conveyor/conveyor_manager.h"

#include <algorithm>

#include <glog/logging.h>

#include "command/command_peers.h"
#include "compiler/compiler.h"
#include "database/logic/conveyor_para_manager.h"
#include "database/logic/teach_data_hooks.h"

namespace {

// The executor as the motion commands on a moving work object see it.
class TrackingPeer : public ConveyorTrackingPeer {
 public:
  // Shares ownership, so a command that holds the peer can still use the executor after
  // RemoveConveyor has unlisted it.
  explicit TrackingPeer(boost::shared_ptr<ConveyorExecutor> e) : m_e(std::move(e)) {}
  bool isRunning() override { return m_e->isRunning(); }
  bool IsObjectReady() override { return m_e->IsObjectReady(); }
  boost::shared_ptr<Planning::ConveyorCoordWobj> GetConveyorCoordWobjDesc() override {
    return m_e->GetConveyorCoordWobjDesc();
  }

 private:
  boost::shared_ptr<ConveyorExecutor> m_e;
};

// The executor as the language's conveyor statements see it.
class LanguageUnit : public ConveyorUnit {
 public:
  explicit LanguageUnit(boost::shared_ptr<ConveyorExecutor> e) : m_e(std::move(e)) {}
  bool isRunning() override { return m_e->isRunning(); }
  int WaitWobj() override { return m_e->WaitWobj(); }
  bool DropWobj() override { return m_e->DropWobj(); }
  std::string GetConnectedObjIdentifer() override { return m_e->GetConnectedObjIdentifer(); }
  bool GetConnectedObjAngle(double& angle) override { return m_e->GetConnectedObjAngle(angle); }

 private:
  boost::shared_ptr<ConveyorExecutor> m_e;
};

}  // namespace

ConveyorManager* ConveyorManager::Instance() {
  static ConveyorManager s_instance;
  return &s_instance;
}

std::vector<boost::shared_ptr<ConveyorExecutor>> ConveyorManager::GetConveyors() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_conveyors;
}

bool ConveyorManager::AddConveyor(boost::shared_ptr<ConveyorExecutor> executor) {
  if (!executor) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const boost::shared_ptr<ConveyorExecutor>& listed : m_conveyors) {
    // Name and id must each be unique: with "A"/1 listed, both "B"/1 and "A"/2 are refused. Check
    // and append share one lock, so two concurrent adds cannot both pass.
    if (listed->getName() == executor->getName() || listed->GetConveyorId() == executor->GetConveyorId()) {
      return false;
    }
  }
  m_conveyors.push_back(executor);
  return true;
}

bool ConveyorManager::RemoveConveyor(const boost::shared_ptr<ConveyorExecutor>& executor) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = std::find(m_conveyors.begin(), m_conveyors.end(), executor);
  if (!executor || it == m_conveyors.end()) return false;
  // Only unlists the executor; it is not stopped here, and other holders keep it alive.
  m_conveyors.erase(it);
  return true;
}

boost::shared_ptr<ConveyorExecutor> ConveyorManager::GetConveyor(int id) {
  for (const boost::shared_ptr<ConveyorExecutor>& e : GetConveyors()) {
    if (e->GetConveyorId() == id) return e;
  }
  return boost::shared_ptr<ConveyorExecutor>();
}

boost::shared_ptr<ConveyorExecutor> ConveyorManager::GetConveyor(const std::string& name) {
  // The name is resolved through the parameter records, not the executors' own names; an id of
  // zero or below counts as not found.
  const int id = ConveyorParaManager::Instance()->QueryConveyorID(name);
  return id > 0 ? GetConveyor(id) : boost::shared_ptr<ConveyorExecutor>();
}

boost::shared_ptr<ConveyorExecutor> ConveyorManager::GetDefaultConveyor() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_conveyors.empty() ? boost::shared_ptr<ConveyorExecutor>() : m_conveyors.front();
}

void ConveyorManager::ResetConveyors() {
  for (const boost::shared_ptr<ConveyorExecutor>& e : GetConveyors()) {
    if (e->isRunning()) e->ResetConveyor();
  }
}

void ConveyorManager::InstallHooks() {
  teach_data_hooks::SetConveyorRestartHook([](int id, bool reinit_vision) {
    const boost::shared_ptr<ConveyorExecutor> e = Instance()->GetConveyor(id);
    if (!e) return;
    if (reinit_vision) e->ReinitConveyorVisionInterface();
    // ReConfigure returns true for a stopped executor, so this reports only a running one that
    // failed to restart.
    if (!e->ReConfigure()) LOG(ERROR) << "Conveyor [" << e->getName() << "] did not restart on its new settings";
  });
  motion_command::SetConveyorLookup([](const std::string& name) {
    const boost::shared_ptr<ConveyorExecutor> e = Instance()->GetConveyor(name);
    // An unknown name gives a null peer, because the adapter's methods dereference their executor
    // unchecked.
    return e ? boost::shared_ptr<ConveyorTrackingPeer>(new TrackingPeer(e)) : boost::shared_ptr<ConveyorTrackingPeer>();
  });
  // Starts from the services already set, so that writing the struct back replaces only the
  // conveyor entry.
  LanguageServices services = GetLanguageServices();
  services.conveyor = [](int id) {
    const boost::shared_ptr<ConveyorExecutor> e = Instance()->GetConveyor(id);
    return e ? boost::shared_ptr<ConveyorUnit>(new LanguageUnit(e)) : boost::shared_ptr<ConveyorUnit>();
  };
  SetLanguageServices(services);
}
