// The serial line statements and functions on one end of a socat pseudo-terminal pair,
// with a pyserial peer on the other end: opening by the stored settings' name, sending,
// the reads and their waits, which last their time by the clock, and the argument checks.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "database/logic/serial_para_manager.h"
#include "serial/serial_manager.h"
#include "support/language_fixture.h"
#include "support/peer_process.h"
#include "support/process.h"
#include "support/wait.h"

namespace {

using varnos::test::PeerProcess;
constexpr int kRetry = -1;
constexpr double kPeriod = 0.002;  // the scratch interpreter's cycle [s]

// The run-time clock of the tests: the steady clock, moved on by a test where it stands for
// time that the test does not spend.
std::atomic<int64_t> s_clock_ahead_ns{0};
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
             .count() +
         s_clock_ahead_ns.load();
}

class Serial : public varnos::test::LanguageTest {
 protected:
  void SetUp() override {
    for (const std::string& missing : {varnos::test::MissingProgram(varnos::test::kSocat, "socat"),
                                       varnos::test::MissingPythonModule("serial", "python3-serial")}) {
      ASSERT_TRUE(missing.empty()) << missing;
    }
    char dir[] = "/tmp/vlXXXXXX";  // short: a stored port path holds 30 characters
    ASSERT_NE(::mkdtemp(dir), nullptr);
    m_dir = dir;
    ASSERT_TRUE(m_pty.Start(m_dir)) << "socat did not make the pseudo terminals";
    ASSERT_TRUE(m_peer.Start({varnos::test::kSystemPython, varnos::test::PeerScript("serial_peer.py"), m_pty.Second()}));
    ASSERT_TRUE(m_peer.WaitLine("ready", nullptr)) << m_peer.Output();
    SerialPara com1;
    std::strcpy(com1.name, "com1");
    ASSERT_LT(m_pty.First().size(), sizeof(com1.port));
    std::strncpy(com1.port, m_pty.First().c_str(), sizeof(com1.port) - 1);
    com1.baud = 115200;
    {
      // The table is process-wide: a test run before this one in the process left its port.
      std::lock_guard<std::mutex> lock(SerialParaManager::MapMutex());
      SerialParaManager::gSerialParaMap.erase(1);
    }
    ASSERT_TRUE(SerialParaManager::InsertSerialParaMap(1, com1));
    // A running clock: a read's attempt at the device counts the time it took.
    LanguageServices services = GetLanguageServices();
    services.nowNSecs = NowNs;
    SetLanguageServices(services);
    StartScratch({"int st", "byte b[4]", "bool bits[8]", "string txt", "string crlf", "int n", "CONST int k = 5",
                  "PERS int psts[2] = {7, 7}", "PERS robtarget ptarget = p:{{0,0,0},{1,0,0,0}}{cfg 0,0,0,7}"});
    *static_cast<std::string*>(Var("crlf")->GetValue()) = "\r\n";  // a literal holds no control characters
  }
  void TearDown() override {
    serial::SerialManager::GetInstance()->SerialClose("com1");
    m_peer.Stop();
    m_pty.Stop();
    varnos::test::RunProgram("/bin/rm", {"-rf", m_dir});
  }
  void PeerSends(const std::string& hex) { ASSERT_EQ(m_peer.Ask("send " + hex, "sent "), std::to_string(hex.size() / 2)); }
  // What the peer reads: up to `bytes` bytes within `ms` ms, as hex.
  std::string Received(int bytes, int ms = 2000) {
    return m_peer.Ask("read " + std::to_string(bytes) + " " + std::to_string(ms), "got ");
  }
  // Waits until the port holds `bytes` bytes.
  void Buffered(int bytes) {
    ASSERT_TRUE(varnos::test::WaitFor([&] { return serial::SerialManager::GetInstance()->GetSerialBuffSize("com1") >= bytes; },
                                      std::chrono::seconds(20)));
  }
  // Runs the line as program execution does, again and again with the wait counted down
  // first by the periods of the schedule that passed since the wait was counted last, until
  // it ends; the number of times it ran again. Each run may move the clock on by `ahead_ns`.
  int RunWaiting(const std::string& line, int64_t ahead_ns = 0) {
    const int64_t period_ns = static_cast<int64_t>(C().m_period * 1e9);
    int again = 0;
    int64_t counted_ns = 0;
    while (again < 100000) {
      s_clock_ahead_ns += ahead_ns;
      int periods = 1;  // no wait pending: counts nothing
      if (C().m_waiting) {
        counted_ns = std::max(counted_ns, C().m_waitCountedNs);
        periods = static_cast<int>(std::min<int64_t>((NowNs() - counted_ns) / period_ns, 1000000));
        counted_ns += periods * period_ns;
      }
      C().CountDownWait(periods);
      if (Line(line) != kRetry) break;
      ++again;
    }
    return again;
  }

  std::string m_dir;
  varnos::test::PtyPair m_pty;
  PeerProcess m_peer;
};

}  // namespace

