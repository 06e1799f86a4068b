#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <rtt/os/threads.hpp>

#include "alarm/alarm_manager.h"
#include "alarm/waiting_alarms.h"
#include "support/fake_alarm_peers.h"
#include "support/held_caller_load.h"
#include "support/log_capture.h"
#include "support/process.h"
#include "support/temp_root.h"

namespace {

using varnos::test::FakeAlarmPeers;
using varnos::test::FakeAlarmWorld;
using varnos::test::SentNotification;
using varnos::test::TakeAlarms;
using varnos::test::WaitFor;

constexpr int64_t kMs = 1000000;

class AlarmManagerTest : public ::testing::Test {
 protected:
  AlarmManagerTest() {
    m_world.levels = {{"50050", ALARM_LEVEL_ERROR}, {"30001", ALARM_LEVEL_MINOR}, {"50024", ALARM_LEVEL_NOTICE},
                      {"38016", ALARM_LEVEL_ERROR}};
    m_manager.reset(new AlarmManager(std::unique_ptr<AlarmPeers>(new FakeAlarmPeers(&m_world))));
  }

  void At(int64_t ms) {
    std::lock_guard<std::mutex> lock(m_world.mutex);
    m_world.now_ns = ms * kMs;
  }
  void Report(const std::string& code, const std::string& arg = "x", ALARM_SOURCE source = ALARM_SOURCE_PROGRAM,
              ALARM_LEVEL level = ALARM_LEVEL_ERROR) {
    m_manager->ReportLogInfo(code, source, arg, level, false);
  }
  void ConnectPendant() {
    {
      std::lock_guard<std::mutex> lock(m_world.mutex);
      m_world.client_valid = true;
    }
    m_manager->ShouldReportLogToHMI(true);
    m_manager->ReportCachedAlarmToHMI();
  }
  bool WaitStored(size_t n) {
    return WaitFor([&] { return m_world.StoredCount() >= n; }, std::chrono::seconds(20));
  }
  bool WaitSent(size_t n) {
    return WaitFor([&] { return m_world.Sent().size() >= n; }, std::chrono::seconds(20));
  }

  FakeAlarmWorld m_world;
  std::unique_ptr<AlarmManager> m_manager;
};

TEST_F(AlarmManagerTest, RepeatsWithinTheWindowAreDroppedOthersAccepted) {
  At(0);
  Report("50050");
  At(100);
  Report("50050");
  EXPECT_EQ(m_manager->QueuedCount(), 1u);
  Report("50050", "other arg");
  Report("50050", "x", ALARM_SOURCE_DRIVE);
  EXPECT_EQ(m_manager->QueuedCount(), 3u);
  At(249);
  Report("50050");
  EXPECT_EQ(m_manager->QueuedCount(), 3u);
  At(250);
  Report("50050");
  EXPECT_EQ(m_manager->QueuedCount(), 4u);
}

TEST_F(AlarmManagerTest, RepeatIsMeasuredAgainstTheLastAcceptedReport) {
  for (int t = 0; t <= 700; t += 100) {
    At(t);
    Report("30001");
  }
  // Accepted at 0, 300 and 600.
  EXPECT_EQ(m_manager->QueuedCount(), 3u);
}

TEST_F(AlarmManagerTest, OnlyTheLastTenAcceptedReportsAreRemembered) {
  At(0);
  Report("30001", "first");
  for (int i = 0; i < 10; ++i) Report("30001", "other " + std::to_string(i));
  At(10);
  Report("30001", "first");
  EXPECT_EQ(m_manager->QueuedCount(), 12u);
}

TEST_F(AlarmManagerTest, UnknownOrEmptyCodesAreNeitherQueuedNorStored) {
  m_manager->ReportLogInfo("99999", ALARM_SOURCE_PENDANT, "x", ALARM_LEVEL_NONE, true);
  Report("99999");
  Report("");
  EXPECT_EQ(m_manager->QueuedCount(), 0u);
  EXPECT_FALSE(m_manager->GetFirstUnhandleAlarm());
}

TEST_F(AlarmManagerTest, TableLevelWinsOverTheReportedOne) {
  Report("50050", "x", ALARM_SOURCE_PROGRAM, ALARM_LEVEL_NOTICE);
  const boost::shared_ptr<AlarmRecord> record = m_manager->GetFirstUnhandleAlarm();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->level, ALARM_LEVEL_ERROR);
  EXPECT_EQ(record->code, "50050");
}

