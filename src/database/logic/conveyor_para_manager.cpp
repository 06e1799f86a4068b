/*
 * Keeps the conveyor settings of a SQLite table in a map of shared records, and keeps table and
 * map in step. Init runs a join and hands the rows to InitConveyorsCallBack, which checks one row
 * and adds it to the map. Insert, update and delete write the conveyor row and its two frame rows
 * in one transaction and touch the map only after the commit, so a failed write leaves the map as
 * it was. One non-recursive mutex guards the map and the records' contents; the methods here take
 * it themselves, so it must be free when they are called.
 */
#include "database/logic/conveyor_para_manager.h"
#include "database/dao/row_load.h"

#include <cstring>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <glog/logging.h>

#include "database/dao/db_manager.h"
#include "database/dao/db_transaction.h"
#include "database/logic/frame_manager.h"
#include "database/logic/record_text.h"
#include "database/logic/row_reader.h"
#include "database/logic/teach_data_hooks.h"

const char* const kConveyorsTable = "conveyors_params_t";

// The order is a contract: SerializeFieldValues returns its texts in this order, the insert and
// update statements pair the two by position, and the load reads the table by the same indexes.
// The id must stay first, since both statements skip index 0.
const std::vector<std::string>& ConveyorsColumns() {
  static const std::vector<std::string> columns = {
      "id",                     "name",                    "activate_after_start",   "deactivation_forbidden",
      "encoder_direction",      "encoder_type",            "encoder_resolution",     "IIRFFP",
      "counts_per_meter",       "min_tracking_distance",   "max_tracking_distance",  "queue_tracking_distance",
      "sync_separation",        "start_win_width",         "max_object_num",         "camera_using",
      "camera_input_port",      "camera_output_port",      "camera_IP",              "camera_cap_instruction",
      "camera_cap_ack",         "camera_empty_data_ack",   "camera_end_mark",        "camera_field_width",
      "camera_delay_s",         "input_signal_id",         "signal_trigger_type",    "conveyor_base_frame_id",
      "conveyor_user_frame_id"};
  return columns;
}