TEST_F(Serial, OpenCloseAndSend) {
  EXPECT_EQ(LineCode("SerialOpen(com9)"), "41501") << "no stored settings";
  ASSERT_EQ(LineCode("SerialOpen(com1)"), "");
  EXPECT_EQ(LineCode("SerialOpen(com1)"), "41508");
  EXPECT_EQ(LineCode("n = SerialSendString(\"hi\", com1)"), "");
  EXPECT_EQ(Get<int32_t>("n"), 0);
  EXPECT_EQ(Received(2), "6869");
  for (int i = 0; i < 4; ++i) static_cast<uint8_t*>(Var("b")->GetValue())[i] = static_cast<uint8_t>('A' + i);
  struct Case {
    const char* line;
    const char* code;
    const char* wire;
  };
  const Case cases[] = {
      {"n = SerialSendByte(65, com1)", "", "41"},    {"n = SerialSendByte(b, com1)", "", "41424344"},
      {"n = SerialSendByte(256, com1)", "41001", ""}, {"n = SerialSendByte(-1, com1)", "41001", ""},
      {"n = SerialSendByte(1.5, com1)", "41030", ""}, {"n = SerialSendString(5, com1)", "41030", ""},
      {"n = SerialSendByte(1.5, com9)", "41503", ""},  // the port is looked at before the datum
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LineCode(c.line), c.code) << c.line;
    const int bytes = static_cast<int>(std::strlen(c.wire) / 2);
    EXPECT_EQ(bytes > 0 ? Received(bytes) : Received(1, 200), c.wire) << c.line;
  }
  EXPECT_EQ(LineCode("n = ClearSerialBuff(com9)"), "");
  EXPECT_EQ(Get<int32_t>("n"), -1);
  PeerSends("010203");
  Buffered(3);
  EXPECT_EQ(LineCode("n = GetSerialBuffSize(com1)"), "");
  EXPECT_EQ(Get<int32_t>("n"), 3);
  EXPECT_EQ(LineCode("n = ClearSerialBuff(com1)"), "");
  EXPECT_EQ(Get<int32_t>("n"), 3);
  EXPECT_EQ(serial::SerialManager::GetInstance()->GetSerialBuffSize("com1"), 0);
  EXPECT_EQ(LineCode("SerialClose(com1)"), "");
  EXPECT_EQ(LineCode("n = SerialSendString(\"x\", com1)"), "41503");
}

TEST_F(Serial, AByteReadWaitsForItsCount) {
  ASSERT_EQ(LineCode("SerialOpen(com1)"), "");
  PeerSends("010203");
  Buffered(3);
  // Three of four bytes: the line runs again; the fourth arrives within the time-out.
  EXPECT_EQ(Line("b = SerialReadByte(4, 2, com1, st)"), kRetry);
  EXPECT_EQ(Get<int32_t>("st"), 0);
  EXPECT_EQ(Get<uint8_t>("b", 0), 0) << "unchanged";
  PeerSends("04");
  int again = 0;
  while (again < 1000 && (C().CountDownWait(), Line("b = SerialReadByte(4, 2, com1, st)")) == kRetry) ++again;
  EXPECT_EQ(Error(), "");
  EXPECT_EQ(Get<uint8_t>("b", 3), 4);
  EXPECT_EQ(Get<int32_t>("st"), 0);
  EXPECT_FALSE(C().m_waiting);
  // None arrives: after the time-out st is -1 and b unchanged. The time-out lasts its 2 s by
  // the clock: each read waits up to 12 ms at the device, and counts that time, not more.
  const auto begin = std::chrono::steady_clock::now();
  const int reads = RunWaiting("b = SerialReadByte(4, 2, com1, st)");
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_GE(waited, 2.0) << "the time-out ended early, after " << reads << " reads";
  EXPECT_LT(waited, 4.0) << "the time-out did not end once its time had passed (" << reads << " reads)";
  EXPECT_EQ(Error(), "");
  EXPECT_EQ(Get<int32_t>("st"), -1);
  EXPECT_EQ(Get<uint8_t>("b", 3), 4);
  // Bits: one byte for eight, least significant first.
  PeerSends("81");
  Buffered(1);
  EXPECT_EQ(LineCode("bits = SerialReadBit(8, com1, st)"), "");
  EXPECT_TRUE(Get<bool>("bits", 0));
  EXPECT_FALSE(Get<bool>("bits", 1));
  EXPECT_TRUE(Get<bool>("bits", 7));
}

