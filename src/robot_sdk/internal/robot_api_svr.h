#pragma once

// The SDK server's small C interface over robot_api::ConnMgr.

#include "robot_sdk/internal/conn.h"

// -100 when already initialised; otherwise the result of ConnMgr::Init (0 on success).
int API_SvrInit();
void API_Reset();
// Forgets the connections and the message callback; the listener stays.
void API_SvrDeInit();
// The result of ConnMgr::Accept.
int API_Listen();
void API_SetMsgCallback(robot_api::MsgCallback callback);

// The server forgets its SDK client connections (they stay open): the control task calls
// it after a successful motor-off.
void RobSDKRelease();
