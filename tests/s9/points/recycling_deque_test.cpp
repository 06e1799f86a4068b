// The recycling queue of the segment queue: deque order and iterators, and elements that
// are reused rather than made anew.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "planning/recycling_deque.h"

namespace Planning {
namespace {

std::vector<int> Values(const RecyclingDeque<int>& q) { return std::vector<int>(q.begin(), q.end()); }

TEST(RecyclingDeque, BehavesAsADequeAcrossGrowth) {
  RecyclingDeque<int> q;
  for (int i = 0; i < 5; ++i) q.push_back(i);
  RecyclingDeque<int>::iterator third = q.begin() + 2;
  q.pop_front();
  for (int i = 5; i < 40; ++i) q.push_back(i);  // the ring grows past its first capacity
  EXPECT_EQ(2, *third);                         // iterators keep their element
  EXPECT_EQ(39u, q.size());
  EXPECT_EQ(1, q.front());
  EXPECT_EQ(39, q.back());
  EXPECT_EQ(10, q[9]);
  EXPECT_EQ(39, q.end() - q.begin());
  EXPECT_EQ(37, (q.end() - 1) - third);
  EXPECT_TRUE(third < q.end() && q.begin() <= third);
  q.pop_back();
  EXPECT_EQ(38, q.back());
  q.clear();
  EXPECT_TRUE(q.empty());
  q.push_back(7);
  EXPECT_EQ(std::vector<int>{7}, Values(q));
}

// Elements flow through without being made anew once the pool holds enough; queues that
// share a pool hand elements to each other, and assignment keeps the target's pool.
TEST(RecyclingDeque, ElementsAreReused) {
  RecyclingDeque<std::string> a;
  a.Reserve(4, std::string(100, 'x'));
  const auto pool = a.GetPool();
  EXPECT_EQ(4u, pool->Size());
  for (int round = 0; round < 100; ++round) {
    a.push_back("p");
    a.push_back("q");
    a.pop_front();
    a.pop_front();
  }
  EXPECT_EQ(4u, pool->Size());
  RecyclingDeque<std::string> b;
  b.UsePool(pool);
  a.push_back("1");
  b.push_back("2");
  b.push_back("3");
  EXPECT_EQ(1u, pool->Spare());
  RecyclingDeque<std::string> c;  // a queue of its own
  c.push_back("z");
  b = c;
  EXPECT_EQ(pool, b.GetPool());
  EXPECT_EQ(std::vector<std::string>{"z"}, std::vector<std::string>(b.begin(), b.end()));
  EXPECT_EQ(2u, pool->Spare());
  EXPECT_EQ(4u, pool->Size());
}

}  // namespace
}  // namespace Planning