TEST_F(Serial, LinesAndTexts) {
  ASSERT_EQ(LineCode("SerialOpen(com1)"), "");
  PeerSends("61620d0a63640d0a");  // "ab\r\ncd\r\n"
  Buffered(8);
  EXPECT_EQ(LineCode("txt = SerialReadLine(crlf, com1)"), "");
  EXPECT_EQ(Get<std::string>("txt"), "ab");
  EXPECT_EQ(LineCode("txt = SerialReadLine(crlf, com1)"), "");
  EXPECT_EQ(Get<std::string>("txt"), "cd");
  PeerSends("78792c7a77");  // "xy,zw": a one-character end leaves the rest buffered
  Buffered(5);
  EXPECT_EQ(LineCode("txt = SerialReadLine(\",\", com1)"), "");
  EXPECT_EQ(Get<std::string>("txt"), "xy");
  EXPECT_EQ(serial::SerialManager::GetInstance()->GetSerialBuffSize("com1"), 2);
  EXPECT_EQ(LineCode("txt = SerialReadString(2, 1, com1, st)"), "");
  EXPECT_EQ(Get<std::string>("txt"), "zw");
  EXPECT_EQ(LineCode("txt = SerialReadLine(5, com1)"), "41030");
  // Nothing buffered: with time-out 0 and in step run the read fails at once.
  EXPECT_EQ(LineCode("txt = SerialReadString(0, com1, st)"), "41507");
  C().m_continuousRun = 0;
  EXPECT_EQ(LineCode("b = SerialReadByte(4, com1, st)"), "41507");
  C().m_continuousRun = 1;
  // The form without status fails when its 60 s have passed: in cycles of 0.5 s here, each
  // run coming a cycle after the one before on the clock, so that the test does not spend
  // the 60 s. A read's own wait at the device, far shorter than a cycle, counts none.
  C().m_period = 0.5;
  const int again = RunWaiting("txt = SerialReadString(com1)", 500000000);
  C().m_period = kPeriod;
  EXPECT_EQ(Error(), "41507");
  EXPECT_EQ(again, 120) << "120 cycles of 0.5 s, each run one of them";
}

TEST_F(Serial, ReadArgumentsAreCheckedBeforeAnythingIsSized) {
  ASSERT_EQ(LineCode("SerialOpen(com1)"), "");
  struct Case {
    const char* line;
    const char* code;
  };
  const Case cases[] = {
      {"b = SerialReadByte(1001, 1, com1, st)", "41514"}, {"b = SerialReadByte(0, com1, st)", "41514"},
      {"bits = SerialReadBit(1001, com1, st)", "41515"},  {"txt = SerialReadString(1001, 1, com1, st)", "41513"},
      {"b = SerialReadByte(4, 86401, com1, st)", "41128"}, {"b = SerialReadByte(4, -1, com1, st)", "41128"},
      {"b = SerialReadByte(4.0, 1, com1, st)", "41030"},  {"b = SerialReadByte(4, 1, com1, 2.5)", "41030"},
      {"b = SerialReadByte(4, 1, com1, k)", "41003"},     {"b = SerialReadByte(4, 1, com9, st)", "41503"},
      {"b = SerialReadByte(2000000000, 1, com1, st)", "41514"},
  };
  for (const Case& c : cases) EXPECT_EQ(LineCode(c.line), c.code) << c.line;
  EXPECT_EQ(Get<int32_t>("k"), 5);
  EXPECT_EQ(Line("n = SerialReadByte(1000, 86400, com1, st)[1]"), kRetry) << "the largest count and time-out wait";
  // A condition never sees the placeholder.
  EXPECT_EQ(Line("IF (SerialReadByte(1, 5, com1, st)[1] > 0)"), kRetry);
}

// A read's status written into an element of a global PERS array or a member of a PERS
// record reaches the shared PERS table, which every task reads, and changes that part only.
TEST_F(Serial, AReadsStatusIntoAPartOfAPersVariableReachesEveryTask) {
  ASSERT_EQ(LineCode("SerialOpen(com1)"), "");
  PeerSends("616263");  // "abc"
  Buffered(3);
  EXPECT_EQ(LineCode("txt = SerialReadString(2, 1, com1, psts[2])"), "");
  EXPECT_EQ(LineCode("txt = SerialReadString(1, 1, com1, ptarget.CFG)"), "");
  const SymbolRecord* shared = Compiler::GetGlobalPersVariable("psts");
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(static_cast<const int32_t*>(shared->GetValue())[0], 7);
  EXPECT_EQ(static_cast<const int32_t*>(shared->GetValue())[1], 0);
  const SymbolRecord* target = Compiler::GetGlobalPersVariable("ptarget");
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(static_cast<const Rob_Pos_Struct*>(target->GetValue())->CFG.cfx, 0);
}

TEST_F(Serial, ReplayedLinesTouchNoPort) {
  C().m_recompiling = true;
  for (const char* line : {"SerialOpen(com1)", "n = SerialSendString(\"x\", com1)", "b = SerialReadByte(4, com1, st)"}) {
    EXPECT_EQ(Line(line), 0) << line;
    EXPECT_EQ(Error(), "") << line;
  }
  C().m_recompiling = false;
  EXPECT_FALSE(serial::SerialManager::GetInstance()->IsSerialExist("com1"));
}
