#pragma once

#include <boost/shared_ptr.hpp>

#include "database/logic/param_set.h"

// Linear track settings; travels to the teach pendant as its 72-byte image.
struct TrackConfigInfo {
  double encoder_resolution;  // "TRACK_ENCODER_RESOLUTION"
  double reducer_ratio;       // "TRACK_REDUCER_RETIO"
  double max_stroke;          // "TRACK_MAX_STROKE"
  double min_stroke;          // "TRACK_MIN_STROKE"
  double max_stroke_soft;     // "TRACK_MAX_STROKE_SOFT"
  double min_stroke_soft;     // "TRACK_MIN_STROKE_SOFT"
  double max_speed;           // "TRACK_MAX_SPEED"
  double max_acc;             // "TRACK_MAX_ACC"
  double max_jerk;            // "TRACK_MAX_JERK"
};
static_assert(sizeof(TrackConfigInfo) == 72, "TrackConfigInfo image is 72 bytes");

// Settings of the linear track, parameter table 1 ("track_params_t"). The record is
// held by value; its address stays valid for the life of the process.
class TrackParaManager {
 public:
  static TrackParaManager* Instance();
  TrackParaManager();
  virtual ~TrackParaManager();

  bool Init();
  TrackConfigInfo& GetTrackParams() { return m_params; }
  // Stores the whole record (no range check) in the nine variables; the held record and
  // the variables change only once it is saved.
  bool SetTrackParams(const TrackConfigInfo& params);

  static const int kVarCount = 9;

 private:
  bool InitTrackParamsVar();
  void SetupTrackParamInfo();

  boost::shared_ptr<SymbolManager> m_symbols;
  rc::params::VarPtr m_vars[kVarCount];
  TrackConfigInfo m_params;
  bool m_bound = false;
};
