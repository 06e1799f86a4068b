// System symbols: start-up, pallet point variables, box areas and the home record.

#include <cstdio>
#include <cstring>

#include <glog/logging.h>

#include "compiler/system_symbol_manager.h"
#include "database/logic/pallet_bounds.h"
#include "util/free_memory.h"

namespace {

constexpr double kBoxEps = 1e-6;  // [mm] tolerance of the box test
// This must equal the array length in HomeRecordData. HomeVariable checks the variables against
// this count, while Read and Write copy the full size of those arrays.
constexpr int kHomeAxes = 7;

// These names are the lookup keys in g_system_variable_table, so a variable renamed there is no
// longer found and Init fails.
const char* const kHomeEnable = "OPERATIONAL_ORIGIN_ENABLE";
const char* const kHomeDataState = "OPERATIONAL_ORIGIN_DATA_STATE";
const char* const kHomeData = "OPERATIONAL_ORIGIN_DATA";
const char* const kHomeOrder = "OPERATIONAL_ORIGIN_ORDER";
const char* const kHomeOffset = "OPERATIONAL_ORIGIN_OFFSET";

// The id is padded to at least two digits: 3 gives "03" and 120 gives "120". Programs refer to the
// variables by these names, so the padding is part of the interface.
std::string IdText(int id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", id);
  return buf;
}

// A robtarget at the taught pose of a pallet, external axes zero.
Rob_Pos_Struct TargetAt(const RobPose& pose, double x, double y, double z) {
  // Only the orientation and the configuration come from the taught pose; the position is the one
  // passed in, because it differs from point to point.
  Rob_Pos_Struct p;
  p.X = x; p.Y = y; p.Z = z;
  p.A = pose.frame.a; p.B = pose.frame.b; p.C = pose.frame.c;
  p.Q1 = pose.frame.q1; p.Q2 = pose.frame.q2; p.Q3 = pose.frame.q3; p.Q4 = pose.frame.q4;
  p.CFG = pose.cfg;
  return p;
}

// The four variables of one pallet, filled from its points; added to `table`.
template <typename Content>
boost::shared_ptr<Content> MakeContent(const std::string& prefix, int id, const std::vector<Rob_Pos_Struct>& points,
                                       const std::vector<Rob_Pos_Struct>& approach, SymbolTable& table) {
  // Both lists must be non-empty and of equal length, since front() is called on each and one
  // count sizes both arrays. The callers ensure this by skipping pallets with a total below 1.
  const int count = static_cast<int>(points.size());
  boost::shared_ptr<Content> c(new Content());
  // With prefix "palletizing_" and id 3 the four names are palletizing_03, palletizing_array_03,
  // palletizing_app_03 and palletizing_app_array_03.
  c->m_currentTarget.reset(new SymbolRecord(prefix + IdText(id), kTypeRobTarget, 0, nullptr, 0));
  c->m_pointArray.reset(new SymbolRecord(prefix + "array_" + IdText(id), kTypeArray, 1, &count, kTypeRobTarget));
  c->m_currentApproach.reset(new SymbolRecord(prefix + "app_" + IdText(id), kTypeRobTarget, 0, nullptr, 0));
  c->m_approachArray.reset(
      new SymbolRecord(prefix + "app_array_" + IdText(id), kTypeArray, 1, &count, kTypeRobTarget));
  // The array variable stores its elements as consecutive Rob_Pos_Struct values, which lets the
  // points be copied straight into it.
  std::copy(points.begin(), points.end(), static_cast<Rob_Pos_Struct*>(c->m_pointArray->GetValue()));
  std::copy(approach.begin(), approach.end(), static_cast<Rob_Pos_Struct*>(c->m_approachArray->GetValue()));
  *static_cast<Rob_Pos_Struct*>(c->m_currentTarget->GetValue()) = points.front();
  *static_cast<Rob_Pos_Struct*>(c->m_currentApproach->GetValue()) = approach.front();
  c->m_pointIndex = 0;
  c->m_pointCount = static_cast<uint32_t>(count);
  // The table and the content share the same records, so when PalletReset or PalletEnd rewrites
  // the current point, a program that looked the variable up by name sees the change.
  table.AddMember(c->m_currentTarget);
  table.AddMember(c->m_pointArray);
  table.AddMember(c->m_currentApproach);
  table.AddMember(c->m_approachArray);
  return c;
}

// The variables of the pallets a rebuild replaced go (unless a program still holds one),
// and with them the memory they took: the allocator would keep it otherwise.
template <typename Content>
void ReleaseReplaced(std::unique_ptr<SymbolTable>& table, std::map<int, boost::shared_ptr<Content>>& contents) {
  // This is noted before the clear. The first build replaces nothing, so it skips the release of
  // free memory.
  const bool any = !contents.empty();
  // The contents and the table both hold references to the variables, so both must let go before
  // the memory can be freed.
  contents.clear();
  table.reset();
  if (any) util::ReleaseFreeMemory();
}

// Home variable of at least `count` elements of `elementType`, or null.
SymbolRecord* HomeVariable(const char* name, int elementType, int count) {
  if (!g_system_variable_table) return nullptr;
  SymbolRecord* r = g_system_variable_table->GetMemberPtr(name);
  if (!r || !r->GetValue()) return nullptr;
  // For an array the element type counts, for a plain variable its own type, so one check serves
  // both the flags and the seven-element variables.
  const int type = r->GetType() == kTypeArray ? r->GetMemberType() : r->GetType();
  // The size check protects the fixed-length copies in Read and Write, which would run past the
  // end of a shorter variable.
  if (type != elementType || r->GetArrayMemberNum() < count) {
    LOG(ERROR) << "Home system variable " << name << " has type " << type << " and " << r->GetArrayMemberNum()
               << " elements, expected type " << elementType << " and at least " << count;
    return nullptr;
  }
  return r;
}

// Bundles the five variables so that they are found, read and written together. Read and Write
// dereference the pointers unchecked and may be called only after Find has returned true.
struct HomeVariables {
  SymbolRecord* enable = nullptr;
  SymbolRecord* dataState = nullptr;
  SymbolRecord* data = nullptr;
  SymbolRecord* order = nullptr;
  SymbolRecord* offset = nullptr;
  bool Find() {
    // All five are looked up before the result is tested, so one call logs every variable with a
    // wrong type or size, not just the first.
    enable = HomeVariable(kHomeEnable, kTypeBool, 1);
    dataState = HomeVariable(kHomeDataState, kTypeBool, 1);
    data = HomeVariable(kHomeData, kTypeDouble, kHomeAxes);
    order = HomeVariable(kHomeOrder, kTypeInt, kHomeAxes);
    offset = HomeVariable(kHomeOffset, kTypeDouble, kHomeAxes);
    if (enable && dataState && data && order && offset) return true;
    LOG(ERROR) << "Home system variable not found";
    return false;
  }
  HomeRecordData Read() const {
    HomeRecordData h;
    h.m_homeEnable = *static_cast<const bool*>(enable->GetValue());
    h.m_homeDataState = *static_cast<const bool*>(dataState->GetValue());
    // The sizes come from the record's arrays: seven doubles, 56 bytes, for data and offset, and
    // seven 32-bit integers, 28 bytes, for the order.
    std::memcpy(h.m_homeData, data->GetValue(), sizeof h.m_homeData);
    std::memcpy(h.m_homeOrder, order->GetValue(), sizeof h.m_homeOrder);
    std::memcpy(h.m_homeOffset, offset->GetValue(), sizeof h.m_homeOffset);
    return h;
  }
  void Write(const HomeRecordData& h) {
    *static_cast<bool*>(enable->GetValue()) = h.m_homeEnable;
    *static_cast<bool*>(dataState->GetValue()) = h.m_homeDataState;
    std::memcpy(data->GetValue(), h.m_homeData, sizeof h.m_homeData);
    std::memcpy(order->GetValue(), h.m_homeOrder, sizeof h.m_homeOrder);
    std::memcpy(offset->GetValue(), h.m_homeOffset, sizeof h.m_homeOffset);
  }
};

}  // namespace

