// The EtherCAT master link on the simulated master: the network description edit, opening,
// configuration after connection, bus start and restart, the cycle's frame-loss account,
// and the kit's log sink.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dev/ethercat/acontis/acontis_logging.h"
#include "dev/hardware_communication.h"
#include "support/ethercat_rig.h"
#include "support/held_log.h"
#include "support/log_capture.h"
#include "support/temp_root.h"
#include "support/thread_usage.h"
#include "support/wait.h"

namespace {

using varnos::test::DriveSlave;
using varnos::test::EniSlave;
using varnos::test::LogCapture;

// Runs the master link against the simulated master, whose faults (missing slaves, lost frames,
// refused states) are switched on by the ecatSim calls. A link is opened, then configured, then
// started, and only then exchanges data; tests stop at the step they examine or make it fail. The
// fixture writes a description of two drives for this, and some tests replace it before opening.
// The kit's log sink is tested alone, either with its passes run by hand or with its own thread.
// ReadFile gives the whole text, or an empty string if the file cannot be opened.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class MasterLinkTest : public varnos::test::TempRootTest {
 protected:
  void SetUp() override {
    ecatSimReset();
    const ETHERNET_ADDRESS mac{{0x00, 0x1b, 0xa9, 0x01, 0x02, 0x03}};
    // The address outlasts ecatSimReset: DcmValuesFollowTheCycle resets in each round and still
    // configures without setting it again. TearDown therefore makes a separate call for the
    // adapter.
    ecatSimSetSrcMacAddress(&mac);
    m_slaves = {DriveSlave(1001, 0x2E1), DriveSlave(1002, 0x2E1)};
    varnos::test::WriteEni("dev_eni.xml", m_slaves, 2000);
  }
  void TearDown() override {
    // The link goes first, so its destructor still meets the simulator in the state the test left.
    m_link.reset();
    ecatSimReset();
    ecatSimUseHostAdapter();
  }
  std::unique_ptr<HardwareCommunication> Link(unsigned cycle_us) {
    std::unique_ptr<HardwareCommunication> link(new HardwareCommunication(kAdapterI8254x, 2, 1, cycle_us, 3, false));
    // Zero pauses keep each bus start from waiting in real time.
    link->SetBusStartPauses({0, 0});
    return link;
  }
  int Open(HardwareCommunication& link) {
    return link.OpenDevice(eCnfType_Filename, "dev_eni.xml", 256, eDcmMode_BusShift);
  }
  // Needs a successful Open on the same link, and names the same description and DCM mode.
  int Configure(HardwareCommunication& link) {
    return link.ConfigureAfterConnection(eCnfType_Filename, "dev_eni.xml", 256, eDcmMode_BusShift);
  }

  // Kept so that a test can write the description again with other settings for the same slaves.
  std::vector<EniSlave> m_slaves;
  std::unique_ptr<HardwareCommunication> m_link;
};

TEST_F(MasterLinkTest, DescriptionIsRewrittenOnlyWhenTheCycleDiffers) {
  m_link = Link(2000);
  const std::string before = ReadFile("dev_eni.xml");
  struct stat first {};
  stat("dev_eni.xml", &first);
  EXPECT_TRUE(m_link->SetEniFilePeriod("dev_eni.xml", 2000));
  struct stat second {};
  stat("dev_eni.xml", &second);
  EXPECT_EQ(ReadFile("dev_eni.xml"), before);
  // Equal text would not reveal a rewrite with the same content; an unchanged inode shows that no
  // new file took the old one's place.
  EXPECT_EQ(first.st_ino, second.st_ino) << "not replaced";

  EXPECT_TRUE(m_link->SetEniFilePeriod("dev_eni.xml", 4000));
  const std::string after = ReadFile("dev_eni.xml");
  EXPECT_NE(after.find("<CycleTime>4000</CycleTime>"), std::string::npos);
  // The second entry is in nanoseconds: 4000 us x 1000 = 4000000.
  EXPECT_NE(after.find("<CycleTime0>4000000</CycleTime0>"), std::string::npos);
  EXPECT_EQ(after.find("\n  <"), std::string::npos) << "compact form";
  EXPECT_FALSE(m_link->SetEniFilePeriod("missing.xml", 4000));
}

