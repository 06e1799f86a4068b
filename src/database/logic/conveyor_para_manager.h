#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "database/dao/db_interface.h"
#include "database/logic/frame_record.h"

#pragma pack(push, 4)

// Settings of one tracked conveyor; the teach pendant carries this byte image (396
// bytes, little-endian). Flags are one byte: 0 false, any other value true. Distances
// along the belt are in metres.
struct ConveyorPara {
  int32_t id = 0;
  char name[31] = {};  // at most 30 characters
  uint8_t activate_after_start = 0;
  uint8_t deactivation_forbidden = 0;
  uint8_t encoder_direction = 0;
  uint8_t padding0[2] = {};
  int32_t encoder_type = 0;
  int32_t encoder_resolution = 0;  // |value| is the counter's modulus
  double IIRFFP = 0.0;
  double counts_per_meter = 0.0;
  double min_tracking_distance = 0.0;
  double max_tracking_distance = 0.0;
  double queue_tracking_distance = 0.0;
  double sync_separation = 0.0;
  double start_win_width = 0.0;
  int32_t max_object_num = 0;
  uint8_t camera_using = 0;
  uint8_t padding1[3] = {};
  int32_t camera_input_port = 0;
  int32_t camera_output_port = 0;
  char camera_IP[40] = {};
  char camera_cap_instruction[11] = {};
  char camera_end_mark[11] = {};
  char camera_cap_ack[11] = {};
  char camera_empty_data_ack[11] = {};
  double camera_field_width = 0.0;
  double camera_delay_s = 0.0;  // [s]
  int32_t input_signal_id = 0;
  int32_t signal_trigger_type = 0;
  CFrame base_frame;  // conveyor base frame [mm], frame_t row conveyor_base_frame_id
  CFrame user_frame;  // conveyor user frame [mm], frame_t row conveyor_user_frame_id
};
static_assert(sizeof(ConveyorPara) == 396, "ConveyorPara byte image is 396 bytes");
static_assert(offsetof(ConveyorPara, activate_after_start) == 35 && offsetof(ConveyorPara, encoder_type) == 40 &&
                  offsetof(ConveyorPara, IIRFFP) == 48 && offsetof(ConveyorPara, start_win_width) == 96 &&
                  offsetof(ConveyorPara, max_object_num) == 104 && offsetof(ConveyorPara, camera_using) == 108 &&
                  offsetof(ConveyorPara, camera_input_port) == 112 && offsetof(ConveyorPara, camera_IP) == 120 &&
                  offsetof(ConveyorPara, camera_cap_instruction) == 160 &&
                  offsetof(ConveyorPara, camera_end_mark) == 171 && offsetof(ConveyorPara, camera_cap_ack) == 182 &&
                  offsetof(ConveyorPara, camera_empty_data_ack) == 193 &&
                  offsetof(ConveyorPara, camera_field_width) == 204 && offsetof(ConveyorPara, camera_delay_s) == 212 &&
                  offsetof(ConveyorPara, input_signal_id) == 220 &&
                  offsetof(ConveyorPara, signal_trigger_type) == 224 && offsetof(ConveyorPara, base_frame) == 228 &&
                  offsetof(ConveyorPara, user_frame) == 312,
              "ConveyorPara layout");

#pragma pack(pop)

// Conveyor settings ("conveyors_params_t", each with two "frame_t" rows). Loaded once;
// insert, update and delete write the frame rows and the conveyor row in one
// transaction, then the map; an update also tells the language's symbols and restarts
// the running conveyor component (teach_data_hooks.h). At most one conveyor can be
// inserted; conveyor names are unique.
//
// The records are shared and an update overwrites a stored record in place under
// MapMutex(); readers on other threads take a consistent copy with ReadConveyor, or
// hold MapMutex() while they read through their pointer. Never call a write operation
// while holding MapMutex().
class ConveyorParaManager {
 public:
  static ConveyorParaManager* Instance();
  virtual ~ConveyorParaManager();
  ConveyorParaManager(const ConveyorParaManager&) = delete;
  ConveyorParaManager& operator=(const ConveyorParaManager&) = delete;

  // Loads the table once; true when loaded (now or before).
  bool Init();

  // The stored record itself (null, with an error, when the id is absent).
  boost::shared_ptr<ConveyorPara> QueryConveyor(int id);
  static bool ReadConveyor(int id, ConveyorPara& out);
  int QueryConveyorID(const std::string& name);  // -1 when no record has the name
  bool ExistConveyors(const std::string& name);  // logs a warning when true
  int GetIDSet(std::set<int>& ids);
  int GetSeqID();  // 0 when it cannot be read

  bool InsertToConveyorsMap(boost::shared_ptr<ConveyorPara> record);
  bool InsertToConveyorsMap(const ConveyorPara& record, int id, int base_frame_id, int user_frame_id);
  // The 29 column texts of the table, id first, the two frame ids from the arguments.
  std::vector<std::string> SerializeFieldValues(const ConveyorPara& record, int base_frame_id, int user_frame_id);

  bool InsertConveyor(const ConveyorPara& record, int& id);
  bool UpdateConveyor(int id, const ConveyorPara& record);
  bool UpdateConveyorCalibration(int id, double value, CFrame& base_frame, CFrame& user_frame);
  bool DelConveyor(int id);

  // Row callback of the load (`map`: the conveyor map); 0 accepts the row, -1 stops.
  static int InitConveyorsCallBack(void* map, int columns, char** values, char** names);

  static std::mutex& MapMutex();
  static std::map<int, boost::shared_ptr<ConveyorPara>> g_conveyor_map;

 private:
  ConveyorParaManager();

  bool m_loaded = false;
  boost::shared_ptr<rc::db::DBInterface> m_db;
};

// Table name and its 29 columns in table order.
extern const char* const kConveyorsTable;
const std::vector<std::string>& ConveyorsColumns();
