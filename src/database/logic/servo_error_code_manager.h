#pragma once

#include <map>
#include <string>

#include <boost/shared_ptr.hpp>

#include "database/dao/db_interface.h"

// Translation of servo drive error codes into the controller's alarm codes, one map per
// drive vendor (told apart by the drive's EtherCAT vendor id), loaded at start-up from
// the four "*_error_map_t" tables. Also answers whether a drive code means safe torque
// off and whether an alarm code is a low encoder battery.
//
// The maps are filled by Init (start-up) and only read afterwards, from the hardware
// layer's and the device monitor's threads; a shared lock keeps a reader from seeing
// a map in the middle of a load.
class ServoErrorCodeManager {
 public:
  // EtherCAT vendor ids of the supported drives.
  static constexpr int kVendorTronix = 0x2E1;
  static constexpr int kVendorAdtech = 0x1EE;
  static constexpr int kVendorAdtechAlt = static_cast<int>(0xE0000055u);
  static constexpr int kVendorPanasonic = 0x66F;
  static constexpr int kVendorTsinoDynatron = 0x748;

  static ServoErrorCodeManager* GetInstance();
  ~ServoErrorCodeManager();
  ServoErrorCodeManager(const ServoErrorCodeManager&) = delete;
  ServoErrorCodeManager& operator=(const ServoErrorCodeManager&) = delete;

  // Loads tronix, adtech, panasonic, tsinodynatron in this order; 0 when all loaded,
  // else the database result of the first load that failed (later maps not loaded).
  // Maps are not cleared first: rows loaded before a failure stay.
  int Init();
  int InitTronixErrorMap();
  int InitAdtechErrorMap();
  int InitPanasonicErrorMap();
  int InitTsinoDynatronErrorMap();

  static int CBForInitTronixErrorMap(void* data, int columns, char** values, char** names);
  static int CBForInitAdtechErrorMap(void* data, int columns, char** values, char** names);
  static int CBForInitPanasonicErrorMap(void* data, int columns, char** values, char** names);
  static int CBForInitTsinoDynatronErrorMap(void* data, int columns, char** values, char** names);

  // Alarm code of a drive error (full code, or its low 8 bits for Adtech and Panasonic
  // drives); 0 for an unknown vendor or code.
  int GetLogContentId(int error_code, int vendor_id);
  // Whether the drive error means safe torque off (code 0 does for every listed vendor).
  bool IsSTOTrigged(int error_code, int vendor_id);
  // True exactly for "60054", "64053", "62038" and "63022".
  bool IsBatteryLowVoltage(std::string code);
  // Diagnostic listing of the tronix, adtech and panasonic maps on standard output.
  void OutPutMap();

  static std::map<int, int> m_tronix_error_map;
  static std::map<int, int> m_adtech_error_map;
  static std::map<int, int> m_panasonic_error_map;
  static std::map<int, int> m_tsinodynatron_error_map;

 private:
  ServoErrorCodeManager();
  int InitMap(const char* table, rc::db::DBCallback callback, const char* vendor);

  boost::shared_ptr<rc::db::DBInterface> m_db;
};
