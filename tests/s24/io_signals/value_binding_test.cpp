// Digital and group signal values (limits, pulses, one-shot edge supervision) and the
// integer binding of signal variables (analog values in thousandths).

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "IO/io_signal_monitor/io_signal_types.h"
#include "compiler/symbol_record_struct.h"

namespace {

using io_signal::IOValueInterface;

// A bound variable of `type` as the registry makes it; `max` for digital and group ones.
boost::shared_ptr<SymbolRecord> Variable(int type, int max = 1) {
  // The type selects the storage: analog signals get a double and no maximum, the others an int
  // with a maximum and a second mutex for supervision. A test that wants an unbound variable
  // clears m_bound afterwards.
  auto v = boost::make_shared<SymbolRecord>("sig", type, 0, nullptr, 0);
  if (type == kTypeAO || type == kTypeAI) {
    // The lambda is generic because AOSignal and AISignal are separate types that share these
    // member names.
    auto fill = [](auto& a) {
      a.m_value = boost::make_shared<double>(0.0);
      a.m_valueMutex = boost::make_shared<RTT::os::Mutex>();
      a.m_bound = true;
    };
    if (type == kTypeAO) fill(*static_cast<AOSignal*>(v->GetValue()));
    else fill(*static_cast<AISignal*>(v->GetValue()));
    return v;
  }
  SignalT<int>& s = *static_cast<SignalT<int>*>(v->GetValue());
  s.m_value = boost::make_shared<int>(0);
  s.m_maxValue = boost::make_shared<int>(max);
  s.m_valueMutex = boost::make_shared<RTT::os::Mutex>();
  s.m_superviseMutex = boost::make_shared<RTT::os::Mutex>();
  s.m_bound = true;
  return v;
}

// The cast is unchecked, so v must be a digital or group variable. The reference points to the
// record's own signal, so changes made through it are seen by bindings of the same variable.
SignalT<int>& Sig(const boost::shared_ptr<SymbolRecord>& v) { return *static_cast<SignalT<int>*>(v->GetValue()); }

// Each row first stores 0, so a refused write must still read back 0. The maximum itself is
// accepted, even when it is the largest int.
TEST(SignalValue, WritesAboveTheMaximumNegativeOrUnboundAreRefused) {
  struct Case { int max; int value; bool stored; };
  const Case cases[] = {{1, 1, true}, {1, 2, false}, {7, 7, true}, {7, 8, false}, {255, -5, false}, {1, -1, false},
                        {2147483647, 2147483647, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.max) + " <- " + std::to_string(c.value));
    auto v = Variable(kTypeGO, c.max);
    ASSERT_TRUE(Sig(v).SetValue(0));
    EXPECT_EQ(c.stored, Sig(v).SetValue(c.value));
    // No row can store -2, so a read that left it untouched would show.
    int now = -2;
    ASSERT_TRUE(Sig(v).GetValue(now));
    EXPECT_EQ(c.stored ? c.value : 0, now);
  }
  auto unbound = Variable(kTypeDO);
  Sig(unbound).m_bound = false;
  EXPECT_FALSE(Sig(unbound).SetValue(1));
  // An unbound digital variable reads as -1, unlike an unbound analog one, which reads as 0.
  EXPECT_EQ(-1, IOValueInterface(unbound).m_getter());
  EXPECT_FALSE(IOValueInterface(unbound).m_setter(0));
}

TEST(SignalValue, AWriteCancelsAPendingPulse) {
  auto v = Variable(kTypeDO);
  // A pulse is pending when the pointer is set, whatever the deadline's value, so 0 is enough
  // here.
  Sig(v).m_pulseDeadline = boost::make_shared<int64_t>(0);
  ASSERT_TRUE(Sig(v).SetValue(1));
  EXPECT_FALSE(Sig(v).m_pulseDeadline);
}

