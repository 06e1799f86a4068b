#include "database/logic/series_io_para_manager.h"

#include <glog/logging.h>

#include "compiler/symbol_table.h"
#include "database/logic/param_set.h"

using namespace rc::params;

namespace {

SymbolRecord* Lookup(const VarSpec& spec) { return SystemVariable(spec, "AIOParaManager"); }

}  // namespace

AIOParaManager* AIOParaManager::Instance() {
  static AIOParaManager instance;
  return &instance;
}

AIOParaManager::AIOParaManager() : m_params(new AIOPara()) {}

AIOParaManager::~AIOParaManager() {}

void AIOParaManager::Init() {
  if (SymbolRecord* var = Lookup({"ANALOG_IO_ENABLE", kTypeBool, false})) m_params->enable = BoolOf(*var) ? 1 : 0;
  if (SymbolRecord* var = Lookup({"ANALOG_INPUT_CHANNEL_NUM", kTypeInt, false})) m_params->ai_channel_num = IntOf(*var);
  if (SymbolRecord* var = Lookup({"ANALOG_OUTPUT_CHANNEL_NUM", kTypeInt, false}))
    m_params->ao_channel_num = IntOf(*var);
  if (SymbolRecord* var = Lookup({"ANALOG_BOARD_TYPE", kTypeInt, false})) m_params->board_type = IntOf(*var);

  if (m_params->ai_channel_num > kMaxChannels || m_params->ao_channel_num > kMaxChannels) {
    m_params->ai_channel_num = kMaxChannels;
    m_params->ao_channel_num = kMaxChannels;
    LOG(INFO) << "Configuration in sql table is out of limit, Set default value 16 to ChannelNumAI and ChannelNumAO";
  }
  // A negative count would reach the I/O components as a channel count.
  m_params->ai_channel_num = CountInRange("ANALOG_INPUT_CHANNEL_NUM", m_params->ai_channel_num, 0, kMaxChannels);
  m_params->ao_channel_num = CountInRange("ANALOG_OUTPUT_CHANNEL_NUM", m_params->ao_channel_num, 0, kMaxChannels);
  LOG(INFO) << "Configure Analog Para following:";
  LOG(INFO) << "Enable state:" << static_cast<int>(m_params->enable);
  LOG(INFO) << "AI Channel num:" << m_params->ai_channel_num;
  LOG(INFO) << "AO Channel num:" << m_params->ao_channel_num;
  LOG(INFO) << "AIO Board type:" << m_params->board_type;
}