// ---------------------------------------------------------------- start-up

bool SystemSymbolManager::Init(bool conveyors) {
  {
    boost::unique_lock<boost::shared_mutex> lock(m_mutex);
    // The signals go before the home variables are checked, so the signal table is empty even when
    // Init then returns false.
    m_signalTable->Clear();
  }
  HomeVariables home;
  if (!home.Find()) return false;
  {
    boost::unique_lock<boost::shared_mutex> lock(m_mutex);
    m_homeRecord = home.Read();
  }
  // Each builder locks the mutex itself, so the lock taken for the home record has to be released
  // by now.
  if (!InitToolData() || !InitWobjData() || !InitPalletRobTarget() || !InitMaterialPalletRobTarget()) return false;
  return conveyors ? InitConveyorData() : true;
}

// ---------------------------------------------------------------- pallets

void SystemSymbolManager::PalletizingContent::PalletReset() {
  // The caller holds the manager's mutex exclusively. Index and both current variables change
  // together, so the shown point always matches m_pointIndex.
  m_pointIndex = 0;
  *static_cast<Rob_Pos_Struct*>(m_currentTarget->GetValue()) = static_cast<Rob_Pos_Struct*>(m_pointArray->GetValue())[0];
  *static_cast<Rob_Pos_Struct*>(m_currentApproach->GetValue()) =
      static_cast<Rob_Pos_Struct*>(m_approachArray->GetValue())[0];
}