TEST_F(AlarmManagerTest, StoredAtOnceSentInOrderOnceThePendantIsReady) {
  At(0);
  Report("50050", "a");
  Report("30001", "b", ALARM_SOURCE_DRIVE);
  Report("50024", "c");  // trivial: queued, stored and sent like any other
  ASSERT_TRUE(WaitStored(3));
  // Reporting is off at start: stored, not sent.
  EXPECT_TRUE(m_world.Sent().empty());
  EXPECT_EQ(m_manager->QueuedCount(), 3u);

  ConnectPendant();
  ASSERT_TRUE(WaitSent(3));
  const std::vector<SentNotification> sent = m_world.Sent();
  ASSERT_EQ(sent.size(), 3u);
  const char* kExpected[] = {"1$50050$3$a", "2$30001$7$b", "3$50024$3$c"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sent[i].id, 8);
    EXPECT_EQ(sent[i].argument, 2);
    EXPECT_EQ(sent[i].payload, kExpected[i]);
  }
  // Saved and reported: the supervisor's handling takes them out of the queue.
  for (int i = 0; i < 3; ++i) m_manager->MarkFirstAlarmAsHandled();
  EXPECT_EQ(m_manager->QueuedCount(), 0u);
}

// A send to the pendant may wait as long as the pendant takes nothing while it stays
// connected (its send buffer full). The real-time cycles raise alarms too (an emergency
// stop's, a refused start's): a report waits for no send under way, and what is reported
// meanwhile reaches the pendant after it, in order.
TEST_F(AlarmManagerTest, AReportWaitsForNoSendToAPendantThatTakesNothing) {
  At(0);
  std::promise<void> taken;
  std::shared_future<void> pendant_takes(taken.get_future());
  std::atomic<int> sends{0};
  m_world.on_send = [&] {
    if (sends.fetch_add(1) == 0) pendant_takes.wait_for(std::chrono::seconds(20));
  };
  ConnectPendant();
  Report("50050", "a");
  ASSERT_TRUE(WaitFor([&] { return sends.load() > 0; }, std::chrono::seconds(20))) << "the first send began";
  std::future<void> second = std::async(std::launch::async, [&] { Report("30001", "b", ALARM_SOURCE_DRIVE); });
  const bool returned = second.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  taken.set_value();
  second.wait();
  EXPECT_TRUE(returned) << "the report waited for the send under way";
  ASSERT_TRUE(WaitSent(2));
  const std::vector<SentNotification> sent = m_world.Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].payload, "1$50050$3$a");
  EXPECT_EQ(sent[1].payload, "2$30001$7$b");
}

// The intake's thread is started by the first report, and a real-time cycle may be the
// first to raise one (the signal cycle, FIFO 94 on one CPU): it still stores, logs and
// sends as an ordinary thread on any CPU of the process, as the history writer it starts.
TEST_F(AlarmManagerTest, TheIntakesThreadsAreOrdinaryWhoeverReportsFirst) {
  int cycle_cpu = -1, other_cpu = -1;
  ASSERT_TRUE(varnos::test::LastTwoCpus(cycle_cpu, other_cpu)) << "two CPUs are needed";
  cpu_set_t process;
  ASSERT_EQ(0, sched_getaffinity(getpid(), sizeof process, &process));
  std::mutex mutex;
  std::vector<std::pair<int, bool>> seen;  // each store's thread: its class, whether on every CPU
  m_world.on_insert = [&](const std::string&) {
    int policy = -1;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    cpu_set_t cpus;
    const bool everywhere = pthread_getaffinity_np(pthread_self(), sizeof cpus, &cpus) == 0 && CPU_EQUAL(&cpus, &process);
    std::lock_guard<std::mutex> lock(mutex);
    seen.emplace_back(policy, everywhere);
  };
  m_world.in_use = true;  // the first store is refused at once: the history writer stores it
  bool scheduled = false;
  std::thread cycle([&] {
    scheduled = varnos::test::ScheduleThisThread(ORO_SCHED_RT, RTT::os::HighestPriority - 5, cycle_cpu);
    Report("50050", "a");
  });
  cycle.join();
  ASSERT_TRUE(scheduled) << "real-time scheduling is needed";
  ASSERT_TRUE(WaitStored(1));
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(seen.size(), 2u) << "tried by the intake, stored by the history writer";
  for (const auto& thread : seen) {
    EXPECT_EQ(thread.first, SCHED_OTHER);
    EXPECT_TRUE(thread.second) << "pinned to the CPU of the thread that reported first";
  }
}

