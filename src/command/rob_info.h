#pragma once

// The motion request of one task: the task's Compiler owns one, which the motion
// statements fill; program execution keeps a second one as the context of the position
// its last stepped command reached (the start of a backward step). A plain record: the
// assignment copies every member, and the trigger data is shared, not duplicated.
//
// Units are the language's: positions [mm], angles [deg], quaternions q1..q4 with q1 the
// scalar part, speeds [mm/s] and [deg/s], zone distance [mm] and percentage [%].

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "compiler/symbol_record_struct.h"
#include "database/logic/frame_record.h"
#include "model/conf_data.h"

class SymbolRecord;

// Request kinds: what the statement of the line asks program execution to do.
enum RobInfoKind : int32_t {
  kRequestNone = 0,
  kRequestMoveJ = 1,
  kRequestMoveAbsJ = 2,
  kRequestMoveL = 3,
  kRequestSearchL = 4,
  kRequestMoveC = 5,
  kRequestMoveT = 6,
  kRequestWait = 10,
  kRequestInterrupt = 11,
  kRequestLoopJump = 12,
  kRequestPause = 13,
  kRequestPauseAll = 14,
  kRequestStopMove = 15,
  kRequestStartMove = 16,
  kRequestStorePath = 17,
  kRequestRestoPath = 18,
  kRequestConveyorWait = 19,
  kRequestWaitSyncTask = 20,
  kRequestFcInOtherTask = 21,
  kRequestConnectionStart = 22,
  kRequestHome = 23,
};

// Search stop modes of a search request.
enum SearchStopMode : int32_t { kSearchNoStop = 0, kSearchStop = 1, kSearchPStop = 2, kSearchQStop = 3 };

class RobInfo {
 public:
  // Every member zero (quaternions the identity, texts empty, no trigger), then Init.
  RobInfo();
  ~RobInfo();
  RobInfo(const RobInfo&) = default;
  RobInfo& operator=(const RobInfo&) = default;

  // The defaults of a fresh request: kind 0, no auxiliary point, configuration 0, speed
  // 20, 1000, 50, 5, 5, "tool0" and "wobj0", index -1, tool and work-object poses the
  // identity, zone -1, -1, nothing pending, no trigger. The target pose, the external
  // axes, the joint target and the waiting time keep their values.
  void Init();
  // Kept for the interface; prints nothing.
  void Output() const {}

  // True when the auxiliary point was given (its position is not the largest double).
  bool HasAuxPoint() const;

  // Members in the order of the request record.
  int32_t m_type = kRequestNone;           // request kind
  int32_t m_spare0 = 0;                    // not read by the commands
  CFrame m_auxPoint;                       // via point of MoveC, second point of MoveT
  Model::ConfData m_auxConf;               // configuration of the auxiliary point
  double m_auxExtAxes[6] = {0, 0, 0, 0, 0, 0};
  int32_t m_spare1 = 0;                    // not read by the commands
  CFrame m_target;                         // Cartesian target
  Model::ConfData m_conf;                  // configuration integers of the target
  double m_extAxes[6] = {0, 0, 0, 0, 0, 0};  // external axes; [0] the track [mm]
  bool m_circleAngleFlag = false;          // cleared by the circular command
  double m_circleAngle = 0.0;
  double m_jointTarget[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // [deg] or [mm] per joint
  double m_speed[5] = {0, 0, 0, 0, 0};     // PER [%], TCP [mm/s], ORI [deg/s], EXJ_R, EXJ_L
  int32_t m_spare2 = 0;                    // not read by the commands
  CFrame m_toolPose;                       // read by tool literals
  std::string m_toolName;
  std::string m_wobjName;
  int32_t m_index = -1;                    // reset to -1 after every accepted command
  int32_t m_wobjPoseFlag = 0;              // reset to 0 after every accepted command
  CFrame m_wobjPose;                       // read by work-object literals; reset likewise
  double m_zone[2] = {0, 0};               // distance [mm], percentage [%]; negative: none
  double m_waitTime = 0.0;                 // [s] of a wait request (kinds 10 and 19)
  // Trochoid (weaving) move parameters [mm].
  double m_trochoidR = 0.0;
  double m_trochoidA = 0.0;
  // Search request (kind 4): the supervised signal variable and the point variable the
  // search writes, held so that both outlive the line that named them.
  boost::shared_ptr<SymbolRecord> m_searchSignal;
  boost::shared_ptr<SymbolRecord> m_searchTarget;
  int32_t m_searchStopMode = kSearchNoStop;
  int32_t m_searchFlankMode = 0;           // 0 .. 4
  int32_t m_pending = 0;                   // 1: a request waits for program execution
  boost::shared_ptr<TriggData> m_triggData;  // trigger of the motion, shared
};
