// Data ports: connection kinds, read results, fan-in and fan-out, concurrency.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <rtt/Activity.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>
#include <rtt/os/threads.hpp>

#include "platform/rtt/probe.h"
#include "platform/rtt/rtt_test_util.h"

namespace {

using RTT::ConnPolicy;
using RTT::FlowStatus;
using RTT::NewData;
using RTT::NoData;
using RTT::OldData;
using rtt_test::WaitUntil;

// Checks what a read from a port returns, which samples each kind of connection keeps, how
// connections are made and broken, and whether this holds with several threads. The first tests
// use one thread and distinct numbers, so that the value read tells which write it came from.
// Later ones publish ports on components, wake a consumer through an event port and run a periodic
// producer and consumer. The concurrent tests fill a vector with one number, so an element that
// differs from the first reveals a mixed sample.
TEST(PortTest, UnconnectedPorts) {
  RTT::OutputPort<int> out("out");
  RTT::InputPort<int> in("in");
  EXPECT_FALSE(out.connected());
  EXPECT_FALSE(in.connected());
  out.write(1);
  int value = 7;
  EXPECT_EQ(NoData, in.read(value));
  EXPECT_EQ(7, value);
}

TEST(PortTest, DataConnectionGivesNewDataOncePerWrite) {
  RTT::OutputPort<int> out("out");
  RTT::InputPort<int> in("in");
  ASSERT_TRUE(out.connectTo(&in));
  EXPECT_TRUE(out.connected());
  EXPECT_TRUE(in.connected());
  int value = -1;
  EXPECT_EQ(NoData, in.read(value)) << "a connection starts without a sample";
  EXPECT_EQ(-1, value);

  out.write(1);
  out.write(2);
  EXPECT_EQ(NewData, in.read(value));
  EXPECT_EQ(2, value) << "a data connection holds the latest sample";
  // The variable is reset before each read, so that a copied sample can be told from a target left
  // untouched.
  value = -1;
  EXPECT_EQ(OldData, in.read(value));
  EXPECT_EQ(2, value) << "old data is copied by default";
  value = -1;
  EXPECT_EQ(OldData, in.read(value, false));
  EXPECT_EQ(-1, value) << "old data is not copied when asked not to";

  out.write(2);
  EXPECT_EQ(NewData, in.read(value)) << "every write is new data, even of an equal value";

  // Drops the stored sample but keeps the connection: the read after it finds nothing, yet the
  // next write arrives.
  in.clear();
  EXPECT_EQ(NoData, in.read(value));
  out.write(3);
  EXPECT_EQ(NewData, in.read(value));
  EXPECT_EQ(3, value);
}

TEST(PortTest, FullBufferDropsTheNewest) {
  RTT::OutputPort<int> out("out");
  RTT::InputPort<int> in("in");
  ASSERT_TRUE(out.connectTo(&in, ConnPolicy::buffer(3, ConnPolicy::LOCK_FREE)));
  int value = 0;
  EXPECT_EQ(NoData, in.read(value));
  // With room for three, the samples 1, 2 and 3 stay, while 4 and 5 find the buffer full and are
  // lost.
  for (int i = 1; i <= 5; ++i) out.write(i);
  for (int want = 1; want <= 3; ++want) {
    ASSERT_EQ(NewData, in.read(value));
    EXPECT_EQ(want, value);
  }
  value = 0;
  EXPECT_EQ(OldData, in.read(value)) << "an empty buffer gives the last sample read";
  EXPECT_EQ(3, value);
  value = 0;
  EXPECT_EQ(OldData, in.read(value, false));
  EXPECT_EQ(0, value);

  out.write(6);
  ASSERT_EQ(NewData, in.read(value));
  EXPECT_EQ(6, value);

  // The sample 7 is still unread when clear() comes, so neither it nor the earlier 6 may be
  // returned.
  out.write(7);
  in.clear();
  EXPECT_EQ(NoData, in.read(value)) << "clear() empties the buffer and forgets the last sample";
}

TEST(PortTest, CircularBufferDropsTheOldest) {
  RTT::OutputPort<int> out("out");
  RTT::InputPort<int> in("in");
  ASSERT_TRUE(in.connectTo(&out, ConnPolicy::circularBuffer(3)));
  // The writes of 4 and 5 push out 1 and 2, which leaves 3, 4 and 5. The connection is made from
  // the input's end this time.
  for (int i = 1; i <= 5; ++i) out.write(i);
  int value = 0;
  for (int want = 3; want <= 5; ++want) {
    ASSERT_EQ(NewData, in.read(value));
    EXPECT_EQ(want, value);
  }
  EXPECT_EQ(OldData, in.read(value));
  EXPECT_EQ(5, value);
}

TEST(PortTest, ConnectRules) {
  RTT::OutputPort<int> out("out");
  RTT::OutputPort<int> other_out("other_out");
  // The policy given here is the input's default; it applies when connectTo() is called without
  // one.
  RTT::InputPort<int> in("in", ConnPolicy::buffer(2));
  RTT::InputPort<double> wrong_type("wrong");
  RTT::InputPort<int> other_in("other_in");

  EXPECT_FALSE(out.connectTo(&other_out)) << "two outputs";
  EXPECT_FALSE(in.connectTo(&other_in)) << "two inputs";
  EXPECT_FALSE(out.connectTo(&wrong_type)) << "different data types";
  EXPECT_FALSE(out.connectTo(nullptr));
  // A buffer without room for a single sample is refused, and no half-made connection may remain.
  EXPECT_FALSE(out.connectTo(&in, ConnPolicy::buffer(0)));
  EXPECT_FALSE(out.connected());

  // Without a policy the input's default (here a buffer of 2) is used, from either end.
  ASSERT_TRUE(in.connectTo(&out));
  // The third write finds the buffer of two full, so the reads give 1 and 2 and then old data.
  for (int i = 1; i <= 3; ++i) out.write(i);
  int value = 0;
  EXPECT_EQ(NewData, in.read(value));
  EXPECT_EQ(1, value);
  EXPECT_EQ(NewData, in.read(value));
  EXPECT_EQ(2, value);
  EXPECT_EQ(OldData, in.read(value));

  // Connecting the same pair again replaces the connection.
  ASSERT_TRUE(out.connectTo(&in, ConnPolicy()));
  out.write(10);
  out.write(11);
  EXPECT_EQ(NewData, in.read(value));
  EXPECT_EQ(11, value);
  EXPECT_EQ(OldData, in.read(value));
}

TEST(PortTest, DisconnectFromEitherEnd) {
  RTT::OutputPort<int> out("out");
  RTT::InputPort<int> first("first");
  RTT::InputPort<int> second("second");
  ASSERT_TRUE(out.connectTo(&first));
  ASSERT_TRUE(out.connectTo(&second));

  // Cuts only this input's link; the output stays connected through the second one and its writes
  // still arrive there.
  first.disconnect();
  EXPECT_FALSE(first.connected());
  EXPECT_TRUE(out.connected());
  out.write(1);
  int value = 0;
  EXPECT_EQ(NoData, first.read(value));
  EXPECT_EQ(NewData, second.read(value));

  out.disconnect();
  EXPECT_FALSE(out.connected());
  EXPECT_FALSE(second.connected());
  EXPECT_EQ(NoData, second.read(value));

  ASSERT_TRUE(out.connectTo(&second));
  EXPECT_TRUE(out.disconnect(&second));
  // The result tells whether there was a link to cut, so repeating the call gives false.
  EXPECT_FALSE(out.disconnect(&second));
  EXPECT_FALSE(second.connected());
}

TEST(PortTest, DestroyedPortLeavesTheOtherEndUnconnected) {
  RTT::InputPort<int> in("in");
  {
    RTT::OutputPort<int> out("out");
    ASSERT_TRUE(out.connectTo(&in));
    // The sample is still unread when its output is destroyed, and it goes away with the
    // connection: the read below finds no data.
    out.write(1);
  }
  EXPECT_FALSE(in.connected());
  int value = 0;
  EXPECT_EQ(NoData, in.read(value));
}

TEST(PortTest, FanOutGivesEachConnectionItsOwnBuffer) {
  RTT::OutputPort<int> out("out");
  RTT::InputPort<int> fast("fast");
  RTT::InputPort<int> slow("slow");
  ASSERT_TRUE(out.connectTo(&fast, ConnPolicy::buffer(10)));
  ASSERT_TRUE(out.connectTo(&slow, ConnPolicy::buffer(2)));
  // The slow connection is full after 2 and loses 3 and 4, while the fast one keeps all four
  // samples.
  for (int i = 1; i <= 4; ++i) out.write(i);
  int value = 0;
  for (int want = 1; want <= 4; ++want) {
    ASSERT_EQ(NewData, fast.read(value));
    EXPECT_EQ(want, value);
  }
  for (int want = 1; want <= 2; ++want) {
    ASSERT_EQ(NewData, slow.read(value));
    EXPECT_EQ(want, value) << "reading one connection does not take from the other";
  }
  EXPECT_EQ(OldData, slow.read(value));
}

TEST(PortTest, FanInPrefersTheConnectionThatGaveTheLastSample) {
  RTT::OutputPort<int> a("a");
  RTT::OutputPort<int> b("b");
  RTT::InputPort<int> in("in");
  ASSERT_TRUE(a.connectTo(&in, ConnPolicy::buffer(5)));
  ASSERT_TRUE(b.connectTo(&in, ConnPolicy::buffer(5)));
  a.write(1);
  b.write(101);
  a.write(2);
  b.write(102);
  // a gives first (connection order), then stays first while it has samples.
  const int want[] = {1, 2, 101, 102};
  int value = 0;
  for (int w : want) {
    ASSERT_EQ(NewData, in.read(value));
    EXPECT_EQ(w, value);
  }
  value = 0;
  EXPECT_EQ(OldData, in.read(value));
  EXPECT_EQ(102, value) << "old data comes from the connection that gave the last sample";

  // The last sample came from b, which is now empty, so the input has to look at its other
  // connection again.
  a.write(3);
  ASSERT_EQ(NewData, in.read(value));
  EXPECT_EQ(3, value);

  // A data and a buffer connection mixed.
  RTT::OutputPort<int> c("c");
  // Adds a third connection, made with the input's default policy. Once it has given 200, it is
  // also the one that old data comes from.
  ASSERT_TRUE(c.connectTo(&in));
  c.write(200);
  ASSERT_EQ(NewData, in.read(value));
  EXPECT_EQ(200, value);
  EXPECT_EQ(OldData, in.read(value));
  EXPECT_EQ(200, value);
}

TEST(PortTest, DataSampleShapesTheConnectionsButIsNoData) {
  RTT::OutputPort<std::vector<double>> out("out");
  RTT::InputPort<std::vector<double>> before("before");
  RTT::InputPort<std::vector<double>> after("after");
  ASSERT_TRUE(out.connectTo(&before, ConnPolicy::buffer(4)));
  // Set after one connection is made and before the other, so both an existing and a later
  // connection are covered. In neither may the twelve zeros be read as a sample.
  out.setDataSample(std::vector<double>(12, 0.0));
  ASSERT_TRUE(out.connectTo(&after));
  std::vector<double> sample;
  EXPECT_EQ(NoData, before.read(sample));
  EXPECT_EQ(NoData, after.read(sample));
  // A read without data leaves the target alone and does not even resize it to the sample's twelve
  // elements.
  EXPECT_TRUE(sample.empty());
  out.write(std::vector<double>(12, 1.5));
  ASSERT_EQ(NewData, before.read(sample));
  EXPECT_EQ(std::vector<double>(12, 1.5), sample);
  ASSERT_EQ(NewData, after.read(sample));
  EXPECT_EQ(std::vector<double>(12, 1.5), sample);
}

TEST(PortTest, PortsPublishedByAComponent) {
  RTT::TaskContext component("component");
  RTT::OutputPort<int> out;
  RTT::InputPort<int> in;
  // The port was created without a name and takes the one under which it is added.
  EXPECT_EQ("in", component.addPort("in", in).doc("incoming numbers").getName());
  component.addPort("out", out);
  EXPECT_EQ(&in, component.getPort("in"));
  EXPECT_EQ(&out, component.ports()->getPort("out"));
  EXPECT_EQ("incoming numbers", component.getPort("in")->getDescription());
  EXPECT_EQ(nullptr, component.getPort("none"));
  EXPECT_EQ((RTT::DataFlowInterface::PortNames{"in", "out"}), component.ports()->getPortNames());
  {
    // Declared inside the block, so it is destroyed while the component still lists it; the
    // component then has to forget the name.
    RTT::InputPort<int> temporary;
    component.addPort("temporary", temporary);
    EXPECT_NE(nullptr, component.getPort("temporary"));
  }
  EXPECT_EQ(nullptr, component.getPort("temporary")) << "a destroyed port leaves the component";
  // Connect through the published names.
  ASSERT_TRUE(component.getPort("out")->connectTo(component.getPort("in")));
  out.write(5);
  int value = 0;
  EXPECT_EQ(NewData, in.read(value));
}

// A consumer that counts what arrives on its event port.
class EventConsumer : public rtt_test::Probe {
 public:
  // Registers the port as an event port, so that a sample arriving on it triggers updateHook even
  // though the consumer is not periodic.
  EventConsumer() : Probe("consumer") { addEventPort("in", m_in); }
  RTT::InputPort<int> m_in;
  std::atomic<int> m_received{0};

