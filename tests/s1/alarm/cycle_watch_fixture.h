#pragma once

// A cycle watch over the test's own activities, with the reports it has made so far.

#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>
#include <rtt/Activity.hpp>

#include "alarm/cycle_watch.h"

namespace varnos {
namespace test {

class CycleWatchFixture : public ::testing::Test {
 protected:
  static constexpr std::chrono::seconds kLimit{10};

  // A watch over the activities named "watched ..." only: the test process may hold others.
  CycleWatchFixture()
      : m_watch([this](const CycleWatch::Event& e) { Record(e); },
                [](const RTT::Activity& a) { return a.isRunning() && std::strncmp(a.getName(), "watched", 7) == 0; }) {}

  void Record(const CycleWatch::Event& e) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(e);
  }
  // The holds of the whole process reported so far.
  std::vector<CycleWatch::Event> Holds() { return Reported([](CycleWatch::Kind k) { return k == CycleWatch::Kind::kHeld; }); }
  // The spells reported so far (their beginnings and ends), or the overrun reports.
  std::vector<CycleWatch::Event> Events(bool overruns = false) {
    return Reported([overruns](CycleWatch::Kind k) {
      return k != CycleWatch::Kind::kHeld && (k == CycleWatch::Kind::kOverran) == overruns;
    });
  }
  // The only spell so far, told both ways: `name` starved beyond its bound, then stepping
  // again after at least as long.
  void ExpectOneSpell(const char* name) {
    const std::vector<CycleWatch::Event> events = Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, CycleWatch::Kind::kStarved);
    EXPECT_STREQ(events[0].name, name);
    EXPECT_GT(events[0].missed, events[0].bound);
    EXPECT_EQ(events[1].kind, CycleWatch::Kind::kStepsAgain);
    EXPECT_STREQ(events[1].name, name);
    EXPECT_GE(events[1].missed, events[0].missed);
  }

  std::mutex m_mutex;
  std::vector<CycleWatch::Event> m_events;
  CycleWatch m_watch;

 private:
  template <typename Pick>
  std::vector<CycleWatch::Event> Reported(Pick pick) {
    EXPECT_TRUE(m_watch.WaitHandled(kLimit));
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<CycleWatch::Event> picked;
    for (const CycleWatch::Event& e : m_events) {
      if (pick(e.kind)) picked.push_back(e);
    }
    return picked;
  }
};

}  // namespace test
}  // namespace varnos