namespace {

constexpr int kJoinColumns = 51;  // 29 of the conveyor, 11 of each frame
// The joined row holds the conveyor in columns 0 to 28, the base frame in 29 to 39 and the user
// frame in 40 to 50. A column added to either table shifts these numbers and kJoinColumns.
constexpr int kBaseFrameColumn = 29;
constexpr int kUserFrameColumn = 40;
// One less than the field sizes of 40 and 11: the last byte is the terminating NUL.
constexpr std::size_t kCameraIpCompared = 39;
constexpr std::size_t kCameraTextCompared = 10;

// Works only on char array members: for a pointer, sizeof would give the size of the pointer and
// not of the text field.
#define CONVEYOR_FIELD(record, field) record_text::Field((record).field, sizeof((record).field))

// A caller's record made safe to store and compare: texts cut to their field and
// zero-filled behind the NUL, flags 0 or 1, padding zero.
ConveyorPara Sanitized(const ConveyorPara& in) {
  // Numbers, ids and frames pass through as given; only texts, flags and padding are normalised
  // below.
  ConveyorPara out = in;
  record_text::SetField(out.name, sizeof(out.name), CONVEYOR_FIELD(in, name));
  record_text::SetField(out.camera_IP, sizeof(out.camera_IP), CONVEYOR_FIELD(in, camera_IP));
  record_text::SetField(out.camera_cap_instruction, sizeof(out.camera_cap_instruction),
                        CONVEYOR_FIELD(in, camera_cap_instruction));
  record_text::SetField(out.camera_end_mark, sizeof(out.camera_end_mark), CONVEYOR_FIELD(in, camera_end_mark));
  record_text::SetField(out.camera_cap_ack, sizeof(out.camera_cap_ack), CONVEYOR_FIELD(in, camera_cap_ack));
  record_text::SetField(out.camera_empty_data_ack, sizeof(out.camera_empty_data_ack),
                        CONVEYOR_FIELD(in, camera_empty_data_ack));
  // Any non-zero byte counts as true in the incoming image, so a 7 becomes 1 here and equal
  // settings have equal bytes.
  for (uint8_t* flag : {&out.activate_after_start, &out.deactivation_forbidden, &out.encoder_direction,
                        &out.camera_using}) {
    *flag = *flag != 0 ? 1 : 0;
  }
  std::memset(out.padding0, 0, sizeof(out.padding0));
  std::memset(out.padding1, 0, sizeof(out.padding1));
  return out;
}

// Flags are stored as words: " TRUE " reads as true, while NULL, an empty text and "1" all read as
// false.
bool ParseFlag(const char* text) {
  return text != nullptr && boost::algorithm::iequals(boost::algorithm::trim_copy(std::string(text)), "true");
}

// One of the two frames of a conveyor: the reference column `column` (its row id, at
// `id_column`) and the frame row the outer join found from `first` on (its id, then ten
// reals).
bool ReadConveyorFrame(RowReader& row, int id_column, const char* column, int first, CFrame& frame) {
  // The id is read first because the join check and the error label both use it. For the base
  // frame that is column 27, then the joined id in column 29, then the reals from column 30 on.
  return row.Int(id_column, frame.id) && row.Joined(first, column, frame.id, "frame_t") &&
         ReadFrameColumns(row, first + 1, frame, RowReader::Of("frame_t", frame.id));
}

// A NULL column arrives as a null pointer, from which a std::string must not be built; it is
// stored as an empty text.
void CopyText(char* field, std::size_t capacity, const char* text) {
  record_text::SetField(field, capacity, text != nullptr ? std::string(text) : std::string());
}

// Whether the camera link of a conveyor component must be made anew.
bool CameraLinkChanged(const ConveyorPara& a, const ConveyorPara& b) {
  // Only the address, the protocol texts and the ports count. A change of camera_using,
  // camera_field_width or camera_delay_s alone gives false. The length limits keep each comparison
  // inside its field.
  return std::strncmp(a.camera_IP, b.camera_IP, kCameraIpCompared) != 0 ||
         std::strncmp(a.camera_cap_instruction, b.camera_cap_instruction, kCameraTextCompared) != 0 ||
         std::strncmp(a.camera_end_mark, b.camera_end_mark, kCameraTextCompared) != 0 ||
         std::strncmp(a.camera_cap_ack, b.camera_cap_ack, kCameraTextCompared) != 0 ||
         std::strncmp(a.camera_empty_data_ack, b.camera_empty_data_ack, kCameraTextCompared) != 0 ||
         a.camera_input_port != b.camera_input_port || a.camera_output_port != b.camera_output_port;
}

}  // namespace

std::map<int, boost::shared_ptr<ConveyorPara>> ConveyorParaManager::g_conveyor_map;

// A function-local static is built on first use, so the mutex is ready whichever caller comes
// first.
std::mutex& ConveyorParaManager::MapMutex() {
  static std::mutex s_mutex;
  return s_mutex;
}

ConveyorParaManager* ConveyorParaManager::Instance() {
  static ConveyorParaManager s_instance;
  return &s_instance;
}

ConveyorParaManager::ConveyorParaManager() : m_db(rc::db::DBManager::GetInstance()->GetRobVarDBInterface()) {
  MapMutex();  // made before the instance, so it outlives the instance's destructor
}

ConveyorParaManager::~ConveyorParaManager() { m_db.reset(); }

// Must not be called with MapMutex() held: the row callback locks it for the name check and again
// for the insertion.
bool ConveyorParaManager::Init() {
  if (m_loaded) return true;
  bool read = false;
  // Outer joins: a conveyor whose frame rows are missing is seen, and refused by name.
  const int res = rc::db::LoadRows(
      *m_db,
      "select * from conveyors_params_t a left join frame_t b on a.conveyor_base_frame_id = b.id left join frame_t c "
      "on a.conveyor_user_frame_id = c.id order by a.id;",
      InitConveyorsCallBack, &g_conveyor_map, false, "conveyors_params_t", &read);
  m_loaded = read;
  if (res != rc::db::kDBOk) {
    LOG(ERROR) << "Conveyors para init failed";
    return false;
  }
  return true;
}

