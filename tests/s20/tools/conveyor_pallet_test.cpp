// Pendant commands of conveyor settings, pallets, material pallets and the carving-machine
// tables against the real record managers on the controller database.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/symbol_record.h"
#include "database/logic/carving_machine_para_manager.h"
#include "database/logic/carving_machine_time_manager.h"
#include "database/logic/conveyor_para_manager.h"
#include "database/logic/material_pallet_configuration_manager.h"
#include "database/logic/pallet_configuration_manager.h"
#include "conveyor/conveyor_manager.h"
#include "support/conveyor_rig.h"
#include "support/hmi_rig.h"
#include "support/teach_db_fixture.h"

namespace varnos {
namespace test {
namespace {

// Sends the pendant's record commands to the real managers and checks each by its reply and, for
// many, by the database table as well. In a reply kAck means done and kErr refused, while a
// command that returns data answers with its own id. For the conveyor, pallet and material pallet
// records the arg picks the action: 0 adds, 1 removes, 2 updates and 3 reads. Records travel as
// plain memory images, so their size and layout are part of the protocol.
constexpr uint16_t kAck = 29, kErr = 30;

// Joins the rig to the test database. Tests that start from stored records call the manager's Init
// first; the rest go straight to the commands.
class HmiTeachData : public TeachDbTest {
 protected:
  // The one reply of a command (id 0 when there is not exactly one).
  HmiReply One(uint16_t id, uint16_t arg = 0, const std::string& payload = std::string()) {
    const auto replies = rig.Send(id, arg, payload);
    EXPECT_EQ(replies.size(), 1u) << "command " << id << "/" << arg;
    return replies.size() == 1 ? replies[0] : HmiReply{};
  }
  // Reads the reply as a list of int32 ids. An empty reply skips the copy, as an empty vector may
  // give memcpy a null pointer.
  std::vector<int32_t> Ids(const HmiReply& r) {
    std::vector<int32_t> ids(r.data.size() / 4);
    if (!ids.empty()) std::memcpy(ids.data(), r.data.data(), ids.size() * 4);
    return ids;
  }
  HmiRig rig;
};

// The name goes in by strcpy, so it has to fit its field with the terminating zero.
ConveyorPara Belt(const char* name) {
  ConveyorPara c;
  std::strcpy(c.name, name);
  c.counts_per_meter = 1000.0;
  c.encoder_resolution = 4096;
  c.max_object_num = 5;
  c.base_frame.x = 100;
  c.user_frame.y = 200;
  return c;
}

TEST_F(HmiTeachData, ConveyorSettingsInsertReadUpdateRemove) {
  ASSERT_TRUE(ConveyorParaManager::Instance()->Init());
  const HmiReply inserted = One(160, 0, Bytes(Belt("belt")));
  ASSERT_EQ(inserted.id, 160);
  // The reply to an insert carries the id of the new record, which the following commands need.
  const int32_t id = inserted.As<int32_t>();
  EXPECT_EQ(One(160, 0, Bytes(Belt("second"))).id, kErr) << "one conveyor only";
  EXPECT_EQ(Ids(One(159, 2)), std::vector<int32_t>{id});

  const HmiReply read = One(160, 3, Bytes(id));
  ASSERT_EQ(read.id, 160);
  EXPECT_EQ(read.arg, 3);
  ASSERT_EQ(read.data.size(), sizeof(ConveyorPara));
  const ConveyorPara stored = read.As<ConveyorPara>();
  EXPECT_STREQ(stored.name, "belt");
  EXPECT_EQ(stored.base_frame.x, 100);
  EXPECT_EQ(One(160, 3, Bytes<int32_t>(id + 5)).id, kErr);

  // 173 takes the conveyor id in the arg and the new value as a double in the payload. The two
  // checks below look at the value in use and at the table.
  EXPECT_EQ(One(173, static_cast<uint16_t>(id), Bytes(2500.0)).id, kAck);
  EXPECT_EQ(One(160, 3, Bytes(id)).As<ConveyorPara>().counts_per_meter, 2500.0);
  EXPECT_EQ(Text("select counts_per_meter from conveyors_params_t"), "2500");
  // Taken after the accepted change, so the comparison isolates what the refused one does.
  const auto before = Rows("conveyors_params_t");
  EXPECT_EQ(One(173, static_cast<uint16_t>(id + 5), Bytes(9.0)).id, kErr);
  EXPECT_EQ(Rows("conveyors_params_t"), before) << "an unknown conveyor writes nothing";

  // Starting from the record read back keeps its id, which tells the update which conveyor is
  // meant.
  ConveyorPara changed = stored;
  changed.max_object_num = 9;
  EXPECT_EQ(One(160, 2, Bytes(changed)).id, kAck);
  EXPECT_EQ(One(160, 3, Bytes(id)).As<ConveyorPara>().max_object_num, 9);
  EXPECT_EQ(One(160, 2, Bytes(changed).substr(0, 395)).id, kErr) << "a record cut short";
  EXPECT_EQ(One(160, 7).id, kErr);
  EXPECT_TRUE(rig.Send(159, 5).empty()) << "an unknown list is not answered";

  EXPECT_EQ(One(160, 1, Bytes(id)).id, kAck);
  // The second removal finds nothing and is refused.
  EXPECT_EQ(One(160, 1, Bytes(id)).id, kErr);
  EXPECT_TRUE(Ids(One(159, 2)).empty());
}

TEST_F(HmiTeachData, WithoutARunningConveyorTheStateIsZeroAndActionsAreRefused) {
  const HmiReply state = One(161, 0, Bytes<int32_t>(4));
  EXPECT_EQ(state.id, 161);
  // Asking for the state of a conveyor that is not running is no error: it answers 16 zero bytes,
  // while 171 and 172 are refused.
  EXPECT_EQ(state.data, std::string(16, '\0'));
  EXPECT_EQ(One(171, 0, Bytes<int32_t>(4)).id, kErr);
  // 172 takes the conveyor id in the arg; 161 and 171 take it in the payload.
  EXPECT_EQ(One(172, 4).id, kErr);
}

TEST(HmiConveyor, ARunningConveyorAnswersItsCountsStateAndCalibrationStart) {
  HmiRig hmi;
  ConveyorRig belt;
  belt.Build();
  ASSERT_TRUE(belt.Start());
  ASSERT_TRUE(ConveyorManager::Instance()->AddConveyor(belt.executor));
  belt.Step({100});
  belt.Step({140});
  const auto counts = hmi.Send(172, ConveyorRig::kConveyorId);
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].id, 172);
  EXPECT_EQ(counts[0].As<int32_t>(), belt.executor->GetEncoderOffset());
  // The encoder went from 100 to 140, so the offset is 40. The line above ties the reply to the
  // executor, this one to the number.
  EXPECT_EQ(counts[0].As<int32_t>(), 40);
  const auto state = hmi.Send(161, 0, Bytes<int32_t>(ConveyorRig::kConveyorId));
  ASSERT_EQ(state.size(), 1u);
  const ConveyorMotionState expected = belt.Motion();
  // Compared byte for byte with the belt's own motion state.
  EXPECT_EQ(state[0].data, Bytes(expected));
  EXPECT_EQ(hmi.Send(171, 0, Bytes<int32_t>(ConveyorRig::kConveyorId))[0].id, kAck);
}

TEST_F(HmiTeachData, ConveyorEnableNeedsItsVariableAndAStore) {
  // Without the variable both the write and the read are refused, so it has to be added first.
  EXPECT_EQ(One(174, 0, std::string(1, '\1')).id, kErr);
  EXPECT_EQ(One(175).id, kErr);
  rig.vars.AddMember(new SymbolRecord("CONVEYOR_ENABLE", kTypeBool, 0, nullptr, 0));
  auto& save = rig.kit.Op<int(SymbolRecord*)>("@controller", "SaveSymbolValue");
  EXPECT_EQ(One(174, 0, std::string(1, '\1')).id, kAck);
  EXPECT_EQ(save.calls, 1);
  EXPECT_EQ(One(175).data, std::string(1, '\1'));
  save.value = -1;  // the store fails: the answer says so, the value in use stays
  EXPECT_EQ(One(174, 0, std::string(1, '\0')).id, kErr);
  EXPECT_EQ(One(175).data, std::string(1, '\1'));
}

// The column count is the field the tests vary, to tell which version of a pallet is stored.
Pallet APallet(int32_t id, int32_t columns) {
  Pallet p;
  p.id = id;
  p.column_num = columns;
  p.row_num = 2;
  p.layer_count = 1;
  p.dis_xp = 50;
  p.start_pos.frame.x = 300;
  return p;
}

TEST_F(HmiTeachData, PalletsAddReadUpdateRemove) {
  ASSERT_TRUE(PalletConfigurationManager::Instance()->Init());
  const HmiReply added = One(246, 0, Bytes(APallet(4, 3)));
  ASSERT_EQ(added.id, 246);
  // The id sent with the pallet is the one it keeps, so a second pallet with id 4 is refused.
  EXPECT_EQ(added.As<int32_t>(), 4);
  EXPECT_EQ(One(246, 0, Bytes(APallet(4, 8))).id, kErr) << "the id is taken";
  const HmiReply read = One(246, 3, Bytes<int32_t>(4));
  ASSERT_EQ(read.id, 246);
  ASSERT_EQ(read.data.size(), sizeof(Pallet));
  EXPECT_EQ(read.As<Pallet>().column_num, 3) << "the first record stays";
  EXPECT_EQ(read.As<Pallet>().start_pos.frame.x, 300);
  // An update sends the id first and the whole record after it. The cut record further down is
  // refused, and the column count stays at 6.
  EXPECT_EQ(One(246, 2, Bytes<int32_t>(4) + Bytes(APallet(4, 6))).id, kAck);
  EXPECT_EQ(One(246, 3, Bytes<int32_t>(4)).As<Pallet>().column_num, 6);
  EXPECT_EQ(One(246, 2, Bytes<int32_t>(4) + Bytes(APallet(4, 7)).substr(0, 100)).id, kErr);
  EXPECT_EQ(One(246, 3, Bytes<int32_t>(4)).As<Pallet>().column_num, 6);
  EXPECT_EQ(Ids(One(245)), std::vector<int32_t>{4});
  EXPECT_EQ(One(246, 9).id, kErr);
  EXPECT_EQ(One(246, 1, Bytes<int32_t>(4)).id, kAck);
  EXPECT_EQ(One(246, 3, Bytes<int32_t>(4)).id, kErr);
  // Shows that the removal reached the table and not only the records in memory.
  EXPECT_EQ(Count("pallet_conf_t"), 0);
}

// A 2 x 2 material pallet with corners A (0,0), B (100,0), C (0,100), D (100,100);
// `skew` tilts the last row CD (slope dY/dX).
MaterialPallet Material(int32_t id, double skew = 0.0) {
  MaterialPallet m;
  m.id = id;
  m.column_num = 2;
  m.row_num = 2;
  m.initial_pos_x.frame.x = 100;
  m.initial_pos_y.frame.y = 100;
  m.end_pos.frame.x = 100;
  // C is at (0,100), so with skew 11 D lies at (100,1200) and the last row has slope 1100 / 100 =
  // 11, which the corner check turns down. With skew 0 the four corners form a square.
  m.end_pos.frame.y = 100 + 100 * skew;
  return m;
}

TEST_F(HmiTeachData, MaterialPalletsCheckTheirCornersAndAnswerThePoints) {
  const HmiReply refused = rig.Send(274, 0, Bytes(Material(2, 11.0)))[0];
  // Unlike a plain refusal, this one carries data: the arg of the request and the code of the
  // check.
  EXPECT_EQ(refused.id, kErr);
  EXPECT_EQ(refused.arg, 0);
  EXPECT_EQ(refused.As<int32_t>(), 1) << "the corner check's code";
  EXPECT_EQ(Count("material_pallet_conf_t"), 0);

  const HmiReply added = One(274, 0, Bytes(Material(2)));
  ASSERT_EQ(added.id, 274);
  EXPECT_EQ(added.As<int32_t>(), 2);
  const HmiReply read = One(274, 3, Bytes<int32_t>(2));
  EXPECT_EQ(read.id, 3) << "the pendant expects id 3 for this read";
  EXPECT_EQ(read.arg, 3);
  EXPECT_EQ(read.data.size(), sizeof(MaterialPallet));
  EXPECT_EQ(Ids(One(273)), std::vector<int32_t>{2});

  const HmiReply updated = rig.Send(274, 2, Bytes<int32_t>(2) + Bytes(Material(2, 20.0)))[0];
  EXPECT_EQ(updated.id, kErr);
  EXPECT_EQ(updated.arg, 2);
  EXPECT_EQ(updated.As<int32_t>(), 1);

  // The points are worked out from the record in the payload. Point 4 is the last of 2 x 2 and
  // falls on corner D, (100,100). The arg of 6 simply comes back.
  const HmiReply last = One(302, 6, Bytes<int32_t>(4) + Bytes(Material(2)));
  ASSERT_EQ(last.id, 302);
  EXPECT_EQ(last.arg, 6);
  ASSERT_EQ(last.data.size(), sizeof(MaterialPalletPoint));
  EXPECT_EQ(last.As<MaterialPalletPoint>().x, 100);
  EXPECT_EQ(last.As<MaterialPalletPoint>().y, 100);
  EXPECT_EQ(One(302, 0, Bytes<int32_t>(1) + Bytes(Material(2, 11.0))).data, std::string(28, '\0'));
  // Point 5 does not exist on a pallet of four. Like the bad corners above, it is answered with 28
  // zero bytes under the normal id, not with an error.
  EXPECT_EQ(One(302, 0, Bytes<int32_t>(5) + Bytes(Material(2))).data, std::string(28, '\0'));

  EXPECT_EQ(One(274, 1, Bytes<int32_t>(2)).id, kAck);
  EXPECT_EQ(One(274, 1, Bytes<int32_t>(2)).id, kErr);
}

CarvingMachineTime Time(int32_t id, double value) {
  CarvingMachineTime t;
  t.id = id;
  std::strcpy(t.name_time, "t");
  std::strcpy(t.name_double_type, "num");
  t.time_value = value;
  return t;
}

// A record takes 172 bytes. Of the cases, 171 bytes make no whole record, 2 records and 100 spare
// bytes store 2, and 20 records stop at 18. All of them are acknowledged.
TEST_F(HmiTeachData, CarvingTimesAreAddedPerWholeRecordAndListedInEighteenSlots) {
  const struct {
    int records;
    size_t extra;
    int stored;
  } cases[] = {{0, 171, 0}, {2, 0, 2}, {2, 100, 2}, {20, 0, 18}};
  for (const auto& c : cases) {
    Exec("delete from carving_machine_time_t");
    // The manager keeps its records in a static map, so emptying the table alone would leave those
    // of the case before.
    CarvingMachineTimeManager::m_machine_time_map.clear();
    std::string payload;
    for (int i = 0; i < c.records; ++i) payload += Bytes(Time(i, i + 0.5));
    payload += std::string(c.extra, 'x');
    EXPECT_EQ(One(285, 0, payload).id, kAck) << c.records;
    EXPECT_EQ(Count("carving_machine_time_t"), c.stored) << c.records;
  }
  const HmiReply list = One(284);
  EXPECT_EQ(list.id, 284);
  // 18 slots of 172 bytes. Record i was sent with the value i + 0.5, so slot 17 holds 17.5.
  ASSERT_EQ(list.data.size(), 3096u);
  EXPECT_EQ(list.As<CarvingMachineTime>(17 * sizeof(CarvingMachineTime)).time_value, 17.5);
}

TEST_F(HmiTeachData, CarvingTargetsListTheFirstEighteen) {
  // Two more rows than the list has slots, each with its own number as offs_x, so slot 17 must
  // read 17.
  for (int i = 0; i < 20; ++i) {
    Exec("insert into carving_machine_robtarget_t values('" + std::to_string(i) + "','p','r','" +
         std::to_string(i) + "','0','0')");
  }
  ASSERT_TRUE(CarvingMachineRobtargetManager::Instance()->Init());  // as at start-up
  CarvingMachineRobtarget record;
  record.id = 3;
  std::memset(record.name_position, 'n', sizeof(record.name_position));  // no terminating zero
  record.offs_x = 7.5;
  // Id 3 exists already, so the command replaces that row, as the count of 1 shows.
  EXPECT_EQ(One(283, 0, Bytes(record)).id, kAck);
  EXPECT_EQ(Text("select count(*) from carving_machine_robtarget_t where id = '3'"), "1") << "replaced";
  const HmiReply list = One(282);
  ASSERT_EQ(list.id, 282);
  ASSERT_EQ(list.data.size(), 3384u);
  const CarvingMachineRobtarget third = list.As<CarvingMachineRobtarget>(3 * sizeof(CarvingMachineRobtarget));
  EXPECT_EQ(third.offs_x, 7.5);
  // strnlen stops at the field's 80 bytes even without a zero. The 80 letters sent come back as
  // 79, the last byte having become the terminator.
  EXPECT_EQ(std::string(third.name_position, strnlen(third.name_position, 80)), std::string(79, 'n'));
  EXPECT_EQ(list.As<CarvingMachineRobtarget>(17 * sizeof(CarvingMachineRobtarget)).offs_x, 17);
}

TEST_F(HmiTeachData, ACarvingTableThatCannotBeLoadedIsRefusedAndTheServerGoesOn) {
  // The tables are gone and their names taken, so they can neither load nor be made.
  Exec("drop table carving_machine_robtarget_t; create view carving_machine_robtarget_t as select 1 as id;"
       "drop table carving_machine_time_t; create view carving_machine_time_t as select 1 as id;");
  // Types and names of everything in the database, taken before the commands so that a table made
  // or dropped by them would show.
  const std::string schema = Text("select group_concat(type || ':' || name) from sqlite_master");
  EXPECT_EQ(One(282).id, kErr);
  EXPECT_EQ(One(284).id, kErr);
  EXPECT_EQ(Text("select group_concat(type || ':' || name) from sqlite_master"), schema) << "nothing written";
  EXPECT_EQ(One(36).id, 36) << "the next command is served";
}

}  // namespace
}  // namespace test
}  // namespace varnos
