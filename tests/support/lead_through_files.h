#pragma once

// Lead-through project files written straight into the replay folder, in the record
// format the recorder writes: segments of joint samples (positions, then velocities) and
// the matching output samples.

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drag_teach/time_based_record.h"

namespace varnos {
namespace test {

struct ProjectSegment {
  std::vector<std::vector<double>> positions;  // one entry per sample
  std::vector<int> outputs;                    // one per sample; empty without an output
};

inline std::string ReplayPath(const std::string& file) { return time_based::ReplayFolder() + file; }

inline bool FileExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

inline void MakeReplayFolder() {
  const std::string folder = time_based::ReplayFolder();
  std::string partial;
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == '/') ::mkdir(folder.substr(0, i).c_str(), 0775);
  }
}

inline void Touch(const std::string& path) { std::ofstream(path.c_str()).flush(); }

// A project of `segments` sampled every `dt` seconds, with `output` as its recorded signal
// (empty: none) and `max_ratio` as its maximum velocity ratio; `marker`: stored (saved).
inline void WriteProject(const std::string& name, const std::vector<ProjectSegment>& segments, double dt,
                         const std::string& output, double max_ratio, bool marker = true) {
  std::ostringstream robot, outputs;
  const unsigned axes = segments.empty() || segments[0].positions.empty()
                            ? 6u
                            : static_cast<unsigned>(segments[0].positions[0].size());
  robot << "#####Record_Data:test\n#####Dt:" << dt << "\n#####Axis_num:" << axes << "\n";
  outputs << "#####Record_Data:test\n#####Dt:" << dt << "\n#####Do_num:" << (output.empty() ? 0 : 1) << "\n";
  if (!output.empty()) outputs << "#####Do_name:" << output << "\n";
  int index = 1;
  for (const ProjectSegment& s : segments) {
    robot << "~~~~~Segment:" << index << "\tpp_data_num:" << s.positions.size() << "~~~~~\n";
    for (size_t k = 0; k < s.positions.size(); ++k) {
      const std::vector<double>& p = s.positions[k];
      const std::vector<double>& q = s.positions[k + 1 < s.positions.size() ? k + 1 : k];
      for (size_t j = 0; j < p.size(); ++j) robot << (j ? "\t" : "") << p[j];
      for (size_t j = 0; j < p.size(); ++j) robot << "\t" << (q[j] - p[j]) / dt;
      robot << "\n";
    }
    outputs << "~~~~~Segment:" << index << "\tdo_data_num:" << s.positions.size() << "~~~~~\n";
    for (size_t k = 0; k < s.positions.size(); ++k) {
      if (!output.empty()) outputs << (k < s.outputs.size() ? s.outputs[k] : 0) << "\t";
      outputs << "\n";
    }
    ++index;
  }
  robot << "#####Max_vel_ratio:" << max_ratio << "\n";
  std::ofstream(ReplayPath(name + time_based::kRobotSuffix).c_str()) << robot.str();
  std::ofstream(ReplayPath(name + time_based::kDoSuffix).c_str()) << outputs.str();
  if (marker) Touch(ReplayPath(name + ".check"));
}

// A straight segment of `n` samples from `from` to `to`, ramped so that it starts and ends
// at rest.
inline ProjectSegment Ramp(const std::vector<double>& from, const std::vector<double>& to, int n, int output = -1) {
  ProjectSegment s;
  for (int k = 0; k < n; ++k) {
    const double x = n > 1 ? static_cast<double>(k) / (n - 1) : 1.0;
    const double w = x * x * (3.0 - 2.0 * x);
    std::vector<double> p(from.size());
    for (size_t j = 0; j < p.size(); ++j) p[j] = from[j] + (to[j] - from[j]) * w;
    s.positions.push_back(p);
    if (output >= 0) s.outputs.push_back(output);
  }
  return s;
}

}  // namespace test
}  // namespace varnos
