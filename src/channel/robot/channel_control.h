#pragma once

#include <atomic>
#include <vector>

#include "channel/robot/mechanical_unit.h"

// The process-wide list of mechanical units, in the order they were added, with one of
// them marked active. The list is filled during the single-threaded start-up and only
// read afterwards; the active index may be changed at run time (by the pendant server)
// while other threads read it.
class ChannelControl {
 public:
  static ChannelControl* Instance();
  // Deletes the units in list order.
  ~ChannelControl();
  ChannelControl(const ChannelControl&) = delete;
  ChannelControl& operator=(const ChannelControl&) = delete;

  // Appends the unit; the list owns it from now on.
  void AddMU(MechanicalUnit* unit);
  // -1 clears the choice; false (nothing changed) below -1 or at or past the unit count.
  bool SetActiveMU(int index);
  int GetActiveMUIndex() const { return m_active_mu_index.load(); }
  int GetMUNum() const { return static_cast<int>(m_mu_list.size()); }
  // Null when no unit is active.
  MechanicalUnit* GetActiveMU() const;
  // Null for -1 and for any index that names no unit.
  MechanicalUnit* GetMU(int index) const;
  // Hand the value to the active unit; nothing without one.
  void SetAxisMode(AxisMode mode);
  void SetStepOverride(int value);

 private:
  ChannelControl() = default;

  std::vector<MechanicalUnit*> m_mu_list;
  std::atomic<int> m_active_mu_index{-1};
};
