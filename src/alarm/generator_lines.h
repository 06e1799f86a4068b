#pragma once

// Where a line of the motion generator's report goes, as a cycle line's sink: for the
// cycles that hand the generator's lines (and those of its ramps) to their log threads.

#include "alarm/cycle_line.h"
#include "planning/otgc_message.h"

inline CycleLine::Sink CycleSinkOf(Planning::otgc::LineSink::Level level) {
  using Level = Planning::otgc::LineSink::Level;
  return level == Level::kStdout    ? CycleLine::kStdout
         : level == Level::kError   ? CycleLine::kError
         : level == Level::kWarning ? CycleLine::kWarning
                                    : CycleLine::kInfo;
}