void SystemSymbolManager::PalletizingContent::PalletEnd() {
  // Moves on to the next point and wraps after the last: with 6 points, index 5 becomes 6, fails
  // the test and returns to 0. There is no separate signal that the pallet is complete.
  ++m_pointIndex;
  if (!(m_pointIndex < m_pointCount)) m_pointIndex = 0;
  *static_cast<Rob_Pos_Struct*>(m_currentTarget->GetValue()) =
      static_cast<Rob_Pos_Struct*>(m_pointArray->GetValue())[m_pointIndex];
  *static_cast<Rob_Pos_Struct*>(m_currentApproach->GetValue()) =
      static_cast<Rob_Pos_Struct*>(m_approachArray->GetValue())[m_pointIndex];
}

// Builds everything aside and swaps it in, so lookups keep finding the old variables meanwhile.
// Every pallet starts again at point 0 after a rebuild, because its content is new.
bool SystemSymbolManager::InitPalletRobTarget() {
  SystemSymbolPeers peers;
  {
    boost::shared_lock<boost::shared_mutex> lock(m_mutex);
    peers = m_peers;
  }
  std::vector<PalletSettings> pallets;
  if (!peers.pallets.empty()) pallets = peers.pallets();
  std::unique_ptr<SymbolTable> table(new SymbolTable());
  std::map<int, boost::shared_ptr<PalletizingContent>> contents;
  for (const PalletSettings& p : pallets) {
    // Pallets stored before the bounds held are left out as any invalid one.
    const int64_t total = pallet_bounds::GridPoints(p.column_num, p.row_num, p.layer_count);
    // contents.size() counts only pallets accepted so far, so an invalid one does not use up a
    // place; valid ones beyond kMaxPallets are left out.
    if (total < 1 || p.layer_count > pallet_bounds::kMaxLayers || contents.size() >= pallet_bounds::kMaxPallets) {
      LOG(ERROR) << "Invalid configuration, ignore this pallet[" << p.id << "]";
      continue;
    }
    // The first factor is widened before the multiplication, so the product is computed in 64 bits
    // and cannot overflow an int.
    const int64_t perLayer = int64_t{p.column_num} * p.row_num;
    std::vector<Rob_Pos_Struct> points(static_cast<size_t>(total)), approach(points.size());
    for (int64_t i = 0; i < total; ++i) {
      // Points run along the columns first, then the rows, then the layers. With 3 columns and 2
      // rows a layer has 6 points, so i = 10 gives layer 1 and w = 4, hence column 1 and row 1.
      const int64_t layer = i / perLayer, w = i % perLayer;
      const int64_t column = w % p.column_num, row = w / p.column_num;
      const double x = p.start_pos.frame.x + column * p.dis_xp;
      const double y = p.start_pos.frame.y + row * p.dis_yp;
      // The offset is applied once below the first layer and again with each further one: for
      // height 100 and offset 5, layer 0 lies 5 above the taught point and layer 1 lies 110 above
      // it.
      const double z = p.start_pos.frame.z + p.layer_offset + layer * (p.height + p.layer_offset);
      points[i] = TargetAt(p.start_pos, x, y, z);
      // The approach point is shifted only in X and Y and keeps the height and orientation of its
      // target.
      approach[i] = TargetAt(p.start_pos, x + p.Xa, y + p.Ya, z);
    }
    contents[p.id] = MakeContent<PalletizingContent>("palletizing_", p.id, points, approach, *table);
  }
  {
    // Table and contents are swapped under one lock, so a program never gets a variable from one
    // build while PalletEnd advances the other.
    boost::unique_lock<boost::shared_mutex> lock(m_mutex);
    m_palletPointTable.swap(table);
    m_palletContents.swap(contents);
  }
  // After the swap these locals hold the replaced build, and freeing it outside the lock does not
  // hold up lookups.
  ReleaseReplaced(table, contents);
  return true;
}

