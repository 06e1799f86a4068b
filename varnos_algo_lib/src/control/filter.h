#pragma once

// Digital filters of the motion library: FIR low-, high- and band-pass filters designed from
// their corner frequencies (rectangular window), and a moving average over a fixed window.
// No thread, no lock: each instance belongs to one caller and is stepped on its thread.
// Nothing allocates after construction.

#include <cstdint>
#include <memory>

namespace Control {

enum filterType : int32_t { LPF = 0, HPF = 1, BPF = 2 };

// Error states of a Filter (m_status); the first failing check sets the code.
enum FilterStatus : int32_t {
  FILTER_READY = 0,
  FILTER_LPF_FS = -1,          // low/high-pass: fs <= 0
  FILTER_LPF_FC = -2,          // low/high-pass: fc <= 0 or fc >= fs/2
  FILTER_LPF_TAPS = -3,        // low/high-pass: taps outside 1..1000
  FILTER_LPF_ALLOC = -4,       // low/high-pass constructor: an array was not allocated
  FILTER_LPF_KIND = -5,        // low/high-pass constructor given another kind
  FILTER_BPF_FS = -10,         // band-pass: fs <= 0
  FILTER_BPF_ORDER = -11,      // band-pass: fl >= fu
  FILTER_BPF_FL = -12,         // band-pass: fl <= 0 or fl >= fs/2
  FILTER_BPF_FU = -13,         // band-pass: fu <= 0 or fu >= fs/2
  FILTER_BPF_TAPS = -14,       // band-pass: taps outside 1..1000
  FILTER_NO_STORAGE = -15,     // arrays not allocated (constructor) or absent (setters)
  FILTER_BPF_KIND = -16,       // band-pass constructor given another kind
};

// Results of the file writers.
enum FilterFileResult : int {
  FILTER_FILE_OK = 0,
  FILTER_FILE_NOT_READY = -1,   // also: taps file cannot be opened
  FILTER_FILE_NO_GAIN = -2,     // frequency response: largest magnitude not above 0
  FILTER_FILE_OPEN = -3,        // frequency response: file cannot be opened
};

// FIR filter of N taps. Frequencies in any unit as long as fs and the corners share it.
// A filter not ready (status != 0) returns 0 from every sample and never uses its taps.
// Taps are the ideal impulse response truncated to N (rectangular window). Low-pass taps are
// scaled to unit sum (static gain 1); the six-axis build scales the high- and band-pass taps
// the same way and keeps the unscaled band-pass design for collision detection.
class Filter {
 public:
  static constexpr int kMaxTaps = 1000;
  static constexpr int kFreqResPoints = 1000;
  static constexpr double kPi = 3.141592653589793;
  static constexpr double kMinGainDb = -100.0;

  // Low-pass or high-pass filter with cut-off fc.
  Filter(filterType type, int taps, double fs, double fc);
  // Band-pass filter with corners fl < fu.
  Filter(filterType type, int taps, double fs, double fl, double fu);
#ifdef VARNOS_SIX_AXIS
  // Band-pass filter of collision detection (unscaled taps); the flag has no effect.
  Filter(filterType type, int taps, double fs, double fl, double fu, bool collision);
#endif
  ~Filter();
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  void designLPF();
  void designHPF();
  void designBPF();
#ifdef VARNOS_SIX_AXIS
  void designCollisionBPF();
  // Re-designs as a collision band-pass (unscaled taps); outcome in the status.
  void SetCollisionBPFParams(double fl, double fu);
#endif

  // Clears the delay line of a ready filter.
  void init();
  // One step: shift, store x first, return the dot product with the taps (0 when not ready).
  double do_sample(double x);
  // Copies the N taps of a ready filter into out (N doubles); nothing otherwise.
  void get_taps(double* out) const;
  // Text file: "%d\n" tap count, then "%15.6f\n" per tap. Written whole (temporary + rename).
  int write_taps_to_file(const char* path) const;
  // 1000 lines "%10.6e %10.6e\n": frequency (unit of fs, 0..fs/2) and gain in dB (floor -100).
  int write_freqres_to_file(const char* path) const;

  // Turns the filter into a low-pass with cut-off fc, keeping fs, N and the arrays.
  void SetLPFParams(double fc);
  // Turns the filter into a band-pass with corners fl, fu, keeping fs, N and the arrays.
  void SetBPFParams(double fl, double fu);

  int GetStatus() const { return m_status; }
  filterType GetType() const { return m_type; }
  int GetTapCount() const { return m_tapCount; }
  double GetSampleFreq() const { return m_sampleFreq; }

 private:
  using Design = void (Filter::*)();

  int CheckLowPass() const;
  int CheckBandPass() const;
  void InitBandPass(Design design);
  bool PrepareArrays(int32_t alloc_status);
  void ResetBandPass(double fl, double fu, Design design);
  bool HaveArrays();
  bool Allocate();
  void ClearDelayLine();
  void DesignKind(int kind);  // 0 low, 1 high, 2 band: ideal response, no scaling
  void ScaleToUnitSum();

  filterType m_type;
  int32_t m_tapCount;
  int32_t m_status = FILTER_READY;
  double m_sampleFreq;
  double m_cutoffFreq;
  double m_cutoffOmega = 0.0;  // rad/sample
  std::unique_ptr<double[]> m_tapValues;
  std::unique_ptr<double[]> m_delayLine;  // newest input at index 0
  double m_upperFreq = 0.0;
  double m_upperOmega = 0.0;  // rad/sample
};

// Mean of the last W samples (W at most 2000; a window of 0 is taken as 1). The divisor is
// always W, so the output ramps up from 0 over the first W samples. One fixed block.
class MovingAverageFilter {
 public:
  static constexpr int kMaxWindow = 2000;

  explicit MovingAverageFilter(unsigned int window);
  double process(double x);
  int GetWindow() const { return m_window; }

 private:
  double m_values[kMaxWindow];
  int32_t m_nextIndex = 0;
  int32_t m_window = 1;
  double m_sum = 0.0;
  int32_t m_summed = 0;
};

}  // namespace Control
