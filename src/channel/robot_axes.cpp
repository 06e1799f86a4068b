/*
 * Looks up joint counts by type code; a track setting bypasses the second switch, so type 11 with
 * a track gives 6, not 3.
 */
#include "channel/robot_axes.h"

unsigned RobotInnerAxisOfType(int mech_type) {
  switch (mech_type) {
    case 9:
    case 10:
      return 4;
    case 11:
    case 12:
      return 3;
    default:
      return 6;
  }
}

unsigned RobotTotalAxisOfType(int mech_type, bool track) {
  if (track) return mech_type == 1 ? 7 : 6;
  switch (mech_type) {
    case 9:
    case 10:
    case 12:
      return 4;
    case 11:
      return 3;
    default:
      return 6;
  }
}
