// The identification runs allocate nothing in the hardware cycle that steps them. The
// dynamic identification's record of the excitation (the joints' positions and torques of
// every cycle, which the result is calculated from) is sized when the run is prepared,
// before the cycles start; the payload identification sums what it measures as it goes.
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "channel/identification/dynamic_identify_component.h"
#include "channel/identification/load_identify_component.h"
#include "model/dynamic_identification.h"
#include "model/load_identification.h"
#include "safety/hand_off.h"
#include "support/alloc_counter.h"
#include "support/dyn_arms.h"
#include "support/fake_alarm_peers.h"
#include "support/identification_wiring.h"
#include "support/teach_db_fixture.h"
#include "support/teach_supervision_peers.h"

namespace varnos {
namespace test {
namespace {

using Ident = Model::DynamicIdentification;
constexpr double kPeriod = 0.004;  // [s]
constexpr int kJoints = 6;
constexpr double kFreq = 0.5;  // [Hz] of the excitation: two periods, 4 s of record
constexpr int kHarmonics = 3;

// The motion library's identification, as the controller runs it, on an arm of the test's.
class Engine : public DynamicIdentEngine {
 public:
  Engine(Model::MechUnitModel* model, const std::vector<double>& excitation, const std::vector<double>& nominal)
      : m_ident(model, kPeriod, excitation, nominal) {}
  int InitExcitationTraj(Ident::ModeFlag mode, double warm_up, const std::vector<double>& start,
                         double& duration) override {
    return m_ident.InitExcitationTraj(mode, warm_up, start, duration);
  }
  int GetExcitationTraj(const std::vector<double>& pos, const std::vector<double>& trq,
                        std::vector<double>& cmd) override {
    return m_ident.GetExcitationTraj(pos, trq, cmd);
  }
  int DynamicIdDataHandling(std::vector<double>& p, std::vector<double>& e, std::vector<double>& f) override {
    return m_ident.DynamicIdDataHandling(p, e, f);
  }

 private:
  Ident m_ident;
};

class Dynamic : public DynamicIdentifyComponent {
 public:
  Dynamic(Model::MechUnitModel* model, std::vector<double> excitation, std::vector<double> nominal,
          AlarmManager* alarms)
      : DynamicIdentifyComponent("DynamicIdentifyComponent", kJoints, kPeriod, nullptr, alarms),
        m_model(model), m_excitation(std::move(excitation)), m_nominal(std::move(nominal)) {}

 protected:
  std::unique_ptr<DynamicIdentEngine> MakeIdentification() override {
    return std::unique_ptr<DynamicIdentEngine>(new Engine(m_model, m_excitation, m_nominal));
  }

 private:
  Model::MechUnitModel* m_model;
  std::vector<double> m_excitation, m_nominal;
};

class IdentAllocations : public TeachDbTest {
 protected:
  void SetUp() override {
    TeachDbTest::SetUp();
    alarm_world.levels = {{"10320", ALARM_LEVEL_ERROR}, {"50505", ALARM_LEVEL_ERROR}, {"50506", ALARM_LEVEL_ERROR}};
    alarms.reset(new AlarmManager(std::unique_ptr<AlarmPeers>(new FakeAlarmPeers(&alarm_world))));
    std::mt19937 rng(7);
    arm = RandomArm(ArmForm::kSerial, rng);
    beta = BaseParams(arm);
    model = MakeDynModel(Model::RobDimensions{}, KDL::Vector(0, 0, -9.81), arm.dh, beta, LoadCoefs(arm), 10.0,
                         MakeDhChain(arm),
                         DrivenJoints(kJoints, Model::JointKinematicLimits{-6, 6, 3.0, 10.0, 100.0}, -50), 1, true);
    std::uniform_real_distribution<double> u(-0.3, 0.3);
    excitation = {double(kHarmonics), kFreq};
    for (int i = 0; i < 2 * kJoints * kHarmonics; ++i) excitation.push_back(u(rng));
    for (int i = 0; i < kJoints; ++i) excitation.push_back(0.1 * i);
  }
  void TearDown() override {
    component.reset();
    load.reset();
    alarms.reset();
  }