bool SystemSymbolManager::InitMaterialPalletRobTarget() {
  SystemSymbolPeers peers;
  {
    boost::shared_lock<boost::shared_mutex> lock(m_mutex);
    peers = m_peers;
  }
  std::vector<MaterialPalletSettings> pallets;
  if (!peers.materialPallets.empty()) pallets = peers.materialPallets();
  std::unique_ptr<SymbolTable> table(new SymbolTable());
  std::map<int, boost::shared_ptr<MaterialPalletizingContent>> contents;
  for (const MaterialPalletSettings& p : pallets) {
    // A material pallet without points would have no point 0 to show: skipped like an
    // invalid pallet, and so are those stored before the bounds held.
    const int64_t total = pallet_bounds::GridPoints(p.column_num, p.row_num, 1);
    // A material pallet is a single layer, so only the grid size and the number of pallets are
    // checked.
    if (total < 1 || contents.size() >= pallet_bounds::kMaxPallets) {
      LOG(ERROR) << "Invalid configuration, ignore this material pallet[" << p.id << "]";
      continue;
    }
    std::vector<Rob_Pos_Struct> points(static_cast<size_t>(total)), approach(points.size());
    for (int64_t i = 0; i < total; ++i) {
      double x = 0.0, y = 0.0, z = 0.0;
      // The neighbour supplies the complete position of each point, and start_pos contributes only
      // orientation and configuration. The coordinates stay 0 when the entry is empty.
      if (!peers.materialPalletPoint.empty()) peers.materialPalletPoint(p.id, static_cast<int>(i), x, y, z);
      points[i] = TargetAt(p.start_pos, x, y, z);
      approach[i] = TargetAt(p.start_pos, x + p.wobj_length, y + p.wobj_width, z);
    }
    contents[p.id] = MakeContent<MaterialPalletizingContent>("mat_palletizing_", p.id, points, approach, *table);
  }
  {
    boost::unique_lock<boost::shared_mutex> lock(m_mutex);
    m_materialPalletPointTable.swap(table);
    m_materialPalletContents.swap(contents);
  }
  ReleaseReplaced(table, contents);
  return true;
}

// The returned pointer shares ownership, so a variable still held by a program survives
// ReleaseReplaced, though it no longer follows the pallet after a rebuild.
SystemSymbolManager::RecordPtr SystemSymbolManager::GetPalletAuxPointVariable(const std::string& name) const {
  boost::shared_lock<boost::shared_mutex> lock(m_mutex);
  return m_palletPointTable->GetMemberPtrByName(name);
}

SystemSymbolManager::RecordPtr SystemSymbolManager::GetMaterialPalletAuxPointVariable(const std::string& name) const {
  boost::shared_lock<boost::shared_mutex> lock(m_mutex);
  return m_materialPalletPointTable->GetMemberPtrByName(name);
}

bool SystemSymbolManager::PalletReset(int id) {
  boost::unique_lock<boost::shared_mutex> lock(m_mutex);
  // Id 0 stands for all pallets and succeeds even when there are none; any other id must exist.
  if (id == 0) {
    for (auto& c : m_palletContents) c.second->PalletReset();
    return true;
  }
  auto it = m_palletContents.find(id);
  if (it == m_palletContents.end()) return false;
  it->second->PalletReset();
  return true;
}

bool SystemSymbolManager::PalletEnd(int id) {
  boost::unique_lock<boost::shared_mutex> lock(m_mutex);
  // Id 0 has no special meaning here: it is looked up like any other, so one call advances one
  // pallet at most.
  auto it = m_palletContents.find(id);
  if (it == m_palletContents.end()) return false;
  it->second->PalletEnd();
  return true;
}

bool SystemSymbolManager::MaterialPalletReset(int id) {
  boost::unique_lock<boost::shared_mutex> lock(m_mutex);
  // As in PalletReset, id 0 resets all, but only among the material pallets; the two kinds have
  // separate id spaces.
  if (id == 0) {
    for (auto& c : m_materialPalletContents) c.second->MaterialPalletReset();
    return true;
  }
  auto it = m_materialPalletContents.find(id);
  if (it == m_materialPalletContents.end()) return false;
  it->second->MaterialPalletReset();
  return true;
}

bool SystemSymbolManager::MaterialPalletEnd(int id) {
  boost::unique_lock<boost::shared_mutex> lock(m_mutex);
  auto it = m_materialPalletContents.find(id);
  if (it == m_materialPalletContents.end()) return false;
  it->second->MaterialPalletEnd();
  return true;
}

// ---------------------------------------------------------------- box areas

