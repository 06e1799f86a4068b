// Virtual devices of the simulated bus: a CiA 402 drive with its state machine, mode of
// operation and maker-specific SDO objects, the ATI sensor's calibration objects, and
// passive slaves for everything else.
#include <algorithm>
#include <cstring>

#include "ec_sim.h"
#include "ec_sim_bus.h"

EC_T_DWORD ecatGetBits(const EC_T_BYTE* image, EC_T_DWORD bit_offset, EC_T_DWORD bits) {
  EC_T_DWORD value = 0;
  for (uint32_t k = 0; k < bits; ++k) {
    const uint32_t j = bit_offset + k;
    if ((image[j / 8] >> (j % 8)) & 1u) value |= 1u << k;
  }
  return value;
}

EC_T_VOID ecatSetBits(EC_T_BYTE* image, EC_T_DWORD bit_offset, EC_T_DWORD bits, EC_T_DWORD value) {
  for (uint32_t k = 0; k < bits; ++k) {
    const uint32_t j = bit_offset + k;
    const uint8_t mask = static_cast<uint8_t>(1u << (j % 8));
    if ((value >> k) & 1u) {
      image[j / 8] |= mask;
    } else {
      image[j / 8] &= static_cast<uint8_t>(~mask);
    }
  }
}

namespace ecsim {

void CopyBits(const uint8_t* from, uint8_t* to, uint32_t bit_offset, uint32_t bits) {
  if (bit_offset % 8 == 0 && bits % 8 == 0) {
    std::memcpy(to + bit_offset / 8, from + bit_offset / 8, bits / 8);
    return;
  }
  for (uint32_t done = 0; done < bits; done += 32) {
    const uint32_t n = std::min<uint32_t>(32, bits - done);
    SetBits(to, bit_offset + done, n, GetBits(from, bit_offset + done, n));
  }
}

void Slave::AddObject(uint16_t index, uint8_t sub, std::size_t size, uint32_t value) {
  SdoObject& object = sdo[{index, sub}];
  object.data.assign(size, 0);
  SetObjectValue(index, sub, value);
}

uint32_t Slave::ObjectValue(uint16_t index, uint8_t sub) {
  SdoObject* object = Object(index, sub);
  if (object == nullptr) return 0;
  uint32_t value = 0;
  for (std::size_t i = 0; i < object->data.size() && i < 4; ++i) value |= uint32_t(object->data[i]) << (8 * i);
  return value;
}

void Slave::SetObjectValue(uint16_t index, uint8_t sub, uint32_t value) {
  SdoObject* object = Object(index, sub);
  if (object == nullptr) return;
  for (std::size_t i = 0; i < object->data.size() && i < 4; ++i) object->data[i] = uint8_t(value >> (8 * i));
}

namespace {

constexpr uint32_t kVendorAdtech = 0x1EE;
constexpr uint32_t kVendorAdtechAlt = 0xE0000055;
constexpr uint32_t kVendorTronix = 0x2E1;
constexpr uint32_t kVendorPanasonic = 0x66F;
constexpr uint32_t kVendorTsinoDynatron = 0x748;
constexpr uint32_t kVendorHcfa = 0x116C7;

// CiA 402 states as the low status word bits (mask 0x6F).
constexpr uint16_t kNotReady = 0x00;
constexpr uint16_t kSwitchOnDisabled = 0x40;
constexpr uint16_t kReadyToSwitchOn = 0x21;
constexpr uint16_t kSwitchedOn = 0x23;
constexpr uint16_t kOperationEnabled = 0x27;
constexpr uint16_t kQuickStopActive = 0x07;
constexpr uint16_t kFault = 0x08;

constexpr uint8_t kModeCsp = 8;
constexpr uint8_t kModeCsv = 9;
constexpr uint8_t kModeCst = 10;

// Byte offsets of the drive's cyclic objects (the mode bytes sit one later on Adtech drives).
struct DriveLayout {
  uint32_t mode_byte;
};

class Drive : public Device {
 public:
  explicit Drive(Slave& slave) {
    m_adtech = slave.vendor == kVendorAdtech || slave.vendor == kVendorAdtechAlt;
    m_layout.mode_byte = m_adtech ? 19 : 18;
    slave.AddObject(0x6060, 0, 1);
    slave.AddObject(0x6061, 0, 1);
    slave.AddObject(0x6075, 0, 2, 3000);  // rated current, mA
    slave.AddObject(0x6076, 0, 2, 1270);  // rated torque, mN·m
    if (slave.vendor == kVendorTronix) slave.AddObject(0x60C0, 0, 2);
    if (m_adtech || slave.vendor == kVendorTronix) {
      slave.AddObject(0x20CB, 0, 1);
      slave.AddObject(0x215A, 0, 1);
      slave.AddObject(0x2186, 0, 1);
    }
    if (slave.vendor == kVendorPanasonic) {
      slave.AddObject(0x4D01, 0, 2);
      slave.AddObject(0x4D00, 1, 4);
    }
    if (slave.vendor == kVendorHcfa) slave.AddObject(0x2114, 7, 1);
  }

