// Dynamic parameter identification: excitation run, evaluation of a synthetic record made
// from known parameters, and the failure paths of the evaluation.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include <boost/filesystem.hpp>

#include "model/base_regressor.h"
#include "model/dynamic_identification.h"
#include "support/dyn_arms.h"
#include "support/temp_root.h"

namespace {

using namespace varnos::test;
using Model::DynamicIdentification;
using Model::JointModel;

constexpr double kDt = 0.004;    // [s]
// The base period is 5 s. An identification run covers two periods, which at 4 ms gives about 2500
// recorded rows.
constexpr double kFreq = 0.2;    // [Hz]
constexpr int kHarmonics = 3;
constexpr double kRated = 50.0;  // [N*m]
constexpr double kFitRelTol = 0.02;  // relative RMS torque error of the identified model

std::vector<JointModel> Joints() {
  return DrivenJoints(6, Model::JointKinematicLimits{-6, 6, 3.0, 10.0, 100.0}, -50);
}

// The arm always has serial form; type only selects how the model treats it. Two objects with the
// same seed therefore share the same parameters even when their types differ.
struct Arm {
  DhArm arm;
  std::vector<double> beta;
  std::unique_ptr<Model::RobotModelNew> model;
  Arm(int type, unsigned seed) {
    std::mt19937 rng(seed);
    arm = RandomArm(ArmForm::kSerial, rng);
    beta = BaseParams(arm);
    std::uniform_real_distribution<double> u(0.5, 3.0);
    for (int k = 0; k < 6; ++k)
      for (int c = 1; c <= 3; ++c) beta[10 * k + c] = u(rng);
    model = MakeDynModel(Model::RobDimensions{}, KDL::Vector(0, 0, -9.81), arm.dh, beta, LoadCoefs(arm), 10.0,
                         MakeDhChain(arm), Joints(), type, true);
  }
};

// Layout of the vector: harmonic count, base frequency, 18 cosine velocity amplitudes, 18 sine
// velocity amplitudes, then 6 position offsets. That makes 44 entries, and Fourier below relies on
// this order.
std::vector<double> Excitation(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-0.5, 0.5);
  std::vector<double> e = {double(kHarmonics), kFreq};
  for (int i = 0; i < 2 * 6 * kHarmonics; ++i) e.push_back(u(rng));
  for (int i = 0; i < 6; ++i) e.push_back(0.1 * i);
  return e;
}

// Derivatives of the Fourier series of the excitation vector e at time t.
void Fourier(const std::vector<double>& e, double t, double* q, double* qd, double* qdd) {
  const int n = 6, N = kHarmonics;
  for (int i = 0; i < n; ++i) {
    // The offsets follow both amplitude blocks, at 2 + 36 + i for six joints and three harmonics.
    q[i] = e[2 + 2 * n * N + i];
    qd[i] = qdd[i] = 0;
    for (int j = 0; j < N; ++j) {
      const double w = 2 * M_PI * kFreq * (j + 1);
      // Amplitudes are stored joint by joint. Joint 2's third harmonic (i = 1, j = 2) has a at
      // index 7 and b at index 25.
      const double a = e[2 + i * N + j], b = e[2 + n * N + i * N + j];
      // a and b are velocity amplitudes, so the position is their integral and is divided by w. At
      // t = 0 the sine amplitudes still contribute -b / w, so the series does not start at the
      // offset.
      q[i] += (a * std::sin(w * t) - b * std::cos(w * t)) / w;
      qd[i] += a * std::cos(w * t) + b * std::sin(w * t);
      qdd[i] += -a * w * std::sin(w * t) + b * w * std::cos(w * t);
    }
  }
}

