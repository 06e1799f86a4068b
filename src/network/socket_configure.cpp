#include "network/socket_common.h"

bool SocketCommon::DisposeConfigureCommand(const std::string&) { return false; }
