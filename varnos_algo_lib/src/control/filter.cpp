#include "control/filter.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <string>

namespace Control {

namespace {

// Below this magnitude a tap sum is not used as a divisor (six-axis unit-sum scaling).
constexpr double kTapSumEps = 1e-12;

bool TapsInRange(int n) { return n - 1 >= 0 && n - 1 <= Filter::kMaxTaps - 1; }

// Corner frequency as digital angular frequency [rad/sample].
double Omega(double f, double fs) { return Filter::kPi * f / (fs / 2.0); }

// Writes through a temporary file renamed over the target, so a reader never sees half a file.
template <typename Body>
bool WriteWhole(const char* path, Body body) {
  if (path == nullptr || *path == '\0') return false;
  const std::string tmp = std::string(path) + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "w");
  if (f == nullptr) return false;
  body(f);
  const bool ok = std::fflush(f) == 0 && !std::ferror(f);
  if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), path) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

Filter::Filter(filterType type, int taps, double fs, double fc)
    : m_type(type), m_tapCount(taps), m_sampleFreq(fs), m_cutoffFreq(fc) {
  m_cutoffOmega = Omega(fc, fs);
  m_status = CheckLowPass();
  if (!PrepareArrays(FILTER_LPF_ALLOC)) return;
  if (type == LPF) {
    designLPF();
  } else if (type == HPF) {
    designHPF();
  } else {
    m_status = FILTER_LPF_KIND;
  }
}

Filter::Filter(filterType type, int taps, double fs, double fl, double fu)
    : m_type(type), m_tapCount(taps), m_sampleFreq(fs), m_cutoffFreq(fl), m_upperFreq(fu) {
  InitBandPass(&Filter::designBPF);
}

#ifdef VARNOS_SIX_AXIS
Filter::Filter(filterType type, int taps, double fs, double fl, double fu, bool /*collision*/)
    : m_type(type), m_tapCount(taps), m_sampleFreq(fs), m_cutoffFreq(fl), m_upperFreq(fu) {
  InitBandPass(&Filter::designCollisionBPF);
}
#endif

// Both band-pass constructors; the kind given is kept in m_type and checked after the corners.
void Filter::InitBandPass(Design design) {
  m_cutoffOmega = Omega(m_cutoffFreq, m_sampleFreq);
  m_upperOmega = Omega(m_upperFreq, m_sampleFreq);
  m_status = CheckBandPass();
  if (!PrepareArrays(FILTER_NO_STORAGE)) return;
  if (m_type == BPF) {
    (this->*design)();
  } else {
    m_status = FILTER_BPF_KIND;
  }
}

// The arrays exist whenever the tap count is valid, so that a later setter can repair a
// filter built with bad corners.
bool Filter::PrepareArrays(int32_t alloc_status) {
  if (TapsInRange(m_tapCount) && !Allocate()) {
    if (m_status == FILTER_READY) m_status = alloc_status;
    return false;
  }
  if (m_status != FILTER_READY) return false;
  ClearDelayLine();
  return true;
}

Filter::~Filter() = default;

int Filter::CheckLowPass() const {
  const double fs = m_sampleFreq, fc = m_cutoffFreq;
  if (fs <= 0.0) return FILTER_LPF_FS;
  if (fc <= 0.0 || fc >= fs / 2.0) return FILTER_LPF_FC;
  if (!TapsInRange(m_tapCount)) return FILTER_LPF_TAPS;
  return FILTER_READY;
}

int Filter::CheckBandPass() const {
  const double fs = m_sampleFreq, fl = m_cutoffFreq, fu = m_upperFreq;
  if (fs <= 0.0) return FILTER_BPF_FS;
  if (fl >= fu) return FILTER_BPF_ORDER;
  if (fl <= 0.0 || fl >= fs / 2.0) return FILTER_BPF_FL;
  if (fu <= 0.0 || fu >= fs / 2.0) return FILTER_BPF_FU;
  if (!TapsInRange(m_tapCount)) return FILTER_BPF_TAPS;
  return FILTER_READY;
}

bool Filter::Allocate() {
  m_tapValues.reset(new (std::nothrow) double[m_tapCount]());
  m_delayLine.reset(new (std::nothrow) double[m_tapCount]());
  return m_tapValues && m_delayLine;
}

void Filter::ClearDelayLine() {
  for (int k = 0; k < m_tapCount; ++k) m_delayLine[k] = 0.0;
}

void Filter::DesignKind(int kind) {
  if (m_tapCount <= 0 || !m_tapValues) return;
  const double half = (m_tapCount - 1) / 2.0;
  const double wl = m_cutoffOmega, wu = m_upperOmega;
  for (int k = 0; k < m_tapCount; ++k) {
    const double m = k - half;
    double h;
    if (m != 0.0) {  // exact: only the centre tap of an odd count is 0
      if (kind == LPF) {
        h = std::sin(m * wl) / (m * kPi);
      } else if (kind == HPF) {
        h = -std::sin(m * wl) / (m * kPi);
      } else {
        h = (std::sin(m * wu) - std::sin(m * wl)) / (m * kPi);
      }
    } else {
      if (kind == LPF) {
        h = wl / kPi;
      } else if (kind == HPF) {
        h = 1.0 - wl / kPi;
      } else {
        h = (wu - wl) / kPi;
      }
    }
    m_tapValues[k] = h;
  }
}

void Filter::ScaleToUnitSum() {
  if (m_tapCount <= 0 || !m_tapValues) return;
  double sum = 0.0;
  for (int k = 0; k < m_tapCount; ++k) sum += m_tapValues[k];
  // A (near) zero sum, as a high-pass can have, would blow the taps up: keep them unscaled.
  if (std::fabs(sum) <= kTapSumEps) return;
  for (int k = 0; k < m_tapCount; ++k) m_tapValues[k] /= sum;
}

