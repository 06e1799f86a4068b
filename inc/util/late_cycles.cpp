/*
 * Turns an environment variable's entry for one activity into sleeps inside that activity's
 * cycles. The constructor tries the "taken" form first, then the random one, and switches the
 * delay on only when one of them parses. Sleep tells the two apart by m_cpu_period_ms, which is
 * above zero only for a taken CPU.
 */
#include "util/late_cycles.h"

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <glog/logging.h>

namespace util {

LateCycles::LateCycles(const std::string& activity) {
  const char* text = std::getenv(kVariable);
  if (text == nullptr) return;
  if (ParseTaken(text, activity, m_busy_ms, m_cpu_period_ms)) {
    m_on = true;
    LOG(WARNING) << activity << ": the CPU taken " << m_busy_ms << " ms of every " << m_cpu_period_ms << " ms ("
                 << kVariable << ", tests only)";
    return;
  }
  m_busy_ms = m_cpu_period_ms = 0;
  if (!Parse(text, activity, m_share, m_min_ms, m_max_ms)) {
    // A variable that holds entries for other activities only is no error and stays silent.
    if (std::string(text).find(activity + ":") != std::string::npos) {
      LOG(ERROR) << kVariable << " names " << activity << " but not as <activity>:<share>:<min_ms>:<max_ms>";
    }
    return;
  }
  m_on = true;
  m_random.seed(std::random_device()());
  LOG(WARNING) << activity << ": " << m_share * 100 << " % of the cycles made " << m_min_ms << " to " << m_max_ms
               << " ms late (" << kVariable << ", tests only)";
}

// The first entry with the activity's name decides, even if malformed; later ones are not looked
// at. The last read must fail, so a fourth field is refused.
bool LateCycles::Fields(const std::string& text, const std::string& activity, std::string (&fields)[3]) {
  std::stringstream entries(text);
  std::string entry;
  while (std::getline(entries, entry, ',')) {
    std::stringstream in(entry);
    std::string name, rest;
    if (!std::getline(in, name, ':') || name != activity) continue;
    return std::getline(in, fields[0], ':') && std::getline(in, fields[1], ':') && std::getline(in, fields[2], ':') &&
           !std::getline(in, rest);
  }
  return false;
}

// Refuses empty text and trailing characters such as "5ms". A number too large for long is clamped
// by strtol, and the callers' range checks then refuse it.
bool LateCycles::Whole(const std::string& text, long& value) {
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return end != text.c_str() && *end == '\0';
}

bool LateCycles::Parse(const std::string& text, const std::string& activity, double& share, int& min_ms,
                       int& max_ms) {
  std::string f[3];
  if (!Fields(text, activity, f)) return false;
  char* end = nullptr;
  const double sh = std::strtod(f[0].c_str(), &end);
  // Written as a negated range so that NaN, which strtod accepts, is refused too.
  if (end == f[0].c_str() || *end != '\0' || !(sh > 0.0 && sh <= 1.0)) return false;
  long a = 0, b = 0;
  // These bounds make the int casts lossless and give Sleep's distribution an ordered range.
  if (!Whole(f[1], a) || !Whole(f[2], b) || a < 0 || b < a || b > 60000) return false;
  share = sh;
  min_ms = static_cast<int>(a);
  max_ms = static_cast<int>(b);
  return true;
}

bool LateCycles::ParseTaken(const std::string& text, const std::string& activity, int& busy_ms, int& period_ms) {
  std::string f[3];
  long busy = 0, period = 0;
  if (!Fields(text, activity, f) || f[0] != "taken" || !Whole(f[1], busy) || !Whole(f[2], period) || busy <= 0 ||
      period <= busy || period > 60000) {
    return false;
  }
  busy_ms = static_cast<int>(busy);
  period_ms = static_cast<int>(period);
  return true;
}

void LateCycles::Sleep() {
  if (m_cpu_period_ms > 0) {
    const long long ms_ns = 1000000;
    const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    // The position within the current period, counted from the clock's epoch. With 6 ms of every
    // 10 taken, a cycle at 1234 ms is 4 ms in and sleeps 2 ms; one at 1237 ms runs on.
    const long long into = now % (m_cpu_period_ms * ms_ns);
    if (into < m_busy_ms * ms_ns) std::this_thread::sleep_for(std::chrono::nanoseconds(m_busy_ms * ms_ns - into));
    return;
  }
  // The draw lies in [0, 1), so a share of 1 delays each cycle.
  if (std::uniform_real_distribution<double>(0.0, 1.0)(m_random) >= m_share) return;
  const int ms = std::uniform_int_distribution<int>(m_min_ms, m_max_ms)(m_random);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace util
