/*
 * Fills all six settings, so no earlier value in cfg survives.
 */
#include "channel/robot/mechanical_unit.h"

void MechanicalUnit::GetManuConfig(ManuParaCfg& cfg) {
  cfg.tool_id = 0;
  cfg.wobj_id = 0;
  cfg.jog_ref_frame_type = 0;
  cfg.axis_mode = AXIS_MODE_JOINT;
  cfg.step_override = 1;
  cfg.jog_percent = 1;
}