// Ignores the map pointer it is given and stores through the singleton, so the name check and the
// locking are the same as for other insertions. A row is added only after all its columns have
// been read.
int ConveyorParaManager::InitConveyorsCallBack(void*, int columns, char** values, char** names) {
  RowReader row(columns, values, names);
  // Has to precede the direct uses of values[] below, which rely on the row having the expected
  // width.
  if (!row.Columns(kJoinColumns)) return row.Refuse();
  ConveyorParaManager* manager = Instance();
  auto record = boost::shared_ptr<ConveyorPara>(new ConveyorPara());
  ConveyorPara& r = *record;
  // The name is cut to its field before the duplicate check, so two stored names that differ only
  // after the 30th character count as the same conveyor.
  CopyText(r.name, sizeof(r.name), values[1]);
  const std::string name = CONVEYOR_FIELD(r, name);
  if (manager->ExistConveyors(name)) {
    return row.Refuse("a conveyor of the same name loaded before");
  }
  double tracking[7], camera[2];  // columns 7 to 13 and 23 to 24
  // The chain stops at the first column that cannot be read. The doubles go through local arrays
  // because Reals fills a run of columns at once: tracking[0] is column 7, so tracking[4] is
  // column 11, queue_tracking_distance.
  const bool ok = row.Int(0, r.id) && row.Int(5, r.encoder_type) && row.Int(6, r.encoder_resolution) &&
                  row.Reals(7, 7, tracking) && row.Int(14, r.max_object_num) &&
                  row.Int(16, r.camera_input_port) && row.Int(17, r.camera_output_port) &&
                  row.Reals(23, 2, camera) && row.Int(25, r.input_signal_id) &&
                  row.Int(26, r.signal_trigger_type) &&
                  ReadConveyorFrame(row, 27, "conveyor_base_frame_id", kBaseFrameColumn, r.base_frame) &&
                  ReadConveyorFrame(row, 28, "conveyor_user_frame_id", kUserFrameColumn, r.user_frame);
  if (!ok) return row.Refuse();
  r.IIRFFP = tracking[0], r.counts_per_meter = tracking[1], r.min_tracking_distance = tracking[2];
  r.max_tracking_distance = tracking[3], r.queue_tracking_distance = tracking[4];
  r.sync_separation = tracking[5], r.start_win_width = tracking[6];
  r.camera_field_width = camera[0], r.camera_delay_s = camera[1];
  r.activate_after_start = ParseFlag(values[2]) ? 1 : 0;
  r.deactivation_forbidden = ParseFlag(values[3]) ? 1 : 0;
  r.encoder_direction = ParseFlag(values[4]) ? 1 : 0;
  r.camera_using = ParseFlag(values[15]) ? 1 : 0;
  // The table order differs from the struct order here: camera_end_mark is the last of these
  // columns (22), but in the struct it follows camera_cap_instruction directly.
  CopyText(r.camera_IP, sizeof(r.camera_IP), values[18]);
  CopyText(r.camera_cap_instruction, sizeof(r.camera_cap_instruction), values[19]);
  CopyText(r.camera_cap_ack, sizeof(r.camera_cap_ack), values[20]);  // may be NULL: empty
  CopyText(r.camera_empty_data_ack, sizeof(r.camera_empty_data_ack), values[21]);
  CopyText(r.camera_end_mark, sizeof(r.camera_end_mark), values[22]);
  if (!manager->InsertToConveyorsMap(record)) {
    return row.Refuse("a conveyor of the same id loaded before");
  }
  return 0;
}

// The returned pointer keeps the record alive even if DelConveyor drops it from the map, but an
// update can change its contents at any time the mutex is free.
boost::shared_ptr<ConveyorPara> ConveyorParaManager::QueryConveyor(int id) {
  {
    std::lock_guard<std::mutex> lock(MapMutex());
    auto it = g_conveyor_map.find(id);
    if (it != g_conveyor_map.end()) return it->second;
  }
  // The inner block has released the mutex by now, so logging does not hold up other threads.
  LOG(ERROR) << "Get conveyor record failed, ID[" << id << "] not exist";
  return boost::shared_ptr<ConveyorPara>();
}

// Copies the whole record under the lock, so an update cannot be seen half done. For an absent id
// `out` stays untouched and nothing is logged.
bool ConveyorParaManager::ReadConveyor(int id, ConveyorPara& out) {
  std::lock_guard<std::mutex> lock(MapMutex());
  auto it = g_conveyor_map.find(id);
  if (it == g_conveyor_map.end()) return false;
  out = *it->second;
  return true;
}