// Alarms raised before the pendant connects, the pendant connecting while the last of them
// is being stored: they reach it in the order they were raised, the last one last.
TEST_F(AlarmManagerTest, APendantThatConnectsWhileAnAlarmIsStoredGetsThemInTheirOrder) {
  m_world.on_insert = [this](const std::string& code) {
    if (code != "38016") return;
    {
      std::lock_guard<std::mutex> lock(m_world.mutex);
      m_world.client_valid = true;
    }
    m_manager->ShouldReportLogToHMI(true);
  };
  At(0);
  Report("50050", "a");
  Report("30001", "b", ALARM_SOURCE_DRIVE);
  Report("38016", "c");
  ASSERT_TRUE(WaitSent(3));
  const std::vector<SentNotification> sent = m_world.Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].payload, "1$50050$3$a");
  EXPECT_EQ(sent[1].payload, "2$30001$7$b");
  EXPECT_EQ(sent[2].payload, "3$38016$3$c");
}

TEST_F(AlarmManagerTest, FailedInsertIsStillSentWithIdMinusOne) {
  {
    std::lock_guard<std::mutex> lock(m_world.mutex);
    m_world.insert_fails = true;
  }
  ConnectPendant();
  Report("50050", "arg");
  ASSERT_TRUE(WaitSent(1));
  EXPECT_EQ(m_world.Sent()[0].payload, "-1$50050$3$arg");
}

TEST_F(AlarmManagerTest, FailedSendStaysQueuedAndIsSentLater) {
  {
    std::lock_guard<std::mutex> lock(m_world.mutex);
    m_world.send_fails = true;
  }
  ConnectPendant();
  Report("50050");
  ASSERT_TRUE(WaitStored(1));
  {
    std::lock_guard<std::mutex> lock(m_world.mutex);
    m_world.send_fails = false;
  }
  ASSERT_TRUE(WaitSent(1));
  EXPECT_EQ(m_world.Sent().size(), 1u);
}

TEST_F(AlarmManagerTest, LongArgumentIsCutToThePayloadLimit) {
  ConnectPendant();
  Report("50050", std::string(5000, 'a') + "tail");
  ASSERT_TRUE(WaitSent(1));
  const std::string payload = m_world.Sent()[0].payload;
  EXPECT_EQ(payload.size(), 4086u);
  EXPECT_EQ(payload.compare(0, 10, "1$50050$3$"), 0);
  // A multi-byte character is never split.
  const std::string text = std::string(4085, 'a') + "\xC3\xA4";
  EXPECT_EQ(FitNotificationPayload(text), std::string(4085, 'a'));
}

TEST_F(AlarmManagerTest, LowerLevelEntriesAreBoundedErrorsNever) {
  At(0);
  for (int i = 0; i < 20; ++i) Report("30001", "minor " + std::to_string(i), ALARM_SOURCE_DRIVE);
  ASSERT_TRUE(WaitStored(20));
  for (int i = 0; i < 20; ++i) m_manager->MarkFirstAlarmAsHandled();
  Report("50050", "error");
  Report("30001", "minor 20", ALARM_SOURCE_DRIVE);
  // The oldest handled and saved lower-level entry made room (unreported as it was).
  EXPECT_EQ(m_manager->QueuedCount(), 21u);
  Report("30001", "minor 21", ALARM_SOURCE_DRIVE);
  EXPECT_EQ(m_manager->QueuedCount(), 21u);
  // Pendant reports (source 11) are never counted.
  m_manager->ReportLogInfo("30001", ALARM_SOURCE_PENDANT, "pendant", ALARM_LEVEL_NONE, true);
  EXPECT_EQ(m_manager->QueuedCount(), 22u);
  // Nothing handled yet among new ones: a further minor report is queued all the same.
  const boost::shared_ptr<AlarmRecord> first = m_manager->GetFirstUnhandleAlarm();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->code, "50050");
}