TEST(DynamicIdentification, ExcitationSeriesAndDurations) {
  Arm a(1, 61);
  std::vector<double> e = {1, 0.1};
  for (int i = 0; i < 2 * 6 + 6; ++i) e.push_back(0.0);
  e[2] = 1.0;  // a(0, 0)
  DynamicIdentification id(a.model.get(), kDt, e, a.beta);
  std::vector<double> q(6);
  id.ComputeFourierSeriesTrajByTime(0.0, q);
  EXPECT_NEAR(q[0], 0.0, 1e-15);
  id.ComputeFourierSeriesTrajByTime(2.5, q);
  // 2.5 s is a quarter of the 10 s period, where the sine is 1. With w = 0.2 * pi the position is
  // 1 / w, about 1.592 rad.
  EXPECT_NEAR(q[0], 1.0 / (0.2 * M_PI), 1e-12);

  const std::vector<double> initial(6, 0.0);
  double d0 = 0, d2 = 0, d1 = 0;
  ASSERT_EQ(id.InitExcitationTraj(DynamicIdentification::kTrialRun, 0, initial, d0), 0);
  const double base = id.m_ta + id.m_ts + id.m_te;
  // A trial run lasts six times a single 10 s period plus its lead-in and lead-out. The
  // identification run below has these only once, around two periods.
  EXPECT_NEAR(d0, 6 * (base + 10.0), 1e-12);
  EXPECT_NEAR(id.m_ts / kDt, std::round(id.m_ts / kDt), 1e-9);  // whole cycles
  ASSERT_EQ(id.InitExcitationTraj(DynamicIdentification::kIdentification, 0, initial, d2), 0);
  EXPECT_NEAR(d2, base + 20.0, 1e-12);
  double dx = -1;
  // An unknown mode is refused and the duration is left alone, hence the marker -1.
  EXPECT_EQ(id.InitExcitationTraj(DynamicIdentification::ModeFlag(3), 0, initial, dx), 1);
  EXPECT_EQ(dx, -1);
  // Initialisation accepts the 9.9, but the first request for a command already ends the run with
  // code 6 and leaves cmd at its marker value.
  ASSERT_EQ(id.InitExcitationTraj(DynamicIdentification::kWarmUp, 9.9, initial, d1), 0);
  std::vector<double> cmd(6, 7.0), zero(6, 0.0);
  EXPECT_EQ(id.GetExcitationTraj(zero, zero, cmd), 6);
  EXPECT_EQ(cmd[0], 7.0);
  // Bad excitation data: nothing runs.
  DynamicIdentification bad(a.model.get(), kDt, {1, 0.1, 1.0}, a.beta);
  // One harmonic on six joints needs 2 + 12 + 6 = 20 entries and this vector has 3. The
  // constructor takes it without complaint; the error appears here and again on each request for a
  // command.
  EXPECT_EQ(bad.InitExcitationTraj(DynamicIdentification::kTrialRun, 0, initial, dx), 1);
  EXPECT_EQ(bad.GetExcitationTraj(zero, zero, cmd), 1);
}

TEST(DynamicIdentification, RunStartsAtRestFromTheInitialPositionsAndEndsAtRest) {
  Arm a(1, 62);
  DynamicIdentification id(a.model.get(), kDt, Excitation(3), a.beta);
  const std::vector<double> initial = {0.3, -0.2, 0.1, 0.0, 0.4, -0.5};
  double duration = 0;
  ASSERT_EQ(id.InitExcitationTraj(DynamicIdentification::kTrialRun, 0, initial, duration), 0);
  std::vector<double> cmd(6), prev = initial, zero(6, 0.0);
  int rc = 0, cycles = 0;
  double max_step = 0;
  // The last command is fed back as the measured position, as if the arm tracked perfectly. prev
  // starts at the initial positions, so a jump in the very first command counts as a step too.
  while ((rc = id.GetExcitationTraj(prev, zero, cmd)) == 0) {
    for (int i = 0; i < 6; ++i) max_step = std::max(max_step, std::fabs(cmd[i] - prev[i]));
    prev = cmd;
    ++cycles;
  }
  EXPECT_EQ(rc, 5);
  // Counting whole cycles against a computed duration can be off at both ends, so two cycles are
  // allowed.
  EXPECT_NEAR(cycles * kDt, duration, 2 * kDt);
  // 0.01 rad in 4 ms corresponds to 2.5 rad/s, a bound that a jump between two phases of the run
  // would break.
  EXPECT_LT(max_step, 0.01);  // continuous commands at 4 ms
  EXPECT_TRUE(id.m_pos_log.empty());  // a trial run records nothing
}

class DynamicEvaluation : public TempRootTest {
 protected:
  // Runs an identification (mode 2) with perfectly tracked positions and the torques of
  // the true parameters (plus noise), as the drives would report them.
  void Record(DynamicIdentification& id, const std::vector<double>& e, const Arm& a, double noise) {
    // The ASSERTs in this helper only leave the helper itself. The calling test carries on,
    // possibly with an incomplete record.
    std::mt19937 rng(5);
    std::normal_distribution<double> nd(0.0, noise);
    std::vector<double> initial(6, 0.0), cmd(6), meas(6, 0.0), trq(6, 0.0);
    double duration = 0;
    ASSERT_EQ(id.InitExcitationTraj(DynamicIdentification::kIdentification, 0, initial, duration), 0);
    double clock = 0;
    const double dh[12] = {a.arm.dh[0], a.arm.dh[1], a.arm.dh[2], a.arm.dh[3], a.arm.dh[4], a.arm.dh[5],
                           a.arm.dh[6], a.arm.dh[7], a.arm.dh[8], a.arm.dh[9], a.arm.dh[10], a.arm.dh[11]};
    for (;;) {
      // Time of the command that the next call will produce. The samples must belong to this
      // instant, so they are computed before the call and the clock moves on after it.
      const double s = clock + kDt;
      // Time inside the excitation, once the lead-in phases are over. Outside that window the
      // previous samples are simply repeated.
      const double te = s - id.m_ta - id.m_ts;
      if (te >= 0 && te < id.m_excitation_time) {
        double q[6], qd[6], qdd[6], y[Model::kRegressorSize];
        Fourier(e, te, q, qd, qdd);
        Model::base_regressor(y, q, qd, qdd, dh);
        for (int i = 0; i < 6; ++i) {
          double tau = 0;
          // The model is linear in its parameters: joint torque is the regressor row times the
          // true beta, including friction.
          for (int c = 0; c < 54; ++c) tau += y[i * 54 + c] * a.beta[c];
          meas[i] = q[i];
          // Reverses the conversion from drive units. A joint torque of 10 N*m becomes 10 / -50 *
          // 1000 = -200 thousandths.
          trq[i] = (tau + nd(rng)) / (-1.0 * kRated) * 1000.0;  // direction -1, thousandths
        }
      }
      const int rc = id.GetExcitationTraj(meas, trq, cmd);
      clock = s;
      if (rc != 0) {
        // Code 7 is the regular end of an identification run; every other nonzero code means it
        // broke off.
        ASSERT_EQ(rc, 7);
        break;
      }
    }
  }
};