// Scans in ascending id order and compares the full text, case included; were two records to share
// a name, the lower id would be returned.
int ConveyorParaManager::QueryConveyorID(const std::string& name) {
  std::lock_guard<std::mutex> lock(MapMutex());
  for (const auto& entry : g_conveyor_map) {
    if (CONVEYOR_FIELD(*entry.second, name) == name) return entry.first;
  }
  return -1;
}

bool ConveyorParaManager::ExistConveyors(const std::string& name) {
  if (QueryConveyorID(name) == -1) return false;
  LOG(WARNING) << "Already exist conveyor[" << name << "]";
  return true;
}

// Drops whatever the caller's set held before, and returns the number of conveyors.
int ConveyorParaManager::GetIDSet(std::set<int>& ids) {
  ids.clear();
  std::lock_guard<std::mutex> lock(MapMutex());
  for (const auto& entry : g_conveyor_map) ids.insert(entry.first);
  return static_cast<int>(ids.size());
}

// SQLite keeps in sqlite_sequence the highest id it has handed out for an AUTOINCREMENT table.
// This is the id of a new row only when read right after the insert; later it may name a row
// already deleted.
int ConveyorParaManager::GetSeqID() {
  int seq = 0;
  if (m_db->GetResultData(std::string("select seq from sqlite_sequence where name = '") + kConveyorsTable + "';",
                          seq) != rc::db::kDBOk) {
    LOG(ERROR) << "Get conveyors para table seq ID failed";
    return 0;
  }
  return seq;
}

bool ConveyorParaManager::InsertToConveyorsMap(boost::shared_ptr<ConveyorPara> record) {
  if (!record) return false;
  std::lock_guard<std::mutex> lock(MapMutex());
  // emplace does not replace: when the id is taken, the stored record stays and the result is
  // false.
  return g_conveyor_map.emplace(record->id, record).second;
}

// Stores a private copy under the ids the database assigned, since the record a client sends for
// an insert cannot know them yet.
bool ConveyorParaManager::InsertToConveyorsMap(const ConveyorPara& record, int id, int base_frame_id,
                                               int user_frame_id) {
  boost::shared_ptr<ConveyorPara> copy(new ConveyorPara(record));
  copy->id = id;
  copy->base_frame.id = base_frame_id;
  copy->user_frame.id = user_frame_id;
  return InsertToConveyorsMap(copy);
}

std::vector<std::string> ConveyorParaManager::SerializeFieldValues(const ConveyorPara& r, int base_frame_id,
                                                                   int user_frame_id) {
  using record_text::Flag;
  using record_text::Int;
  using record_text::Real;
  // Entry i belongs to ConveyorsColumns()[i]; index 0 is the conveyor id, 27 and 28 are the frame
  // ids. Swapping two entries would still give valid SQL but write values into the wrong columns.
  return {Int(r.id),
          CONVEYOR_FIELD(r, name),
          Flag(r.activate_after_start != 0),
          Flag(r.deactivation_forbidden != 0),
          Flag(r.encoder_direction != 0),
          Int(r.encoder_type),
          Int(r.encoder_resolution),
          Real(r.IIRFFP),
          Real(r.counts_per_meter),
          Real(r.min_tracking_distance),
          Real(r.max_tracking_distance),
          Real(r.queue_tracking_distance),
          Real(r.sync_separation),
          Real(r.start_win_width),
          Int(r.max_object_num),
          Flag(r.camera_using != 0),
          Int(r.camera_input_port),
          Int(r.camera_output_port),
          CONVEYOR_FIELD(r, camera_IP),
          CONVEYOR_FIELD(r, camera_cap_instruction),
          CONVEYOR_FIELD(r, camera_cap_ack),
          CONVEYOR_FIELD(r, camera_empty_data_ack),
          CONVEYOR_FIELD(r, camera_end_mark),
          Real(r.camera_field_width),
          Real(r.camera_delay_s),
          Int(r.input_signal_id),
          Int(r.signal_trigger_type),
          Int(base_frame_id),
          Int(user_frame_id)};
}

