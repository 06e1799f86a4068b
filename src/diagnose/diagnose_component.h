#pragma once

// The diagnostics component "DiagnoseComponent": owns the two diagnostic publishers, the
// ROS state publisher "ProcessStatePublisher" and the simulator view
// "VisualizationPublisher" (both its peers, living for the life of the process), connects
// their inputs to the motion chain and the hardware, gives each its own periodic activity,
// and initialises ROS as the node "dovra_diagnose" when it is started. Only the ROS state
// publisher follows its start and stop; the simulator view is started from the pendant.
//
// Threads. The hooks run in the caller's thread (the controller's start-up). The two
// publishers run on "StatePublisherThread" and "VisPublisherThread".

#include <string>
#include <vector>

#include <rtt/Attribute.hpp>
#include <rtt/TaskContext.hpp>

#include "alarm/alarm_manager.h"

namespace Diagnose {

class DiagnoseComponent : public RTT::TaskContext {
 public:
  static constexpr const char* kNodeName = "dovra_diagnose";
  static constexpr const char* kStatePublisherName = "ProcessStatePublisher";
  static constexpr const char* kViewName = "VisualizationPublisher";
  static constexpr int kPublisherPriority = 10;
  static constexpr double kViewStopTimeout = 1.0;  // [s]

  DiagnoseComponent(const std::string& name, const std::string& robot_name, bool track_enabled,
                    const std::string& simulator_address, int simulator_port, double period,
                    std::vector<unsigned int> unit_joint_counts, AlarmManager* alarms = AlarmManager::Instance());
  ~DiagnoseComponent() override;

  bool configureHook() override;
  void cleanupHook() override;
  bool startHook() override;
  void stopHook() override;

 private:
  double m_period;
  RTT::Attribute<int> m_mech_type;
};

}  // namespace Diagnose
