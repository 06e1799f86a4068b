// Evaluation of a recorded identification run: low-pass filter, differentiation, torque
// noise, weighted least squares with the base regressors, friction check and data logs.
// GSL's default error handler would abort the process: it is switched off and every GSL
// result is checked.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

#include <gsl/gsl_errno.h>
#include <gsl/gsl_fft_halfcomplex.h>
#include <gsl/gsl_fft_real.h>
#include <gsl/gsl_multifit.h>

#include "model/base_regressor.h"
#include "model/dynamic_identification.h"

namespace Model {
namespace {

constexpr double kTorqueCutoffFactor = 2.0;  // torques are filtered at twice the position cut-off
// The fit's per-sample joint arrays have this fixed length, so a model with a regressor must not
// report more joints than this.
constexpr int kArmJoints = 6;
// Two friction values per joint, the entry at FrictionIndex and the sum of the two entries after
// it, for six joints.
constexpr int kArmFrictionCount = 12;
#ifdef VARNOS_SIX_AXIS
constexpr int kHnFrictionCount = 8;
#endif
constexpr double kNoReference = 1e-12;  // a reference value this small is no scale

// |identified - reference| relative to the reference; against a zero reference (a joint
// without that friction term in the model) the plain difference, never inf or NaN.
double RelativeDeviation(double identified, double reference) {
  const double d = std::fabs(identified - reference);
  // An identified 0.3 against a reference of 0.2 gives 0.1 / 0.2 = 0.5; against a reference of 0
  // it gives the plain 0.3.
  return std::fabs(reference) < kNoReference ? d : d / std::fabs(reference);
}

// The free function is a template argument, so the owning pointers below carry no extra state and
// GSL objects are released on every early return.
template <class T, void (*Free)(T*)>
struct GslDeleter {
  void operator()(T* p) const {
    if (p != nullptr) Free(p);
  }
};
using RealWavetable = std::unique_ptr<gsl_fft_real_wavetable, GslDeleter<gsl_fft_real_wavetable, gsl_fft_real_wavetable_free>>;
using RealWorkspace = std::unique_ptr<gsl_fft_real_workspace, GslDeleter<gsl_fft_real_workspace, gsl_fft_real_workspace_free>>;
using HcWavetable = std::unique_ptr<gsl_fft_halfcomplex_wavetable, GslDeleter<gsl_fft_halfcomplex_wavetable, gsl_fft_halfcomplex_wavetable_free>>;
using Matrix = std::unique_ptr<gsl_matrix, GslDeleter<gsl_matrix, gsl_matrix_free>>;
using Vector = std::unique_ptr<gsl_vector, GslDeleter<gsl_vector, gsl_vector_free>>;
using FitWorkspace = std::unique_ptr<gsl_multifit_linear_workspace, GslDeleter<gsl_multifit_linear_workspace, gsl_multifit_linear_free>>;

// The handler is global to the process, so this also affects other GSL users. It has to run before
// the first allocation, because only then does a failed allocation come back as a null pointer
// that can be tested.
void GslErrorsAsResults() { gsl_set_error_handler_off(); }

// Real FFT low-pass: every packed half-complex element j with fc <= fs j / N is cleared.
// 0, or -1 when GSL fails (the output is then not written).
int FftLowPassFilter(int n, const std::vector<double>& in, double fs, double fc,
                     std::vector<double>& out) {
  if (n <= 0 || in.size() < size_t(n)) return -1;
  GslErrorsAsResults();
  // Working on a copy leaves the input intact and lets in and out be the same vector.
  std::vector<double> data(in.begin(), in.begin() + n);
  RealWavetable wt(gsl_fft_real_wavetable_alloc(n));
  RealWorkspace ws(gsl_fft_real_workspace_alloc(n));
  HcWavetable hwt(gsl_fft_halfcomplex_wavetable_alloc(n));
  if (!wt || !ws || !hwt) return -1;
  if (gsl_fft_real_transform(data.data(), 1, n, wt.get(), ws.get()) != GSL_SUCCESS) return -1;
  // Element 0 carries the mean of the signal and survives any positive fc, so a constant offset
  // such as a gravity torque passes the filter.
  for (int j = 0; j < n; ++j)
    if (fc <= fs * j / n) data[j] = 0.0;
  // The inverse transform already includes the factor 1/n, so no rescaling follows. It needs its
  // own wavetable but can share the workspace of the forward transform.
  if (gsl_fft_halfcomplex_inverse(data.data(), 1, n, hwt.get(), ws.get()) != GSL_SUCCESS) return -1;
  out.assign(data.begin(), data.end());
  return 0;
}

bool AllFinite(const std::vector<double>& v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

}  // namespace

// The helper's code is passed on unchanged: a failure is -1 here, not one of the class's result
// constants.
int DynamicIdentification::DataFilter(int n, const std::vector<double>& in, double fs, double fc,
                                      std::vector<double>& out) const {
  return FftLowPassFilter(n, in, fs, fc, out);
}

void DynamicIdentification::DataDifferential(int n, const std::vector<double>& in, double dt,
                                             std::vector<double>& out) {
  // With fewer than two samples out keeps its old content and nothing is reported, so callers have
  // to ensure n >= 2 themselves.
  if (n < 2 || in.size() < size_t(n)) return;
  // This clears out before in is read, so the two must be different vectors.
  out.assign(n, 0.0);
  // Backward difference, with the first value copied from the second to keep the length. Samples
  // 0, 1, 4 at dt = 1 give 1, 1, 3, and a second pass gives 0, 0, 2.
  for (int k = 1; k < n; ++k) out[k] = (in[k] - in[k - 1]) / dt;
  out[0] = out[1];
}

int DynamicIdentification::GetCovarianceOfTrqSample(int p, const std::vector<std::vector<double>>& rows,
                                                    std::vector<double>& variances) const {
  const unsigned n = m_joint_num;
  if (p <= 0) return kDataStepFailed;
  // Groups of P rows, P apart, starting at every row k < m (m = rows / P).
  const size_t m = rows.size() / p;
  // The highest row read below is m - 1 + (p - 1) * p, which can pass the end of a short record.
  // With 20 rows and p = 5, m is 4 and that index is 23, so the call is refused; with 10 rows and
  // p = 2 it is 6 and fits. At least two values are needed because the divisor is p * m - 1.
  if (m == 0 || size_t(p) * m < 2 || m - 1 + size_t(p - 1) * p >= rows.size()) return kDataStepFailed;
  for (const std::vector<double>& r : rows)
    if (r.size() < n) return kDataStepFailed;
  std::vector<double> var(n, 0.0);
  for (unsigned i = 0; i < n; ++i) {
    double sum = 0.0;
    for (size_t k = 0; k < m; ++k) {
      double mean = 0.0;
      for (int q = 0; q < p; ++q) mean += rows[k + size_t(q) * p][i];
      mean /= p;
      for (int q = 0; q < p; ++q) {
        const double d = rows[k + size_t(q) * p][i] - mean;
        sum += d * d;
      }
    }
    var[i] = sum / (double(p) * m - 1.0);
  }
  // The output is filled before the check, so the caller receives the rejected values too, while
  // the earlier returns leave it untouched. With p = 1 every value equals its own group mean, the
  // variance is 0 and the call fails, so a usable run needs at least two periods.
  variances = var;
  // A joint whose torque repeats exactly would get an infinite weight.
  for (double v : var)
    if (!(v > 0.0) || !std::isfinite(v)) return kDataStepFailed;
  return kOk;
}

// Index in beta of joint k's first friction entry; CheckDynamicParameters also reads the two
// entries after it. The general layout gives 1, 11, 21 for the first three joints, the HN layout
// 1, 5, 11, 17 for its four.
unsigned DynamicIdentification::FrictionIndex(unsigned k) const {
#ifdef VARNOS_SIX_AXIS
  if (m_robot_type == MECH_UNIT_HN) return k == 0 ? 1 : 6 * k - 1;
#endif
  return 10 * k + 1;
}

bool DynamicIdentification::Regressor(const double* q, const double* qd, const double* qdd,
                                      double* y) const {
  // The regressors get a fixed block of 12 values: a shorter m_dh is padded with zeros, a longer
  // one is cut.
  double dh[12] = {};
  std::copy(m_dh.begin(), m_dh.begin() + std::min<size_t>(m_dh.size(), 12), dh);
  // Only the sign of the z component counts. A z component of exactly zero selects the suspended
  // variant.
  const bool standing = m_model->GetGravity().z() < 0.0;
  switch (m_robot_type) {
    case MECH_UNIT_SIX_AXIS:
      (standing ? base_regressor : base_regressor_suspended)(y, q, qd, qdd, dh);
      return true;
    case MECH_UNIT_UR:
      (standing ? base_regressor_ur : base_regressor_ur_suspended)(y, q, qd, qdd, dh);
      return true;
#ifdef VARNOS_SIX_AXIS
    // This type has one regressor, used whatever the direction of gravity.
    case MECH_UNIT_HN:
      base_regressor_hn(y, q, qd, qdd, dh);
      return true;
#endif
    default:
      return false;
  }
}

// Stacks one equation per joint and sample, torque = regressor row times parameters, and solves
// them all together by weighted least squares. params is written only on success.
int DynamicIdentification::DynamicParameterEstimation(int samples,
                                                       const std::vector<std::vector<double>>& q,
                                                       const std::vector<std::vector<double>>& qd,
                                                       const std::vector<std::vector<double>>& qdd,
                                                       const std::vector<std::vector<double>>& tau,
                                                       const std::vector<double>& variances,
                                                       std::vector<double>& params) const {
  // A trial evaluation at zero shows whether the type has a regressor before anything large is
  // allocated; its values are discarded. The later calls in the sample loop can therefore ignore
  // the return value.
  double probe[kRegressorSize];
  const double zero[kArmJoints] = {};
  if (m_model == nullptr || m_param_count == 0 || !Regressor(zero, zero, zero, probe))
    return kNoRegressor;
  const unsigned n = m_joint_num;
  const int p = m_param_count;
  const size_t rows = size_t(samples) * n;
  // The system must have strictly more equations than unknowns. The sign of samples is tested
  // first, since a negative count converted to size_t would be huge.
  if (samples <= 0 || rows <= size_t(p) || q.size() < size_t(samples) || qd.size() < size_t(samples) ||
      qdd.size() < size_t(samples) || tau.size() < size_t(samples) || variances.size() < n)
    return kDataStepFailed;
  // The reciprocal is tested as well because a tiny positive variance can overflow it: 1 / 1e-310
  // is infinite.
  for (unsigned i = 0; i < n; ++i)
    if (!(variances[i] > 0.0) || !std::isfinite(1.0 / variances[i])) return kDataStepFailed;

  GslErrorsAsResults();
  Matrix x(gsl_matrix_alloc(rows, p)), cov(gsl_matrix_alloc(p, p));
  Vector y(gsl_vector_alloc(rows)), w(gsl_vector_alloc(rows)), c(gsl_vector_alloc(p));
  FitWorkspace work(gsl_multifit_linear_alloc(rows, p));
  if (!x || !cov || !y || !w || !c || !work) return kDataStepFailed;
  double yk[kRegressorSize];
  for (int k = 0; k < samples; ++k) {
    if (q[k].size() < n || qd[k].size() < n || qdd[k].size() < n || tau[k].size() < n)
      return kDataStepFailed;
    // Joints beyond n stay at zero, so the regressor reads defined values for an arm with fewer
    // than six joints.
    double qa[kArmJoints] = {}, qda[kArmJoints] = {}, qdda[kArmJoints] = {};
    for (unsigned i = 0; i < n; ++i) {
      qa[i] = q[k][i];
      qda[i] = qd[k][i];
      qdda[i] = qdd[k][i];
    }
    Regressor(qa, qda, qdda, yk);
    for (unsigned i = 0; i < n; ++i) {
      // Equations are ordered by sample, then joint: with six joints, sample 2 and joint 3 land in
      // row 15. The regressor output is row-major with p columns.
      const size_t r = size_t(k) * n + i;
      for (int col = 0; col < p; ++col) gsl_matrix_set(x.get(), r, col, yk[i * p + col]);
      if (!std::isfinite(tau[k][i])) return kDataStepFailed;
      gsl_vector_set(y.get(), r, tau[k][i]);
      // Noisy joints count less: a variance of 0.04 gives weight 25, a variance of 4 gives 0.25.
      gsl_vector_set(w.get(), r, 1.0 / variances[i]);
    }
  }
  double chisq = 0.0;
  if (gsl_multifit_wlinear(x.get(), w.get(), y.get(), c.get(), cov.get(), &chisq, work.get()) !=
      GSL_SUCCESS)
    return kDataStepFailed;
  std::vector<double> result(p);
  for (int col = 0; col < p; ++col) result[col] = gsl_vector_get(c.get(), col);
  // A solver can report success and still return infinities or NaN, so the coefficients are tested
  // before they reach the caller.
  if (!AllFinite(result)) return kDataStepFailed;
  params = result;
  return kOk;
}

// Only the friction entries are compared. The result is false solely for wrong output sizes; large
// deviations still return true, and judging them is left to the caller.
bool DynamicIdentification::CheckDynamicParameters(const ArmDynParamRecord& nominal,
                                                   const ArmDynParamRecord& identified,
                                                   std::vector<double>& deviations,
                                                   std::vector<double>& friction) const {
#ifdef VARNOS_SIX_AXIS
  const bool hn = m_robot_type == MECH_UNIT_HN;
  const bool arm = m_robot_type == MECH_UNIT_SIX_AXIS || m_robot_type == MECH_UNIT_UR;
  const size_t want_dev = hn ? m_joint_num : kArmJoints;
  const size_t want_fr = hn ? size_t(kHnFrictionCount) : size_t(kArmFrictionCount);
  // Types without a parameter layout accept any sizes; only the joints that fit are written.
  if ((hn || arm) && (deviations.size() != want_dev || friction.size() != want_fr)) return false;
#else
  const size_t want_dev = kArmJoints, want_fr = kArmFrictionCount;
  if (deviations.size() != want_dev || friction.size() != want_fr) return false;
#endif
  // The smallest limit wins: 6 deviations with 8 friction values allow 4 joints, as each takes two
  // friction values.
  const unsigned n = std::min({m_joint_num, static_cast<unsigned>(deviations.size()),
                               static_cast<unsigned>(friction.size() / 2),
                               static_cast<unsigned>(want_dev)});
  for (unsigned k = 0; k < n; ++k) {
    const unsigned f = FrictionIndex(k);
    const double fv_id = identified.beta[f], fv_nom = nominal.beta[f];
    // The two terms are added before the comparison, so a shift from one to the other does not
    // count: 0.3 + 0.2 against 0.2 + 0.3 is no deviation.
    const double co_id = identified.beta[f + 1] + identified.beta[f + 2];
    const double co_nom = nominal.beta[f + 1] + nominal.beta[f + 2];
    friction[2 * k] = fv_id;
    friction[2 * k + 1] = co_id;
    // The worse of the two ratios represents the joint: 0.15 against 0.10 and 0.9 against 1.0 give
    // 0.5 and 0.1, so 0.5 is stored.
    deviations[k] = std::max(RelativeDeviation(fv_id, fv_nom), RelativeDeviation(co_id, co_nom));
  }
  return true;
}

int DynamicIdentification::DynamicIdDataHandling(std::vector<double>& params,
                                                 std::vector<double>& deviations,
                                                 std::vector<double>& friction) {
#ifdef VARNOS_SIX_AXIS
  const bool arm = m_robot_type == MECH_UNIT_SIX_AXIS || m_robot_type == MECH_UNIT_UR;
  const bool hn = m_robot_type == MECH_UNIT_HN;
  // The sizes are settled first because the results are later copied into params without another
  // check. A type outside both layouts passes here, but the fit refuses it with kNoRegressor
  // before that copy.
  if ((arm && (params.size() != kDynParamCount || deviations.size() != kArmJoints ||
               friction.size() != kArmFrictionCount)) ||
      (hn && (params.size() != kHnParamCount || deviations.size() != 4 ||
              friction.size() != kHnFrictionCount)))
    return kBadOutputSize;
#else
  if (params.size() != kDynParamCount || deviations.size() != kArmJoints ||
      friction.size() != kArmFrictionCount)
    return kBadOutputSize;
#endif
  if (!m_valid || m_period <= 0.0) return kBadRecord;
  const int periods = static_cast<int>(std::floor(m_excitation_time / m_period));
  const double expected = m_excitation_time / m_dt;
  const double pos_rows = double(m_pos_log.size()), trq_rows = double(m_trq_log.size());
  // Both logs must lie less than one row from the expected length: 20 s at 1 ms accepts exactly
  // 20000 rows, while an expected 20000.5 accepts 20000 or 20001. The negated form also rejects a
  // NaN.
  if (!(pos_rows > expected - 1 && pos_rows < expected + 1) ||
      !(trq_rows > expected - 1 && trq_rows < expected + 1) || periods <= 0)
    return kBadRecord;
  // Rows per period, for example 20000 rows over 2 periods give 10000. Only these first m rows are
  // filtered and fitted. The FFT treats its block as repeating, which suits a block of one
  // excitation period.
  const int m = static_cast<int>(std::min(m_pos_log.size(), m_trq_log.size()) / periods);
  if (m < 2) return kBadRecord;

  const unsigned n = m_joint_num;
  const double fs = 1.0 / m_dt;
  std::vector<std::vector<double>> q(m, std::vector<double>(n)), qd = q, qdd = q, tau = q;
  std::vector<double> col(m), filtered, vel, acc, trq;
  for (unsigned i = 0; i < n; ++i) {
    for (int k = 0; k < m; ++k) col[k] = m_pos_log[k][i];
    // Positions are smoothed before differencing because each difference divides by dt: at 1 ms a
    // jump of 1e-6 rad becomes 1e-3 rad/s and then 1 rad/s^2.
    if (FftLowPassFilter(m, col, fs, m_pos_cutoff, filtered) != 0) return kDataStepFailed;
    DataDifferential(m, filtered, m_dt, vel);
    DataDifferential(m, vel, m_dt, acc);
    for (int k = 0; k < m; ++k) col[k] = m_trq_log[k][i];
    if (FftLowPassFilter(m, col, fs, kTorqueCutoffFactor * m_pos_cutoff, trq) != 0)
      return kDataStepFailed;
    for (int k = 0; k < m; ++k) {
      q[k][i] = filtered[k];
      qd[k][i] = vel[k];
      qdd[k][i] = acc[k];
      tau[k][i] = trq[k];
    }
  }
  std::vector<double> variances;
  // The noise is estimated from the recorded torques, not from tau, whose noise the filter has
  // already reduced.
  if (GetCovarianceOfTrqSample(periods, m_trq_log, variances) != kOk) return kDataStepFailed;
  std::vector<double> identified;
  const int fit = DynamicParameterEstimation(m, q, qd, qdd, tau, variances, identified);
  if (fit != kOk) return fit;  // no regressor for the type, or the fit failed
  std::copy(identified.begin(), identified.end(), params.begin());

  ArmDynParamRecord nominal, ident;
  std::copy(m_nominal.begin(), m_nominal.begin() + std::min<size_t>(m_nominal.size(), kDynParamCount),
            nominal.beta);
  std::copy(identified.begin(), identified.begin() + std::min<size_t>(identified.size(), kDynParamCount),
            ident.beta);
  // The result can be ignored: the output sizes of every type that reaches this point were checked
  // at the start.
  CheckDynamicParameters(nominal, ident, deviations, friction);
  // The outputs are already filled when the log fails, and the rows are kept, so the evaluation
  // can be repeated. After success the logs are empty and another call returns kBadRecord.
  return DataLog() ? kOk : kDataStepFailed;
}

bool DynamicIdentification::DataLog() {
  auto write = [this](const char* path, const std::vector<std::vector<double>>& rows) {
    const std::string tmp = std::string(path) + ".tmp";
    {
      std::ofstream out(tmp, std::ios::trunc);
      if (!out) return false;
      for (const std::vector<double>& row : rows) {
        for (size_t i = 0; i < row.size() && i < m_joint_num; ++i) {
#ifdef VARNOS_SIX_AXIS
          // In this build a tab follows every value, the last one included; the other build puts
          // tabs only between values.
          out << row[i] << '\t';
#else
          if (i > 0) out << '\t';
          out << row[i];
#endif
        }
        // Flushing every row brings a write error, such as a full disk, into the stream state
        // before it is tested below.
        out << std::endl;
      }
      if (!out) {
        out.close();
        std::remove(tmp.c_str());
        return false;
      }
    }
    // The stream is closed by the end of its block before the rename. On POSIX systems the rename
    // replaces an existing file in one step, so a reader sees either the old log or the complete
    // new one.
    if (std::rename(tmp.c_str(), path) != 0) {
      std::remove(tmp.c_str());
      return false;
    }
    return true;
  };
  // Rows are dropped only when both files are whole.
  if (!write("../log_pos.txt", m_pos_log) || !write("../log_trq.txt", m_trq_log)) return false;
  // If the second file failed, the first has already been replaced, but both logs are still held
  // and the next call writes both again. Clearing frees the rows; they do not go back to the
  // spares.
  m_pos_log.clear();
  m_trq_log.clear();
  return true;
}

}  // namespace Model
