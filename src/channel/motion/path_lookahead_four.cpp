/*
 * Passes its arguments straight to the base look-ahead, then overwrites the base's rule set in the
 * constructor body, so the shared cycle code takes other branches without any virtual override.
 */
#include "channel/motion/path_lookahead_four.h"

#ifndef VARNOS_SIX_AXIS

PathLookaheadFour::PathLookaheadFour(const std::string& name, Planning::PathSamplerNew* sampler, double period,
                                     unsigned joint_num, std::vector<unsigned> mu_joint_nums)
    : PathLookahead(name, sampler, period, joint_num, std::move(mu_joint_nums)) {
  m_rules.time_cycles = false;
  m_rules.log_sample_position = false;
  m_rules.dump_on_over_range = true;
  m_rules.ext_axis_only_is_continuous = true;
  m_rules.discontinuity_text = "前瞻中发现路径不连续";
  m_rules.discontinuity_names_line = false;
}

#endif
