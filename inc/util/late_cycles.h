// Tests only: the cycles of an activity made late on purpose, as a thread that gets its CPU
// late would run them, so that a test of the started controller can show what the rest of
// the controller does then. The environment variable "VARNOS_TEST_LATE_CYCLES" holds
// entries "<activity>:<share>:<min_ms>:<max_ms>", separated by ','; an activity's cycle
// calls Delay(), which sleeps, in that share of its cycles picked at random, for a time
// picked at random between min_ms and max_ms. "PET:0.02:5:200" makes 2 % of program
// execution's cycles 5 to 200 ms late. An entry "<activity>:taken:<busy_ms>:<period_ms>"
// takes the thread's CPU instead as a real-time program beside it would: the first busy_ms
// of every period_ms of the monotonic clock, a cycle that begins then waiting until the
// rest of that period ("PET:taken:6:10"). The variable is read once, when the seam is made
// (the component's construction); unset, or without an entry for the activity, Delay()
// costs one test of a flag and nothing is logged.
#ifndef VARNOS_UTIL_LATE_CYCLES_H
#define VARNOS_UTIL_LATE_CYCLES_H

#include <random>
#include <string>

namespace util {

class LateCycles {
 public:
  static constexpr const char* kVariable = "VARNOS_TEST_LATE_CYCLES";

  // The seam of the activity `activity` (a name of the variable's entries).
  explicit LateCycles(const std::string& activity);

  // In the activity's cycle: sleeps when this cycle is picked.
  void Delay() {
    if (m_on) Sleep();
  }
  bool On() const { return m_on; }

  // The entry of `activity` in `text` (the variable's form); false when there is none or it
  // does not read as "<activity>:<share>:<min_ms>:<max_ms>" with 0 < share <= 1 and
  // 0 <= min_ms <= max_ms.
  static bool Parse(const std::string& text, const std::string& activity, double& share, int& min_ms, int& max_ms);
  // The entry of `activity` in the form "<activity>:taken:<busy_ms>:<period_ms>" with
  // 0 < busy_ms < period_ms; false when there is none or it does not read so.
  static bool ParseTaken(const std::string& text, const std::string& activity, int& busy_ms, int& period_ms);

 private:
  // The three fields after the name of the first entry of `activity`; false without one.
  static bool Fields(const std::string& text, const std::string& activity, std::string (&fields)[3]);
  static bool Whole(const std::string& text, long& value);
  void Sleep();

  bool m_on = false;
  int m_busy_ms = 0, m_cpu_period_ms = 0;  // of a CPU taken; 0 for random cycles
  double m_share = 0.0;
  int m_min_ms = 0, m_max_ms = 0;
  std::minstd_rand m_random;
};

}  // namespace util

#endif  // VARNOS_UTIL_LATE_CYCLES_H
