#include "network/robot_server.h"

RobotServer* RobotServer::GetInstance() {
  static RobotServer instance;
  return &instance;
}

// The pendant connection itself is not part of this build yet: no main client, so
// every notification is dropped.
bool RobotServer::IsMainClientValid() { return false; }

bool RobotServer::SendCommand(unsigned short, unsigned short, const char*, int) { return false; }
