/*
 * Compares the FIR filter with a second calculation: ideal taps are worked out here from the sine
 * rule and held against the filter's taps, its impulse, step and cosine responses and its gain at
 * chosen frequencies. Corner frequencies are turned into radians per sample before the helpers use
 * them. Other tests pin the status codes, the refusal and repair of bad corners, the text formats
 * of the two output files and the moving average.
 */
#include "control/filter.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_root.h"

namespace {

using Control::BPF;
using Control::Filter;
using Control::HPF;
using Control::LPF;

constexpr double kPi = 3.141592653589793;
constexpr double kTapEps = 1e-12;

// Ideal truncated impulse response, written out independently of the filter.
double IdealTap(int kind, int n, int k, double wl, double wu) {
  // Distance from the centre of the response: 0 for k = 25 of 51 taps, but -0.5 for k = 24 of 50,
  // so an even count never reaches the centre case.
  const double m = k - (n - 1) / 2.0;
  // At the centre the sine rule would divide by zero, so its limit is used: sin(m wl) / (m pi)
  // tends to wl / pi. Kind 0 is low-pass, 1 high-pass and any other value band-pass.
  if (m == 0.0) return kind == 0 ? wl / kPi : kind == 1 ? 1 - wl / kPi : (wu - wl) / kPi;
  if (kind == 0) return std::sin(m * wl) / (m * kPi);
  // A high-pass is a unit impulse minus the low-pass, hence the negated taps here and the 1 - wl /
  // pi at the centre.
  if (kind == 1) return -std::sin(m * wl) / (m * kPi);
  // A band-pass is the low-pass up to wu minus the low-pass up to wl.
  return (std::sin(m * wu) - std::sin(m * wl)) / (m * kPi);
}

// get_taps receives a bare pointer, so the buffer must be sized first. A filter that is not ready
// leaves it untouched, and the result is then all zeros.
std::vector<double> Taps(const Filter& f) {
  std::vector<double> t(f.GetTapCount());
  f.get_taps(t.data());
  return t;
}

// Zero-phase amplitude of a symmetric FIR at w [rad/sample]: the response to cos(w n) in
// steady state is A(w) cos(w (n - M)), M = (N - 1) / 2.
double Amplitude(const std::vector<double>& h, double w) {
  const double half = (h.size() - 1) / 2.0;
  double a = 0.0;
  // At w = 0 each cosine is 1 and the sum is the static gain, that is, the tap sum.
  for (size_t k = 0; k < h.size(); ++k) a += h[k] * std::cos(w * (k - half));
  return a;
}

// Low-pass taps are scaled to unit sum, the others are the ideal taps.
double Scale(const std::vector<double>& ideal, int kind = 0) {
  if (kind != 0) return 1.0;
  double s = 0.0;
  for (double v : ideal) s += v;
  return 1.0 / s;
}

TEST(Filter, StatusCodes) {
  struct Case {
    const char* what;
    int status;
    int want;
  };
  // The limits are probed from both sides: 1000 taps pass and 1001 do not, and a corner of exactly
  // fs/2 is refused. Corners of 600 and 600 break two rules at once, and -11 shows that their
  // order is judged before the limit.
  const Case cases[] = {
      {"lpf ok", Filter(LPF, 50, 1000, 20).GetStatus(), 0},
      {"lpf fs 0", Filter(LPF, 50, 0, 20).GetStatus(), -1},
      {"lpf fc = fs/2", Filter(LPF, 50, 1000, 500).GetStatus(), -2},
      {"lpf fc 0", Filter(LPF, 50, 1000, 0).GetStatus(), -2},
      {"lpf 1001 taps", Filter(LPF, 1001, 1000, 20).GetStatus(), -3},
      {"lpf 0 taps", Filter(LPF, 0, 1000, 20).GetStatus(), -3},
      {"lpf 1000 taps", Filter(LPF, 1000, 1000, 20).GetStatus(), 0},
      {"lpf 1 tap", Filter(LPF, 1, 1000, 20).GetStatus(), 0},
      {"lpf ctor given bpf", Filter(BPF, 10, 1000, 20).GetStatus(), -5},
      {"hpf ok", Filter(HPF, 51, 1000, 20).GetStatus(), 0},
      {"bpf ok", Filter(BPF, 5, 1000, 60, 200).GetStatus(), 0},
      {"bpf fs", Filter(BPF, 5, -1, 60, 200).GetStatus(), -10},
      {"bpf fl = fu above fs/2", Filter(BPF, 5, 1000, 600, 600).GetStatus(), -11},
      {"bpf fl 0", Filter(BPF, 5, 1000, 0, 200).GetStatus(), -12},
      {"bpf fu = fs/2", Filter(BPF, 5, 1000, 60, 500).GetStatus(), -13},
      {"bpf 0 taps", Filter(BPF, 0, 1000, 60, 200).GetStatus(), -14},
      {"bpf ctor given lpf", Filter(LPF, 5, 1000, 60, 200).GetStatus(), -16},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status, c.want) << c.what;
}

TEST(Filter, ImpulseResponseIsTheDesignedTaps) {
  struct Case {
    Control::filterType type;
    int kind;
    int n;
    double fl, fu;
  };
  const double fs = 1000.0;
  for (const Case& c : {Case{LPF, 0, 51, 50, 0}, Case{LPF, 0, 50, 50, 0}, Case{HPF, 1, 51, 100, 0},
                        Case{BPF, 2, 31, 60, 200}, Case{BPF, 2, 30, 60, 200}}) {
    SCOPED_TRACE(c.n);
    // The band-pass needs the constructor with two corners; the one with a single corner answers
    // BPF with status -5.
    std::unique_ptr<Filter> f(c.type == BPF ? new Filter(BPF, c.n, fs, c.fl, c.fu)
                                            : new Filter(c.type, c.n, fs, c.fl));
    ASSERT_EQ(f->GetStatus(), 0);
    // A corner of 50 at a rate of 1000 becomes pi * 50 / 500, about 0.314 radians per sample. The
    // kinds with one corner carry 0 as fu, which IdealTap does not read for them.
    const double wl = kPi * c.fl / (fs / 2), wu = kPi * c.fu / (fs / 2);
    std::vector<double> ideal;
    for (int k = 0; k < c.n; ++k) ideal.push_back(IdealTap(c.kind, c.n, k, wl, wu));
    const double scale = Scale(ideal, c.kind);
    // Impulse in, taps out in order; then zeros once the impulse has left the delay line.
    for (int k = 0; k < c.n + 3; ++k) {
      const double y = f->do_sample(k == 0 ? 1.0 : 0.0);
      EXPECT_NEAR(y, k < c.n ? ideal[k] * scale : 0.0, kTapEps) << k;
    }
  }
}

TEST(Filter, LowPassCentreTapAndEvenCount) {
  const double wc = kPi * 50 / 500;
  Filter odd(LPF, 51, 1000, 50);
  Filter even(LPF, 50, 1000, 50);
  const auto to = Taps(odd), te = Taps(even);
  std::vector<double> io, ie;
  for (int k = 0; k < 51; ++k) io.push_back(IdealTap(0, 51, k, wc, 0));
  for (int k = 0; k < 50; ++k) ie.push_back(IdealTap(0, 50, k, wc, 0));
  // The unscaled centre tap is 0.1 here, as wc is a tenth of pi.
  EXPECT_NEAR(to[25], wc / kPi * Scale(io), kTapEps);
  // Even count: symmetric pair around the half-integer centre, both from the sine rule.
  EXPECT_NEAR(te[24], std::sin(0.5 * wc) / (0.5 * kPi) * Scale(ie), kTapEps);
  EXPECT_NEAR(te[24], te[25], kTapEps);
}

TEST(Filter, StepResponseSettlesAtTheTapSum) {
  Filter f(LPF, 41, 1000, 30);
  const auto h = Taps(f);
  double partial = 0.0;
  // After sample k the delay line holds k + 1 ones, so the output is the sum of the first k + 1
  // taps. From k = 40 on it no longer changes.
  for (int k = 0; k < 60; ++k) {
    if (k < 41) partial += h[k];
    EXPECT_NEAR(f.do_sample(1.0), partial, kTapEps) << k;
  }
  EXPECT_NEAR(partial, 1.0, kTapEps);
  // The truncated ideal response alone has a static gain well off 1.
  double ideal_sum = 0.0;
  for (int k = 0; k < 41; ++k) ideal_sum += IdealTap(0, 41, k, kPi * 30 / 500, 0);
  // Guards the check above: if the ideal taps already summed to 1, it could not tell whether the
  // filter scales them.
  EXPECT_GT(std::fabs(ideal_sum - 1.0), 0.05);
}

// Steady-state response to cos(w n) against the closed form A(w) cos(w (n - M)), and the
// gain at the cut-off against its limit 1/2 for a long ideal truncated low-pass.
TEST(Filter, SineResponseAndCutOffGain) {
  const int n = 401;
  const double fs = 1000, fc = 100, wc = kPi * fc / (fs / 2);
  Filter f(LPF, n, fs, fc);
  const auto h = Taps(f);
  // wc is 0.2 pi, so the highest frequency tried is 0.6 pi and stays below the limit of pi.
  for (double w : {0.05 * wc, 0.5 * wc, wc, 1.5 * wc, 3.0 * wc}) {
    SCOPED_TRACE(w);
    f.init();
    const double a = Amplitude(h, w);
    for (int k = 0; k < n + 50; ++k) {
      const double y = f.do_sample(std::cos(w * k));
      // The first n - 1 outputs still contain zeros from before the start. From k = 400 on, all
      // 401 taps see cosine samples and the closed form applies.
      if (k >= n - 1) {
        ASSERT_NEAR(y, a * std::cos(w * (k - (n - 1) / 2.0)), 1e-9) << k;
      }
    }
  }
  // Closed form of the unscaled ideal response at the cut-off: wc/pi + sum sin(2 m wc)/(m pi)
  // over m = 1..M, which tends to 1/2.
  const double m_half = (n - 1) / 2.0;
  double closed = wc / kPi;
  // The taps at distance m on both sides add 2 sin(m wc) cos(m wc) / (m pi) at the cut-off, which
  // equals sin(2 m wc) / (m pi).
  for (int m = 1; m <= m_half; ++m) closed += std::sin(2 * m * wc) / (m * kPi);
  std::vector<double> ideal;
  for (int k = 0; k < n; ++k) ideal.push_back(IdealTap(0, n, k, wc, 0));
  EXPECT_NEAR(Amplitude(h, wc), closed * Scale(ideal), 1e-12);
  EXPECT_NEAR(Amplitude(h, wc), 0.5, 0.01);
  EXPECT_NEAR(Amplitude(h, 0.0), 1.0, 1e-12);
  EXPECT_NEAR(Amplitude(h, 0.3 * wc), 1.0, 0.02);  // pass band
  EXPECT_NEAR(Amplitude(h, 3.0 * wc), 0.0, 0.02);  // stop band
}

TEST(Filter, BandPassCornerAndCentreGains) {
  const int n = 401;
  const double fs = 1000, fl = 60, fu = 200;
  Filter f(BPF, n, fs, fl, fu);
  ASSERT_EQ(f.GetStatus(), 0);
  const auto h = Taps(f);
  const double wl = kPi * fl / (fs / 2), wu = kPi * fu / (fs / 2);
  // Truncation leaves a ripple, so the gains are met within 0.01 or 0.02 and not exactly. The
  // points are 60, 200, 130, 0 and 400 on the scale of fs = 1000.
  EXPECT_NEAR(Amplitude(h, wl), 0.5, 0.01);
  EXPECT_NEAR(Amplitude(h, wu), 0.5, 0.01);
  EXPECT_NEAR(Amplitude(h, 0.5 * (wl + wu)), 1.0, 0.02);
  EXPECT_NEAR(Amplitude(h, 0.0), 0.0, 0.02);
  EXPECT_NEAR(Amplitude(h, 2.0 * wu), 0.0, 0.02);
}

TEST(Filter, HighPassCentreTap) {
  const double wc = kPi * 100 / 500;
  Filter f(HPF, 51, 1000, 100);
  std::vector<double> ideal;
  for (int k = 0; k < 51; ++k) ideal.push_back(IdealTap(1, 51, k, wc, 0));
  // The expected value is 1 - 0.2 = 0.8, since high-pass taps keep a scale of 1.
  EXPECT_NEAR(Taps(f)[25], (1 - wc / kPi) * Scale(ideal, 1), 1e-9);
}

TEST(Filter, NotReadyFilterOutputsZeroAndKeepsItsDelayLine) {
  Filter f(LPF, 5, 1000, 20);
  f.do_sample(1.0);
  f.SetLPFParams(600);  // above fs/2
  EXPECT_EQ(f.GetStatus(), -2);
  EXPECT_EQ(f.do_sample(5.0), 0.0);
  // The value 7 marks the buffer, so a write by get_taps would show.
  std::vector<double> out(5, 7.0);
  f.get_taps(out.data());
  EXPECT_EQ(out, std::vector<double>(5, 7.0));
  f.SetLPFParams(20);  // repaired, delay line cleared
  EXPECT_EQ(f.GetStatus(), 0);
  // A single tap comes out, so neither the 1.0 nor the 5.0 sent before is left in the delay line;
  // either would add a further term.
  EXPECT_NEAR(f.do_sample(1.0), Taps(f)[0], kTapEps);
}

TEST(Filter, BadCornersAtConstructionCanBeRepaired) {
  Filter f(LPF, 50, 1000, -3);
  EXPECT_EQ(f.GetStatus(), -2);
  f.SetLPFParams(20);
  EXPECT_EQ(f.GetStatus(), 0);
  Filter bad_fs(LPF, 50, 0, 20);
  // The setter replaces the corner and not the sampling rate, so a filter built with a rate of 0
  // stays refused.
  bad_fs.SetLPFParams(20);
  EXPECT_EQ(bad_fs.GetStatus(), -1);
}

TEST(Filter, SettersSwitchTheKind) {
  Filter f(BPF, 11, 1000, 60, 200);
  f.SetLPFParams(50);
  EXPECT_EQ(f.GetType(), LPF);
  Filter lpf(LPF, 11, 1000, 50);
  // Compared for exact equality: switching the kind must give the same taps, bit for bit, as
  // building the filter anew.
  EXPECT_EQ(Taps(f), Taps(lpf));
  // Refused corners still switch the kind: the lower one is above the upper, yet the type becomes
  // BPF.
  f.SetBPFParams(100, 90);
  EXPECT_EQ(f.GetStatus(), -11);
  EXPECT_EQ(f.GetType(), BPF);
  f.SetBPFParams(60, 200);
  EXPECT_EQ(Taps(f), Taps(Filter(BPF, 11, 1000, 60, 200)));
}

class FilterFiles : public varnos::test::TempRootTest {};

TEST_F(FilterFiles, TapsAndFrequencyResponseFormats) {
  Filter f(LPF, 5, 1000, 100);
  ASSERT_EQ(f.write_taps_to_file("taps.txt"), 0);
  std::ifstream in("taps.txt");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "5");
  const auto h = Taps(f);
  for (int k = 0; k < 5; ++k) {
    std::getline(in, line);
    char want[64];
    // The tap lines are compared as text, so the width of 15 and the six decimals are part of the
    // format. The first line holds the tap count alone.
    std::snprintf(want, sizeof want, "%15.6f", h[k]);
    EXPECT_EQ(line, want);
  }
  EXPECT_FALSE(std::getline(in, line));

