#pragma once

#include <json/json.h>

namespace configuration {
namespace param_mgr {

// The built-in robot parameter sets that stand in for a parameter file that cannot be
// loaded or does not fit the build: the four-axis set (CONFIGURATION.TYPE "QLB_4_axes",
// ROBOT_NAME "ZK25t_4_T303_07xx") and the standard six-axis set ("Standard_6_axes",
// "ZK3p_T414_02xx"). Both name the same 130 keys. Each key's value replaces whatever the
// tree holds at its path (a section that is not an object is replaced by one); keys the
// set does not name keep their values. Writing a set twice gives the same tree.
//
// The dynamic identification parameters (DYNAMICS.IDENT_PARAMS_WF, 54 values) and the
// excitation trajectory (DYNAMICS.TRAJECTORY_PARAMS, 68 values) are tuning data of one
// robot: the sets carry their first six values and 0 for the rest.
void LoadFourAxesParams(Json::Value& tree);
void LoadStandard6AxesParams(Json::Value& tree);

}  // namespace param_mgr
}  // namespace configuration
