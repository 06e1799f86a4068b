#pragma once

// The data ports of "HardwareComponent", which the simulated hardware offers under the
// same names and types so that every peer connects to either.

#include <rtt/InputPort.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>
#include <rtt/extras/SlaveActivity.hpp>
#include <vector>

#include "dev/ethercat/acontis/force_sensor_instance.h"
#include "dev/hardware_records.h"

// The activity of the hardware's peer "Interpolator" (trajectory streaming) when it is a
// slave activity, which the hardware's cycle steps just before it takes its set-point, so
// that every set-point the interpolator samples is taken once; null otherwise (its own
// thread steps it, or there is none).
inline RTT::base::ActivityInterface* SteppedInterpolator(RTT::TaskContext& hardware) {
  RTT::TaskContext* interpolator = hardware.getPeer("Interpolator");
  RTT::base::ActivityInterface* activity = interpolator != nullptr ? interpolator->getActivity() : nullptr;
  return dynamic_cast<RTT::extras::SlaveActivity*>(activity) != nullptr ? activity : nullptr;
}

struct HardwarePorts {
  RTT::InputPort<JntPosCmd> jnt_pos_cmd;
  RTT::InputPort<JntPosCmd> fc_jnt_pos_cmd;
  RTT::InputPort<std::vector<double>> jnt_vel_cmd;
  RTT::InputPort<std::vector<double>> jnt_trq_cmd;
  RTT::OutputPort<std::vector<double>> jnt_actual_pos;
  RTT::OutputPort<std::vector<double>> jnt_actual_vel;
  RTT::OutputPort<std::vector<double>> jnt_actual_trq;
  RTT::InputPort<std::vector<double>> ao;
  RTT::OutputPort<std::vector<double>> ai;
  RTT::InputPort<std::vector<bool>> do_bits;
  RTT::OutputPort<std::vector<bool>> di_bits;
  RTT::InputPort<std::vector<unsigned char>> pdo;
  RTT::OutputPort<std::vector<unsigned char>> pdi;
  RTT::InputPort<std::vector<unsigned char>> eip_do;
  RTT::OutputPort<std::vector<unsigned char>> eip_di;
  RTT::OutputPort<JntPosControlInfo> jntpos_control_info;
  RTT::InputPort<std::vector<bool>> safety_do;
  RTT::OutputPort<std::vector<bool>> safety_di;
  RTT::OutputPort<std::vector<int>> outer_conveyor_pos;
  RTT::OutputPort<ForceSensorInfo> force_sensor_info;
  RTT::InputPort<ForceSensorConf> force_sensor_config;

  // Adds the 21 ports to `owner` in the interface's order. The simulated hardware adds
  // "AI_port" before "AO_port" and describes the analog input and gateway ports in its
  // own words.
  void AddTo(RTT::TaskContext& owner, bool simulated) {
    owner.addEventPort("jnt_pos_cmd", jnt_pos_cmd).doc("joint target position");
    owner.addEventPort("fc_jnt_pos_cmd", fc_jnt_pos_cmd).doc("force control joint target position");
    owner.addPort("jnt_vel_cmd", jnt_vel_cmd).doc("joint target velocity");
    owner.addPort("jnt_trq_cmd", jnt_trq_cmd).doc("joint target torque");
    owner.addPort("jnt_actual_pos", jnt_actual_pos).doc("joint measured position");
    owner.addPort("jnt_actual_vel", jnt_actual_vel).doc("joint measured velocity(without filtering");
    owner.addPort("jnt_actual_trq", jnt_actual_trq).doc("joint measured torque");
    if (simulated) {
      owner.addPort("AI_port", ai).doc("set analog input port");
      owner.addPort("AO_port", ao).doc("set analog output port");
    } else {
      owner.addPort("AO_port", ao).doc("set analog output port");
      owner.addPort("AI_port", ai).doc("get analog input port");
    }
    owner.addPort("DO_port", do_bits).doc("set digital output port");
    owner.addPort("DI_port", di_bits).doc("update digital input port");
    owner.addPort("ethercat_pdo_port", pdo).doc(simulated ? "set Ethercat output port" : "set profinet output port");
    owner.addPort("ethercat_pdi_port", pdi)
        .doc(simulated ? "update Ethercat input port" : "update profinet input port");
    owner.addPort("hardware_eip_do_port", eip_do)
        .doc(simulated ? "set Ethercat output port" : "set EthernetIp output port");
    owner.addPort("hardware_eip_di_port", eip_di)
        .doc(simulated ? "update Ethercat input port" : "update EthernetIp input port");
    owner.addPort("jntpos_control_info", jntpos_control_info).doc("joint pos controller output");
    owner.addPort("safety_DO_port", safety_do).doc("safety_DO_port");
    owner.addPort("safety_DI_port", safety_di).doc("safety_DI_port");
    owner.addPort("outer_conveyor_pos_port", outer_conveyor_pos).doc("Outer conveyor pos port");
    owner.addPort("force_sensor_info_port", force_sensor_info).doc("force_sensor_info_port");
    owner.addPort("force_sensor_config_port", force_sensor_config).doc("force_sensor_config_port");
  }
};