  ASSERT_EQ(f.write_freqres_to_file("freq.txt"), 0);
  std::ifstream fr("freq.txt");
  int lines = 0;
  double first_f = -1, last_f = -1, max_db = -1000, min_db = 1000;
  while (std::getline(fr, line)) {
    std::istringstream ls(line);
    double fq, db;
    ls >> fq >> db;
    if (lines == 0) first_f = fq;
    last_f = fq;
    max_db = std::max(max_db, db);
    min_db = std::min(min_db, db);
    ++lines;
  }
  EXPECT_EQ(lines, 1000);
  EXPECT_DOUBLE_EQ(first_f, 0.0);
  // The last line lies at fs/2 itself, so 1000 lines span 0 to 500 with both ends included.
  EXPECT_NEAR(last_f, 500.0, 1e-3);
  // At this corner all five taps are positive, so the gain is largest at frequency 0, where it is
  // the tap sum of 1, or 0 dB.
  EXPECT_NEAR(max_db, 0.0, 1e-6);
  EXPECT_GE(min_db, -100.0);
}

TEST_F(FilterFiles, NotReadyWritesNothing) {
  Filter f(LPF, 5, 1000, 900);
  EXPECT_EQ(f.write_taps_to_file("t.txt"), -1);
  EXPECT_EQ(f.write_freqres_to_file("f.txt"), -1);
  EXPECT_FALSE(std::ifstream("t.txt").good());
  EXPECT_FALSE(std::ifstream("f.txt").good());
  Filter ok(LPF, 5, 1000, 100);
  // For the taps, -1 stands for a filter that is not ready as well as for a file that cannot be
  // opened; the frequency response reports the latter as -3.
  EXPECT_EQ(ok.write_taps_to_file("no_such_dir/t.txt"), -1);
  EXPECT_EQ(ok.write_freqres_to_file("no_such_dir/f.txt"), -3);
}

