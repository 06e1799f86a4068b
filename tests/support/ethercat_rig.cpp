/*
 * Writes a bus description as XML from a list of slaves and runs the simulated master, instance 0,
 * on such a file. WriteEni also hands back the bit offsets that locate each slave's data in the
 * process image. SimBus::Start brings the master up; from then on Cycle does the exchange, called
 * by the test or by the thread of StartCycling, and marks each pass in m_count, on which
 * WaitCycles waits.
 */
#include "support/ethercat_rig.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/test_paths.h"

namespace varnos {
namespace test {

EniSlave DriveSlave(uint16_t station, uint32_t vendor) {
  EniSlave s{station, kEcSimProductServoDrive};
  s.vendor = vendor;
  s.in_bits = 160;
  s.out_bits = 160;
  s.dc = true;
  return s;
}

void WriteEni(const std::string& path, std::vector<EniSlave>& slaves, unsigned cycle_us, bool with_cyclic) {
  uint32_t in = 0;
  uint32_t out = 0;
  std::ostringstream xml;
  xml << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<EtherCATConfig>\n  <Config>\n";
  if (with_cyclic) xml << "    <Cyclic>\n      <CycleTime>" << cycle_us << "</CycleTime>\n    </Cyclic>\n";
  for (EniSlave& s : slaves) {
    in += s.pad_bits;
    out += s.pad_bits;
    // std::hex sticks to the stream, so std::dec must return before the revision and the numbers
    // after it.
    xml << "    <Slave>\n      <Info>\n        <Name>slave " << s.station << "</Name>\n        <PhysAddr>" << s.station
        << "</PhysAddr>\n        <VendorId>#x" << std::hex << s.vendor << "</VendorId>\n        <ProductCode>#x"
        << s.product << "</ProductCode>\n        <RevisionNo>" << std::dec << s.revision
        << "</RevisionNo>\n      </Info>\n      <ProcessData>\n";
    // Places an area at the cursor, then rounds the cursor up to a whole byte. With pad_bits 3 and
    // 160 bits the area starts at bit 3 and the next one at 168, so padding shifts just the first
    // area written each way. An area of 0 bits leaves its offset untouched.
    auto area = [&](const char* tag, uint32_t& cursor, uint32_t bits, uint32_t& offset) {
      if (bits == 0) return;
      offset = cursor;
      cursor += bits;
      cursor = (cursor + 7) / 8 * 8;
      xml << "        <" << tag << ">\n          <BitStart>" << offset << "</BitStart>\n          <BitLength>" << bits
          << "</BitLength>\n        </" << tag << ">\n";
    };
    area("Send", out, s.out_bits, s.out_offset);
    area("Recv", in, s.in_bits, s.in_offset);
    area("Send", out, s.out2_bits, s.out2_offset);
    area("Recv", in, s.in2_bits, s.in2_offset);
    xml << "      </ProcessData>\n";
    if (s.dc) xml << "      <DC>\n        <CycleTime0>" << cycle_us * 1000 << "</CycleTime0>\n      </DC>\n";
    xml << "    </Slave>\n";
  }
  xml << "    <ProcessImage>\n      <Inputs>\n        <ByteSize>" << (in + 7) / 8 + 4
      << "</ByteSize>\n      </Inputs>\n      <Outputs>\n        <ByteSize>" << (out + 7) / 8 + 4
      << "</ByteSize>\n      </Outputs>\n    </ProcessImage>\n  </Config>\n</EtherCATConfig>\n";
  std::ofstream(path) << xml.str();
}

std::string DefaultEni(bool six_axis) {
  return std::string(VARNOS_TEST_SOURCE_DIR) +
         (six_axis ? "/../config/dev_eni_six.xml" : "/../config/dev_eni_four.xml");
}

SimBus::SimBus() { ecatSimReset(); }

SimBus::~SimBus() {
  // The thread runs jobs on the same master, so it has to end before the reset.
  StopCycling();
  ecatSimReset();
}

void SimBus::StartCycling(RTT::os::MutexRecursive* lock) {
  // Set before the thread starts, or its loop could end at once. Call StopCycling before starting
  // again: assigning to a joinable std::thread terminates the program.
  m_cycling = true;
  m_cycler = std::thread([this, lock] {
    while (m_cycling) {
      if (lock != nullptr) {
        std::lock_guard<RTT::os::MutexRecursive> hold(*lock);
        Cycle();
      } else {
        Cycle();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
}

void SimBus::StopCycling() {
  m_cycling = false;
  // The caller must not hold the lock given to StartCycling, or the thread could wait for it and
  // never be joined.
  if (m_cycler.joinable()) m_cycler.join();
}

bool SimBus::Start(const std::string& eni, EC_T_STATE state, unsigned cycle_us) {
  m_link.linkParms.dwSignature = EC_LINK_PARMS_SIGNATURE_I8254X;
  m_link.linkParms.dwSize = sizeof m_link;
  EC_T_INIT_MASTER_PARMS parms;
  std::memset(&parms, 0, sizeof parms);
  parms.dwSignature = EC_INIT_MASTER_PARMS_SIGNATURE;
  parms.pLinkParms = &m_link.linkParms;
  parms.dwBusCycleTimeUsec = cycle_us;
  if (emInitMaster(0, &parms) != EC_E_NOERROR) return false;
  std::string name = eni;
  if (emConfigureMaster(0, eCnfType_Filename, reinterpret_cast<EC_T_BYTE*>(&name[0]),
                        static_cast<EC_T_DWORD>(name.size())) != EC_E_NOERROR) {
    return false;
  }
  return emSetMasterState(0, 15000, state) == EC_E_NOERROR;
}

bool SimBus::Cycle() {
  m_count.Begin();
  // Zeroed, so a job that fills in nothing reads as lost frames.
  EC_T_USER_JOB_PARMS job{};
  emExecJob(0, eUsrJob_ProcessAllRxFrames, &job);
  emExecJob(0, eUsrJob_SendAllCycFrames, nullptr);
  m_count.End();
  return job.bAllCycFramesProcessed == EC_TRUE;
}

void SimBus::WaitCycles(int n) {
  // Runs no cycles itself, so another thread has to be cycling the bus.
  if (!m_count.Wait(n)) {
    ADD_FAILURE() << "the bus did not run " << n << " cycles within 10 s";
  }
}

}  // namespace test
}  // namespace varnos
