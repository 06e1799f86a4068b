#include "dev/hardware_records.h"

int GetRobotTotalAxis(int mech_type, bool track_enabled) {
  if (track_enabled) return mech_type == 1 ? 7 : 6;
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
