// Virtual devices of the simulated EtherCAT master and the hooks through which tests
// change what the bus does. A slave of the network description behaves by its product
// code (table below); a slave with another product code is passive: it keeps what the
// master sends and answers with inputs that only ecatSimWriteInput changes.
//
// A test in another process reaches the same raw process data through the socket that
// the environment variable VARNOS_ECAT_SIM_WINDOW names (ec_sim_window.cpp).
//
// Hooks may be called from any thread; they take the master's lock, which the cycle's
// jobs hold only while they copy images and step the slaves.
#ifndef VARNOS_PLATFORM_ETHERCAT_EC_SIM_H
#define VARNOS_PLATFORM_ETHERCAT_EC_SIM_H

#include <cstddef>
#include <cstdint>

#include "ec_master.h"

// Product codes of the virtual devices.
constexpr EC_T_DWORD kEcSimProductServoDrive = 0x00001402;  // CiA 402 drive; vendor id picks the family
constexpr EC_T_DWORD kEcSimProductSafetyPlc = 0x00002001;   // Dovra safety PLC board
constexpr EC_T_DWORD kEcSimProductReeRPlc = 0x00002002;     // ReeR safety PLC
constexpr EC_T_DWORD kEcSimProductMiniPlc = 0x00002003;     // mini safety PLC board (revision 1: second version)
constexpr EC_T_DWORD kEcSimProductDigitalIo = 0x00002011;   // 16 in / 16 out digital board
constexpr EC_T_DWORD kEcSimProductAnalogOut = 0x00002101;   // analog output board
constexpr EC_T_DWORD kEcSimProductAnalogIn = 0x00002201;    // analog input board
constexpr EC_T_DWORD kEcSimProductProfinet = 0x00004001;    // Profinet gateway
constexpr EC_T_DWORD kEcSimProductEthernetIp = 0x00005001;  // EtherNet/IP gateway
constexpr EC_T_DWORD kEcSimProductEncoder = 0x00006001;     // outer encoder (32-bit count)
constexpr EC_T_DWORD kEcSimProductAtiSensor = 0x00007001;   // ATI force/torque sensor
constexpr EC_T_DWORD kEcSimProductOptoSensor = 0x00007002;  // OptoForce force/torque sensor

// Forgets the configuration and every hook: the next emInitMaster starts from scratch.
// Only while no thread uses the master.
void ecatSimReset();

// Bus faults.
// A missing slave is configured but not connected: the scan and the connected count miss
// it, its data are no longer exchanged and, in OP, the master reports that not all devices
// are operational. Taking it back reconnects it (in the state INIT until the next request).
// False when no slave of the configuration has that station address.
bool ecatSimSetSlaveMissing(EC_T_WORD station, bool missing);
// Requests of this master state fail (time-out) while set.
void ecatSimRefuseState(EC_T_STATE state, bool refuse);
// The next `count` cycles lose their frames: job 1 takes no inputs and reports that the
// previous cycle's frames were not processed.
void ecatSimLoseFrames(unsigned count);
// Revision that the bus reports for a slave (default: the configured one).
void ecatSimSetBusRevision(EC_T_WORD station, EC_T_DWORD revision);

// The last distributed-clock and DC master synchronisation records the master accepted;
// false when none was given since the last configuration.
bool ecatSimLastDcConfig(EC_T_DC_CONFIGURE* config);
bool ecatSimLastDcmConfig(EC_T_DCM_CONFIG* config);

// Raw process data of any slave, for passive devices and checks. Offsets are bits from
// the start of the slave's first (area 1) or second (area 2) input or output area;
// at most 32 bits at a time. False when there is no such slave or area.
bool ecatSimWriteInput(EC_T_WORD station, int area, EC_T_DWORD bit_offset, EC_T_DWORD bits, uint32_t value);
bool ecatSimReadOutput(EC_T_WORD station, int area, EC_T_DWORD bit_offset, EC_T_DWORD bits, uint32_t* value);

// A record of output bits as the bus carries them, cycle by cycle: from the call on, each bus
// cycle in OP (a send of the cyclic frames) whose bits differ from the cycle before, and the
// first, adds its cycle (counted from 0 at the first), its time and the value; the first
// kEcSimRecordSize changes are kept. A new record replaces the one before. False when there
// is no such slave or area (as for ecatSimReadOutput).
constexpr std::size_t kEcSimRecordSize = 8192;
struct EcSimOutputChange {
  uint64_t cycle;
  int64_t ns;  // of the monotonic clock
  uint32_t value;
};
bool ecatSimRecordOutput(EC_T_WORD station, int area, EC_T_DWORD bit_offset, EC_T_DWORD bits);
// Copies up to `max` changes of the record; `cycles` the cycles recorded so far, `full` whether
// changes were left out (beyond kEcSimRecordSize or `max`). The number copied.
std::size_t ecatSimRecordedOutput(EcSimOutputChange* changes, std::size_t max, uint64_t* cycles, bool* full);

// CiA 402 drives.
// Injects a fault: the drive goes to fault with this error code (0x603F); a fault reset
// clears it.
void ecatSimDriveFault(EC_T_WORD station, EC_T_WORD error_code);
// Safe torque off: while on, the drive is in fault with the STO error code given and
// cannot be reset; when off, a fault reset brings it back.
void ecatSimDriveSto(EC_T_WORD station, bool on, EC_T_WORD error_code);
// Encoder battery low: the drive keeps running, reports the error code given with the
// warning bit (bit 7) of its status word; a multi-turn reset (by SDO or control word)
// clears it.
void ecatSimDriveBatteryLow(EC_T_WORD station, bool low, EC_T_WORD error_code);
// Main voltage (status word bit 4), on by default.
void ecatSimDriveMainVoltage(EC_T_WORD station, bool on);
// A drive that never reaches operation enabled (stays switched on).
void ecatSimDriveRefuseEnable(EC_T_WORD station, bool refuse);
// A drive that stays in quick stop active whatever it is told.
void ecatSimDriveStickInQuickStop(EC_T_WORD station, bool stick);
// Puts the motor at this position (counts), as if moved by hand while disabled.
void ecatSimDriveSetPosition(EC_T_WORD station, int32_t counts);
// A raw status word that replaces the drive's own (0 gives the drive back its own).
void ecatSimDriveForceStatusWord(EC_T_WORD station, EC_T_WORD status_word);
// Whether an SDO object of a slave refuses transfers.
void ecatSimSdoRefuse(EC_T_WORD station, EC_T_WORD index, EC_T_BYTE sub_index, bool refuse);
// Current value of an SDO object as an integer (little-endian, up to 4 bytes); false when absent.
bool ecatSimSdoValue(EC_T_WORD station, EC_T_WORD index, EC_T_BYTE sub_index, uint32_t* value);
// Number of multi-turn encoder resets the drive has seen.
unsigned ecatSimDriveEncoderResets(EC_T_WORD station);

#endif  // VARNOS_PLATFORM_ETHERCAT_EC_SIM_H