// The supervision sees the value about to be stored against the stored one: code
// 2*(new != 0) + (stored != 0) within [low, high] calls the callback; true removes it.
TEST(SignalValue, SupervisionCallsWithinItsWindowAndIsOneShot) {
  struct Case { int low, high, stored, arriving; bool called; };
  const Case cases[] = {
      {2, 2, 0, 1, true},  {2, 2, 1, 0, false}, {2, 2, 1, 1, false}, {2, 2, 0, 0, false},  // rising only
      {1, 2, 1, 0, true},  {1, 2, 0, 1, true},  {1, 2, 1, 1, false},                       // any change
      {0, 3, 1, 1, true},  {0, 3, 0, 0, true},                                             // every call
      {0, 0, 0, 0, true},  {0, 0, 0, 1, false},                                            // initial window
      {1, 1, 5, 0, true},  {3, 3, 5, 2, true},                                             // groups: zero or not
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.low) + ".." + std::to_string(c.high) + " " + std::to_string(c.stored) + "->" +
                 std::to_string(c.arriving));
    auto v = Variable(kTypeGI, 255);
    // The stored value is put in place before the callback is armed, so only the m_supervise call
    // below can be counted.
    ASSERT_TRUE(Sig(v).SetValue(c.stored));
    int calls = 0;
    Sig(v).m_triggerLow = c.low;
    Sig(v).m_triggerHigh = c.high;
    Sig(v).m_superviseCallback = [&] { return ++calls, true; };
    IOValueInterface(v).m_supervise(c.arriving);
    EXPECT_EQ(c.called ? 1 : 0, calls);
    EXPECT_EQ(!c.called, static_cast<bool>(Sig(v).m_superviseCallback));
  }
}

// From 0, the sequence 1, 0, 1, 0, 1 has three rising edges. The callback answers false at the
// first and true at the second, which removes it, so the third goes uncounted.
TEST(SignalValue, ACallbackAnsweringFalseStaysArmedAndMayUseTheVariable) {
  auto v = Variable(kTypeDI);
  int calls = 0;
  Sig(v).m_triggerLow = Sig(v).m_triggerHigh = 2;
  // The callback runs outside the variable's locks: it may read and write it.
  Sig(v).m_superviseCallback = [&] {
    int now = -1;
    EXPECT_TRUE(Sig(v).GetValue(now));
    // Writing back the value just read leaves the stored level, and so the later edges, unchanged.
    EXPECT_TRUE(Sig(v).SetValue(now));
    return ++calls == 2;
  };
  for (int value : {1, 0, 1, 0, 1}) {
    // Supervision has to run before the store; afterwards both values would be equal and no edge
    // would be found.
    Sig(v).SuperviseValueStatus(value);
    ASSERT_TRUE(Sig(v).SetValue(value));
  }
  EXPECT_EQ(2, calls);
  EXPECT_FALSE(Sig(v).m_superviseCallback);
}

// -1.9999 becomes -1999, where rounding down would give -2000. Values beyond the int range stop at
// its limits, and NaN reads as 0.
TEST(SignalValue, AnalogBindingsCrossInThousandthsTruncatedTowardZero) {
  struct Case { double value; int thousandths; };
  const Case cases[] = {{1.2345, 1234}, {-0.0019, -1}, {2.5, 2500}, {-1.9999, -1999}, {1e12, 2147483647},
                        {-1e12, -2147483647 - 1}, {std::nan(""), 0}};
  for (int type : {kTypeAI, kTypeAO}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(type) + " " + std::to_string(c.value));
      auto v = Variable(type);
      IOValueInterface binding(v);
      // The double is written directly because the setter takes whole thousandths and could not
      // produce 1.2345. The binding already exists, so its getter has to read the current value.
      if (type == kTypeAI) *static_cast<AISignal*>(v->GetValue())->m_value = c.value;
      else *static_cast<AOSignal*>(v->GetValue())->m_value = c.value;
      EXPECT_EQ(c.thousandths, binding.m_getter());
    }
    auto v = Variable(type);
    IOValueInterface binding(v);
    ASSERT_TRUE(binding.m_setter(2500));
    EXPECT_EQ(2500, binding.m_getter());
    binding.m_supervise(1);  // no effect on analog variables
    // Unbinding after the binding was made still counts: the getter then gives 0 and the setter
    // refuses.
    if (type == kTypeAI) static_cast<AISignal*>(v->GetValue())->m_bound = false;
    else static_cast<AOSignal*>(v->GetValue())->m_bound = false;
    EXPECT_EQ(0, binding.m_getter());
    EXPECT_FALSE(binding.m_setter(1000));
  }
}

}  // namespace