  DriveHooks hooks;

  void Step(Slave& slave, const uint8_t* out, uint8_t* in, bool operational, uint32_t cycle_us) override {
    const Area& o = slave.out[0];
    const Area& i = slave.in[0];
    const uint16_t cw = operational && o.size >= 16 ? uint16_t(GetBits(out, o.offset, 16)) : 0;
    const int32_t target = operational && o.size >= 48 ? int32_t(GetBits(out, o.offset + 16, 32)) : m_position;
    const int32_t target_vel = operational && o.size >= 80 ? int32_t(GetBits(out, o.offset + 48, 32)) : 0;
    const int16_t target_trq = operational && o.size >= 96 ? int16_t(GetBits(out, o.offset + 80, 16)) : 0;
    const int16_t trq_offset = operational && o.size >= 144 ? int16_t(GetBits(out, o.offset + 128, 16)) : 0;
    const uint32_t mode_bit = 8 * m_layout.mode_byte;
    if (operational && o.size >= mode_bit + 8) {
      const uint8_t mode = uint8_t(GetBits(out, o.offset + mode_bit, 8));
      if (mode != 0) m_mode = mode;
    }

    if (hooks.set_position) {
      m_position = m_previous = hooks.position;
      hooks.set_position = false;
    }
    StepStateMachine(slave, cw);
    m_last_cw = cw;

    if (m_state == kOperationEnabled) {
      if (m_mode == kModeCsp) {
        m_position = target;
      } else if (m_mode == kModeCsv) {
        m_position += int32_t(int64_t(target_vel) * cycle_us / 1000000);
      }
    }
    const int64_t step = int64_t(m_position) - m_previous;
    const int32_t velocity = cycle_us == 0 ? 0 : int32_t(step * 1000000 / cycle_us);
    m_previous = m_position;
    int32_t torque = 0;
    if (m_state == kOperationEnabled) {
      torque = trq_offset + (m_mode == kModeCst ? target_trq : 0);
      torque = std::max(-32768, std::min(32767, torque));
    }
    const int32_t following = m_state == kOperationEnabled && m_mode == kModeCsp ? target - m_position : 0;

    uint16_t status = m_state;
    if (hooks.main_voltage) status |= 0x0010;
    if (hooks.battery_low) status |= 0x0080;
    status |= 0x0200;                                                      // remote
    if (m_state == kOperationEnabled && following == 0) status |= 0x0400;  // target reached
    if (hooks.forced_status != 0) status = hooks.forced_status;

    if (i.size >= 16) SetBits(in, i.offset, 16, status);
    if (i.size >= 48) SetBits(in, i.offset + 16, 32, uint32_t(m_position));
    if (i.size >= 80) SetBits(in, i.offset + 48, 32, uint32_t(velocity));
    if (i.size >= 96) SetBits(in, i.offset + 80, 16, uint32_t(uint16_t(int16_t(torque))));
    if (i.size >= 112) SetBits(in, i.offset + 96, 16, m_error_code);
    if (i.size >= 144) SetBits(in, i.offset + 112, 32, uint32_t(following));
    if (i.size >= mode_bit + 8) SetBits(in, i.offset + mode_bit, 8, m_mode);
  }

  void OnDownload(Slave& slave, uint16_t index, uint8_t sub) override {
    const uint32_t value = slave.ObjectValue(index, sub);
    if (index == 0x6060) m_mode = uint8_t(value);
    if ((index == 0x20CB || index == 0x215A || index == 0x2186) && value != 0) ResetEncoder();
    if (index == 0x4D00 && sub == 1 && (value & 0x200) != 0 && slave.ObjectValue(0x4D01, 0) == 0x0031) {
      ResetEncoder();
      slave.SetObjectValue(0x4D00, 1, value & ~0x200u);
    }
    if (index == 0x2114 && sub == 7 && value == 7) ResetEncoder();
  }

  void OnUpload(Slave& slave, uint16_t index, uint8_t sub) override {
    if (index == 0x6061 || index == 0x6060) slave.SetObjectValue(index, 0, m_mode);
  }

  bool tsino = false;

 private:
  void ResetEncoder() {
    ++hooks.encoder_resets;
    if (hooks.battery_low) {
      hooks.battery_low = false;
      if (m_state != kFault) m_error_code = 0;
    }
  }

