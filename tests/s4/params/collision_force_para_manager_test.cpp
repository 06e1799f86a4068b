/*
 * Checks how the collision detection and force control managers load their parameters from the
 * database, save changes and behave when a variable is missing or a statement fails. A manager has
 * to be loaded with Init before an Update method succeeds. Saved values are checked by calling
 * Forget, with 7 for collision detection and 8 for force control, and then loading a second
 * manager whose record must equal the one saved. Failed saves are forced through m_db, and the
 * table, the variables in use and the live record must then all be unchanged. The last test needs
 * no database: it converts a sensor configuration into the algorithm's record.
 */
#include <cmath>
#include <cstring>
#include <string>

#include "database/logic/collision_detection_para_manager.h"
#include "database/logic/force_control_para_manager.h"
#include "s4/params/params_fixture.h"

namespace s4 {
namespace {

const char kFc[] = "force_control_params_t";
// Rotations by 90 degrees leave rounding errors near 1e-16 where 0 is expected, so they are
// compared within this tolerance.
const double kEps = 1e-12;

TEST_F(ParamsTest, CollisionDetectionLoadsChangesAndReloads) {
  CollisionDetectionParaManager m;
  ASSERT_TRUE(m.Init());
  const CollisionDetectionPara& d = *m.GetCollisionDetectionParams();
  EXPECT_FALSE(d.state_path);
  EXPECT_EQ(3, d.level_path);
  EXPECT_DOUBLE_EQ(0.5, d.memory_time);
  EXPECT_EQ(5, d.supervision_max_level);
  EXPECT_EQ(0, d.backspace_motor_state);
  EXPECT_FALSE(d.auto_restart_state);
  EXPECT_DOUBLE_EQ(3, d.recovery_time);
  EXPECT_FALSE(d.state_jog);
  EXPECT_EQ(3, d.level_jog);

  CollisionDetectionPara p;
  p.state_path = true;
  p.level_path = -2;  // refused nowhere: stored as given
  p.memory_time = 1.25;
  p.supervision_max_level = 9;
  p.backspace_motor_state = 1;
  p.auto_restart_state = true;
  p.recovery_time = 0.1;
  p.state_jog = true;
  p.level_jog = 7;
  ASSERT_TRUE(m.UpdateParams(p));
  // Without this call the second manager could be answered from variables already in memory, and
  // the checks below would say nothing about the table.
  Forget(7);
  CollisionDetectionParaManager reloaded;
  ASSERT_TRUE(reloaded.Init());
  const CollisionDetectionPara& r = *reloaded.GetCollisionDetectionParams();
  EXPECT_TRUE(r.state_path);
  EXPECT_EQ(-2, r.level_path);
  EXPECT_EQ(1.25, r.memory_time);
  EXPECT_EQ(9, r.supervision_max_level);
  EXPECT_EQ(1, r.backspace_motor_state);
  EXPECT_TRUE(r.auto_restart_state);
  // Compared exactly, unlike the defaults above: 0.1 must come back from its stored text as the
  // same double.
  EXPECT_EQ(0.1, r.recovery_time);
  EXPECT_TRUE(r.state_jog);
  EXPECT_EQ(7, r.level_jog);
  EveryFailureReported([&] { return m.UpdateParams(p); });
}

TEST_F(ParamsTest, CollisionDetectionWithoutAVariableFailsNamingIt) {
  Remove("collision_detection_params_t", "COLLISION_DETECTION_LEVEL_JOG");
  CollisionDetectionParaManager m;
  EXPECT_FALSE(m.Init());
  // The log must hold exactly one error that names the variable, so a reader can tell which entry
  // the table lacks.
  EXPECT_EQ(1, m_log.Count(google::GLOG_ERROR, "COLLISION_DETECTION_LEVEL_JOG"));
  // After a failed load changes are refused, even though only one variable is missing.
  EXPECT_FALSE(m.UpdateParams(CollisionDetectionPara()));
}

TEST_F(ParamsTest, ForceControlLoadsTheDefaultsOnce) {
  ForceControlParaManager m;
  ASSERT_TRUE(m.Init());
  const FCSensorConfiguration& s = *m.GetSensorConfiguration();
  const FCUserConfiguration& u = *m.GetFCUserConfiguration();
  EXPECT_EQ(0, m.GetFCSensorModel());
  EXPECT_DOUBLE_EQ(1000, s.capacity[2]);
  EXPECT_DOUBLE_EQ(15, s.capacity[5]);
  EXPECT_DOUBLE_EQ(20, s.filter_cutoff_freq);
  EXPECT_DOUBLE_EQ(1000, s.filter_sample_freq);
  EXPECT_DOUBLE_EQ(0.05, u.vel_fb_integ_limit[0]);
  EXPECT_DOUBLE_EQ(5, u.count_max_cond_trans);
  EXPECT_DOUBLE_EQ(0.1, u.ft_min[5]);
  EXPECT_DOUBLE_EQ(30, u.jnt_vel_limit[5]);
  // Here too the armed failure acts as a detector; the call count of 0 shows that the second Init
  // ran no statement at all.
  m_db->FailAt(1);
  EXPECT_TRUE(m.Init()) << "a second load returns at once";
  EXPECT_FALSE(m_db->Fired());
  EXPECT_EQ(0, m_db->Calls());
}

TEST_F(ParamsTest, ForceControlWithAMissingVariableFailsNamingIt) {
  Remove(kFc, "JNT_VEL_LIMIT");
  ForceControlParaManager m;
  EXPECT_FALSE(m.Init());
  EXPECT_EQ(1, m_log.Count(google::GLOG_ERROR, "JNT_VEL_LIMIT"));
  // Neither bias nor user settings can be saved after the failed load, although the missing
  // variable belongs to the user settings only.
  EXPECT_FALSE(m.UpdateSensorBias(KDL::Wrench()));
  EXPECT_FALSE(m.UpdateFCUserConfiguration(FCUserConfiguration()));
}

TEST_F(ParamsTest, ForceControlTriesAgainAfterAFailedLoad) {
  // Renaming the variable hides it from the load, and renaming it back repairs the table. The same
  // manager must then load in full, so a failed Init may not count as done.
  Exec("update force_control_params_t set name = 'FT_MIN_OLD' where name = 'FT_MIN';");
  ForceControlParaManager m;
  EXPECT_FALSE(m.Init());
  Exec("update force_control_params_t set name = 'FT_MIN' where name = 'FT_MIN_OLD';");
  ASSERT_TRUE(m.Init());
  EXPECT_DOUBLE_EQ(0.1, m.GetFCUserConfiguration()->ft_min[5]);
  ASSERT_TRUE(m.UpdateSensorBias(KDL::Wrench(KDL::Vector(1, 1, 1), KDL::Vector(1, 1, 1))));
}

TEST_F(ParamsTest, ForceControlChangesAreStoredAndReadBackEqual) {
  ForceControlParaManager m;
  ASSERT_TRUE(m.Init());
  // A copy, not a reference: the record in use may change only through the Update call.
  FCSensorConfiguration s = *m.GetSensorConfiguration();
  s.sensor_model = 2;
  s.sensor_type = 3;
  s.optoforce_sample_para = 4;
  s.ati_sample_para1 = 5;
  s.ati_sample_para2 = 6;
  // Each index gets its own value, so elements swapped or lost on the way would show up.
  for (int i = 0; i < 6; ++i) {
    s.capacity[i] = 100 + i;
    // The minus is applied to an int, so bias[0] becomes 0.0. A -0.0 has different bytes, and
    // memcmp would tell the two apart.
    s.bias[i] = -i;
    s.resolution[i] = 0.5 * i;
  }
  for (int i = 0; i < 3; ++i) {
    s.setup_pos[i] = 10.0 * i;
    s.setup_rot[i] = 45.0 * i;
  }
  s.filter_sample_freq = 500;
  s.filter_cutoff_freq = 33;
  ASSERT_TRUE(m.UpdateSensorConfiguration(s));
  // Compares all bytes, padding included, with no tolerance for rounding. A field added to the
  // record but not saved and loaded would fail the comparison with the reloaded record below.
  EXPECT_EQ(0, std::memcmp(&s, m.GetSensorConfiguration().get(), sizeof(s)));

  FCUserConfiguration u = *m.GetFCUserConfiguration();
  u.ctrl_mode = 1;
  u.ft_vel_ramp_ratio = 0.3;
  u.ft_pos_ramp_ratio = 0.4;
  u.count_max_cond_trans = 8;
  u.cartvel_ramp_ratio = 0.6;
  u.jnttvel_ramp_ratio = 0.7;
  for (int i = 0; i < 6; ++i) {
    // Values such as 0.03 have no exact binary form, so the stored text must carry enough digits
    // to give back the same bits.
    u.vel_fb_integ_limit[i] = 0.01 * i;
    u.admittance[i] = 0.002 * i;
    u.admittance_selector[i] = i % 2;
    u.ft_min[i] = 2.0 + i;
    u.jnt_vel_limit[i] = 40.0 + i;
  }
  ASSERT_TRUE(m.UpdateFCUserConfiguration(u));
  EXPECT_EQ(0, std::memcmp(&u, m.GetFCUserConfiguration().get(), sizeof(u)));

  Forget(8);
  ForceControlParaManager reloaded;
  ASSERT_TRUE(reloaded.Init());
  EXPECT_EQ(0, std::memcmp(&s, reloaded.GetSensorConfiguration().get(), sizeof(s)));
  EXPECT_EQ(0, std::memcmp(&u, reloaded.GetFCUserConfiguration().get(), sizeof(u)));
  EXPECT_EQ(2, reloaded.GetFCSensorModel());
  EveryFailureReported([&] { return m.UpdateSensorConfiguration(s); });
  EveryFailureReported([&] { return m.UpdateFCUserConfiguration(u); });
  EveryFailureReported([&] { return m.UpdateSensorBias(KDL::Wrench()); });
}

// The variables are saved in one transaction: a failed save stores none of them and
// changes neither the variables in use nor the live record.
TEST_F(ParamsTest, ForceControlFailedSaveChangesNothing) {
  ForceControlParaManager m;
  ASSERT_TRUE(m.Init());
  // Copied before the change, since the pointer would show whatever the failed save did to the
  // live record.
  const FCSensorConfiguration before = *m.GetSensorConfiguration();
  SymbolManager& symbols = *SymbolManagerFactory::GetParmasManager(8);
  // Measures how many statements the save of one variable takes, so the failing position follows
  // from it. With 3 per save it would be 1 + 2 * 3 + 1 = 8: the begin, two whole saves, then the
  // first statement of the third.
  const int per_save = StatementsPerSave(symbols, *symbols.GetMemberPtr("SENSOR_TYPE"));
  const std::string type = Stored(kFc, "SENSOR_TYPE"), capacity = Stored(kFc, "SENSOR_CAPACITY");
  FCSensorConfiguration s = before;
  s.sensor_model = 3;
  s.sensor_type = 9;
  s.capacity[0] = 77;
  // After the begin, the saves run "SENSOR_MODEL", "SENSOR_TYPE", then a third: fail it.
  m_db->FailAt(1 + 2 * per_save + 1);
  EXPECT_FALSE(m.UpdateSensorConfiguration(s));
  EXPECT_TRUE(m_db->Fired());
  EXPECT_EQ(0, std::memcmp(&before, m.GetSensorConfiguration().get(), sizeof(before)));
  // SENSOR_TYPE had already been saved when the third save failed, so its old text shows that the
  // transaction was rolled back.
  EXPECT_EQ(type, Stored(kFc, "SENSOR_TYPE"));
  EXPECT_EQ(capacity, Stored(kFc, "SENSOR_CAPACITY"));
  // The variables in memory must go back as well. Otherwise they would hold 9 and 3 while the
  // table holds the old values.
  EXPECT_EQ(rc::params::IntOf(*symbols.GetMemberPtr("SENSOR_TYPE")), before.sensor_type);
  EXPECT_EQ(rc::params::IntOf(*symbols.GetMemberPtr("SENSOR_MODEL")), before.sensor_model);
}

TEST_F(ParamsTest, ForceControlStoresANewSensorBias) {
  ForceControlParaManager m;
  ASSERT_TRUE(m.Init());
  // The force goes to bias 0 to 2 and the torque to 3 to 5.
  ASSERT_TRUE(m.UpdateSensorBias(KDL::Wrench(KDL::Vector(1, 2, 3), KDL::Vector(4, 5, 6))));
  const double want[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(0, std::memcmp(want, m.GetSensorConfiguration()->bias, sizeof(want)));
  // The array is stored as text, each value with a decimal point and a newline at the end. A
  // change of that format breaks this check even if the values still load.
  EXPECT_EQ("[ 1.0, 2.0, 3.0, 4.0, 5.0, 6.0 ]\n", Stored(kFc, "SENSOR_BIAS"));
}

TEST(SensorConf2AlgoData, ConvertsMillimetresAndMountingAngles) {
  FCSensorConfiguration c;
  // Fields not set below, such as setup_pos[0], must be zero, or the pose would contain garbage.
  std::memset(&c, 0, sizeof(c));
  c.sensor_type = 2;
  // The cast keeps the low 16 bits: 70000 - 65536 = 4464.
  c.optoforce_sample_para = 70000;  // kept in 16 bits by the algorithm's record
  c.ati_sample_para1 = 3;
  c.ati_sample_para2 = 4;
  for (int i = 0; i < 6; ++i) {
    c.capacity[i] = 10 + i;
    c.bias[i] = 20 + i;
    c.resolution[i] = 30 + i;
  }
  // 100 millimetres become 0.1 metres, both in the frame and in m_setupPos. The angles stay in
  // degrees in m_setupRot, and only the frame's rotation uses them in radians.
  c.setup_pos[2] = 100;
  c.setup_rot[2] = 90;
  c.filter_sample_freq = 1000;
  c.filter_cutoff_freq = 15;
  Control::SensorConfig d;
  ForceControlParaManager::SensorConf2AlgoData(c, d);
  EXPECT_EQ(2u, d.m_sensorType);
  EXPECT_EQ(static_cast<int16_t>(70000), d.m_optoForceSamplePara);
  EXPECT_EQ(3u, d.m_atiSamplePara1);
  EXPECT_EQ(4u, d.m_atiSamplePara2);
  EXPECT_EQ(15, d.m_capacity[5]);
  EXPECT_EQ(20, d.m_bias[0]);
  EXPECT_EQ(35, d.m_resolution[5]);
  EXPECT_NEAR(0.1, d.m_sensorInFlange.p.z(), kEps);
  EXPECT_NEAR(0.1, d.m_setupPos[2], kEps);
  EXPECT_EQ(90, d.m_setupRot[2]);
  const KDL::Vector x = d.m_sensorInFlange.M * KDL::Vector(1, 0, 0);
  EXPECT_NEAR(0, (x - KDL::Vector(0, 1, 0)).Norm(), kEps) << "x turns into y";
  EXPECT_EQ(1000, d.m_sampleFreq);
  EXPECT_EQ(15, d.m_cutoffFreq);

  // The order is RotX(a)*RotY(b), not the reverse.
  c.setup_rot[0] = 90;
  // With both angles at 90 the order shows: RotX * RotY takes the x axis to y, while RotY * RotX
  // takes it to -z.
  c.setup_rot[1] = 90;
  c.setup_rot[2] = 0;
  // Needs a new record, because d already contains the turn about z and the conversion would
  // multiply onto it.
  Control::SensorConfig e;
  ForceControlParaManager::SensorConf2AlgoData(c, e);
  const double to_rad = M_PI / 180.0;
  const KDL::Rotation want = KDL::Rotation::RotX(90 * to_rad) * KDL::Rotation::RotY(90 * to_rad);
  const KDL::Rotation reverse = KDL::Rotation::RotY(90 * to_rad) * KDL::Rotation::RotX(90 * to_rad);
  EXPECT_TRUE(KDL::Equal(want, e.m_sensorInFlange.M, kEps));
  EXPECT_FALSE(KDL::Equal(reverse, e.m_sensorInFlange.M, kEps));

  // The rotation already in the record is multiplied on the right.
  Control::SensorConfig f;
  // Starts from a turn that is not the identity, so overwriting the rotation would fail the check.
  // For a caller this means that converting twice into one record applies the mounting rotation
  // twice.
  f.m_sensorInFlange.M = KDL::Rotation::RotZ(0.3);
  ForceControlParaManager::SensorConf2AlgoData(c, f);
  EXPECT_TRUE(KDL::Equal(KDL::Rotation::RotZ(0.3) * want, f.m_sensorInFlange.M, kEps));
}

}  // namespace
}  // namespace s4