TEST_F(DynamicEvaluation, SyntheticRecordGivesBackTheParameters) {
  Arm a(1, 63);
  const std::vector<double> e = Excitation(4);
  DynamicIdentification id(a.model.get(), kDt, e, a.beta);
  Record(id, e, a, 0.01);
  const size_t rows = id.m_pos_log.size();
  // Two periods of 5 s at 4 ms are 2500 rows. Only the excitation is logged, not the lead-in or
  // lead-out.
  ASSERT_NEAR(double(rows), 2.0 / kFreq / kDt, 1.0);
  std::vector<double> params(54, 0.0), dev(6), fr(12);
  ASSERT_EQ(id.DynamicIdDataHandling(params, dev, fr), 0);
  // The velocities and accelerations come from backward differences of the filtered
  // positions (half a cycle and one cycle late), so the parameters are not exact; they
  // must still explain the torques of the run.
  const double dh[12] = {a.arm.dh[0], a.arm.dh[1], a.arm.dh[2], a.arm.dh[3], a.arm.dh[4], a.arm.dh[5],
                         a.arm.dh[6], a.arm.dh[7], a.arm.dh[8], a.arm.dh[9], a.arm.dh[10], a.arm.dh[11]};
  double err2 = 0, ref2 = 0;
  for (int k = 0; k < 500; ++k) {
    double q[6], qd[6], qdd[6], y[Model::kRegressorSize];
    // 500 points at 10 ms cover one full 5 s period, at times that are mostly not sampling
    // instants of the record.
    Fourier(e, k * 0.01, q, qd, qdd);
    Model::base_regressor(y, q, qd, qdd, dh);
    for (int i = 0; i < 6; ++i) {
      double t_true = 0, t_id = 0;
      for (int c = 0; c < 54; ++c) {
        t_true += y[i * 54 + c] * a.beta[c];
        t_id += y[i * 54 + c] * params[c];
      }
      err2 += (t_id - t_true) * (t_id - t_true);
      ref2 += t_true * t_true;
    }
  }
  RecordProperty("relative_rms_torque_error", std::to_string(std::sqrt(err2 / ref2)));
  // The error is taken over all joints together, so joints with large torques dominate the ratio.
  // A poor fit on a lightly loaded wrist joint shows up only weakly here.
  EXPECT_LT(std::sqrt(err2 / ref2), kFitRelTol);
  for (int k = 0; k < 6; ++k) {
    // The friction result holds two values per joint: the viscous coefficient, then Coulomb
    // friction plus offset, which is the resisting torque in the positive direction.
    EXPECT_EQ(fr[2 * k], params[10 * k + 1]);
    EXPECT_EQ(fr[2 * k + 1], params[10 * k + 2] + params[10 * k + 3]);
    EXPECT_GE(dev[k], 0.0);
  }
  // The logs went to the files and were emptied.
  EXPECT_TRUE(id.m_pos_log.empty());
  std::ifstream pos("../log_pos.txt");
  std::string line;
  size_t lines = 0;
  while (std::getline(pos, line)) ++lines;
  // One text line per recorded cycle, compared with the count taken before the evaluation emptied
  // the log.
  EXPECT_EQ(lines, rows);
}

