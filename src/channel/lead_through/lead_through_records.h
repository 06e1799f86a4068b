#pragma once

// Records of the time-based lead-through component exchanged with the teach-pendant server
// as raw bytes (the server copies its command payloads into the first two byte for byte;
// the third is the payload of the project-parameter notification). Little-endian, packed,
// text fields zero-terminated (read back with a bound, never past the field).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#pragma pack(push, 1)

// A new project (argument of CreateProject).
struct LeadThroughProjPara {
  int32_t record_minutes;      // record capacity [min]
  char do_source[31];          // signal recorded with the motion, empty for none
  char do_name[31];            // output written on replay, named in the record
  char record_signal[31];      // digital input that starts and ends segments, empty for none
  char proj_name[31];
  double vel_check_threshold;  // [rad/s] joint speed limit at a segment's start and end
};
static_assert(sizeof(LeadThroughProjPara) == 136, "LeadThroughProjPara is 136 bytes");
static_assert(offsetof(LeadThroughProjPara, proj_name) == 97, "proj_name at 97");
static_assert(offsetof(LeadThroughProjPara, vel_check_threshold) == 128, "vel_check_threshold at 128");

// Settings of the run mode (argument of SetProjectRunPara).
struct LeadThroughProjRunPara {
  int32_t cycle_enable;   // 0 run once, otherwise repeat
  double run_ratio;       // time ratio of the replay
  char start_signal[31];
  char continue_signal[31];
  char finish_signal[34];
};
static_assert(sizeof(LeadThroughProjRunPara) == 108, "LeadThroughProjRunPara is 108 bytes");
static_assert(offsetof(LeadThroughProjRunPara, start_signal) == 12, "start_signal at 12");
static_assert(offsetof(LeadThroughProjRunPara, finish_signal) == 74, "finish_signal at 74");

// Parameters of a stored project (result of GetReplayProjectPara, payload of notification 200).
struct LeadThroughProj {
  char do_name[31];  // recorded digital signal, empty when none or not found
  char padding;
  double max_ratio;  // the project's maximum velocity ratio, at least 0.5
};
static_assert(sizeof(LeadThroughProj) == 40, "LeadThroughProj is 40 bytes");
static_assert(offsetof(LeadThroughProj, max_ratio) == 32, "max_ratio at 32");

#pragma pack(pop)

namespace lead_through {

// The text of a field, at most one character less than its width (the last byte is its
// terminator), never past the field.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  size_t n = 0;
  while (n + 1 < N && field[n] != '\0') ++n;
  return std::string(field, n);
}

// Copies at most one character less than the field's width of `text` into `field`,
// zero-filled.
template <size_t N>
void SetField(char (&field)[N], const std::string& text) {
  size_t i = 0;
  for (; i < text.size() && i + 1 < N; ++i) field[i] = text[i];
  for (; i < N; ++i) field[i] = '\0';
}

}  // namespace lead_through

// Signals of the open project (filled by CreateProject).
struct RecordSetting {
  std::string record_signal;  // input whose level starts and ends a segment, empty for none
  std::string do_name;        // mirrors do_source while recording, written on check replay
  std::string do_source;      // read and recorded at every sample, empty for none
};

// Settings of the run mode.
struct RunProjectSetting {
  int32_t cycle_enable = 0;
  std::string start_signal;
  std::string do_name;
  std::string finish_signal;
  std::string continue_signal;
  int32_t do_num = 0;
  double max_ratio = 0.0;
  double run_ratio = 0.0;
  std::vector<double> seg_weights;
};
