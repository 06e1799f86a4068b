/*
 * Drives SystemIOManager through its thirteen system inputs and twelve outputs: Init loads them,
 * the two Configure calls change and save them, and the getters give references to the live
 * entries. Tests edit rows before Init, or forget the loaded table after a change and let a second
 * manager read it, to show that memory and database agree. The signal check stands apart, as it
 * looks names up in the process-wide SignalContentManager, which must be loaded first.
 */
#include <cstring>
#include <string>
#include <vector>

#include "database/logic/signal_content_manager.h"
#include "database/logic/system_io_manager.h"
#include "s4/params/params_fixture.h"

namespace s4 {
namespace {

const char kTable[] = "system_io_params_t";

// Builds an entry as a caller would pass it. The zeroing supplies the terminator that strncpy
// leaves out when it cuts a long name, and it leaves name_en empty, so a Configure call that
// copied whole entries would wipe the display names.
SysIOSiganlContent Entry(const std::string& mapped, bool enable) {
  SysIOSiganlContent e;
  std::memset(&e, 0, sizeof(e));
  std::strncpy(e.mapped_name, mapped.c_str(), sizeof(e.mapped_name) - 1);
  std::strcpy(e.name, "ignored");
  e.enable = enable ? 1 : 0;
  return e;
}

TEST_F(ParamsTest, SystemIoLoadsTheDefaults) {
  SystemIOManager m;
  ASSERT_TRUE(m.Init());
  const auto& in = m.GetSysInputConfiguration();
  const auto& out = m.GetSysOutputConfiguration();
  ASSERT_EQ(13u, in.size());
  ASSERT_EQ(12u, out.size());
  EXPECT_STREQ("Servo connection", in[0].name_en);
  EXPECT_STREQ("伺服连接", in[0].name);
  EXPECT_STREQ("Reset emergency stop and clear alarms", in[12].name_en);
  EXPECT_STREQ("System output 12", out[11].name_en);
  for (const auto& e : in) {
    EXPECT_EQ(0, e.enable);
    EXPECT_STREQ("", e.mapped_name);
  }
}

TEST_F(ParamsTest, SystemIoWithoutAVariableFailsNamingIt) {
  Remove(kTable, "SYS_OUTPUT_SIG_MAPPED");
  SystemIOManager m;
  EXPECT_FALSE(m.Init());
  EXPECT_EQ(1, m_log.Count(google::GLOG_ERROR, "SYS_OUTPUT_SIG_MAPPED"));
  SysIOSiganlContent e = Entry("x", true);
  // One valid entry would be an acceptable count, so the refusal comes from the failed Init.
  EXPECT_FALSE(m.ConfigureSysOutput(&e, 1));
}

TEST_F(ParamsTest, SystemIoReadsShortArraysOnlyAsFarAsTheyGo) {
  // The enable array shrinks to ten values while the manager still has thirteen inputs. Entry 9
  // takes the last stored value and entry 10 stays 0.
  Exec("update system_io_params_t set indexs = '[ 10 ]', value = '[ true, true, true, true, true, true, true, true, "
       "true, true ]' where name = 'SYS_INPUT_SIG_ENABLE';");
  SystemIOManager m;
  ASSERT_TRUE(m.Init());
  EXPECT_EQ(1, m.GetSysInputConfiguration()[9].enable);
  EXPECT_EQ(0, m.GetSysInputConfiguration()[10].enable);
  std::vector<SysIOSiganlContent> all(13, Entry("di", false));
  // All thirteen entries are accepted, but only ten values are written back: saving keeps the
  // length of the stored array.
  EXPECT_TRUE(m.ConfigureSysInput(all.data(), 13));
  EXPECT_EQ("[ false, false, false, false, false, false, false, false, false, false ]\n",
            Stored(kTable, "SYS_INPUT_SIG_ENABLE"));
}

TEST_F(ParamsTest, SystemIoCutsLongTextsFromTheTable) {
  const std::string name(50, 'd');
  std::string names = "[ \"" + name + "\"";
  // Twelve empty names fill the array up to its thirteen members, so only the length of the first
  // text is out of the ordinary.
  for (int i = 1; i < 13; ++i) names += ", \"\"";
  SetStored(kTable, "SYS_INPUT_SIG_NAME", names + " ]");
  SystemIOManager m;
  ASSERT_TRUE(m.Init());
  EXPECT_EQ(name.substr(0, 45), m.GetSysInputConfiguration()[0].name);
}

// Inputs accept 13 but neither 14 nor 0, whereas outputs accept 12 and also 0, but not 13. A null
// pointer with a count of 1 is refused for both.
TEST_F(ParamsTest, SystemIoConfigureChecksTheCounts) {
  SystemIOManager m;
  ASSERT_TRUE(m.Init());
  // Fourteen entries, one more than the largest accepted count, so that even the refused count of
  // 14 describes memory that exists.
  std::vector<SysIOSiganlContent> entries(14, Entry("sig", true));
  struct Case {
    bool input;
    unsigned count;
    bool null;
    bool ok;
  } cases[] = {
      {true, 13, false, true},  {true, 14, false, false}, {true, 0, false, false},  {true, 1, true, false},
      {false, 12, false, true}, {false, 13, false, false}, {false, 0, false, true}, {false, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input ? "input " : "output ") + std::to_string(c.count) + (c.null ? " null" : ""));
    const SysIOSiganlContent* p = c.null ? nullptr : entries.data();
    // Switches fault injection off and restarts the call count, so Calls() below covers this case
    // alone.
    m_db->FailAt(0);
    const bool ok = c.input ? m.ConfigureSysInput(p, c.count) : m.ConfigureSysOutput(p, c.count);
    EXPECT_EQ(c.ok, ok);
    EXPECT_EQ(c.ok, m_db->Calls() > 0) << "a refusal touches nothing; an accepted count saves";
  }
}

TEST_F(ParamsTest, SystemIoStoresTheMappingAndReadsItBackEqual) {
  SystemIOManager m;
  ASSERT_TRUE(m.Init());
  std::vector<SysIOSiganlContent> in = {Entry("di_start", true), Entry(std::string(40, 'm'), true),
                                        Entry("di_off", false)};
  // A caller's field without a terminating zero is read only to its end.
  std::memset(in[2].mapped_name, 'z', sizeof(in[2].mapped_name));
  ASSERT_TRUE(m.ConfigureSysInput(in.data(), 3));
  std::vector<SysIOSiganlContent> all_in(13, Entry("first", true));
  // These are references into the manager, so they show what the call above changed without being
  // fetched again.
  const auto& live = m.GetSysInputConfiguration();
  EXPECT_STREQ("di_start", live[0].mapped_name);
  // The manager keeps 30 characters of a mapped name, both from the 40-letter text and from the
  // field filled to its last byte.
  EXPECT_EQ(std::string(30, 'm'), live[1].mapped_name);
  EXPECT_EQ(std::string(30, 'z'), live[2].mapped_name);
  EXPECT_EQ(0, live[2].enable);
  EXPECT_STREQ("", live[3].mapped_name) << "entries past the count keep their values";
  EXPECT_STREQ("Servo connection", live[0].name_en) << "display names are not changed";

  std::vector<SysIOSiganlContent> out = {Entry("do_ready", true)};
  ASSERT_TRUE(m.ConfigureSysOutput(out.data(), 1));

  Forget(4);
  SystemIOManager reloaded;
  ASSERT_TRUE(reloaded.Init());
  // Comparing raw bytes also covers what lies behind each terminator, so loading and configuring
  // must leave the unused rest of a text field alike.
  for (unsigned k = 0; k < 13; ++k)
    EXPECT_EQ(0, std::memcmp(&live[k], &reloaded.GetSysInputConfiguration()[k], sizeof(SysIOSiganlContent))) << k;
  for (unsigned k = 0; k < 12; ++k)
    EXPECT_EQ(0, std::memcmp(&m.GetSysOutputConfiguration()[k], &reloaded.GetSysOutputConfiguration()[k],
                             sizeof(SysIOSiganlContent)))
        << k;
  EXPECT_STREQ("do_ready", reloaded.GetSysOutputConfiguration()[0].mapped_name);
  EveryFailureReported([&] { return m.ConfigureSysInput(in.data(), 3); });
  // A count of 0 still saves the outputs, so there are statements to fail here; without them the
  // helper would stop at its first, clean run.
  EveryFailureReported([&] { return m.ConfigureSysOutput(out.data(), 0); });
}

// The manager is not initialised in this test: the check depends on the loaded signals and the
// entries passed in, not on the stored system settings.
TEST_F(ParamsTest, SystemIoSignalCheckWantsLoadedSignalsOfTheRightKind) {
  SystemIOManager m;
  std::vector<SysIOSiganlContent> none;
  std::vector<SysIOSiganlContent> in = {Entry("di_start", true), Entry("not there", false)};
  EXPECT_FALSE(m.ISSystemSignalValid(none.data(), 0, 0)) << "the signal table is not loaded yet";

  // Kinds of the signal table: 0 digital input, 1 digital output.
  Exec("insert into signal_content_t (name, signalType, physicalBoard, startMappingAddr, endMappingAddr) "
       "values ('di_start', 0, 0, 1, 1), ('do_ready', 1, 0, 2, 2);");
  ASSERT_TRUE(SignalContentManager::Instance()->Init());
  EXPECT_TRUE(m.ISSystemSignalValid(none.data(), 0, 0));
  EXPECT_TRUE(m.ISSystemSignalValid(in.data(), 2, 0)) << "disabled entries are skipped";
  EXPECT_FALSE(m.ISSystemSignalValid(in.data(), 2, 1)) << "di_start is no output";
  std::vector<SysIOSiganlContent> out = {Entry("do_ready", true)};
  EXPECT_TRUE(m.ISSystemSignalValid(out.data(), 1, 1));
  EXPECT_TRUE(m.ISSystemSignalValid(out.data(), 1, 7)) << "any direction but 0 means outputs";
  EXPECT_FALSE(m.ISSystemSignalValid(out.data(), 1, 0));
  out[0].enable = 0;
  std::memset(out[0].mapped_name, 'x', sizeof(out[0].mapped_name));
  // The name is unterminated and matches no signal, yet the entry passes because a disabled one is
  // skipped before its name matters.
  EXPECT_TRUE(m.ISSystemSignalValid(out.data(), 1, 0));
  out[0].enable = 1;
  EXPECT_FALSE(m.ISSystemSignalValid(out.data(), 1, 1)) << "an unterminated name is read to its field's end";
}

}  // namespace
}  // namespace s4