  void StepStateMachine(Slave& slave, uint16_t cw) {
    // Multi-turn reset through control word bit 12 (TsinoDynatron), on its rising edge.
    if (tsino && (cw & 0x1000) != 0 && (m_last_cw & 0x1000) == 0) ResetEncoder();

    if (hooks.sto && m_state != kFault) {
      m_state = kFault;
      m_error_code = hooks.sto_code;
    }
    if (hooks.fault_pending) {
      hooks.fault_pending = false;
      m_state = kFault;
      m_error_code = hooks.fault_code;
    }
    if (!hooks.sto && !hooks.battery_low && m_state != kFault && m_error_code != 0) m_error_code = 0;
    if (hooks.battery_low && m_state != kFault) m_error_code = hooks.battery_code;

    if (m_state == kFault) {
      const bool reset_edge = (cw & 0x80) != 0 && (m_last_cw & 0x80) == 0;
      if (reset_edge && !hooks.sto) {
        m_state = kSwitchOnDisabled;
        m_error_code = hooks.battery_low ? hooks.battery_code : 0;
      }
      return;
    }
    if (m_state == kNotReady) {
      m_state = kSwitchOnDisabled;
      return;
    }
    if (hooks.stick_quick_stop && m_state == kQuickStopActive) return;

    const bool disable_voltage = (cw & 0x02) == 0;
    const bool quick_stop = (cw & 0x06) == 0x02;
    const bool shutdown = (cw & 0x07) == 0x06;
    const bool switch_on = (cw & 0x0F) == 0x07;
    const bool enable = (cw & 0x0F) == 0x0F;
    switch (m_state) {
      case kSwitchOnDisabled:
        if (shutdown) m_state = kReadyToSwitchOn;
        break;
      case kReadyToSwitchOn:
        if (disable_voltage || quick_stop) {
          m_state = kSwitchOnDisabled;
        } else if (switch_on || enable) {
          m_state = kSwitchedOn;
        }
        break;
      case kSwitchedOn:
        if (disable_voltage || quick_stop) {
          m_state = kSwitchOnDisabled;
        } else if (shutdown) {
          m_state = kReadyToSwitchOn;
        } else if (enable && !hooks.refuse_enable) {
          m_state = kOperationEnabled;
        }
        break;
      case kOperationEnabled:
        if (disable_voltage) {
          m_state = kSwitchOnDisabled;
        } else if (quick_stop) {
          m_state = kQuickStopActive;
        } else if (shutdown) {
          m_state = kReadyToSwitchOn;
        } else if (switch_on) {
          m_state = kSwitchedOn;
        }
        break;
      case kQuickStopActive:
        if (disable_voltage) {
          m_state = kSwitchOnDisabled;
        } else if (enable) {
          m_state = kOperationEnabled;
        }
        break;
      default:
        break;
    }
  }

  bool m_adtech = false;
  DriveLayout m_layout{};
  uint16_t m_state = kNotReady;
  uint16_t m_last_cw = 0;
  uint16_t m_error_code = 0;
  uint8_t m_mode = 0;
  int32_t m_position = 0;
  int32_t m_previous = 0;
};

// Passive slave: inputs change only through the test hook, outputs are kept as sent.
class Passive : public Device {
 public:
  void Step(Slave&, const uint8_t*, uint8_t*, bool, uint32_t) override {}
};

void AddAtiObjects(Slave& slave) {
  const char* texts[] = {"FT-SIM-0001", "SI-580-20", "Net F/T", "2026-01-01"};
  for (uint8_t sub = 1; sub <= 4; ++sub) {
    SdoObject& object = slave.sdo[{0x2021, sub}];
    object.data.assign(texts[sub - 1], texts[sub - 1] + std::strlen(texts[sub - 1]));
  }
  slave.AddObject(0x2021, 47, 1, 2);  // N
  slave.AddObject(0x2021, 48, 1, 3);  // N·m
  const uint8_t words[] = {49, 52, 55, 56, 87, 90, 93, 96};
  const uint32_t values[] = {20000, 2000, 1000000, 1000000, 580, 20, 580, 20};
  for (int k = 0; k < 8; ++k) slave.AddObject(0x2021, words[k], 4, values[k]);
}

}  // namespace

std::unique_ptr<Device> MakeDevice(Slave& slave) {
  switch (slave.product) {
    case kEcSimProductServoDrive: {
      std::unique_ptr<Drive> drive(new Drive(slave));
      drive->tsino = slave.vendor == kVendorTsinoDynatron;
      return drive;
    }
    case kEcSimProductAtiSensor:
      AddAtiObjects(slave);
      return std::unique_ptr<Device>(new Passive());
    default:
      return std::unique_ptr<Device>(new Passive());
  }
}

DriveHooks* HooksOf(Slave& slave) {
  Drive* drive = dynamic_cast<Drive*>(slave.device.get());
  return drive == nullptr ? nullptr : &drive->hooks;
}

}  // namespace ecsim
