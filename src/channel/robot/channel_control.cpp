/*
 * Keeps the active index apart from the list and looks the unit up on each call, so a setting goes
 * to whichever unit is active at that moment.
 */
#include "channel/robot/channel_control.h"

ChannelControl* ChannelControl::Instance() {
  static ChannelControl s_instance;
  return &s_instance;
}

ChannelControl::~ChannelControl() {
  for (MechanicalUnit* unit : m_mu_list) delete unit;
  m_mu_list.clear();
}

void ChannelControl::AddMU(MechanicalUnit* unit) { m_mu_list.push_back(unit); }

bool ChannelControl::SetActiveMU(int index) {
  // With two units, -1, 0 and 1 pass; -1 is stored as it is, and GetMU answers null for it.
  if (index < -1 || index >= GetMUNum()) return false;
  m_active_mu_index.store(index);
  return true;
}

MechanicalUnit* ChannelControl::GetActiveMU() const { return GetMU(m_active_mu_index.load()); }

MechanicalUnit* ChannelControl::GetMU(int index) const {
  if (index < 0 || index >= GetMUNum()) return nullptr;
  return m_mu_list[static_cast<size_t>(index)];
}

void ChannelControl::SetAxisMode(AxisMode mode) {
  if (MechanicalUnit* unit = GetActiveMU()) unit->SetAxisMode(mode);
}

void ChannelControl::SetStepOverride(int value) {
  if (MechanicalUnit* unit = GetActiveMU()) unit->SetStepOverride(value);
}