TEST(MovingAverage, WindowAndRamp) {
  Control::MovingAverageFilter big(5000);
  EXPECT_EQ(big.GetWindow(), 2000);
  // The window is capped at 2000, and the sum is divided by the whole window even before it is
  // full.
  EXPECT_DOUBLE_EQ(big.process(4.0), 4.0 / 2000);
  Control::MovingAverageFilter f(4);
  const double xs[] = {1, 2, 3, 4, 5, 6};
  // The third value is (1 + 2 + 3) / 4 = 1.5. At the fifth the 1 has dropped out, giving (2 + 3 +
  // 4 + 5) / 4 = 3.5.
  const double want[] = {0.25, 0.75, 1.5, 2.5, 3.5, 4.5};
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(f.process(xs[i]), want[i]) << i;
  Control::MovingAverageFilter zero(0);  // taken as one sample
  EXPECT_DOUBLE_EQ(zero.process(3.0), 3.0);
  EXPECT_DOUBLE_EQ(zero.process(-1.0), -1.0);
}

TEST(Filter, RecorderLowPassSumsToOne) {
  // Rate and corner share a factor of pi. It cancels, as the design depends on their ratio: wc is
  // 0.04 pi.
  Filter f(LPF, 30, 1000 * kPi, 20 * kPi);
  double s = 0;
  for (double v : Taps(f)) s += v;
  EXPECT_NEAR(s, 1.0, 1e-12);
}