TEST_F(MasterLinkTest, DescriptionWithoutCyclicStopsTheOpening) {
  // The last argument leaves the Cyclic node out of the description, so the opening has no cycle
  // time to edit.
  varnos::test::WriteEni("dev_eni.xml", m_slaves, 2000, false);
  m_link = Link(2000);
  LogCapture log;
  EXPECT_EQ(Open(*m_link), kCommDescriptionNotEditable);
  EXPECT_EQ(m_link->AlarmCode(), "38004");
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "], node  EtherCATConfig->Config->Cyclic not exits!"), 1);
  EXPECT_TRUE(m_link->MasterAbsent());
  // With no master, this and the restart's 0 both look like success, so a caller has to ask
  // MasterAbsent to tell this from a running bus.
  EXPECT_TRUE(m_link->AllDevsOperational()) << "true while there is no master";
  EXPECT_EQ(m_link->RestartEthercatBus(), 0);
}

TEST_F(MasterLinkTest, DcmValuesFollowTheCycle) {
  for (unsigned cycle : {4000u, 2000u}) {
    SCOPED_TRACE(cycle);
    ecatSimReset();
    m_link = Link(cycle);
    ASSERT_EQ(Open(*m_link), 0);
    ASSERT_EQ(Configure(*m_link), 0);
    EC_T_DCM_CONFIG dcm{};
    ASSERT_TRUE(ecatSimLastDcmConfig(&dcm));
    EXPECT_EQ(dcm.eMode, static_cast<EC_T_DWORD>(eDcmMode_BusShift));
    // The set value is two thirds of the cycle, cut to whole microseconds before the change to
    // nanoseconds: 4000 x 2 / 3 = 2666, then 2666000. The sync limit is a tenth of the cycle,
    // 400000 ns for 4000 us.
    EXPECT_EQ(dcm.u.BusShift.nCtlSetVal, cycle == 4000 ? 2666000 : 1333000);
    EXPECT_EQ(dcm.u.BusShift.dwInSyncLimit, cycle == 4000 ? 400000u : 200000u);
    EXPECT_EQ(dcm.u.BusShift.bLogEnabled, EC_TRUE);
    EC_T_DC_CONFIGURE dc{};
    ASSERT_TRUE(ecatSimLastDcConfig(&dc));
    // The timeout and burst count are the same for both cycle times.
    EXPECT_EQ(dc.dwTimeout, 12000u);
    EXPECT_EQ(dc.dwBurstBulk, 12u);
    // Ends this round's link before the next round resets the simulator.
    m_link.reset();
  }
}

