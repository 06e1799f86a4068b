#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#pragma pack(push, 4)
// Analog I/O board; travels to the teach pendant as its 16-byte image.
struct AIOPara {
  uint8_t enable;            // "ANALOG_IO_ENABLE": 0 or 1
  uint8_t pad[3];
  int32_t ai_channel_num;    // "ANALOG_INPUT_CHANNEL_NUM", 0..16
  int32_t ao_channel_num;    // "ANALOG_OUTPUT_CHANNEL_NUM", 0..16
  int32_t board_type;        // "ANALOG_BOARD_TYPE"
};
#pragma pack(pop)
static_assert(sizeof(AIOPara) == 16, "AIOPara image is 16 bytes");

// Analog I/O settings, read from four system variables of g_system_variable_table
// (filled at start-up). The teach-pendant server changes the variables directly; a
// change reaches the record at the next Init.
class AIOParaManager {
 public:
  static AIOParaManager* Instance();
  AIOParaManager();
  virtual ~AIOParaManager();

  // Rereads the four variables into the record. Channel counts above 16 set both to
  // 16; a negative count becomes 0 (both logged). A missing or mistyped variable is
  // logged by name and leaves its field as it was.
  void Init();
  boost::shared_ptr<AIOPara> GetAIOParams() const { return m_params; }

  static const int32_t kMaxChannels = 16;

 private:
  boost::shared_ptr<AIOPara> m_params;
};