 protected:
  void updateHook() override {
    Probe::updateHook();
    // The loop empties the port, because one step may have to serve several writes. It ends at the
    // first read that gives no new data.
    int value = 0;
    while (m_in.read(value, false) == NewData) ++m_received;
  }
};

TEST(PortTest, EventPortTriggersANonPeriodicComponent) {
  EventConsumer consumer;
  RTT::OutputPort<int> out("out");
  ASSERT_TRUE(out.connectTo(&consumer.m_in, ConnPolicy::buffer(10)));
  ASSERT_TRUE(consumer.start());
  // Starting causes a step of its own. Waiting for it makes sure that the later steps come from
  // writes and not from the start.
  ASSERT_TRUE(WaitUntil([&] { return consumer.m_updates.load() == 1; }));
  out.write(1);
  ASSERT_TRUE(WaitUntil([&] { return consumer.m_received.load() == 1; }));
  out.write(2);
  out.write(3);
  // Two writes in quick succession may share one step, so the samples are counted here and not the
  // updates.
  ASSERT_TRUE(WaitUntil([&] { return consumer.m_received.load() == 3; }));
}

// Producer and consumer on periodic activities of their own, through a circular buffer.
class Producer : public rtt_test::Probe {
 public:
  explicit Producer(int last) : Probe("producer"), m_last(last) {
    addPort("out", m_out);
    setActivity(new RTT::Activity(ORO_SCHED_RT, RTT::os::HighestPriority, 0.001, 0, nullptr, "producer"));
  }
  // Ends the thread before m_out and m_next are destroyed, since updateHook uses both.
  ~Producer() override {
    stop();
    getActivity()->stop();
  }
  RTT::OutputPort<std::vector<int>> m_out;
  const int m_last;