// A low-pass passes a constant unchanged: its taps are scaled to unit sum in both builds
// (the truncated ideal response alone has a static gain a few percent off 1, which would
// scale every filtered sensor offset and recorded joint position by as much). High- and
// band-pass taps are not: their sum is their static gain, ideally 0, and dividing by the
// small rest of it would multiply the pass band by its inverse.
void Filter::designLPF() {
  DesignKind(LPF);
  ScaleToUnitSum();
}

void Filter::designHPF() { DesignKind(HPF); }

void Filter::designBPF() { DesignKind(BPF); }

#ifdef VARNOS_SIX_AXIS
void Filter::designCollisionBPF() { DesignKind(BPF); }

void Filter::SetCollisionBPFParams(double fl, double fu) {
  ResetBandPass(fl, fu, &Filter::designCollisionBPF);
}
#endif

void Filter::init() {
  if (m_status == FILTER_READY && m_tapCount > 0) ClearDelayLine();
}

double Filter::do_sample(double x) {
  if (m_status != FILTER_READY) return 0.0;
  for (int i = m_tapCount - 1; i >= 1; --i) m_delayLine[i] = m_delayLine[i - 1];
  m_delayLine[0] = x;
  double y = 0.0;
  for (int k = 0; k < m_tapCount; ++k) y += m_delayLine[k] * m_tapValues[k];
  return y;
}

void Filter::get_taps(double* out) const {
  if (m_status != FILTER_READY || m_tapCount <= 0 || out == nullptr) return;
  for (int k = 0; k < m_tapCount; ++k) out[k] = m_tapValues[k];
}

int Filter::write_taps_to_file(const char* path) const {
  if (m_status != FILTER_READY) return FILTER_FILE_NOT_READY;
  const bool ok = WriteWhole(path, [this](std::FILE* f) {
    std::fprintf(f, "%d\n", m_tapCount);
    for (int k = 0; k < m_tapCount; ++k) std::fprintf(f, "%15.6f\n", m_tapValues[k]);
  });
  return ok ? FILTER_FILE_OK : FILTER_FILE_NOT_READY;
}

int Filter::write_freqres_to_file(const char* path) const {
  if (m_status != FILTER_READY) return FILTER_FILE_NOT_READY;
  double mag[kFreqResPoints];
  double ref = -1.0;
  for (int i = 0; i < kFreqResPoints; ++i) {
    const double w = i * kPi / (kFreqResPoints - 1);
    double re = 0.0, im = 0.0;
    for (int k = 0; k < m_tapCount; ++k) {
      re += m_tapValues[k] * std::cos(k * w);
      im -= m_tapValues[k] * std::sin(k * w);
    }
    mag[i] = std::sqrt(re * re + im * im);
    if (mag[i] > ref) ref = mag[i];
  }
  if (!(ref > 0.0)) return FILTER_FILE_NO_GAIN;
  const bool ok = WriteWhole(path, [&](std::FILE* f) {
    for (int i = 0; i < kFreqResPoints; ++i) {
      const double w = i * kPi / (kFreqResPoints - 1);
      double db = kMinGainDb;
      if (mag[i] != 0.0) {
        db = 20.0 * std::log10(mag[i] / ref);
        if (db < kMinGainDb) db = kMinGainDb;
      }
      std::fprintf(f, "%10.6e %10.6e\n", w * (m_sampleFreq / 2.0) / kPi, db);
    }
  });
  return ok ? FILTER_FILE_OK : FILTER_FILE_OPEN;
}

void Filter::SetLPFParams(double fc) {
  m_cutoffFreq = fc;
  m_type = LPF;
  m_cutoffOmega = Omega(fc, m_sampleFreq);
  m_status = CheckLowPass();
  if (!HaveArrays()) return;
  designLPF();
}

void Filter::SetBPFParams(double fl, double fu) { ResetBandPass(fl, fu, &Filter::designBPF); }

// Both band-pass setters: keep fs, N and the arrays.
void Filter::ResetBandPass(double fl, double fu, Design design) {
  m_cutoffFreq = fl;
  m_upperFreq = fu;
  m_type = BPF;
  m_cutoffOmega = Omega(fl, m_sampleFreq);
  m_upperOmega = Omega(fu, m_sampleFreq);
  m_status = CheckBandPass();
  if (!HaveArrays()) return;
  (this->*design)();
}

// For the setters, which never allocate: true (delay line cleared) when the checks passed and
// the arrays exist.
bool Filter::HaveArrays() {
  if (m_status == FILTER_READY && (!m_tapValues || !m_delayLine)) m_status = FILTER_NO_STORAGE;
  if (m_status != FILTER_READY) return false;
  ClearDelayLine();
  return true;
}

MovingAverageFilter::MovingAverageFilter(unsigned int window) {
  // A window of 0 would divide by zero in every step: average over one sample instead.
  m_window = window > kMaxWindow - 1 ? kMaxWindow : (window == 0 ? 1 : static_cast<int32_t>(window));
  for (int i = 0; i < kMaxWindow; ++i) m_values[i] = 0.0;
  m_summed = m_window;
}

double MovingAverageFilter::process(double x) {
  m_sum = 0.0;
  m_summed = 0;
  m_values[m_nextIndex] = x;
  m_nextIndex = (m_nextIndex + 1) % m_window;
  double sum = 0.0;
  for (int i = 0; i < m_window; ++i) sum += m_values[i];
  m_sum = sum;
  m_summed = m_window;
  return sum / m_window;
}

}  // namespace Control