TEST_F(DynamicEvaluation, RecordLengthSizesAndTypeAreChecked) {
  Arm a(1, 64);
  const std::vector<double> e = Excitation(5);
  DynamicIdentification id(a.model.get(), kDt, e, a.beta);
  Record(id, e, a, 0.01);
  std::vector<double> params(54, 0.0), dev(6), fr(12), small(53);
  // 53 instead of 54 entries is refused before the record is consumed. The next lines depend on
  // that, since back() needs a log that is not empty.
  EXPECT_EQ(id.DynamicIdDataHandling(small, dev, fr), 8);
  // One duplicated row in both logs keeps them equally long but breaks the expected record length.
  id.m_pos_log.push_back(id.m_pos_log.back());
  id.m_trq_log.push_back(id.m_trq_log.back());
  EXPECT_EQ(id.DynamicIdDataHandling(params, dev, fr), 3);
  EXPECT_EQ(params[1], 0.0);

  // A robot type without regressor reports failure, not success.
  Arm track(6, 64);
  DynamicIdentification none(track.model.get(), kDt, e, track.beta);
  // The torques come from arm a with the serial regressor. The shared seed gives the same
  // parameters, so the robot type is the only thing wrong with this run.
  Record(none, e, a, 0.01);
  EXPECT_EQ(none.DynamicIdDataHandling(params, dev, fr), 4);
  EXPECT_EQ(params[1], 0.0);
}

TEST_F(DynamicEvaluation, ConstantTorqueAndUnwritableLogAreRefused) {
  Arm a(1, 65);
  const std::vector<double> e = Excitation(6);
  DynamicIdentification id(a.model.get(), kDt, e, a.beta);
  Record(id, e, a, 0.01);
  std::vector<double> params(54, 0.0), dev(6), fr(12);
  // The same record is needed again for the second failure, after one column has been overwritten.
  std::vector<std::vector<double>> saved = id.m_trq_log;
  // A constant torque has zero variance, which cannot be used to weight the joint's equations.
  for (std::vector<double>& row : id.m_trq_log) row[2] = 1.5;  // joint 3 never changes
  EXPECT_EQ(id.DynamicIdDataHandling(params, dev, fr), 12);
  EXPECT_EQ(params[1], 0.0);

  // Both failures return 12, so the good torques must be restored first; otherwise the constant
  // column could cause the second refusal as well.
  id.m_trq_log = saved;
  // A directory now stands where the log file should go, so opening it for writing fails whatever
  // the user's rights. The subdirectory keeps it from being empty.
  boost::filesystem::create_directories("../log_pos.txt/blocked");
  const size_t rows = id.m_pos_log.size();
  EXPECT_EQ(id.DynamicIdDataHandling(params, dev, fr), 12);
  EXPECT_EQ(id.m_pos_log.size(), rows);  // the rows are kept for another try
  EXPECT_EQ(id.m_trq_log.size(), rows);
}

TEST(DynamicEvaluationSteps, FilterDifferencesAndVariance) {
  Arm a(1, 66);
  DynamicIdentification id(a.model.get(), kDt, Excitation(7), a.beta);
  std::vector<double> out;
  DynamicIdentification::DataDifferential(3, {0, 1, 3}, 1.0, out);
  // The backward differences are 1 - 0 = 1 and 3 - 1 = 2. The first sample has no predecessor and
  // takes over the value of the second.
  EXPECT_EQ(out, (std::vector<double>{1, 1, 2}));
  std::vector<double> sig(64);
  for (int k = 0; k < 64; ++k) sig[k] = std::sin(0.3 * k) + 0.1 * k;
  // A sine on a ramp: the start and end of the signal do not meet, so the filter has to reproduce
  // a signal that is not periodic.
  ASSERT_EQ(id.DataFilter(64, sig, 100.0, 150.0, out), 0);
  for (int k = 0; k < 64; ++k) EXPECT_NEAR(out[k], sig[k], 1e-12);
  // A cutoff of zero removes everything, the mean value included.
  ASSERT_EQ(id.DataFilter(64, sig, 100.0, 0.0, out), 0);
  for (int k = 0; k < 64; ++k) EXPECT_NEAR(out[k], 0.0, 1e-12);
  std::vector<double> var;
  std::vector<std::vector<double>> rows(10, std::vector<double>(6, 2.0));
  EXPECT_EQ(id.GetCovarianceOfTrqSample(2, rows, var), 12);  // zero variance: rejected
  for (int k = 0; k < 10; ++k) rows[k][0] = k;
  for (int k = 0; k < 10; ++k)
    for (int i = 1; i < 6; ++i) rows[k][i] = (k % 3) * i;
  EXPECT_EQ(id.GetCovarianceOfTrqSample(2, rows, var), 0);
  // Joint 1 holds k, so each pair lies 1 below and 1 above its mean. Five pairs make 10, and
  // dividing by 10 rows minus 1 gives 10 / 9.
  EXPECT_NEAR(var[0], 5 * 2.0 / 9.0, 1e-12);  // pairs (k, k+2), k < 5: each sums to 2
}

}  // namespace
