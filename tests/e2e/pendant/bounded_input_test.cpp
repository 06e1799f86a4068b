// Pendant fields that size the controller's memory, sent to the running controller program
// (simulation, fresh root) by the pendant client of the tests: a field above its bound is
// answered HMI_ERR and changes nothing, the controller lives on (the same process, still
// answering) and its resident memory does not jump. A drag-teach recording at the largest
// capacity reserves its lists when it starts, within the bound on a recording's memory.
#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "network/hmi_protocol.h"
#include "support/build_variant.h"
#include "support/controller_process.h"
#include "support/pendant_client.h"
#include "support/wait.h"

namespace {

using varnos::test::PendantClient;
using varnos::test::PendantFrame;
using varnos::test::PerBuild;

// Resident memory of `pid` [kB] (VmRSS of /proc/<pid>/status); -1 when it cannot be read.
long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "VmRSS:") == 0) return std::stol(line.substr(6));
  }
  return -1;
}

template <class T>
std::string Bytes(T v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof(v));
}

// Lead-through teaching parameters (12 bytes): resolution [rad], then the capacity.
std::string Teaching(double resolution, int32_t points) { return Bytes(resolution) + Bytes(points); }

// A field-bus link record with its byte counts replaced: receive count at offset 8, send
// count at 12 (the same in the Profinet record of 108 bytes and the EtherNet/IP one of 100).
std::string WithCounts(std::string record, int32_t recv, int32_t send) {
  std::memcpy(&record[8], &recv, 4);
  std::memcpy(&record[12], &send, 4);
  return record;
}

// Growth of resident memory that counts as a jump. A refused field allocates nothing; a
// drag-teach recording of 2,000,000 points would reserve some 300 MB.
constexpr long kJumpKb = 10 * 1024;
// What a drag-teach recording at the largest capacity may hold, its replay path included.
constexpr long kRecordingBoundKb = 50 * 1024;

class PendantBoundedInput : public varnos::test::ControllerProcessTest {
 protected:
  static constexpr const char* kNoPath = "Failed to generate replay path";
  void SetUp() override {
    ControllerProcessTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(UseFreePorts());
    ASSERT_NO_FATAL_FAILURE(StartController());
    ASSERT_TRUE(m_pendant.Connect(m_hmi_port));
  }
  // The replies to one request: every reply up to the marker's (id 203 echoes its
  // argument). An empty list when the command is consumed without a reply.
  std::vector<PendantFrame> Send(uint16_t id, uint16_t arg, const std::string& payload) {
    std::vector<PendantFrame> replies;
    EXPECT_TRUE(m_pendant.Request(id, arg, payload));
    EXPECT_TRUE(m_pendant.Request(203, ++m_mark));
    PendantFrame f;
    while (m_pendant.Reply(f, 30000)) {
      if (f.id == 203 && f.arg == m_mark) return replies;
      replies.push_back(f);
    }
    ADD_FAILURE() << "no marker reply after id " << id << "\n" << m_process->Log();
    return replies;
  }
  // Drag teaching: a recording start is handed to the component to run on its own (the
  // reply does not wait for it), in the order sent. Without hand guiding the recording it
  // starts ends in its first cycle, logging that it has no path: once a start sent last
  // has logged that, every start sent before has run.
  void StartTeaching(int32_t points) {
    const int before = m_process->LogCount(kNoPath);
    const std::vector<PendantFrame> replies = Send(163, 1, Teaching(0.06, points));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].id, 163);
    EXPECT_TRUE(varnos::test::WaitUntil([&] { return m_process->LogCount(kNoPath) > before; }, 60.0))
        << m_process->Log();
  }
  std::string Record(uint16_t id) {
    const std::vector<PendantFrame> r = Send(id, 0, "");
    return r.size() == 1 && r[0].id == id ? r[0].data : std::string();
  }

  PendantClient m_pendant;
  uint16_t m_mark = 1000;
};

TEST_F(PendantBoundedInput, OversizedFieldsAreRefusedAndTakeNoMemory) {
  const pid_t controller = m_process->Controller();
  const std::string profinet = Record(108), ethernet_ip = Record(140);
  ASSERT_EQ(profinet.size(), 108u);
  ASSERT_EQ(ethernet_ip.size(), 100u);
  constexpr int32_t kHuge = std::numeric_limits<int32_t>::max();
  // Drag teaching exists for the six-axis arm only: the four-axis build consumes id 163
  // without a reply.
  const bool teaching = PerBuild(false, true);
  // The largest capacity is taken, and the recording reserves its lists when it starts,
  // within the bound (first: the allocator keeps what an earlier one freed).
  if (teaching) {
    const long before = ResidentKb(controller);
    StartTeaching(100000);
    EXPECT_LT(ResidentKb(controller) - before, kRecordingBoundKb);
  }

  // Each refused start is followed by one of a single point, so that it would have run.
  struct Case {
    const char* name;
    uint16_t id, arg;
    std::string payload;
    bool answered;
  };
  const Case cases[] = {
      {"teaching capacity 2147483647", 163, 1, Teaching(0.06, kHuge), teaching},
      {"teaching capacity 2,000,000", 163, 1, Teaching(0.06, 2000000), teaching},
      {"teaching capacity 100,001", 163, 1, Teaching(0.06, 100001), teaching},
      {"Profinet receive bytes 2147483647", 109, 0, WithCounts(profinet, kHuge, 4), true},
      {"Profinet send bytes 2049", 109, 0, WithCounts(profinet, 4, 2049), true},
      {"EtherNet/IP receive bytes 2147483647", 141, 0, WithCounts(ethernet_ip, kHuge, 4), true},
      {"EtherNet/IP send bytes -1", 141, 0, WithCounts(ethernet_ip, 4, -1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long before = ResidentKb(controller);
    ASSERT_GT(before, 0);
    const std::vector<PendantFrame> replies = Send(c.id, c.arg, c.payload);
    if (c.answered) {
      ASSERT_EQ(replies.size(), 1u);
      EXPECT_EQ(replies[0].id, hmi::HMI_ERR);
    } else {
      EXPECT_TRUE(replies.empty());
    }
    if (teaching && c.id == 163) StartTeaching(1);
    EXPECT_EQ(m_process->Controller(), controller);
    EXPECT_LT(ResidentKb(controller) - before, kJumpKb);
  }
  EXPECT_EQ(Record(108), profinet);
  EXPECT_EQ(Record(140), ethernet_ip);

  const std::vector<PendantFrame> version = Send(36, 0, "");
  ASSERT_EQ(version.size(), 1u) << m_process->Log();
  EXPECT_EQ(version[0].id, 36);
  EXPECT_EQ(m_process->Controller(), controller);
  EXPECT_EQ(m_process->LogCount("Controller restarted by its watchdog"), 0);
  EXPECT_EQ(m_process->LogCount("std::bad_alloc"), 0);
}

}  // namespace