// The database cannot take the alarms for a while: another program holds its write lock,
// or it takes no writes (a read-only file or file system, a full disk). The alarms reach
// the pendant at once and are stored, in the order they came, once it takes them again.
struct HeldDatabase {
  const char* name;
  bool FakeAlarmWorld::*cause;
};

void PrintTo(const HeldDatabase& held, std::ostream* out) { *out << held.name; }

class HeldDatabaseTest : public AlarmManagerTest, public ::testing::WithParamInterface<HeldDatabase> {
 protected:
  void Hold(bool held) {
    std::lock_guard<std::mutex> lock(m_world.mutex);
    m_world.*(GetParam().cause) = held;
  }
};

TEST_P(HeldDatabaseTest, TheAlarmsAreSentAtOnceAndStoredInOrderOnceTheDatabaseTakesThem) {
  Hold(true);
  ConnectPendant();
  std::vector<std::string> reported;
  for (int i = 0; i < 10; ++i) {
    Report(i % 2 == 0 ? "50050" : "30001", std::to_string(i));
    reported.push_back(std::string(i % 2 == 0 ? "50050" : "30001") + " " + std::to_string(i));
  }
  ASSERT_TRUE(WaitSent(10));
  for (const SentNotification& sent : m_world.Sent()) EXPECT_EQ(sent.payload.compare(0, 3, "-1$"), 0) << sent.payload;
  EXPECT_EQ(m_world.StoredCount(), 0u);
  EXPECT_TRUE(WaitFor([&] { return m_manager->UnstoredCount() == 10u; }, std::chrono::seconds(5)));
  Hold(false);
  ASSERT_TRUE(WaitStored(10));
  EXPECT_EQ(m_world.Stored(), reported);
  EXPECT_TRUE(WaitFor([&] { return m_manager->UnstoredCount() == 0u; }, std::chrono::seconds(5)));
  // The database takes them again: the next one is stored at once and sent with its row id.
  Report("50050", "after");
  ASSERT_TRUE(WaitSent(11));
  EXPECT_EQ(m_world.Sent().back().payload, "11$50050$3$after");
  EXPECT_EQ(m_manager->DroppedUnstoredCount(), 0u);
}

// The pendant is sent each alarm before any store of it that may wait: the one store tried
// first waits for nothing, and the ones that may wait come after the send.
TEST_P(HeldDatabaseTest, AnAlarmIsSentBeforeAnyStoreOfItThatMayWait) {
  Hold(true);
  ConnectPendant();
  Report("50050", "first");
  Report("30001", "second");
  ASSERT_TRUE(WaitSent(2));
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::vector<std::string> events = m_world.Events();
        return std::count(events.begin(), events.end(), "store 50050 first") > 0;
      },
      std::chrono::seconds(5)));
  Hold(false);
  ASSERT_TRUE(WaitStored(2));
  const std::vector<std::string> events = m_world.Events();
  const auto at = [&events](const std::string& event) {
    return std::find(events.begin(), events.end(), event) - events.begin();
  };
  EXPECT_EQ(at("try 50050 first"), 0) << ::testing::PrintToString(events);
  EXPECT_LT(at("sent 50050 first"), at("store 50050 first")) << ::testing::PrintToString(events);
  EXPECT_LT(at("sent 30001 second"), at("store 30001 second")) << ::testing::PrintToString(events);
  // The second waited behind the first: it was never tried before it.
  EXPECT_EQ(std::count(events.begin(), events.end(), "try 30001 second"), 0) << ::testing::PrintToString(events);
}

INSTANTIATE_TEST_SUITE_P(Causes, HeldDatabaseTest,
                         ::testing::Values(HeldDatabase{"Busy", &FakeAlarmWorld::insert_busy},
                                           HeldDatabase{"TakesNoWrites", &FakeAlarmWorld::insert_unwritable}),
                         [](const ::testing::TestParamInfo<HeldDatabase>& info) { return info.param.name; });

