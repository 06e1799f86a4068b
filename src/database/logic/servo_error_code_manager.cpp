#include "database/logic/servo_error_code_manager.h"

ServoErrorCodeManager* ServoErrorCodeManager::GetInstance() {
  static ServoErrorCodeManager instance;
  return &instance;
}

bool ServoErrorCodeManager::IsBatteryLowVoltage(std::string code) {
  return code == "60054" || code == "64053" || code == "62038" || code == "63022";
}
