#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "database/dao/db_interface.h"

// A user-defined I/O signal; the teach pendant carries this byte image (52 bytes,
// little-endian).
struct SignalContent {
  int32_t id = 0;
  int32_t signalType = 0;  // kind 0 to 5, as the I/O subsystem numbers them
  int32_t physicalBoard = 0;
  int32_t startMappingAddr = 0;
  int32_t endMappingAddr = 0;
  char name[32] = {};  // unique over its first 30 characters; a load keeps at most 30
};
static_assert(sizeof(SignalContent) == 52, "SignalContent byte image is 52 bytes");

// User-defined signals ("signal_content_t"). Loaded once; insert and update write the
// row in a transaction, then the map; delete takes the map entry out first. Names are
// unique over all kinds, compared on their first 30 characters.
//
// Records are shared; an update overwrites the stored record in place under
// MapMutex(). Readers on other threads (the I/O signal monitor walks
// gSignalContents) hold MapMutex() while they read, or take a copy with ReadSignal.
// Never call a write operation while holding MapMutex().
class SignalContentManager {
 public:
  static constexpr int kAllKinds = 6;
  static constexpr std::size_t kNameCompared = 30;

  static SignalContentManager* Instance();
  virtual ~SignalContentManager();
  SignalContentManager(const SignalContentManager&) = delete;
  SignalContentManager& operator=(const SignalContentManager&) = delete;

  bool Init();
  bool Loaded() const { return m_loaded; }

  boost::shared_ptr<SignalContent> QuerySignalContent(int id);
  static bool ReadSignal(int id, SignalContent& out);
  bool ExistSignal(const std::string& name);            // does not look at the load flag
  bool ExistSignal(const std::string& name, int kind);  // false before the load
  int QuerySignalID(const std::string& name);           // -1 when absent or before the load
  bool InsertSignalInContentMap(boost::shared_ptr<SignalContent> record);
  bool InsertSignalInContentMap(int id, const SignalContent& record);
  int GetSeqID();  // 0 when it cannot be read
  // Ids of the signals of a kind (all signals for kAllKinds), ascending; their number.
  int GetSignalContentIDSet(std::vector<int>& ids, int kind);
  bool DelSignalContent(int id);
  std::vector<std::string> SerializeFieldValues(const SignalContent& record);
  bool UpdateSignalContent(int id, const SignalContent& record);
  // Adds the record as a new signal (record.id not used); `id` gets the new id.
  bool InsertSignalContent(const SignalContent& record, int& id);

  static int InitSignalCallback(void* data, int columns, char** values, char** names);

  static std::mutex& MapMutex();
  static std::map<int, boost::shared_ptr<SignalContent>> gSignalContents;

 private:
  SignalContentManager();
  // Id of the first signal other than `except` whose name matches; -1 when none.
  static int HolderOf(const std::string& name, int except);

  std::atomic<bool> m_loaded{false};  // read by the system I/O mapping on other threads
  boost::shared_ptr<rc::db::DBInterface> m_db;
};