#ifdef VARNOS_SIX_AXIS
TEST(Filter, SixAxisCollisionBandPassIsUnscaled) {
  // Rate and corners are angular here. The factor 2 pi cancels in wl and wu, which come out as the
  // numerators 0.377 and 2.513 in radians per sample.
  const double fs = 2 * kPi / 0.001, fl = 0.37699111843077515 / 0.001, fu = 2.5132741228718345 / 0.001;
  Filter c1(BPF, 5, fs, fl, fu, true), c2(BPF, 5, fs, fl, fu, false);
  ASSERT_EQ(c1.GetStatus(), 0);
  // The last constructor argument makes no difference to the taps.
  EXPECT_EQ(Taps(c1), Taps(c2));
  const double wl = kPi * fl / (fs / 2), wu = kPi * fu / (fs / 2);
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(Taps(c1)[k], IdealTap(2, 5, k, wl, wu), kTapEps);
  EXPECT_EQ(Filter(BPF, 5, fs, fl, fl, true).GetStatus(), -11);
  EXPECT_EQ(Filter(BPF, 0, fs, fl, fu, true).GetStatus(), -14);
  EXPECT_EQ(Filter(LPF, 5, fs, fl, fu, true).GetStatus(), -16);
  Filter lpf(LPF, 5, fs, fl);
  // The setter turns a low-pass into a band-pass, with the same taps as one built that way.
  lpf.SetCollisionBPFParams(fl, fu);
  EXPECT_EQ(lpf.GetType(), BPF);
  EXPECT_EQ(Taps(lpf), Taps(c1));
}

#endif

}  // namespace
