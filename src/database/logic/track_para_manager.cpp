/*
 * Carries the nine track settings between their database variables and one plain record. Init
 * loads the table, binds the variables and fills the record; SetTrackParams goes the other way and
 * needs that binding. Two parallel tables tie variable i to field i, so an entry must be added or
 * moved in both.
 */
#include "database/logic/track_para_manager.h"

using namespace rc::params;

namespace {
const char kManager[] = "TrackParaManager";
const int kTableIndex = 1;  // "track_params_t"
// In the order of the record's fields.
const VarSpec kVars[TrackParaManager::kVarCount] = {
    {"TRACK_ENCODER_RESOLUTION", kTypeDouble, false}, {"TRACK_REDUCER_RETIO", kTypeDouble, false},
    {"TRACK_MAX_STROKE", kTypeDouble, false},         {"TRACK_MIN_STROKE", kTypeDouble, false},
    {"TRACK_MAX_STROKE_SOFT", kTypeDouble, false},    {"TRACK_MIN_STROKE_SOFT", kTypeDouble, false},
    {"TRACK_MAX_SPEED", kTypeDouble, false},          {"TRACK_MAX_ACC", kTypeDouble, false},
    {"TRACK_MAX_JERK", kTypeDouble, false},
};

// The record field of each variable, in the same order.
double TrackConfigInfo::* const kFields[TrackParaManager::kVarCount] = {
    &TrackConfigInfo::encoder_resolution, &TrackConfigInfo::reducer_ratio,   &TrackConfigInfo::max_stroke,
    &TrackConfigInfo::min_stroke,         &TrackConfigInfo::max_stroke_soft, &TrackConfigInfo::min_stroke_soft,
    &TrackConfigInfo::max_speed,          &TrackConfigInfo::max_acc,         &TrackConfigInfo::max_jerk,
};
}  // namespace

TrackParaManager* TrackParaManager::Instance() {
  static TrackParaManager instance;
  return &instance;
}

// The empty initialiser of m_params sets all nine values to zero until Init fills them.
TrackParaManager::TrackParaManager()
    : m_symbols(SymbolManagerFactory::GetParmasManager(kTableIndex)), m_params() {}

TrackParaManager::~TrackParaManager() {}

bool TrackParaManager::Init() {
  // Loading comes before binding, and a failure of either returns before m_bound is set.
  if (!LoadTable(*m_symbols, kManager) || !InitTrackParamsVar()) return false;
  SetupTrackParamInfo();
  m_bound = true;
  return true;
}

bool TrackParaManager::InitTrackParamsVar() { return BindVariables(*m_symbols, kVars, kVarCount, m_vars); }

void TrackParaManager::SetupTrackParamInfo() {
  // Index 2, for example, copies TRACK_MAX_STROKE into max_stroke. The variables must be bound by
  // now.
  for (int i = 0; i < kVarCount; ++i) m_params.*kFields[i] = DoubleOf(*m_vars[i]);
}

bool TrackParaManager::SetTrackParams(const TrackConfigInfo& params) {
  if (!m_bound) return false;
  VariableChange change;
  // The edits are collected in the change object; the held record follows only after Save
  // succeeds.
  for (int i = 0; i < kVarCount; ++i) SetDouble(change.Edit(*m_vars[i]), params.*kFields[i]);
  if (!change.Save(*m_symbols)) return false;
  m_params = params;
  return true;
}