 protected:
  // At three numbers per step, a last number of 600 is reached after 200 steps; from then on the
  // hook writes nothing.
  void updateHook() override {
    // Three samples per period, each filled with one number throughout.
    for (int k = 0; k < 3 && m_next <= m_last; ++k, ++m_next) m_out.write(std::vector<int>(32, m_next));
  }

 private:
  int m_next = 1;
};

class Consumer : public rtt_test::Probe {
 public:
  Consumer() : Probe("consumer") {
    addPort("in", m_in);
    // Room for the 32 elements the producer sends, so copying a sample into it needs no allocation
    // in the periodic step.
    m_sample.reserve(32);
    setActivity(new RTT::Activity(ORO_SCHED_RT, RTT::os::HighestPriority - 1, 0.001, 0, nullptr, "consumer"));
  }
  // As in the producer, the thread must be finished before the port and the sample it uses are
  // destroyed.
  ~Consumer() override {
    stop();
    getActivity()->stop();
  }
  RTT::InputPort<std::vector<int>> m_in;
  std::atomic<int> m_last{0};
  std::atomic<bool> m_fault{false};

 protected:
  void updateHook() override {
    while (m_in.read(m_sample, false) == NewData) {
      // The fault flag is only ever set, so one bad sample stays visible until the test looks at
      // the end.
      for (int v : m_sample) m_fault = m_fault || v != m_sample.front();
      // Numbers must grow but may skip, because the circular buffer can drop old samples: 5
      // followed by 9 is fine, 5 followed by 5 or 4 is a fault. The first sample is 1, above the
      // initial 0.
      m_fault = m_fault || m_sample.front() <= m_last.load();
      // Stored after the checks, so when the test sees the last number, a fault in that sample has
      // already been recorded.
      m_last = m_sample.front();
    }
  }

