// Pendant fields that size the controller's memory, sent to the running controller program
// (simulation, fresh root) by the pendant client of the tests: a field above its bound is
// answered HMI_ERR and changes nothing (or, for a field defined so, is taken at its
// bound), the controller lives on (the same process, still answering) and its resident
// memory does not jump. A drag-teach recording at the largest capacity reserves its lists
// when it starts, within the bound on a recording's memory; pallets at their bounds take
// bounded memory, which the controller gives back when they go. The fields: the drag-teach
// capacity, the Profinet and EtherNet/IP byte counts, the I/O board count, the analog
// channel counts, the collision memory time, and the counts of a pallet (also a grid the
// programs would find no points of: more than 50 layers, or none) and of a material pallet
// together with the number of each (an SDK frame and a socket message are bounded by their
// framing, the SDK's motion records and the task list by their own counts).
#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/logic/material_pallet_configuration_manager.h"
#include "database/logic/pallet_bounds.h"
#include "database/logic/pallet_configuration_manager.h"
#include "database/logic/series_io_para_manager.h"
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

// A pallet of columns x rows x layers; its id first.
Pallet PalletGrid(int32_t id, int32_t columns, int32_t rows, int32_t layers) {
  Pallet p;
  p.id = id, p.column_num = columns, p.row_num = rows, p.layer_count = layers;
  p.dis_xp = p.dis_yp = p.height = 10.0;
  p.start_pos.frame.q1 = 1.0;
  return p;
}
// A material pallet of columns x rows cells, taught on a rectangle of 200 x 100 mm.
MaterialPallet MaterialGrid(int32_t id, int32_t columns, int32_t rows) {
  MaterialPallet p;
  p.id = id, p.column_num = columns, p.row_num = rows;
  for (RobPose* corner : {&p.start_pos, &p.initial_pos_x, &p.initial_pos_y, &p.end_pos}) corner->frame.q1 = 1.0;
  p.initial_pos_x.frame.x = p.end_pos.frame.x = 200.0;
  p.initial_pos_y.frame.y = p.end_pos.frame.y = 100.0;
  return p;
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

  // Stored pallets of each kind, to be updated beyond the bounds.
  ASSERT_EQ(Send(246, 0, Bytes(PalletGrid(1, 2, 2, 1))).at(0).id, 246);
  ASSERT_EQ(Send(274, 0, Bytes(MaterialGrid(1, 2, 2))).at(0).id, 274);
  const std::string pallet = Send(246, 3, Bytes(int32_t{1})).at(0).data;
  const std::string material = Send(274, 3, Bytes(int32_t{1})).at(0).data;
  ASSERT_EQ(pallet.size(), sizeof(Pallet));
  ASSERT_EQ(material.size(), sizeof(MaterialPallet));

  // Each refused start is followed by one of a single point, so that it would have run.
  struct Case {
    const char* name;
    uint16_t id, arg;
    std::string payload;
    bool answered;
    uint16_t reply;  // HMI_ERR: refused; HMI_ACK: taken at its bound
  };
  const uint16_t kErr = hmi::HMI_ERR;
  const Case cases[] = {
      {"teaching capacity 2147483647", 163, 1, Teaching(0.06, kHuge), teaching, kErr},
      {"teaching capacity 2,000,000", 163, 1, Teaching(0.06, 2000000), teaching, kErr},
      {"teaching capacity 100,001", 163, 1, Teaching(0.06, 100001), teaching, kErr},
      {"Profinet receive bytes 2147483647", 109, 0, WithCounts(profinet, kHuge, 4), true, kErr},
      {"Profinet send bytes 2049", 109, 0, WithCounts(profinet, 4, 2049), true, kErr},
      {"EtherNet/IP receive bytes 2147483647", 141, 0, WithCounts(ethernet_ip, kHuge, 4), true, kErr},
      {"EtherNet/IP send bytes -1", 141, 0, WithCounts(ethernet_ip, 4, -1), true, kErr},
      {"I/O boards 2147483647", 102, 0, Bytes(kHuge) + std::string(20, '\0'), true, kErr},
      {"analog inputs 2147483647", 257, 0, Bytes(AIOPara{1, {}, kHuge, 2, 0}), true, kErr},
      {"collision memory time 1e12 s", 133, 0, Bytes(1e12), true, hmi::HMI_ACK},
      {"pallet 2147483647 x 2147483647 x 3", 246, 0, Bytes(PalletGrid(2, kHuge, kHuge, 3)), true, kErr},
      {"pallet 1024 x 1024 x 1", 246, 0, Bytes(PalletGrid(2, 1024, 1024, 1)), true, kErr},
      {"pallet of 5001 points", 246, 0, Bytes(PalletGrid(2, 5001, 1, 1)), true, kErr},
      {"pallet updated to 1024 x 1024 x 1", 246, 2, Bytes(int32_t{1}) + Bytes(PalletGrid(1, 1024, 1024, 1)), true,
       kErr},
      // Grids the programs would find no points of: more layers than a stack holds, or none.
      {"pallet of 51 layers", 246, 0, Bytes(PalletGrid(2, 2, 2, 51)), true, kErr},
      {"pallet without layers", 246, 0, Bytes(PalletGrid(2, 2, 2, 0)), true, kErr},
      {"pallet without columns", 246, 0, Bytes(PalletGrid(2, 0, 2, 1)), true, kErr},
      {"pallet of -1 rows", 246, 0, Bytes(PalletGrid(2, 2, -1, 1)), true, kErr},
      {"pallet updated to 51 layers", 246, 2, Bytes(int32_t{1}) + Bytes(PalletGrid(1, 1, 1, 51)), true, kErr},
      {"pallet updated to no layer", 246, 2, Bytes(int32_t{1}) + Bytes(PalletGrid(1, 2, 2, 0)), true, kErr},
      {"material pallet 2147483647 x 2147483647", 274, 0, Bytes(MaterialGrid(2, kHuge, kHuge)), true, kErr},
      {"material pallet 1024 x 1024", 274, 0, Bytes(MaterialGrid(2, 1024, 1024)), true, kErr},
      {"material pallet updated to 1024 x 1024", 274, 2, Bytes(int32_t{1}) + Bytes(MaterialGrid(1, 1024, 1024)),
       true, kErr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long before = ResidentKb(controller);
    ASSERT_GT(before, 0);
    const std::vector<PendantFrame> replies = Send(c.id, c.arg, c.payload);
    if (c.answered) {
      ASSERT_EQ(replies.size(), 1u);
      EXPECT_EQ(replies[0].id, c.reply);
    } else {
      EXPECT_TRUE(replies.empty());
    }
    if (teaching && c.id == 163) StartTeaching(1);
    EXPECT_EQ(m_process->Controller(), controller);
    EXPECT_LT(ResidentKb(controller) - before, kJumpKb);
  }
  EXPECT_EQ(Record(108), profinet);
  EXPECT_EQ(Record(140), ethernet_ip);
  EXPECT_EQ(Send(246, 3, Bytes(int32_t{1})).at(0).data, pallet);
  EXPECT_EQ(Send(274, 3, Bytes(int32_t{1})).at(0).data, material);
  const std::vector<PendantFrame> pallets = Send(245, 0, ""), materials = Send(273, 0, "");
  EXPECT_EQ(pallets.at(0).data, Bytes(int32_t{1})) << "no pallet added";
  EXPECT_EQ(materials.at(0).data, Bytes(int32_t{1})) << "no material pallet added";

  const std::vector<PendantFrame> version = Send(36, 0, "");
  ASSERT_EQ(version.size(), 1u) << m_process->Log();
  EXPECT_EQ(version[0].id, 36);
  EXPECT_EQ(m_process->Controller(), controller);
  EXPECT_EQ(m_process->LogCount("Controller restarted by its watchdog"), 0);
  EXPECT_EQ(m_process->LogCount("std::bad_alloc"), 0);
}

// Pallets of each kind at their bounds, as many as the controller holds: accepted, one
// more of each refused, their symbols within bounded memory, and that memory given back
// when they are removed (the controller had kept 2.69 GB after four pallets went).
TEST_F(PendantBoundedInput, PalletsAtTheirBoundsTakeBoundedMemoryThatReturnsWhenTheyGo) {
  const pid_t controller = m_process->Controller();
  // The pallets' symbols at their bounds: two robtargets of 144 bytes a point.
  constexpr long kSymbolsKb = 2 * int(pallet_bounds::kMaxPallets) * pallet_bounds::kMaxPoints * 2 * 144 / 1024;
  const long before = ResidentKb(controller);
  ASSERT_GT(before, 0);
  const int32_t more = int32_t(pallet_bounds::kMaxPallets) + 1;
  for (int32_t id = 1; id <= more; ++id) {
    SCOPED_TRACE(id);
    const bool held = id < more;
    const std::vector<PendantFrame> a = Send(246, 0, Bytes(PalletGrid(id, 10, 10, 50)));
    const std::vector<PendantFrame> b = Send(274, 0, Bytes(MaterialGrid(id, 50, 100)));
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0].id, held ? 246 : hmi::HMI_ERR);
    EXPECT_EQ(b[0].id, held ? 274 : hmi::HMI_ERR);
  }
  EXPECT_LT(ResidentKb(controller) - before, kSymbolsKb + 2 * kJumpKb);
  for (int32_t id = 1; id < more; ++id) {
    EXPECT_EQ(Send(246, 1, Bytes(id)).at(0).id, hmi::HMI_ACK) << id;
    EXPECT_EQ(Send(274, 1, Bytes(id)).at(0).id, hmi::HMI_ACK) << id;
  }
  EXPECT_LT(ResidentKb(controller) - before, kJumpKb) << "the memory of the removed pallets was kept";
  EXPECT_EQ(m_process->Controller(), controller);
  EXPECT_EQ(m_process->LogCount("std::bad_alloc"), 0);
}

}  // namespace