// Adds the two frames first, because the conveyor row stores their ids. `id` is set only after the
// commit, so on an earlier failure the caller's value is unchanged.
bool ConveyorParaManager::InsertConveyor(const ConveyorPara& in, int& id) {
  const ConveyorPara record = Sanitized(in);
  {
    // The block ends the lock before ExistConveyors takes the same mutex; holding it across that
    // call would deadlock.
    std::lock_guard<std::mutex> lock(MapMutex());
    if (!g_conveyor_map.empty()) {
      LOG(ERROR) << "Conveyors num reach upper limit";
      return false;
    }
  }
  if (ExistConveyors(CONVEYOR_FIELD(record, name))) return false;

  rc::db::DBTransaction tr(*m_db);
  if (!tr.Ok()) return false;
  FrameManager* frames = FrameManager::GetInstance();
  int base_id = 0;
  int user_id = 0;
  // Each sequence number is read directly after its own AddFrame. Were both read at the end,
  // base_id would get the user frame's number: with frames 7 and 8 added, both would be 8.
  if (frames->AddFrame(record.base_frame, false) != rc::db::kDBOk || frames->GetFrameSeq(base_id) != rc::db::kDBOk ||
      frames->AddFrame(record.user_frame, false) != rc::db::kDBOk || frames->GetFrameSeq(user_id) != rc::db::kDBOk) {
    return false;  // the frame manager logged it; the guard rolls back
  }
  const std::vector<std::string> all = SerializeFieldValues(record, base_id, user_id);
  // The id is left out of columns and values alike, so the database assigns it; 28 columns and 28
  // marks remain.
  const std::vector<std::string> columns(ConveyorsColumns().begin() + 1, ConveyorsColumns().end());
  const std::vector<std::string> values(all.begin() + 1, all.end());
  std::string sql = std::string("insert into ") + kConveyorsTable + "(";
  std::string marks;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    sql += (i ? "," : "") + columns[i];
    marks += i ? ",?" : "?";
  }
  sql += ") values(" + marks + ");";
  if (m_db->ExecSql(sql, values, nullptr, nullptr, false) != rc::db::kDBOk) {
    LOG(ERROR) << "Insert conveyor failed, record insert failed";
    return false;
  }
  const int seq = GetSeqID();  // inside the transaction: the id of the row just inserted
  if (seq <= 0) {
    LOG(ERROR) << "Insert conveyor failed, get seq ID failed";
    return false;
  }
  if (tr.Commit() != rc::db::kDBOk) {
    LOG(ERROR) << "Insert conveyor failed, commit failed";
    return false;
  }
  id = seq;
  return InsertToConveyorsMap(record, seq, base_id, user_id);
}

bool ConveyorParaManager::UpdateConveyor(int id, const ConveyorPara& in) {
  // Holding the shared pointer keeps the record valid for the in-place overwrite at the end, even
  // if it leaves the map meanwhile.
  const boost::shared_ptr<ConveyorPara> stored = QueryConveyor(id);
  if (!stored) {
    LOG(ERROR) << "Update conveyor para failed, ID[" << id << "] not exist";
    return false;
  }
  ConveyorPara old_record;
  ConveyorPara record;
  {
    // `in` may be the stored record itself: copy both while no writer changes them.
    std::lock_guard<std::mutex> lock(MapMutex());
    old_record = *stored;
    record = Sanitized(in);
  }
  // The argument decides which conveyor is written; an id inside the client's image is ignored.
  record.id = id;
  // The frame rows are updated in place under the ids in the record, so a different id would
  // overwrite a frame that belongs to something else.
  if (record.base_frame.id != old_record.base_frame.id || record.user_frame.id != old_record.user_frame.id) {
    LOG(ERROR) << "Update conveyor para failed, conveyor/conveyor user frame ID changed";
    return false;
  }
  const std::string name = CONVEYOR_FIELD(record, name);
  const int holder = QueryConveyorID(name);
  // Finding the name on the conveyor itself is fine: that is an update which keeps its name.
  if (holder != -1 && holder != id) {
    // Two conveyors of one name would make the next start-up's load fail.
    LOG(ERROR) << "Update conveyor para failed, name[" << name << "] used by conveyor[" << holder << "]";
    return false;
  }
  {
    // The block ends the transaction before the hooks run; a return from inside it before the
    // commit gives up the frame changes together with the conveyor's.
    rc::db::DBTransaction tr(*m_db);
    if (!tr.Ok()) return false;
    FrameManager* frames = FrameManager::GetInstance();
    if (frames->UpdateFrame(record.base_frame, false) != rc::db::kDBOk) {
      LOG(ERROR) << "Update conveyor para failed, update conveyor base frame failed";
      return false;
    }
    if (frames->UpdateFrame(record.user_frame, false) != rc::db::kDBOk) {
      LOG(ERROR) << "Update conveyor para failed, update conveyor user frame failed";
      return false;
    }
    const std::vector<std::string> all = SerializeFieldValues(record, record.base_frame.id, record.user_frame.id);
    // The id moves from the front to the end, to match the mark in the where clause: 28 column
    // values, then the id, for 29 marks.
    std::vector<std::string> values(all.begin() + 1, all.end());
    values.push_back(record_text::Int(id));
    std::string sql = std::string("update ") + kConveyorsTable + " set ";
    for (std::size_t i = 1; i < ConveyorsColumns().size(); ++i) {
      sql += (i > 1 ? "," : "") + ConveyorsColumns()[i] + " = ?";
    }
    sql += " where id = ?;";
    if (m_db->ExecSql(sql, values, nullptr, nullptr, false) != rc::db::kDBOk) {
      LOG(ERROR) << "Update conveyor failed, record update failed";
      return false;
    }
    if (tr.Commit() != rc::db::kDBOk) {
      LOG(ERROR) << "Update conveyor failed, commit failed";
      return false;
    }
  }
  // Gets both versions and runs before the map record is replaced, without the mutex held.
  teach_data_hooks::OnConveyoraAttrChange(old_record, record);
  {
    std::lock_guard<std::mutex> lock(MapMutex());
    *stored = record;  // in place: every holder of the shared record sees the new values
  }
  // Comes after the overwrite and outside the lock, so a component that reads the record as it
  // restarts can take the mutex and finds the new values.
  teach_data_hooks::RestartConveyor(id, CameraLinkChanged(old_record, record));
  return true;
}

