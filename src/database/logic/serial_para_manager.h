#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "database/dao/db_interface.h"

// A named serial port setting; the teach pendant carries this byte image (120 bytes,
// little-endian). Codes are the serial library's: flow_ctrl 0 none, 1 XON/XOFF,
// 2 RTS/CTS; databits 5-8; stopbits 1, 2, 3 (one and a half); parity 0 none, 1 odd,
// 2 even, 3 mark, 4 space. None of them is checked here.
struct SerialPara {
  int32_t id = 0;
  char name[31] = {};              // at most 30 characters
  char port[31] = {};              // device port
  char port_description[31] = {};
  uint8_t padding[3] = {};
  uint32_t baud = 9600;            // [bit/s]
  int32_t flow_ctrl = 0;
  int32_t databits = 8;
  int32_t stopbits = 1;
  int32_t parity = 0;
};
static_assert(sizeof(SerialPara) == 120, "SerialPara byte image is 120 bytes");
static_assert(offsetof(SerialPara, name) == 4 && offsetof(SerialPara, port) == 35 &&
                  offsetof(SerialPara, port_description) == 66 && offsetof(SerialPara, baud) == 100 &&
                  offsetof(SerialPara, parity) == 116,
              "SerialPara layout");

// Serial port settings ("serial_para_t", created when missing). Loaded once; insert
// and update write the row in a transaction, then the map; delete takes the map entry
// out first. Names are unique, compared on their first 30 characters.
//
// Records are shared; an update overwrites the stored record in place under
// MapMutex(). Readers on other threads take a copy with ReadSerialPara or hold
// MapMutex(). Never call a write operation while holding MapMutex().
class SerialParaManager {
 public:
  static constexpr std::size_t kNameCompared = 30;

  static SerialParaManager* Instance();
  virtual ~SerialParaManager();
  SerialParaManager(const SerialParaManager&) = delete;
  SerialParaManager& operator=(const SerialParaManager&) = delete;

  bool Init();
  static int InitSignalCallback(void* data, int columns, char** values, char** names);

  boost::shared_ptr<SerialPara> QuerySerialPara(int id);
  boost::shared_ptr<SerialPara> QuerySerialPara(const std::string& name);
  static bool ReadSerialPara(const std::string& name, SerialPara& out);
  static bool ExistSerial(const std::string& name);
  int GetSerialParaIDSet(std::vector<int>& ids);
  bool InsertSerialPara(const SerialPara& record, int& id);
  bool UpdateSerialPara(int id, const SerialPara& record);
  bool DelSerialPara(int id);
  int GetSeqID();  // 0 when it cannot be read
  std::vector<std::string> SerializeFieldValues(const SerialPara& record);
  static bool InsertSerialParaMap(boost::shared_ptr<SerialPara> record);
  static bool InsertSerialParaMap(int id, const SerialPara& record);

  static std::mutex& MapMutex();
  static std::map<int, boost::shared_ptr<SerialPara>> gSerialParaMap;

 private:
  SerialParaManager();
  static int HolderOf(const std::string& name, int except);  // -1 when none

  boost::shared_ptr<rc::db::DBInterface> m_db;
  bool m_loaded = false;
};
