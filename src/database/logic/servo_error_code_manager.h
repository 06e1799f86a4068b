#pragma once

#include <string>

// Servo drive error codes. As far as the system monitor needs it: which alarm codes
// mean a low encoder battery.
class ServoErrorCodeManager {
 public:
  static ServoErrorCodeManager* GetInstance();
  virtual ~ServoErrorCodeManager() {}

  // True exactly for "60054", "64053", "62038" and "63022".
  bool IsBatteryLowVoltage(std::string code);

 private:
  ServoErrorCodeManager() {}
};