TEST_F(MasterLinkTest, ConfigurationFailuresLeaveTheirAlarmCodes) {
  m_link = Link(2000);
  ASSERT_EQ(Open(*m_link), 0);
  // The failures up to the refused state share one open link: each must leave it fit for another
  // attempt, which the successful configuration further down confirms.
  EXPECT_EQ(m_link->ConfigureAfterConnection(eCnfType_Filename, "dev_eni.xml", 256, static_cast<EC_T_DCM_MODE>(2)), -1);
  EXPECT_EQ(m_link->AlarmCode(), "38006");
  EXPECT_EQ(m_link->ConfigureAfterConnection(eCnfType_Filename, nullptr, 0, eDcmMode_BusShift), kCommBadArgument);
  EXPECT_EQ(m_link->AlarmCode(), "38001");

  ecatSimSetSlaveMissing(1002, true);
  EXPECT_EQ(Configure(*m_link), kCommSlaveCountDiffers);
  EXPECT_EQ(m_link->AlarmCode(), "38009");
  EXPECT_EQ(m_link->AlarmText(), "Connected Slaves[1], Configured Slaves[2]");
  ecatSimSetSlaveMissing(1002, false);

  ecatSimSetSrcMacAddress(nullptr);
  // The kit's own error number is returned as it is, so callers have to expect codes beyond the
  // kComm ones.
  EXPECT_EQ(Configure(*m_link), static_cast<int>(EC_E_NOTFOUND)) << "the kit's code, no alarm";
  const ETHERNET_ADDRESS mac{{1, 2, 3, 4, 5, 6}};
  ecatSimSetSrcMacAddress(&mac);
  ASSERT_EQ(Configure(*m_link), 0);

  ecatSimRefuseState(eEcatState_SAFEOP, true);
  EXPECT_EQ(m_link->StartEthercatBus(), kCommStateRefused);
  // Each fault is taken back after its check, or it would hide the cause of the next failure.
  ecatSimRefuseState(eEcatState_SAFEOP, false);

  // Without a slave that has distributed clocks the DCM mode is not prepared.
  std::vector<EniSlave> plain = {EniSlave{2001, kEcSimProductDigitalIo}};
  plain[0].in_bits = plain[0].out_bits = 16;
  varnos::test::WriteEni("dev_eni.xml", plain, 2000);
  ecatSimReset();
  m_link = Link(2000);
  ASSERT_EQ(Open(*m_link), 0);
  // The alarm code is the same as for the unsupported mode above; only the return value tells the
  // two apart.
  EXPECT_EQ(Configure(*m_link), kCommDcmNotPrepared);
  EXPECT_EQ(m_link->AlarmCode(), "38006");
}

// A cycle that finds frames lost writes its line neither itself nor waiting for the
// process log: with the log held, it returns, and the line comes from another thread.
TEST_F(MasterLinkTest, ACycleThatLosesFramesWaitsForNoLog) {
  m_link = Link(2000);
  ASSERT_EQ(Open(*m_link), 0);
  ASSERT_EQ(Configure(*m_link), 0);
  ASSERT_EQ(m_link->StartEthercatBus(), 0);
  ecatSimLoseFrames(1);
  // The log is held before the cycle runs, so a cycle that wrote the line itself could not return.
  varnos::test::HeldLog log("(frame loss)!");
  const varnos::test::StepBesideHeldLog cycle(log, [&] { m_link->ExchangeData(); });
  EXPECT_TRUE(cycle.Returned()) << "the cycle waited for the log";
  EXPECT_EQ(m_link->FrameLossCounter(), 10);
  // The line has to arrive before the threads are compared, since a loop over no lines would pass
  // without proving anything.
  ASSERT_TRUE(log.WaitFor("(frame loss)!", std::chrono::seconds(5)));
  for (const varnos::test::HeldLog::Line& l : log.Lines()) {
    EXPECT_NE(cycle.Id(), l.thread) << "logged in the cycle: " << l.text;
  }
}

TEST_F(MasterLinkTest, BusStartPreOpHandlerRestartAndFrameLoss) {
  m_link = Link(2000);
  int pre_op_calls = 0;
  // The handler has to be set before the bus starts. It runs once, while the master is in PREOP,
  // on the way to OP.
  m_link->SetPreOPHandler([&] {
    ++pre_op_calls;
    EXPECT_EQ(emGetMasterState(0), eEcatState_PREOP);
  });
  ASSERT_EQ(Open(*m_link), 0);
  ASSERT_EQ(Configure(*m_link), 0);
  ASSERT_EQ(m_link->StartEthercatBus(), 0);
  EXPECT_EQ(pre_op_calls, 1);
  EXPECT_EQ(emGetMasterState(0), eEcatState_OP);
  EXPECT_TRUE(m_link->AllDevsOperational());

  {
    LogCapture log;
    ecatSimLoseFrames(5);
    // Each cycle with lost frames adds 10 to the counter, and ExchangeData still returns true.
    const int expected[] = {10, 20, 30, 40, 50};
    for (int c = 0; c < 5; ++c) {
      EXPECT_TRUE(m_link->ExchangeData());
      EXPECT_EQ(m_link->FrameLossCounter(), expected[c]);
    }
    // The lines come from another thread, so counting them without this wait could find too few.
    ASSERT_TRUE(m_link->WaitCycleLogged(std::chrono::seconds(5)));
    // Five lossy cycles give five lines in all: four for frame loss and one for overload.
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "not all previously sent frames are received/processed (frame loss)!"), 4);
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "Error: System overload: Cycle time too short or huge jitter!"), 1);
    m_link->ExchangeData();
    // From 50 to 49: it takes ten processed cycles to work off a single lossy one.
    EXPECT_EQ(m_link->FrameLossCounter(), 49) << "each processed cycle lowers the count by one";
  }

  ecatSimSetSlaveMissing(1002, true);
  m_link->ExchangeData();
  EXPECT_FALSE(m_link->AllDevsOperational());
  // A restart returns 0 even when it gets no further than SAFEOP, so success has to be judged by
  // the master state. Once the slave is back, a second restart reaches OP.
  EXPECT_EQ(m_link->RestartEthercatBus(), 0);
  EXPECT_EQ(emGetMasterState(0), eEcatState_SAFEOP) << "a slave still missing: only out of OP";
  ecatSimSetSlaveMissing(1002, false);
  EXPECT_EQ(m_link->RestartEthercatBus(), 0);
  EXPECT_EQ(emGetMasterState(0), eEcatState_OP);
  EXPECT_TRUE(m_link->AllDevsOperational());
  EXPECT_EQ(pre_op_calls, 1) << "no pre-OP handler on a restart";
}