bool SystemSymbolManager::SetBoxArea(unsigned k, const BoxLimitArea& area) {
  // Box numbers start at 1, so box 1 is slot 0 and box 15 is slot 14. A negative number converted
  // to unsigned becomes huge and is refused as well.
  if (k < 1 || k > kBoxAreaCount) return false;
  boost::unique_lock<boost::shared_mutex> lock(m_mutex);
  m_boxAreas[k - 1] = area;
  // Set after the copy, so the box counts as defined whatever flag the caller's area carried.
  m_boxAreas[k - 1].m_isDefined = true;
  return true;
}

bool SystemSymbolManager::ResetBoxArea(unsigned k) {
  if (k < 1 || k > kBoxAreaCount) return false;
  boost::unique_lock<boost::shared_mutex> lock(m_mutex);
  // Only the flag is cleared. The old limits stay in the slot but are not used until SetBoxArea
  // overwrites them.
  m_boxAreas[k - 1].m_isDefined = false;
  return true;
}

void SystemSymbolManager::ResetBoxArea() {
  boost::unique_lock<boost::shared_mutex> lock(m_mutex);
  for (BoxLimitArea& a : m_boxAreas) a.m_isDefined = false;
}

bool SystemSymbolManager::IsBoxAreaLimitDefined(unsigned k) const {
  if (k < 1 || k > kBoxAreaCount) return false;
  boost::shared_lock<boost::shared_mutex> lock(m_mutex);
  return m_boxAreas[k - 1].m_isDefined;
}

bool SystemSymbolManager::InBoxArea(unsigned k, double x, double y, double z) const {
  if (k < 1 || k > kBoxAreaCount) return false;
  boost::shared_lock<boost::shared_mutex> lock(m_mutex);
  // The reference points into the shared array and is valid only under the lock, which is
  // therefore held through the comparison.
  const BoxLimitArea& a = m_boxAreas[k - 1];
  // An undefined box contains no point, so false can mean outside or undefined;
  // IsBoxAreaLimitDefined tells the two apart.
  if (!a.m_isDefined) return false;
  return x - a.m_xMin >= kBoxEps && x - a.m_xMax <= kBoxEps && y - a.m_yMin >= kBoxEps && y - a.m_yMax <= kBoxEps &&
         z - a.m_zMin >= kBoxEps && z - a.m_zMax < kBoxEps;
}

// ---------------------------------------------------------------- home record

HomeRecordData SystemSymbolManager::GetHomeRecordData() const {
  boost::shared_lock<boost::shared_mutex> lock(m_mutex);
  return m_homeRecord;
}

bool SystemSymbolManager::IsSymbolSaveReady() const {
  boost::shared_lock<boost::shared_mutex> lock(m_mutex);
  return !m_peers.saveSymbolValue.empty();
}

bool SystemSymbolManager::UpDateHomeRecordData(const HomeRecordData& record) {
  HomeVariables home;
  if (!home.Find()) return false;
  boost::function<int(SymbolRecord*)> save;
  {
    // The operation is copied so that the saves below run without the mutex and do not block
    // lookups.
    boost::shared_lock<boost::shared_mutex> lock(m_mutex);
    save = m_peers.saveSymbolValue;
  }
  if (save.empty()) {
    LOG(ERROR) << "SystemSymbolManager::UpDateHomeRecordData save_symbol_value_caller is not ready";
    return false;
  }
  const HomeRecordData old = home.Read();
  // The new values must be in memory before saving, because the save operation receives only the
  // variable and no separate value.
  home.Write(record);
  const std::pair<SymbolRecord*, const char*> order[] = {{home.enable, kHomeEnable},
                                                         {home.dataState, kHomeDataState},
                                                         {home.data, kHomeData},
                                                         {home.order, kHomeOrder},
                                                         {home.offset, kHomeOffset}};
  for (std::size_t i = 0; i < 5; ++i) {
    if (save(order[i].first) == 0) continue;
    LOG(ERROR) << "SystemSymbolManager::UpDateHomeRecordData " << order[i].second << " write system variable failed!";
    // Put the old values back, in memory and for the variables already saved.
    home.Write(old);
    // If the third save (i = 2) fails, all five variables have their old values in memory again,
    // and the first two are saved once more to undo them in the database as well.
    for (std::size_t j = 0; j < i; ++j) {
      if (save(order[j].first) != 0)
        LOG(ERROR) << "SystemSymbolManager::UpDateHomeRecordData " << order[j].second << " could not be restored";
    }
    return false;
  }
  // The mirrored record changes only after all five saves, so GetHomeRecordData returns the old
  // record until then and after any failure.
  boost::unique_lock<boost::shared_mutex> lock(m_mutex);
  m_homeRecord = record;
  return true;
}