 private:
  std::vector<int> m_sample;
};

TEST(PortTest, ProducerConsumerKeepOrderAndWholeSamples) {
  const int kLast = 600;
  Producer producer(kLast);
  Consumer consumer;
  // The circular buffer drops old samples and not new ones, so number 600 always gets through.
  // With a plain buffer it could be the one dropped, and the wait below would not end well.
  ASSERT_TRUE(producer.getPort("out")->connectTo(consumer.getPort("in"), ConnPolicy::circularBuffer(4)));
  producer.m_out.setDataSample(std::vector<int>(32, 0));
  ASSERT_TRUE(consumer.start());
  ASSERT_TRUE(producer.start());
  ASSERT_TRUE(WaitUntil([&] { return consumer.m_last.load() == kLast; }));
  EXPECT_FALSE(consumer.m_fault.load());
}

// Several writer threads on one output, checked for torn and reordered samples.
template <class MakePolicy>
void StressOneOutput(MakePolicy policy) {
  constexpr int kWriters = 4;
  constexpr int kPerWriter = 20000;
  constexpr int kWidth = 16;
  RTT::OutputPort<std::vector<long>> out("out");
  RTT::InputPort<std::vector<long>> in("in");
  out.setDataSample(std::vector<long>(kWidth, 0));
  // The argument is a function that makes the policy, so each call gives a fresh one. ASSERT_TRUE
  // returns from the function it stands in and therefore needs one returning void, as this helper
  // does.
  ASSERT_TRUE(out.connectTo(&in, policy()));
  std::atomic<int> finished{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      std::vector<long> sample(kWidth);
      for (long i = 1; i <= kPerWriter; ++i) {
        // The number holds both writer and count: the fifth sample of writer 2 is 2000005, which
        // the reader splits into 2 and 5. This works as long as kPerWriter stays below 1000000.
        std::fill(sample.begin(), sample.end(), w * 1000000L + i);
        out.write(sample);
      }
      ++finished;
    });
  }
  std::vector<long> last_seen(kWriters, 0);
  std::vector<long> sample(kWidth, 0);
  bool torn = false;
  bool reordered = false;
  long reads = 0;
  for (;;) {
    // Read before the port is emptied, not after. A writer counts itself as finished after its
    // last write, so once this is true, the loop below still collects everything that was left.
    const bool done = finished.load() == kWriters;
    while (in.read(sample, false) == NewData) {
      ++reads;
      for (long v : sample) torn = torn || v != sample.front();
      const int writer = static_cast<int>(sample.front() / 1000000L);
      const long count = sample.front() % 1000000L;
      // Order is checked for each writer separately, since samples of different writers may
      // interleave in any way. Gaps are allowed because a full buffer drops samples, but an equal
      // or lower count is an error. A data connection is checked only for torn samples.
      if (policy().type != ConnPolicy::DATA) reordered = reordered || count <= last_seen[writer];
      last_seen[writer] = count;
    }
    if (done) break;
  }
  for (auto& t : writers) t.join();
  EXPECT_FALSE(torn);
  EXPECT_FALSE(reordered);
  // Without a single read the two checks above would pass without having tested anything.
  EXPECT_GT(reads, 0);
}

