#pragma once

// The process-wide list of conveyor executors. Start-up fills it and the controller that
// filled it empties it when it goes; everything else finds an executor here by conveyor
// id or by conveyor name.

#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "conveyor/conveyor_executor.h"

class ConveyorManager {
 public:
  static ConveyorManager* Instance();
  virtual ~ConveyorManager() = default;
  ConveyorManager(const ConveyorManager&) = delete;
  ConveyorManager& operator=(const ConveyorManager&) = delete;

  // False, nothing added, for an empty pointer or when an executor of the same component
  // name or the same conveyor id is listed.
  bool AddConveyor(boost::shared_ptr<ConveyorExecutor> executor);
  // Takes a listed executor off the list (its owner goes, with the components it is a
  // peer of); false when it is not listed.
  bool RemoveConveyor(const boost::shared_ptr<ConveyorExecutor>& executor);
  boost::shared_ptr<ConveyorExecutor> GetConveyor(int id);
  // By the conveyor settings' id of `name` (ids above 0 only); empty when none.
  boost::shared_ptr<ConveyorExecutor> GetConveyor(const std::string& name);
  boost::shared_ptr<ConveyorExecutor> GetDefaultConveyor();
  // ResetConveyor() of every running executor, in list order.
  void ResetConveyors();
  // The executors in list order (a copy: start-up and shutdown walk it).
  std::vector<boost::shared_ptr<ConveyorExecutor>> GetConveyors();

  // Makes the conveyor list reachable from the subsystems that look executors up: the
  // conveyor settings' restart after a change, the motion commands on a moving work
  // object and the language's conveyor statements. Called once at start-up.
  static void InstallHooks();

 private:
  ConveyorManager() = default;

  // The list changes only at start-up and when the controller goes; a copy is walked.
  std::mutex m_mutex;
  std::vector<boost::shared_ptr<ConveyorExecutor>> m_conveyors;
};
