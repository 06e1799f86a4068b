// Signal contents and serial port settings on the default database.

#include <cstring>

#include <gtest/gtest.h>

#include "database/dao/db_tables.h"
#include "database/logic/record_text.h"
#include "database/logic/serial_para_manager.h"
#include "database/logic/signal_content_manager.h"
#include "support/teach_db_fixture.h"

namespace {

using varnos::test::TeachDbTest;

// The mapping spans eight addresses, first to first + 7. The id 99 is a decoy: the tests expect
// the id that the table gives out.
SignalContent MakeSignal(const std::string& name, int kind, int first = 0) {
  SignalContent s;
  s.id = 99;
  s.signalType = kind;
  s.physicalBoard = 1;
  s.startMappingAddr = first;
  s.endMappingAddr = first + 7;
  record_text::SetField(s.name, sizeof(s.name), name);
  return s;
}

// The port description is exactly 30 characters long, the longest text the tests expect back
// uncut. The id 42 is ignored on insert, like the signal's 99.
SerialPara MakeSerial(const std::string& name, unsigned baud = 115200) {
  SerialPara s;
  s.id = 42;
  record_text::SetField(s.name, sizeof(s.name), name);
  record_text::SetField(s.port, sizeof(s.port), "/dev/ttyS1");
  record_text::SetField(s.port_description, sizeof(s.port_description), "123456789012345678901234567890");
  s.baud = baud;
  s.parity = 2;
  return s;
}

TEST_F(TeachDbTest, SignalsInsertUpdateDeleteAndList) {
  SignalContentManager& m = *SignalContentManager::Instance();
  // Queries made before Init answer "not found" and do not trigger a load.
  EXPECT_EQ(-1, m.QuerySignalID("di_a"));  // before the load
  EXPECT_FALSE(m.ExistSignal("di_a", 0));
  EXPECT_FALSE(m.ExistSignal("di_a"));
  ASSERT_TRUE(m.Init());
  std::vector<int> ids = {5};
  EXPECT_EQ(0, m.GetSignalContentIDSet(ids, SignalContentManager::kAllKinds));
  EXPECT_TRUE(ids.empty());

  int a = 0, b = 0;
  // The quote and the "--" would break a statement joined from text. The name must be stored and
  // found again exactly as given.
  ASSERT_TRUE(m.InsertSignalContent(MakeSignal("di_a'; --", 0), a));
  ASSERT_TRUE(m.InsertSignalContent(MakeSignal("do_b", 1), b));
  EXPECT_EQ(a + 1, b);
  EXPECT_EQ(a, m.QuerySignalContent(a)->id);  // the record's own id 99 is ignored
  EXPECT_EQ(a, m.QuerySignalID("di_a'; --"));
  // With a kind given, both name and kind must match; do_b is of kind 1, so asking for kind 0
  // finds nothing.
  EXPECT_TRUE(m.ExistSignal("do_b", 1));
  EXPECT_FALSE(m.ExistSignal("do_b", 0));
  int c = -5;
  // Names are unique across kinds: do_b as kind 3 is refused because kind 1 holds it, and the
  // output id keeps its -5.
  EXPECT_FALSE(m.InsertSignalContent(MakeSignal("do_b", 3), c));  // any kind
  EXPECT_EQ(-5, c);
  const std::string thirty(30, 'n');
  // The 31st character is cut off, so the names ending in x and y both become thirty times n, and
  // the second is a duplicate.
  ASSERT_TRUE(m.InsertSignalContent(MakeSignal(thirty + "x", 2), c));
  EXPECT_FALSE(m.InsertSignalContent(MakeSignal(thirty + "y", 2), c));  // equal on 30 characters
  EXPECT_EQ(thirty, Text("select name from signal_content_t where id=" + std::to_string(c) + ";"));
  // Three signals are in use: a, b and the long name. Kind 1 selects only b, and no signal has
  // kind 4.
  EXPECT_EQ(3, m.GetSignalContentIDSet(ids, SignalContentManager::kAllKinds));
  EXPECT_EQ(1, m.GetSignalContentIDSet(ids, 1));
  EXPECT_EQ(std::vector<int>{b}, ids);
  EXPECT_EQ(0, m.GetSignalContentIDSet(ids, 4));

  boost::shared_ptr<SignalContent> held = m.QuerySignalContent(b);
  // The duplicate check must leave out the signal being updated, or no signal could be changed
  // under its own name. The object keeps id b although the record passed in says 99.
  EXPECT_TRUE(m.UpdateSignalContent(b, MakeSignal("do_b", 1, 16)));  // own name
  EXPECT_EQ(16, held->startMappingAddr);                               // in place
  EXPECT_EQ(b, held->id);
  EXPECT_FALSE(m.UpdateSignalContent(b, MakeSignal("di_a'; --", 1)));
  EXPECT_FALSE(m.UpdateSignalContent(777, MakeSignal("zz", 1)));
  // Still 16 after two refused updates, one for a name that another signal holds and one for an
  // unknown id.
  EXPECT_EQ("16", Text("select startMappingAddr from signal_content_t where id=" + std::to_string(b) + ";"));

  EXPECT_FALSE(m.DelSignalContent(777));
  EXPECT_TRUE(m.DelSignalContent(a));
  EXPECT_EQ(2, Count("signal_content_t"));
  EXPECT_FALSE(m.QuerySignalContent(a));
}

TEST_F(TeachDbTest, SignalWritesThatFailLeaveMapAndTable) {
  SignalContentManager& m = *SignalContentManager::Instance();
  ASSERT_TRUE(m.Init());
  int id = 0;
  ASSERT_TRUE(m.InsertSignalContent(MakeSignal("first", 0), id));
  // A failed insert must leave no trace: the output id stays -1 and the name stays unknown. The
  // same name can therefore be inserted again on the next try.
  ForEachFailingStatement({"signal_content_t"}, [&] {
    int out = -1;
    const bool ok = m.InsertSignalContent(MakeSignal("second", 0), out);
    if (!ok) {
      EXPECT_EQ(-1, out);
      EXPECT_EQ(-1, m.QuerySignalID("second"));
    }
    return ok;
  });
  // Once the insert has gone through, the sequence number is the id of the newest signal.
  EXPECT_EQ(m.QuerySignalID("second"), m.GetSeqID());
  ForEachFailingStatement({"signal_content_t"}, [&] {
    // The start address tells the states apart: 0 is the record before the change, 8 the one after
    // it.
    const bool ok = m.UpdateSignalContent(id, MakeSignal("renamed", 0, 8));
    if (!ok) {
      EXPECT_EQ(0, m.QuerySignalContent(id)->startMappingAddr);
    }
    return ok;
  });
  // A removal that fails keeps the signal in use, as the table keeps it.
  m_db->FailAt(1);
  EXPECT_FALSE(m.DelSignalContent(id));
  EXPECT_TRUE(m.QuerySignalContent(id));
  EXPECT_EQ(2, Count("signal_content_t"));
  EXPECT_TRUE(m.DelSignalContent(id));
  EXPECT_FALSE(m.QuerySignalContent(id));
}

TEST_F(TeachDbTest, SignalLoadRefusesNamesEqualOnThirtyCharacters) {
  const std::string thirty(30, 's');
  // The first two names differ only in their 31st character, so the table takes both as distinct,
  // and they collide only when the load cuts them to 30. SQLite also stores 'x' as an address; the
  // conversion on load is what refuses it.
  Exec("insert into signal_content_t(name,signalType,physicalBoard,startMappingAddr,endMappingAddr) values('" +
       thirty + "a',0,0,0,0),('" + thirty + "b',1,0,0,0),('bad',0,0,'x',0),('later',0,0,0,0);");
  SignalContentManager& m = *SignalContentManager::Instance();
  EXPECT_FALSE(m.Init());  // reported, after the rows that convert loaded
  EXPECT_TRUE(m.Loaded());
  EXPECT_TRUE(m.ExistSignal(thirty));  // the first row stays
  EXPECT_FALSE(m.ExistSignal("bad"));
  EXPECT_TRUE(m.ExistSignal("later"));
}

TEST_F(TeachDbTest, SerialTableIsCreatedWhenMissing) {
  // The table is dropped before Instance is called, and it exists again before Init: getting the
  // instance creates it, and Init only reads it.
  Exec("drop table serial_para_t;");
  SerialParaManager& m = *SerialParaManager::Instance();
  EXPECT_TRUE(m_db->TestTableExist("serial_para_t"));
  // SQLite keeps the text of the create statement in sqlite_master, so this compares the whole
  // definition, constraints included.
  EXPECT_EQ(rc::db::table::SerialParaCreateSql(), Text("select sql from sqlite_master where name='serial_para_t';"));
  ASSERT_TRUE(m.Init());
  // The armed failure serves as a detector. Had the second Init run any statement, Fired would be
  // true. It is disarmed below so that it does not hit a later call.
  m_db->FailAt(1);
  EXPECT_TRUE(m.Init());  // a second load reads nothing
  EXPECT_FALSE(m_db->Fired());
  m_db->FailAt(0);
  std::vector<int> ids = {1};
  EXPECT_EQ(0, m.GetSerialParaIDSet(ids));
  EXPECT_TRUE(ids.empty());
  // The created table's constraints: a missing name and a duplicate name are refused.
  EXPECT_NE(rc::db::kDBOk, m_db->ExecSQLCommand("insert into serial_para_t(port,port_description,baud,flow_ctrl,"
                                                "databits,stopbits,parity) values('p','d',1,0,8,1,0);"));
}

TEST_F(TeachDbTest, SerialSettingsInsertUpdateDelete) {
  SerialParaManager& m = *SerialParaManager::Instance();
  ASSERT_TRUE(m.Init());
  int id = 0;
  ASSERT_TRUE(m.InsertSerialPara(MakeSerial("scanner'"), id));
  EXPECT_EQ(id, m.QuerySerialPara(id)->id);
  EXPECT_EQ("115200|2", Text("select baud||'|'||parity from serial_para_t where id=" + std::to_string(id) + ";"));
  int other = -1;
  EXPECT_FALSE(m.InsertSerialPara(MakeSerial("scanner'"), other));
  EXPECT_EQ(-1, other);
  ASSERT_TRUE(m.InsertSerialPara(MakeSerial("printer", 9600), other));
  // Looked up by name and held across the update, which must change this same object: its baud
  // goes from 115200 to 57600.
  boost::shared_ptr<SerialPara> held = m.QuerySerialPara("scanner'");
  ASSERT_TRUE(held);
  EXPECT_STREQ("123456789012345678901234567890", held->port_description);
  EXPECT_TRUE(m.UpdateSerialPara(id, MakeSerial("scanner'", 57600)));
  EXPECT_EQ(57600u, held->baud);
  // The name printer belongs to the other setting, so the rename is refused.
  EXPECT_FALSE(m.UpdateSerialPara(id, MakeSerial("printer")));
  EXPECT_FALSE(m.UpdateSerialPara(999, MakeSerial("x")));
  EXPECT_FALSE(m.DelSerialPara(999));
  EXPECT_TRUE(m.DelSerialPara(other));
  EXPECT_FALSE(SerialParaManager::ExistSerial("printer"));
  EXPECT_EQ(1, Count("serial_para_t"));

  // Whatever statement fails, a later try must still be able to insert "modem"; a leftover from a
  // failed try would make it a duplicate.
  ForEachFailingStatement({"serial_para_t"}, [&] {
    int out = -1;
    return m.InsertSerialPara(MakeSerial("modem"), out);
  });
  EXPECT_TRUE(SerialParaManager::ExistSerial("modem"));
  // A removal that fails keeps the setting in use, as the table keeps it.
  const int rows = Count("serial_para_t");
  m_db->FailAt(1);
  EXPECT_FALSE(m.DelSerialPara(id));
  EXPECT_TRUE(m.QuerySerialPara(id));
  EXPECT_EQ(rows, Count("serial_para_t"));
  EXPECT_TRUE(m.DelSerialPara(id));
  EXPECT_FALSE(m.QuerySerialPara(id));
}

TEST_F(TeachDbTest, SerialLoadRefusesNamesEqualOnThirtyCharacters) {
  const std::string thirty(30, 'p');
  // As with signals, both names are distinct in the table and equal after the cut to 30
  // characters. Row 3 stays and row 4 is refused.
  Exec("insert into serial_para_t(id,name,port,port_description,baud,flow_ctrl,databits,stopbits,parity) values"
       "(3,'" + thirty + "a','/dev/ttyS0','d',115200,0,8,1,0),(4,'" + thirty + "b','/dev/ttyS1','d',9600,0,8,1,0);");
  SerialParaManager& m = *SerialParaManager::Instance();
  EXPECT_FALSE(m.Init());
  ASSERT_TRUE(m.QuerySerialPara(3));
  EXPECT_EQ(115200u, m.QuerySerialPara(3)->baud);
  // The name asked for is cut to 30 characters too, so 33 characters find the stored 30.
  EXPECT_EQ(thirty, std::string(m.QuerySerialPara(thirty + "zzz")->name));
  EXPECT_FALSE(m.QuerySerialPara(4));
}

}  // namespace