// Changes the queue distance and the two frames of a copy, then goes through UpdateConveyor for
// the checks, the transaction and the restart.
bool ConveyorParaManager::UpdateConveyorCalibration(int id, double value, CFrame& base_frame, CFrame& user_frame) {
  ConveyorPara copy;
  // QueryConveyor logs a missing id, ReadConveyor takes the consistent copy; the second test also
  // covers a conveyor deleted between the two calls.
  if (!QueryConveyor(id) || !ReadConveyor(id, copy)) return false;
  copy.queue_tracking_distance = value;
  // The ids in the caller's frames are not used: the stored ones are put back after the
  // assignment, as UpdateConveyor refuses a record whose frame ids differ.
  const int base_id = copy.base_frame.id;
  const int user_id = copy.user_frame.id;
  copy.base_frame = base_frame;
  copy.user_frame = user_frame;
  copy.base_frame.id = base_id;
  copy.user_frame.id = user_id;
  return UpdateConveyor(id, copy);
}

bool ConveyorParaManager::DelConveyor(int id) {
  // The copy supplies the frame ids, which are still needed once the conveyor row is gone.
  ConveyorPara record;
  if (!QueryConveyor(id) || !ReadConveyor(id, record)) {
    LOG(ERROR) << "Remove conveyor failed, ID[" << id << "] invalid";
    return false;
  }
  {
    rc::db::DBTransaction tr(*m_db);
    if (!tr.Ok()) return false;
    // The conveyor row goes before the frames it refers to, so it never points at a removed frame.
    if (m_db->DeleteRecord(kConveyorsTable, id) != rc::db::kDBOk) {
      LOG(ERROR) << "Remove conveyor failed, delete conveyor failed";
      return false;
    }
    FrameManager* frames = FrameManager::GetInstance();
    // RemoveFrame reports success as true, unlike AddFrame and UpdateFrame, whose results are
    // compared with kDBOk.
    if (!frames->RemoveFrame(record.base_frame.id)) {
      LOG(ERROR) << "Remove conveyor failed, remove conveyor base frame failed";
      return false;
    }
    if (!frames->RemoveFrame(record.user_frame.id)) {
      LOG(ERROR) << "Remove conveyor failed, remove conveyor user frame failed";
      return false;
    }
    if (tr.Commit() != rc::db::kDBOk) {
      LOG(ERROR) << "Remove conveyor failed, commit failed";
      return false;
    }
  }
  // Reached only after the commit. Holders of the shared record keep a valid object that is no
  // longer in the map, and with the map empty InsertConveyor accepts a conveyor again.
  std::lock_guard<std::mutex> lock(MapMutex());
  g_conveyor_map.erase(id);
  return true;
}
