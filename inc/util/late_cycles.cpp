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
  if (!Parse(text, activity, m_share, m_min_ms, m_max_ms)) {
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

bool LateCycles::Parse(const std::string& text, const std::string& activity, double& share, int& min_ms,
                       int& max_ms) {
  std::stringstream entries(text);
  std::string entry;
  while (std::getline(entries, entry, ',')) {
    std::stringstream fields(entry);
    std::string name, s, lo, hi, rest;
    if (!std::getline(fields, name, ':') || name != activity) continue;
    if (!std::getline(fields, s, ':') || !std::getline(fields, lo, ':') || !std::getline(fields, hi, ':') ||
        std::getline(fields, rest)) {
      return false;
    }
    char* end = nullptr;
    const double sh = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || *end != '\0' || !(sh > 0.0 && sh <= 1.0)) return false;
    const long a = std::strtol(lo.c_str(), &end, 10);
    if (end == lo.c_str() || *end != '\0') return false;
    const long b = std::strtol(hi.c_str(), &end, 10);
    if (end == hi.c_str() || *end != '\0' || a < 0 || b < a || b > 60000) return false;
    share = sh;
    min_ms = static_cast<int>(a);
    max_ms = static_cast<int>(b);
    return true;
  }
  return false;
}

void LateCycles::Sleep() {
  if (std::uniform_real_distribution<double>(0.0, 1.0)(m_random) >= m_share) return;
  const int ms = std::uniform_int_distribution<int>(m_min_ms, m_max_ms)(m_random);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace util
