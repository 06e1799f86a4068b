#include "safety/operator_stops.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <glog/logging.h>

namespace safety {
namespace {

constexpr auto kActingPoll = std::chrono::milliseconds(1);

// The holds of the test seam by kind [ms] from their text ("kind:ms,...").
std::map<std::string, int> ParseHolds(const char* text) {
  std::map<std::string, int> holds;
  if (text == nullptr) return holds;
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    if (item == "order") holds[item] = 0;
    const std::string::size_type colon = item.find(':');
    if (colon == std::string::npos) continue;
    const int ms = std::atoi(item.c_str() + colon + 1);
    if (ms > 0) holds[item.substr(0, colon)] = ms;
  }
  return holds;
}

// Takes the item "order" out of `holds`; whether it was there.
bool TakeOrder(std::map<std::string, int>& holds) { return holds.erase("order") != 0; }

// Read once when the process starts; changed only by tests, while nothing is held.
std::map<std::string, int> g_holds = ParseHolds(std::getenv("VARNOS_TEST_HOLD_MID_WAY"));
std::function<void(const char*)> g_hook;

}  // namespace

std::atomic<bool> OperatorStops::s_log_order{TakeOrder(g_holds)};

namespace {

// After the order is taken out: the holds proper.
std::atomic<bool> g_holding{!g_holds.empty()};

}  // namespace

void OperatorStops::LogOrder(const char* what, Ticket value) {
  LOG(WARNING) << "Test seam: " << what << " " << value;
}

bool OperatorStops::AfterEarlierStops(Ticket ticket) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEarlierStopsLimitMs);
  // Within a request's step the request has waited already: what acts now came after it.
  while (t_steps == 0 && s_acting.load() != 0) {
    if (Since(ticket)) return false;
    if (std::chrono::steady_clock::now() >= until) {
      LOG(WARNING) << "A motors-on or start not carried out: a stop taken before it still acts after "
                   << kEarlierStopsLimitMs << " ms";
      return false;
    }
    std::this_thread::sleep_for(kActingPoll);
  }
  return !Since(ticket);
}

std::recursive_mutex& OperatorStops::StepLock() {
  static std::recursive_mutex lock;
  return lock;
}

void OperatorStops::HoldMidWay(const char* kind) {
  if (!g_holding.load(std::memory_order_relaxed)) return;
  if (g_hook) {
    g_hook(kind);
    return;
  }
  const auto hold = g_holds.find(kind);
  if (hold == g_holds.end()) return;
  LOG(WARNING) << "Test seam: " << kind << " held mid-way for " << hold->second << " ms";
  std::this_thread::sleep_for(std::chrono::milliseconds(hold->second));
  LOG(WARNING) << "Test seam: " << kind << " goes on";
}

void OperatorStops::SetHoldsForTest(const char* holds) {
  g_holding = false;
  g_hook = nullptr;
  g_holds = ParseHolds(holds);
  s_log_order = TakeOrder(g_holds);
  g_holding = !g_holds.empty();
}

void OperatorStops::SetMidWayForTest(std::function<void(const char* kind)> hook) {
  g_holding = false;
  g_holds.clear();
  g_hook = std::move(hook);
  g_holding = static_cast<bool>(g_hook);
}

}  // namespace safety