// Another thread of the controller uses the connection when an alarm comes: the alarm does
// not wait for it either; it is sent at once, and stored by the history writer.
TEST_F(AlarmManagerTest, AnAlarmIsSentAtOnceWhileAnotherThreadUsesTheConnection) {
  {
    std::lock_guard<std::mutex> lock(m_world.mutex);
    m_world.in_use = true;
  }
  ConnectPendant();
  varnos::test::LogCapture log;
  Report("50050", "a");
  ASSERT_TRUE(WaitSent(1));
  EXPECT_EQ(m_world.Sent()[0].payload, "-1$50050$3$a");
  ASSERT_TRUE(WaitStored(1));
  EXPECT_EQ(m_world.Stored(), std::vector<std::string>{"50050 a"});
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Database busy"), 0);
}

// More alarms than the bound while the database is busy: the first ones wait and are
// stored, the later ones are counted and not stored.
TEST_F(AlarmManagerTest, AlarmsBeyondTheBoundOfABusyDatabaseAreCounted) {
  m_world.insert_busy = true;
  const size_t extra = 5;
  for (size_t i = 0; i < AlarmManager::kMaxUnstoredAlarms + extra; ++i) Report("50050", std::to_string(i));
  ASSERT_TRUE(WaitFor([&] { return m_manager->DroppedUnstoredCount() == extra; }, std::chrono::seconds(20)));
  EXPECT_EQ(m_manager->UnstoredCount(), AlarmManager::kMaxUnstoredAlarms);
  varnos::test::LogCapture log;
  {
    std::lock_guard<std::mutex> lock(m_world.mutex);
    m_world.insert_busy = false;
  }
  ASSERT_TRUE(WaitStored(AlarmManager::kMaxUnstoredAlarms));
  const std::vector<std::string> stored = m_world.Stored();
  ASSERT_EQ(stored.size(), AlarmManager::kMaxUnstoredAlarms);
  for (size_t i = 0; i < stored.size(); ++i) ASSERT_EQ(stored[i], "50050 " + std::to_string(i));
  EXPECT_TRUE(WaitFor([&] { return log.Count(google::GLOG_WARNING, "5 not stored") == 1; }, std::chrono::seconds(5)));
  EXPECT_EQ(m_manager->DroppedUnstoredCount(), extra);
}

// The orderly stop stores what waits for a database that is free again, before the
// database closes, in the order the alarms came.
TEST_F(AlarmManagerTest, AtTheStopTheAlarmsThatWaitAreStored) {
  m_world.insert_busy = true;
  // Busy for the history writer throughout: the database lets go for the stop's store.
  const std::thread::id stopping = std::this_thread::get_id();
  m_world.on_insert = [this, stopping](const std::string&) {
    if (std::this_thread::get_id() != stopping) return;
    std::lock_guard<std::mutex> lock(m_world.mutex);
    m_world.insert_busy = false;
  };
  std::vector<std::string> reported;
  for (int i = 0; i < 3; ++i) {
    Report("50050", std::to_string(i));
    reported.push_back("50050 " + std::to_string(i));
  }
  ASSERT_TRUE(WaitFor([&] { return m_manager->UnstoredCount() == 3u; }, std::chrono::seconds(5)));
  varnos::test::LogCapture log;
  EXPECT_EQ(m_manager->StoreWaitingBeforeStop(), 0u);
  EXPECT_EQ(m_world.Stored(), reported);
  EXPECT_EQ(m_manager->UnstoredCount(), 0u);
  EXPECT_EQ(log.Count(google::GLOG_WARNING,
                      "Controller stop: 3 alarms that waited for the database stored, 0 not stored"),
            1);
}

