#pragma once

#include <cstdint>
#include <string>

// Level of an alarm code, from the alarm-code table.
enum ALARM_LEVEL : int32_t {
  ALARM_LEVEL_ERROR = 1,  // the supervisor acts on it; never dropped before the pendant saw it
  ALARM_LEVEL_MINOR = 2,
  ALARM_LEVEL_NOTICE = 3,  // also the level of an empty record
  ALARM_LEVEL_NONE = 4,    // the code is not in the table
};

// Number of the reporting module (see the alarm intake for who reports under which).
enum ALARM_SOURCE : int32_t {
  ALARM_SOURCE_NONE = 0,
  ALARM_SOURCE_CONTROLLER = 1,
  ALARM_SOURCE_PLANNER = 2,
  ALARM_SOURCE_SERIAL_IO = 2,  // the Profinet gateway on a serial line
  ALARM_SOURCE_PROGRAM = 3,    // also the named serial ports of robot programs
  ALARM_SOURCE_SAFETY_INPUTS = 4,  // safety PLC inputs and the inner safety inputs
  ALARM_SOURCE_ROBOT = 6,  // robot unit: jogging and generated moves; also the safety PLC's servo check
  ALARM_SOURCE_DRIVE = 7,  // drives and field buses (gateways, pendant enable)
  ALARM_SOURCE_BATTERY = 8,
  ALARM_SOURCE_ETHERCAT = 9,
  ALARM_SOURCE_PENDANT = 11,
  ALARM_SOURCE_TASK_MANAGER = 12,
  ALARM_SOURCE_LEAD_THROUGH_PROJECT = 17,  // time-based lead-through: project selection
  ALARM_SOURCE_COLLISION = 18,             // path collision detection settings
  ALARM_SOURCE_ZERO_FORCE = 19,
  ALARM_SOURCE_IDENTIFICATION = 20,        // dynamic and payload identification runs
  ALARM_SOURCE_CONVEYOR = 21,              // conveyor executors and their object queues
  ALARM_SOURCE_SAFE_SPEED = 22,            // cooperative speed limiting
  ALARM_SOURCE_LEAD_THROUGH_RUN = 23,      // time-based lead-through: run projects
  ALARM_SOURCE_CALIBRATION = 24,  // axis calibration events
  ALARM_SOURCE_FORCE_CONTROL_SUPV = 25,
  ALARM_SOURCE_SERVER = 26,
  ALARM_SOURCE_SAFETY = 27,
};

// One alarm or event.
class AlarmRecord {
 public:
  AlarmRecord();
  AlarmRecord(std::string code, ALARM_SOURCE source, ALARM_LEVEL level, std::string arg);

  // info := code + "$" + source + "$" + arg
  void GenAlarmInfoStr();
  // info := id + "$" + info (a negative id keeps its sign)
  void InsertLogID(int id);

  std::string code;
  ALARM_SOURCE source;
  ALARM_LEVEL level;
  std::string arg;
  std::string info;
  std::string time;  // local time of creation, "%Y-%m-%d %H:%M:%S"
};