TEST(KitLogSinkTest, FullRingDropsAndIdenticalMessagesAreCounted) {
  CAtEmLogging sink;
  // InitRings starts no log thread, so messages stay queued until ProcessAllMsgs is called here.
  ASSERT_EQ(sink.InitRings(), 0);
  for (int i = 0; i < 999; ++i) ASSERT_EQ(sink.LogMsg("message %d", i), CAtEmLogging::kQueued) << i;
  // 999 messages fit; the thousandth is refused at once and not queued.
  EXPECT_EQ(sink.LogMsg("one too many"), CAtEmLogging::kRingFull);
  {
    LogCapture log;
    sink.ProcessAllMsgs();
    // One pass handles messages 0 to 19 and so makes room for new ones.
    EXPECT_EQ(log.Count(google::GLOG_INFO, "message 19"), 1);
    EXPECT_EQ(log.Count(google::GLOG_INFO, "message 20"), 0) << "20 a pass";
  }
  EXPECT_EQ(sink.LogMsg("accepted again"), CAtEmLogging::kQueued);
  // 980 messages are left (979 old and the new one), which takes 49 passes of 20. They are drained
  // before the next capture begins, so none of them appears in it.
  for (int pass = 0; pass < 60; ++pass) sink.ProcessAllMsgs();

  LogCapture log;
  sink.LogMsg("same");
  sink.LogMsg("same");
  sink.LogMsg("same");
  sink.LogMsg("other");
  sink.ProcessAllMsgs();
  std::vector<std::string> texts;
  for (const auto& line : log.Lines()) texts.push_back(line.second);
  // The first of a run is logged at once and the repeats are only counted; their count is written
  // when a different message ends the run.
  const std::vector<std::string> expected = {"same", "2 identical messages skipped", "other"};
  EXPECT_EQ(texts, expected);
}

// The sink's thread sleeps while its rings are empty (it runs beside the bus cycle, at a
// real-time priority where the process may), and a message queued wakes it.
TEST(KitLogSinkTest, TheLogThreadSleepsUntilAMessageIsQueued) {
  CAtEmLogging sink;
  // Unlike InitRings, this also starts the thread that the next check looks up by its name.
  ASSERT_EQ(sink.InitLogging(0, 0, 29, 0, "", 0), 0);
  double seconds = 0.0;
  const long long idle = varnos::test::ThreadRunsOver(::getpid(), "tAtEmLog", std::chrono::milliseconds(500), &seconds);
  EXPECT_GE(idle, 0);
  // One run is tolerated, as the thread may still be on its way to its first sleep when the
  // measurement begins.
  EXPECT_LE(idle, 1) << "woken " << idle << " times in " << seconds << " s with nothing queued";
  LogCapture log;
  ASSERT_EQ(sink.LogMsg("woken by the message"), CAtEmLogging::kQueued);
  EXPECT_TRUE(varnos::test::WaitUntil([&] { return log.Count(google::GLOG_INFO, "woken by the message") == 1; }, 5.0));
  sink.DeinitLogging();
}