// A database still held at the stop: one try, with its busy wait, finds it busy; the rest
// are not tried (each would wait as long), and every one that waits is counted and logged,
// those beyond the bound too. An alarm that would wait after the stop is not kept.
TEST_F(AlarmManagerTest, AtTheStopTheAlarmsThatCannotBeStoredAreCounted) {
  m_world.insert_busy = true;
  for (size_t i = 0; i < AlarmManager::kMaxUnstoredAlarms + 2; ++i) Report("50050", std::to_string(i));
  ASSERT_TRUE(WaitFor([&] { return m_manager->DroppedUnstoredCount() == 2; }, std::chrono::seconds(20)));
  varnos::test::LogCapture log;
  int tries = 0;
  {
    std::lock_guard<std::mutex> lock(m_world.mutex);
    tries = m_world.insert_tries;
  }
  EXPECT_EQ(m_manager->StoreWaitingBeforeStop(), AlarmManager::kMaxUnstoredAlarms + 2);
  {
    std::lock_guard<std::mutex> lock(m_world.mutex);
    EXPECT_LE(m_world.insert_tries - tries, 2) << "the writer's try under way and the stop's one";
  }
  EXPECT_EQ(m_world.StoredCount(), 0u);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Controller stop: 0 alarms that waited for the database stored, " +
                                              std::to_string(AlarmManager::kMaxUnstoredAlarms + 2) + " not stored"),
            1);
  EXPECT_EQ(m_manager->UnstoredCount(), 0u);
  Report("30001", "late");
  EXPECT_TRUE(WaitFor([&] { return log.Count(google::GLOG_ERROR, "the controller stops") == 1; },
                      std::chrono::seconds(5)));
  EXPECT_EQ(m_manager->UnstoredCount(), 0u);
  EXPECT_EQ(m_manager->DroppedUnstoredCount(), AlarmManager::kMaxUnstoredAlarms + 3);
}

// The alarms that wait are kept in the file beside the database, which a stop or a power
// loss leaves to the next start; the file goes once they are stored.
class WaitingFileTest : public AlarmManagerTest {
 protected:
  WaitingFileTest() {
    m_path = m_root.Root() + "/varnos.db_waiting_alarms";
    m_world.waiting_path = m_path;
  }
  // "code argument" of each record the file holds, oldest first.
  std::vector<std::string> InTheFile() {
    alarm_file::WaitingAlarms kept;
    std::string error;
    std::vector<std::string> records;
    if (!alarm_file::ReadWaitingAlarms(m_path, &kept, &error)) return records;
    for (const auto& record : kept.records) records.push_back(record->code + " " + record->arg);
    return records;
  }
  bool WaitInTheFile(const std::vector<std::string>& expected) {
    return WaitFor([&] { return InTheFile() == expected; }, std::chrono::seconds(5));
  }
  void Hold(bool busy) {
    std::lock_guard<std::mutex> lock(m_world.mutex);
    m_world.insert_busy = busy;
  }

  varnos::test::TempRoot m_root;
  std::string m_path;
};

TEST_F(WaitingFileTest, TheAlarmsThatWaitAreInTheFileUntilTheyAreStored) {
  m_manager->ResumeWaitingAlarms();
  EXPECT_FALSE(boost::filesystem::exists(m_path));
  Hold(true);
  Report("50050", "a");
  Report("30001", "b", ALARM_SOURCE_DRIVE);
  Report("50050", "tab\there\nnew line \\ back");
  ASSERT_TRUE(WaitInTheFile({"50050 a", "30001 b", "50050 tab\there\nnew line \\ back"}));
  Hold(false);
  ASSERT_TRUE(WaitStored(3));
  EXPECT_TRUE(WaitFor([&] { return !boost::filesystem::exists(m_path); }, std::chrono::seconds(5)));
}