TEST(PortTest, ConcurrentWritersOnADataConnection) {
  // The default policy is a data connection, so the four writers keep replacing the one sample
  // that the reader is fetching.
  StressOneOutput([] { return ConnPolicy(); });
}

TEST(PortTest, ConcurrentWritersOnABuffer) {
  // When the 64 places are taken, new samples are dropped, so the reader sees gaps but must still
  // see each writer's counts rise.
  StressOneOutput([] { return ConnPolicy::buffer(64); });
}

TEST(PortTest, ConcurrentWritersOnACircularBuffer) {
  // With only eight places, the writers often have to discard the oldest sample at the end where
  // the reader takes its next one.
  StressOneOutput([] { return ConnPolicy::circularBuffer(8); });
}

}  // namespace

namespace {

// Connections change while other threads write and read: every read sample is whole and
// nothing crashes (a replaced connection list is freed only after its readers are done).
TEST(PortTest, ConnectAndDisconnectWhileDataFlows) {
  constexpr int kWidth = 16;
  constexpr int kRounds = 300;
  RTT::OutputPort<std::vector<long>> out("out");
  RTT::InputPort<std::vector<long>> in("in");
  out.setDataSample(std::vector<long>(kWidth, 0));
  std::atomic<bool> done{false};
  std::atomic<bool> torn{false};
  std::thread writer([&] {
    std::vector<long> sample(kWidth);
    // Writes without pause whether or not a connection exists at that moment, so changes of the
    // connection fall into running writes.
    for (long i = 1; !done.load(); ++i) {
      std::fill(sample.begin(), sample.end(), i);
      out.write(sample);
    }
  });
  std::thread reader([&] {
    std::vector<long> sample(kWidth, 0);
    while (!done.load()) {
      // While the ports are apart, or nothing new has come, there is no fresh sample to check, so
      // the loop just tries again.
      if (in.read(sample, false) != RTT::NewData) continue;
      for (long v : sample) torn = torn || v != sample.front();
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    // Even rounds use a data connection and odd ones a buffer of eight, so both kinds are set up
    // and torn down under load.
    ASSERT_TRUE(out.connectTo(&in, round % 2 ? ConnPolicy::buffer(8) : ConnPolicy()));
    std::this_thread::yield();
    // Every third round cuts the link from the input's end, the others from the output's. Combined
    // with the alternating policy, each kind of connection is cut from both ends within six
    // rounds.
    if (round % 3 == 0) {
      in.disconnect();
    } else {
      out.disconnect();
    }
  }
  // Both threads loop until they see this flag, so it has to be set before they are joined.
  done = true;
  writer.join();
  reader.join();
  EXPECT_FALSE(torn.load());
  // The last round is 299, which is not a multiple of 3, so the output's end made the final cut
  // and the input must have noticed it.
  EXPECT_FALSE(in.connected());
}

}  // namespace
