// Pendant commands of conveyor tracking, pallets and the carving-machine tables: the
// stored records go through their managers (each writes its table at once), the running
// conveyors are asked through the conveyor manager.

#include <glog/logging.h>

#include <set>
#include <vector>

#include "compiler/system_symbol_manager.h"
#include "conveyor/conveyor_executor.h"
#include "conveyor/conveyor_manager.h"
#include "database/logic/carving_machine_para_manager.h"
#include "database/logic/carving_machine_time_manager.h"
#include "database/logic/conveyor_para_manager.h"
#include "database/logic/material_pallet_configuration_manager.h"
#include "database/logic/pallet_configuration_manager.h"
#include "network/hmi_handler_util.h"

namespace hmi {

namespace {

// Bounds both directions: the block that ReplySlots sends and the number of records
// InsertCarvingTimes takes from one payload. A new value changes the size of replies 282 and 284,
// so the pendant has to change with it.
constexpr int kCarvingSlots = 18;

// Does nothing when the host has set no sync hook. Handlers that call it do so before they answer,
// so the pendant hears of success only after the hook has run.
void Flush() {
  if (Host().sync) Host().sync();
}

// HMI_ERR for a payload shorter than the operation's record.
bool Short(RobotServerSocket& s, const HMICmd& cmd, size_t need) {
  // The size is cast to int so that the comparison stays signed. A longer payload passes, and its
  // extra bytes are simply not read.
  if (cmd.len >= static_cast<int>(need)) return false;
  LOG(ERROR) << "Command " << cmd.id << " sub-command " << cmd.arg << " needs " << need << " bytes, got " << cmd.len;
  s.Err(cmd);
  // True means that HMI_ERR has already gone out, so the caller must return without sending a
  // second answer.
  return true;
}

// Accepts a std::set or a std::vector of ids. The copy is needed because a set is not contiguous
// in memory and the reply carries 4-byte integers: three ids make 12 bytes, and an empty list
// makes a reply of length 0.
template <class Ids>
bool ReplyIds(RobotServerSocket& s, const HMICmd& cmd, uint16_t id, const Ids& ids) {
  const std::vector<int32_t> list(ids.begin(), ids.end());
  s.SendResponse(cmd.tag, id, 0, list.data(), static_cast<int>(list.size() * sizeof(int32_t)));
  return true;
}

// The running conveyor of `id`, logged when there is none.
boost::shared_ptr<ConveyorExecutor> RunningConveyor(int id) {
  // The shared pointer keeps the conveyor alive while the handler uses it, even if the manager
  // lets go of it meanwhile.
  boost::shared_ptr<ConveyorExecutor> conveyor = ConveyorManager::Instance()->GetConveyor(id);
  if (!conveyor) LOG(ERROR) << "Can't find Conveyor with ID[" << id << "]";
  return conveyor;
}

// cmd.arg selects the source: 0 and 1 ask the symbol manager, 2 asks the parameter manager. The
// reply argument is 0 for all three, so it does not tell which list was sent.
bool GetConveyorIds(RobotServerSocket& s, const HMICmd& cmd, int) {
  std::set<int> ids;
  switch (cmd.arg) {
    case 0:
      SystemSymbolManager::Instance()->GetActivateConveyorIDSet(ids);
      break;
    case 1:
      SystemSymbolManager::Instance()->GetDeActivateConveyorIDSet(ids);
      break;
    case 2:
      ConveyorParaManager::Instance()->GetIDSet(ids);
      break;
    default:  // not answered at all
      LOG(ERROR) << "Unspecific extension command for HMI_GET_CONVEYOR_ID_LIST";
      return false;
  }
  return ReplyIds(s, cmd, 159, ids);
}

// cmd.arg selects insert (0), delete (1), update (2) or read (3). Payload lengths differ between
// them, so each case checks its own with Short before it reads a field. `return s.Err(cmd), false`
// sends the error first and then returns false.
bool ConfigureConveyor(RobotServerSocket& s, const HMICmd& cmd, int) {
  ConveyorParaManager* manager = ConveyorParaManager::Instance();
  switch (cmd.arg) {
    case 0: {
      if (Short(s, cmd, sizeof(ConveyorPara))) return false;
      const ConveyorPara record = Field<ConveyorPara>(cmd, 0);
      int id = 0;
      if (!manager->InsertConveyor(record, id)) {
        LOG(ERROR) << "Insert conveyor failed";
        return s.Err(cmd), false;
      }
      Flush();
      // The insert fills in `id`, and the pendant learns it from this reply. The copy fixes the
      // width on the wire at 4 bytes.
      const int32_t reply = id;
      return ReplyValue(s, cmd, 160, 0, reply);
    }
    case 1:
      if (Short(s, cmd, sizeof(int32_t))) return false;
      if (!manager->DelConveyor(Field<int32_t>(cmd, 0))) {
        LOG(ERROR) << "HMI remove conveyor failed";
        return s.Err(cmd), false;
      }
      Flush();
      return s.Ack(cmd), true;
    case 2: {
      if (Short(s, cmd, sizeof(ConveyorPara))) return false;
      const ConveyorPara record = Field<ConveyorPara>(cmd, 0);
      // The record itself names the conveyor to change; the pallet updates below carry the id in
      // front of the record instead.
      if (!manager->UpdateConveyor(record.id, record)) {
        LOG(ERROR) << "HMI update conveyor failed";
        return s.Err(cmd), false;
      }
      Flush();
      return s.Ack(cmd), true;
    }
    case 3: {
      if (Short(s, cmd, sizeof(int32_t))) return false;
      ConveyorPara record;
      if (!ConveyorParaManager::ReadConveyor(Field<int32_t>(cmd, 0), record)) {
        LOG(ERROR) << "CONIFGURE_GET_CONVEYOR_CONTENT failed";
        return s.Err(cmd), false;
      }
      // Reply argument 3 distinguishes a record from the insert's reply, which has the same id 160
      // but argument 0 and only an id as payload.
      return ReplyValue(s, cmd, 160, 3, record);
    }
    default:
      LOG(ERROR) << "Unknown ext command for HMI_CONFIGURE_CONVEYOR";
      return s.Err(cmd), false;
  }
}

// A conveyor that is not running is no error for this command: the pendant still gets reply 161,
// with the state as it was initialised.
bool GetConveyorMotionState(RobotServerSocket& s, const HMICmd& cmd, int) {
  ConveyorMotionState state;
  if (boost::shared_ptr<ConveyorExecutor> conveyor = RunningConveyor(Field<int32_t>(cmd, 0))) {
    // A failed query may have filled part of the state, so it is replaced by a fresh one before it
    // is sent.
    if (!conveyor->GetConveyorMotionState(state)) state = ConveyorMotionState();
  }
  return ReplyValue(s, cmd, 161, 0, state);
}

bool StartConveyorCalibration(RobotServerSocket& s, const HMICmd& cmd, int) {
  boost::shared_ptr<ConveyorExecutor> conveyor = RunningConveyor(Field<int32_t>(cmd, 0));
  // The null test must come first. A missing conveyor and one that refuses to start calibrating
  // give the same HMI_ERR; only the missing one is logged here.
  if (!conveyor || !conveyor->OnCalibrateStart()) return s.Err(cmd), false;
  return s.Ack(cmd), true;
}

bool GetConveyorEncoderCounts(RobotServerSocket& s, const HMICmd& cmd, int) {
  // The conveyor id comes from cmd.arg here, not from the payload as in the two handlers above.
  boost::shared_ptr<ConveyorExecutor> conveyor = RunningConveyor(cmd.arg);
  if (!conveyor) return s.Err(cmd), false;
  const int32_t counts = conveyor->GetEncoderOffset();
  return ReplyValue(s, cmd, 172, 0, counts);
}

bool SaveConveyorCountsPerMeter(RobotServerSocket& s, const HMICmd& cmd, int) {
  // A copy is changed: a refused update leaves the stored settings as they were.
  ConveyorPara record;
  if (!ConveyorParaManager::ReadConveyor(cmd.arg, record)) return s.Err(cmd), false;
  // UpdateConveyor takes a whole record, so the stored one is read first and this single field
  // replaced. The conveyor id is in cmd.arg; the payload starts with the double.
  record.counts_per_meter = Field<double>(cmd, 0);
  if (!ConveyorParaManager::Instance()->UpdateConveyor(cmd.arg, record)) return s.Err(cmd), false;
  return s.Ack(cmd), true;
}

bool SetConveyorEnable(RobotServerSocket& s, const HMICmd& cmd, int) {
  const uint8_t value = Field<uint8_t>(cmd, 0);
  // Without the cast the stream would print the byte as a character: a value of 1 would appear as
  // a control character instead of a digit.
  LOG(INFO) << "Setting change, change conveyor enable status[" << static_cast<int>(value) << "]";
  SymbolRecord* r = TypedVariable("CONVEYOR_ENABLE", kTypeBool);
  VariableChange change;
  // For a missing variable the test stops at `!r`, so `*r` is never evaluated.
  if (!r || !SetScalar(change.Edit(*r), value != 0)) {  // a bool holds 0 or 1, whatever byte the pendant sent
    LOG(ERROR) << "Set conveyor enable status failed";
    return s.Err(cmd), false;
  }
  if (!SaveThroughController(s, change)) {
    LOG(ERROR) << "Set conveyor enable status failed, update database failed";
    return s.Err(cmd), false;
  }
  Flush();
  return s.Ack(cmd), true;
}

bool GetConveyorEnable(RobotServerSocket& s, const HMICmd& cmd, int) {
  uint8_t value = 0;
  SymbolRecord* r = Variable("CONVEYOR_ENABLE");
  if (!r || !GetScalar(*r, value)) {
    LOG(ERROR) << "Set conveyor enable status failed";
    return s.Err(cmd), false;
  }
  return ReplyValue(s, cmd, 175, 0, value);
}

bool GetPalletIds(RobotServerSocket& s, const HMICmd& cmd, int) {
  std::vector<int> ids;
  PalletConfigurationManager::Instance()->GetIDSet(ids);
  return ReplyIds(s, cmd, 245, ids);
}

// Successful changes leave the switch with break, because the pallet point symbols must be rebuilt
// after it. Failures and the read in case 3 return directly, since they changed nothing.
bool ConfigurePallet(RobotServerSocket& s, const HMICmd& cmd, int) {
  PalletConfigurationManager* manager = PalletConfigurationManager::Instance();
  switch (cmd.arg) {
    case 0: {
      if (Short(s, cmd, sizeof(Pallet))) return false;
      int id = 0;
      if (!manager->AddPallet(Field<Pallet>(cmd, 0), id)) {
        LOG(ERROR) << "Insert pallet failed";
        return s.Err(cmd), false;
      }
      Flush();
      const int32_t reply = id;
      ReplyValue(s, cmd, 246, 0, reply);
      break;
    }
    case 1:
      if (Short(s, cmd, sizeof(int32_t))) return false;
      if (!manager->DelPallet(Field<int32_t>(cmd, 0))) {
        LOG(ERROR) << "HMI remove pallet failed";
        return s.Err(cmd), false;
      }
      Flush();
      s.Ack(cmd);
      break;
    case 2:
      // The payload is the pallet id in bytes 0 to 3 followed by the record at byte 4, so the
      // required length is the sum of both.
      if (Short(s, cmd, sizeof(int32_t) + sizeof(Pallet))) return false;
      if (!manager->UpdatePallet(Field<int32_t>(cmd, 0), Field<Pallet>(cmd, 4))) {
        LOG(ERROR) << "HMI update pallet failed";
        return s.Err(cmd), false;
      }
      Flush();
      s.Ack(cmd);
      break;
    case 3: {
      if (Short(s, cmd, sizeof(int32_t))) return false;
      Pallet record;
      if (!manager->ReadPallet(Field<int32_t>(cmd, 0), record)) {
        LOG(ERROR) << "Query pallet conf failed";
        return s.Err(cmd), false;
      }
      return ReplyValue(s, cmd, 246, 3, record);
    }
    default:
      LOG(ERROR) << "Unknown ext command for HMI_CONFIGURE_PALLET";
      return s.Err(cmd), false;
  }
  // The pallet point symbols follow the stored pallets once the pendant has its answer.
  SystemSymbolManager::Instance()->ReinitPalletAuxPointVariables();
  return true;
}

// The material pallets are read again on each command, so that changes made by other
// means are seen.
MaterialPalletConfigurationManager* ReloadedMaterialPallets() {
  MaterialPalletConfigurationManager* manager = MaterialPalletConfigurationManager::Instance();
  // A failed reload is only a warning: the command goes on with what the manager holds then.
  if (!manager->Init()) LOG(WARNING) << "INIT MATERIAL PALLET FAIL!";
  return manager;
}

bool GetMaterialPalletIds(RobotServerSocket& s, const HMICmd& cmd, int) {
  std::vector<int> ids;
  ReloadedMaterialPallets()->GetIDSet(ids);
  return ReplyIds(s, cmd, 273, ids);
}

// HMI_ERR with `arg` and the manager's result code as payload.
bool ErrWithCode(RobotServerSocket& s, const HMICmd& cmd, uint16_t arg, int code) {
  // Returns false in every case, so that callers can send the error and leave in one statement.
  const int32_t payload = code;
  s.SendResponse(cmd.tag, HMI_ERR, arg, &payload, sizeof(payload));
  return false;
}

bool ConfigureMaterialPallet(RobotServerSocket& s, const HMICmd& cmd, int) {
  MaterialPalletConfigurationManager* manager = ReloadedMaterialPallets();
  switch (cmd.arg) {
    case 0: {
      if (Short(s, cmd, sizeof(MaterialPallet))) return false;
      int id = 0;
      const int code = manager->AddPallet(Field<MaterialPallet>(cmd, 0), id);
      // Adding and updating report a result code, which must be compared with kOk and not tested
      // as a bool. Deleting and reading return a bool, so their failures carry no code.
      if (code != MaterialPalletConfigurationManager::kOk) {
        LOG(ERROR) << "Insert MATERIAL pallet failed";
        return ErrWithCode(s, cmd, 0, code);
      }
      Flush();
      const int32_t reply = id;
      ReplyValue(s, cmd, 274, 0, reply);
      break;
    }
    case 1:
      if (Short(s, cmd, sizeof(int32_t))) return false;
      if (!manager->DelPallet(Field<int32_t>(cmd, 0))) {
        LOG(ERROR) << "HMI remove MATERIAL pallet failed";
        return s.Err(cmd), false;
      }
      Flush();
      s.Ack(cmd);
      break;
    case 2: {
      if (Short(s, cmd, sizeof(int32_t) + sizeof(MaterialPallet))) return false;
      const int code = manager->UpdatePallet(Field<int32_t>(cmd, 0), Field<MaterialPallet>(cmd, 4));
      if (code != MaterialPalletConfigurationManager::kOk) {
        LOG(ERROR) << "HMI update MATERIAL pallet failed";
        return ErrWithCode(s, cmd, 2, code);
      }
      Flush();
      s.Ack(cmd);
      break;
    }
    case 3: {
      if (Short(s, cmd, sizeof(int32_t))) return false;
      MaterialPallet record;
      if (!manager->ReadPallet(Field<int32_t>(cmd, 0), record)) {
        LOG(ERROR) << "Query MATERIAL pallet conf failed";
        return s.Err(cmd), false;
      }
      return ReplyValue(s, cmd, 3, 3, record);  // the pendant expects reply id 3 here
    }
    default:
      LOG(ERROR) << "Unknown ext command for HMI_CONFIGURE_MATERIAL_PALLET";
      return s.Err(cmd), false;
  }
  SystemSymbolManager::Instance()->ReinitMaterialPalletAuxPointVariables();
  return true;
}

// The point is worked out from the pallet record in the payload, at byte 4 after the point number,
// and the material pallets are not reloaded first. A failure is only logged; reply 302 is sent all
// the same.
bool GetMaterialPalletPoint(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Get HMI_GET_MATERIAL_PALLET_POINT Command";
  const int number = Field<int32_t>(cmd, 0);
  MaterialPallet record = Field<MaterialPallet>(cmd, 4);
  MaterialPalletPoint point;
  if (MaterialPalletConfigurationManager::Instance()->GetMaterialPalletPoint(number, record, point) != 0) {
    LOG(ERROR) << "GetMaterialPalletPoint failed, material_pallet_point id: " << number;
  }
  return ReplyValue(s, cmd, 302, cmd.arg, point);
}

// The first 18 records of `list` in a zeroed block of 18 slots.
template <class Record>
bool ReplySlots(RobotServerSocket& s, const HMICmd& cmd, uint16_t id, const std::vector<Record>& list) {
  Record slots[kCarvingSlots];
  // Clears whole slots, padding included, so that no stale stack bytes are sent in unused ones.
  // With 5 records, slots 0 to 4 are filled and 5 to 17 stay zero; with 20, the last two are left
  // out. The reply carries no count.
  std::memset(static_cast<void*>(slots), 0, sizeof(slots));
  for (size_t i = 0; i < list.size() && i < kCarvingSlots; ++i) slots[i] = list[i];
  s.SendResponse(cmd.tag, id, 0, slots, sizeof(slots));
  return true;
}

// A table that cannot be loaded is refused; the controller goes on (the pendant may ask
// again once the table is repaired).
bool GetCarvingTargets(RobotServerSocket& s, const HMICmd& cmd, int) {
  CarvingMachineRobtargetManager* manager = CarvingMachineRobtargetManager::Instance();
  if (!manager->Init()) {
    LOG(ERROR) << "Init CarvingMachineRobtargetManager manger failed";
    return s.Err(cmd), false;
  }
  std::vector<CarvingMachineRobtarget> list;
  if (!manager->QueryAllCarvingMachine(list)) {
    LOG(ERROR) << "Query ROBTARGET FAIL!";
    return s.Err(cmd), false;
  }
  return ReplySlots(s, cmd, 282, list);
}

bool InsertCarvingTarget(RobotServerSocket& s, const HMICmd& cmd, int) {
  const CarvingMachineRobtarget record = Field<CarvingMachineRobtarget>(cmd, 0);
  // Starts as the record's own id and is passed separately because the record is const. Its value
  // after the call is not reported to the pendant.
  int id = record.id;
  if (!CarvingMachineRobtargetManager::Instance()->AddCarvingMachine(record, id)) {
    LOG(ERROR) << "INSERT ROBTARGET FAIL!";
    return s.Err(cmd), false;
  }
  Flush();
  return s.Ack(cmd), true;
}

bool GetCarvingTimes(RobotServerSocket& s, const HMICmd& cmd, int) {
  CarvingMachineTimeManager* manager = CarvingMachineTimeManager::Instance();
  if (!manager->Init()) {
    LOG(ERROR) << "Init CarvingMachineTimeManager manger failed";
    return s.Err(cmd), false;
  }
  LOG(INFO) << "Init CarvingMachineTimeManager manger success!!!!!!!!";
  std::vector<CarvingMachineTime> list;
  if (!manager->QueryAllCarvingTime(list)) {
    LOG(ERROR) << "Query TIME FAIL!";
    return s.Err(cmd), false;
  }
  return ReplySlots(s, cmd, 284, list);
}

// Every whole record of the payload, at most 18, is added in order; one answer: HMI_ACK
// when all were added, HMI_ERR when one was not (the others stay added).
bool InsertCarvingTimes(RobotServerSocket& s, const HMICmd& cmd, int) {
  // The integer division drops a trailing partial record: a payload of two and a half records
  // gives 2. An empty payload gives 0, so nothing is added and the answer is HMI_ACK.
  const int count = std::min(kCarvingSlots, cmd.len / static_cast<int>(sizeof(CarvingMachineTime)));
  bool all = true;
  for (int i = 0; i < count; ++i) {
    CarvingMachineTime record = Field<CarvingMachineTime>(cmd, i * static_cast<int>(sizeof(CarvingMachineTime)));
    if (!CarvingMachineTimeManager::Instance()->AddTimeRecord(record)) {
      LOG(ERROR) << "INSERT TIME FAIL!";
      all = false;
    }
  }
  // Runs even after a failure, because the records added before or after the refused one remain in
  // the table.
  Flush();
  if (!all) return s.Err(cmd), false;
  return s.Ack(cmd), true;
}

}  // namespace

// Where a third argument is given, it equals the bytes the handler reads without checking the
// length itself, so keep the two in step. Handlers without one read no payload, use Short, or
// derive their count from cmd.len. Reply ids are written as literals in the handlers and must be
// changed together with the ids here.
void RegisterConveyorHandlers() {
  RegisterHandler(159, GetConveyorIds);
  RegisterHandler(160, ConfigureConveyor);
  RegisterHandler(161, GetConveyorMotionState, 4);
  RegisterHandler(171, StartConveyorCalibration, 4);
  RegisterHandler(172, GetConveyorEncoderCounts);
  RegisterHandler(173, SaveConveyorCountsPerMeter, 8);
  RegisterHandler(174, SetConveyorEnable, 1);
  RegisterHandler(175, GetConveyorEnable);
  RegisterHandler(245, GetPalletIds);
  RegisterHandler(246, ConfigurePallet);
  RegisterHandler(273, GetMaterialPalletIds);
  RegisterHandler(274, ConfigureMaterialPallet);
  RegisterHandler(282, GetCarvingTargets);
  RegisterHandler(283, InsertCarvingTarget, sizeof(CarvingMachineRobtarget));
  RegisterHandler(284, GetCarvingTimes);
  RegisterHandler(285, InsertCarvingTimes);
  RegisterHandler(302, GetMaterialPalletPoint, sizeof(int32_t) + sizeof(MaterialPallet));
}

}  // namespace hmi