  FakeAlarmWorld alarm_world;
  std::unique_ptr<AlarmManager> alarms;
  DhArm arm;
  std::vector<double> beta, excitation;
  std::unique_ptr<Model::RobotModelNew> model;
  peers::World world{kPeriod};
  std::unique_ptr<Dynamic> component;
  std::unique_ptr<LoadIdentifyComponent> load;
};

// Every cycle of the run, the one that ends it and hands its result on among them.
TEST_F(IdentAllocations, AnIdentificationRunAllocatesInNoCycle) {
  component.reset(new Dynamic(model.get(), excitation, beta, alarms.get()));
  ASSERT_TRUE(WireToHardware(world, *component));
  world.tasks.control_mode = DynamicIdentifyComponent::kAutomatic;
  std::vector<double> position(kJoints, 0.1), torque(kJoints, 5.0);
  world.hardware.jnt_actual_pos.write(position);
  world.hardware.jnt_actual_trq.write(torque);
  ASSERT_TRUE(component->StartDynamicIdentify(Ident::kWarmUp, 0)) << "no warm-up: the identification itself";

  long allocations = 0;
  int cycles = 0;
  for (; cycles < 20000 && component->isRunning(); ++cycles) {
    world.hardware.jnt_actual_pos.write(position);
    world.hardware.jnt_actual_trq.write(torque);
    const long n = Allocations([&] { component->update(); });
    const std::vector<JntPosCmd> set_points = world.hardware.Take();
    ASSERT_EQ(set_points.size(), 1u) << cycles;
    position.assign(set_points.back().first.begin(), set_points.back().first.begin() + kJoints);
    allocations += n;
  }
  EXPECT_FALSE(component->isRunning()) << "the run ended by itself";
  EXPECT_GT(cycles, 2 / kFreq / kPeriod) << "two periods of excitation";
  EXPECT_EQ(allocations, 0) << "over " << cycles << " cycles";
  EXPECT_TRUE(component->WaitForCalculation(30.0));
}

// Both payload runs, without and with the payload, with the motion library's six-axis
// identification: every cycle, the one that ends the run among them.
TEST_F(IdentAllocations, APayloadRunAllocatesInNoCycleItsEndIncluded) {
  load.reset(new LoadIdentifyComponent("LoadIdentifyComponent", kJoints, kPeriod, alarms.get()));
  load->UseIdentification(
      std::unique_ptr<Model::LoadIdentification>(new Model::LoadIdentification_6S(kPeriod, model.get())));
  ASSERT_TRUE(WireToHardware(world, *load));
  world.tasks.control_mode = LoadIdentifyComponent::kAutomatic;
  const std::vector<double> zero(kJoints, 0.0), torque(kJoints, 5.0);
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    world.hardware.jnt_actual_pos.write(zero);
    world.hardware.jnt_actual_trq.write(torque);
    ASSERT_TRUE(load->StartLoadIdentify(mode));
    long allocations = 0;
    int cycles = 0;
    for (; cycles < 200000 && load->isRunning(); ++cycles) {
      world.hardware.jnt_actual_pos.write(zero);
      world.hardware.jnt_actual_trq.write(torque);
      allocations += Allocations([&] { load->update(); });
      world.hardware.Take();
    }
    EXPECT_FALSE(load->isRunning()) << "the run ended by itself";
    EXPECT_EQ(load->IdentState(), LoadIdentifyComponent::kIdle);
    EXPECT_GT(cycles, 1000);
    EXPECT_EQ(allocations, 0) << "over " << cycles << " cycles";
    ASSERT_TRUE(safety::HandOff::Instance().WaitCarried(std::chrono::seconds(10)));
  }
  Load identified;
  EXPECT_TRUE(load->GetIdentifiedLoad(identified));
}

}  // namespace
}  // namespace test
}  // namespace varnos
