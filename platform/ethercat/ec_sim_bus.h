// Inside of the simulated master: the configured slaves, their virtual devices and the
// shared bit helpers. Not part of the API.
#ifndef VARNOS_PLATFORM_ETHERCAT_EC_SIM_BUS_H
#define VARNOS_PLATFORM_ETHERCAT_EC_SIM_BUS_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ec_master.h"

namespace ecsim {

inline uint32_t GetBits(const uint8_t* image, uint32_t bit_offset, uint32_t bits) {
  return ecatGetBits(image, bit_offset, bits);
}
inline void SetBits(uint8_t* image, uint32_t bit_offset, uint32_t bits, uint32_t value) {
  ecatSetBits(image, bit_offset, bits, value);
}
// Copies `bits` bits from one image to the other at the same offset.
void CopyBits(const uint8_t* from, uint8_t* to, uint32_t bit_offset, uint32_t bits);

struct Area {
  uint32_t offset = 0;  // bits from the start of the image
  uint32_t size = 0;    // bits
};

struct SdoObject {
  std::vector<uint8_t> data;
  bool refuse = false;
};

// What the master knows of one slave and what its device keeps.
struct Slave;

// A virtual device: reads what the master sent (outputs) and answers (inputs), both as
// the slave's own view of the images, once per cycle; serves SDO transfers.
class Device {
 public:
  virtual ~Device() = default;
  // One bus cycle. `outputs` are the slave's latched output image bits, `inputs` the
  // image the next job 1 takes the slave's inputs from. `operational`: the slave is in
  // OP (outputs valid). `cycle_us`: bus cycle.
  virtual void Step(Slave& slave, const uint8_t* outputs, uint8_t* inputs, bool operational, uint32_t cycle_us) = 0;
  // Called after an SDO download changed an object.
  virtual void OnDownload(Slave& slave, uint16_t index, uint8_t sub) {}
  // Called before an SDO upload reads an object, to refresh live values.
  virtual void OnUpload(Slave& slave, uint16_t index, uint8_t sub) {}
};

struct Slave {
  // Configuration (from the network description).
  uint32_t id = 0;
  std::string name;
  uint32_t vendor = 0;
  uint32_t product = 0;
  uint32_t revision = 0;
  uint32_t serial = 0;
  uint16_t station = 0;
  uint16_t auto_inc = 0;
  Area in[2];
  Area out[2];
  bool dc = false;
  uint32_t dc_cycle_ns = 0;

  // Bus side.
  bool missing = false;
  bool bus_revision_set = false;
  uint32_t bus_revision = 0;
  EC_T_STATE state = eEcatState_INIT;
  std::map<std::pair<uint16_t, uint8_t>, SdoObject> sdo;
  std::unique_ptr<Device> device;

  SdoObject* Object(uint16_t index, uint8_t sub) {
    auto it = sdo.find({index, sub});
    return it == sdo.end() ? nullptr : &it->second;
  }
  void AddObject(uint16_t index, uint8_t sub, std::size_t size, uint32_t value = 0);
  uint32_t ObjectValue(uint16_t index, uint8_t sub);
  void SetObjectValue(uint16_t index, uint8_t sub, uint32_t value);
};

// The device of a product code (null: passive slave).
std::unique_ptr<Device> MakeDevice(Slave& slave);

// Drive hooks, applied under the master's lock (ec_sim_devices.cpp).
struct DriveHooks {
  bool fault_pending = false;
  uint16_t fault_code = 0;
  bool sto = false;
  uint16_t sto_code = 0;
  bool battery_low = false;
  uint16_t battery_code = 0;
  bool main_voltage = true;
  bool refuse_enable = false;
  bool stick_quick_stop = false;
  bool set_position = false;
  int32_t position = 0;
  uint16_t forced_status = 0;
  unsigned encoder_resets = 0;
};
// Hooks of a drive device; null when the slave is no drive.
DriveHooks* HooksOf(Slave& slave);

// The socket through which a test outside the process reaches the slaves' data
// (ec_sim_window.cpp): started when a configuration succeeds, if the environment asks for
// it; stopped without the master's lock held (its requests take that lock).
void StartWindow();
void StopWindow();

}  // namespace ecsim

#endif  // VARNOS_PLATFORM_ETHERCAT_EC_SIM_BUS_H