// The bus cycle queues its messages while the log side is in the middle of handing a slot
// back (held there, as a log thread of lower priority is held by the cycle itself): every
// producer's call returns at once, and once the log side goes on every message is passed
// on, whole and in the order queued.
TEST(KitLogSinkTest, AQueueingCallWaitsForNoLogSideHeldInItsHandBack) {
  CAtEmLogging sink;
  ASSERT_EQ(sink.InitRings(), 0);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> held{false};
  sink.SetHandBackSeam([&] {
    // exchange returns the former value: the first hand-back sees false and goes on to wait, and
    // later ones see true and return.
    if (held.exchange(true)) return;  // the first hand-back only
    released.wait();
  });
  // A message must be queued beforehand, or the log side would have no slot to hand back and would
  // never reach the hold.
  ASSERT_EQ(sink.LogMsg("before the hold"), CAtEmLogging::kQueued);
  LogCapture log;
  std::thread log_side([&] { sink.ProcessAllMsgs(); });
  ASSERT_TRUE(varnos::test::WaitUntil([&] { return held.load(); }, 5.0));

  // Producers on two threads (the cycle's and another's) and messages of every ring.
  auto produce = [&](int from) {
    for (int i = 0; i < 5; ++i) {
      if (sink.LogMsg("cycle %d message %d", from, i) != CAtEmLogging::kQueued) return false;
      if (sink.LogDcm("cycle %d dcm %d", from, i) != CAtEmLogging::kQueued) return false;
    }
    return sink.LogError("cycle %d error", from) == CAtEmLogging::kQueued;
  };
  // The async policy forces a real thread; a deferred call would not run until get, and wait_for
  // would never report it ready.
  std::future<bool> first = std::async(std::launch::async, produce, 1);
  std::future<bool> second = std::async(std::launch::async, produce, 2);
  const bool first_back = first.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  const bool second_back = second.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  // The results are stored and asserted only after the release and the join. An assertion leaving
  // the test earlier would destroy a joinable thread, which ends the process.
  release.set_value();
  log_side.join();
  ASSERT_TRUE(first_back) << "a queueing call waited for the log side's hand-back";
  ASSERT_TRUE(second_back) << "a queueing call waited for the log side's hand-back";
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());

  // Two producers queued 11 messages each, 22 in all, so a single pass is not relied on to empty
  // the rings.
  for (int pass = 0; pass < 5; ++pass) sink.ProcessAllMsgs();
  EXPECT_FALSE(sink.Pending());
  std::vector<std::string> texts;
  for (const auto& line : log.Lines()) texts.push_back(line.second);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "before the hold"), 1);
  for (int from = 1; from <= 2; ++from) {
    std::vector<std::string> ordered;
    for (int i = 0; i < 5; ++i) ordered.push_back("cycle " + std::to_string(from) + " message " + std::to_string(i));
    // The error is queued after the DCM messages but expected before them, because the order
    // across rings is set by the pass and not by the time of queueing.
    ordered.push_back("cycle " + std::to_string(from) + " error");
    for (int i = 0; i < 5; ++i) ordered.push_back("cycle " + std::to_string(from) + " dcm " + std::to_string(i));
    // Each ring is passed on in the order its messages were queued; the log ring before
    // the DCM ring in a pass.
    std::vector<std::string> seen;
    // The two producers interleave freely, so each one's messages are picked out and compared
    // alone. A lost, doubled, damaged or reordered message makes the lists differ.
    for (const std::string& text : texts) {
      if (std::find(ordered.begin(), ordered.end(), text) != ordered.end()) seen.push_back(text);
    }
    EXPECT_EQ(seen, ordered) << "cycle " << from;
  }
}

}  // namespace