// The last run ended (a power loss) with three alarms in the file, the first of them stored
// just before: the next start stores the other two, before any alarm raised since, and none
// twice.
TEST_F(WaitingFileTest, TheNextStartStoresWhatTheFileKeptAndNoneTwice) {
  m_manager->ResumeWaitingAlarms();
  Hold(true);
  for (const char* arg : {"k0", "k1", "k2"}) Report("50050", arg);
  ASSERT_TRUE(WaitInTheFile({"50050 k0", "50050 k1", "50050 k2"}));
  m_manager.reset();
  alarm_file::WaitingAlarms kept;
  std::string error;
  ASSERT_TRUE(alarm_file::ReadWaitingAlarms(m_path, &kept, &error)) << error;
  {
    std::lock_guard<std::mutex> lock(m_world.mutex);
    m_world.insert_busy = false;
    m_world.stored.push_back("50050 k0");
    m_world.rows.push_back(StoredAlarm{m_world.next_row_id++, "50050", kept.records[0]->time, "k0"});
  }

  m_manager.reset(new AlarmManager(std::unique_ptr<AlarmPeers>(new FakeAlarmPeers(&m_world))));
  Hold(true);
  Report("30001", "raised since", ALARM_SOURCE_DRIVE);
  ASSERT_TRUE(WaitFor([&] { return m_manager->UnstoredCount() == 1u; }, std::chrono::seconds(5)));
  varnos::test::LogCapture log;
  m_manager->ResumeWaitingAlarms();
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "2 stored now (before those raised since), 1 stored already"), 1);
  ASSERT_TRUE(WaitInTheFile({"50050 k1", "50050 k2", "30001 raised since"}));
  Hold(false);
  ASSERT_TRUE(WaitStored(4));
  EXPECT_EQ(m_world.Stored(), (std::vector<std::string>{"50050 k0", "50050 k1", "50050 k2", "30001 raised since"}));
  EXPECT_TRUE(WaitFor([&] { return !boost::filesystem::exists(m_path); }, std::chrono::seconds(5)));
}

// Held through the stop: what the stop cannot store stays in the file, and the log says so.
TEST_F(WaitingFileTest, WhatTheStopCannotStoreStaysInTheFile) {
  m_manager->ResumeWaitingAlarms();
  Hold(true);
  for (const char* arg : {"s0", "s1"}) Report("50050", arg);
  ASSERT_TRUE(WaitFor([&] { return m_manager->UnstoredCount() == 2u; }, std::chrono::seconds(5)));
  varnos::test::LogCapture log;
  EXPECT_EQ(m_manager->StoreWaitingBeforeStop(), 2u);
  EXPECT_EQ(InTheFile(), (std::vector<std::string>{"50050 s0", "50050 s1"}));
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Controller stop: 0 alarms that waited for the database stored, 2 not "
                                          "stored, 2 of them kept in [" + m_path + "] for the next start"),
            1);
  EXPECT_EQ(m_manager->DroppedUnstoredCount(), 0u);
}

// A code the database's table lacks (a database of an older version): the controller's
// own alarm is raised at the program's default level; the pendant's report of it is not.
TEST_F(AlarmManagerTest, ACodeTheTableLacksIsRaisedAtItsDefaultLevel) {
  m_world.default_levels = {{"10075", ALARM_LEVEL_MINOR}};
  ConnectPendant();
  m_manager->ReportLogInfo("10075", ALARM_SOURCE_SAFETY, "backup", ALARM_LEVEL_MINOR, false);
  m_manager->ReportLogInfo("10075", ALARM_SOURCE_PENDANT, "pendant", ALARM_LEVEL_NONE, true);
  m_manager->ReportLogInfo("99998", ALARM_SOURCE_SAFETY, "", ALARM_LEVEL_MINOR, false);
  ASSERT_TRUE(WaitSent(1));
  EXPECT_EQ(m_world.Sent()[0].payload, "1$10075$27$backup");
  EXPECT_EQ(TakeAlarms(*m_manager), std::vector<std::string>{"10075:27:backup"});
}

TEST(AlarmRecordTest, InfoTexts) {
  AlarmRecord empty;
  EXPECT_EQ(empty.level, ALARM_LEVEL_NOTICE);
  EXPECT_EQ(empty.source, ALARM_SOURCE_NONE);
  EXPECT_EQ(empty.time.size(), 19u);
  AlarmRecord record("38016", ALARM_SOURCE_ETHERCAT, ALARM_LEVEL_ERROR, "");
  EXPECT_EQ(record.info, "38016$9$");
  record.InsertLogID(-1);
  EXPECT_EQ(record.info, "-1$38016$9$");
  EXPECT_TRUE(IsTrivialAlarm("50024"));
  EXPECT_TRUE(IsTrivialAlarm("500241"));
  EXPECT_FALSE(IsTrivialAlarm("5002"));
}

}  // namespace
