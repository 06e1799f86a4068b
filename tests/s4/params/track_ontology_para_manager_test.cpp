/*
 * Exercises the managers of the track and ontology parameters against the test database. The tests
 * follow one path: edit rows if needed, load with Init, change through a setter, then forget the
 * loaded table and let a fresh manager read back what was stored. A missing or unsuitable variable
 * makes Init fail and later saves be refused, except for the identification time, which Init can
 * supply itself. Failing statements are injected to check that a save reports them.
 */
#include <cstring>
#include <string>

#include "database/logic/ontology_para_manager.h"
#include "database/logic/param_set.h"
#include "database/logic/track_para_manager.h"
#include "s4/params/params_fixture.h"

namespace s4 {
namespace {

const char kOntology[] = "robot_ontology_params_t";

TEST_F(ParamsTest, TrackLoadsTheDefaults) {
  TrackParaManager m;
  ASSERT_TRUE(m.Init());
  const TrackConfigInfo& p = m.GetTrackParams();
  EXPECT_DOUBLE_EQ(131072, p.encoder_resolution);
  EXPECT_DOUBLE_EQ(10, p.reducer_ratio);
  EXPECT_DOUBLE_EQ(3000, p.max_stroke);
  EXPECT_DOUBLE_EQ(0, p.min_stroke);
  EXPECT_DOUBLE_EQ(2990, p.max_stroke_soft);
  EXPECT_DOUBLE_EQ(10, p.min_stroke_soft);
  EXPECT_DOUBLE_EQ(1000, p.max_speed);
  EXPECT_DOUBLE_EQ(2000, p.max_acc);
  EXPECT_DOUBLE_EQ(10000, p.max_jerk);
}

TEST_F(ParamsTest, TrackWithoutItsReductionRatioFailsNamingIt) {
  Remove("track_params_t", "TRACK_REDUCER_RETIO");
  TrackParaManager m;
  EXPECT_FALSE(m.Init());
  EXPECT_EQ(1, m_log.Count(google::GLOG_ERROR, "TRACK_REDUCER_RETIO"));
  // After a failed Init the setter refuses, even though eight of the nine values were there to be
  // stored.
  EXPECT_FALSE(m.SetTrackParams(TrackConfigInfo()));
}

TEST_F(ParamsTest, TrackStoresAWholeRecordUncheckedAndReadsItBackEqual) {
  TrackParaManager m;
  ASSERT_TRUE(m.Init());
  // The address is kept to show that SetTrackParams overwrites the record in place, so a reference
  // a caller took earlier stays good and sees the new values.
  const TrackConfigInfo* address = &m.GetTrackParams();
  const TrackConfigInfo p = {1.5, 2.5, -100, 200, 0.1, 1e20, 3, 4, 5};  // maximum below minimum: stored as given
  ASSERT_TRUE(m.SetTrackParams(p));
  EXPECT_EQ(address, &m.GetTrackParams());
  // A bitwise comparison allows no rounding. After the reload below it also shows that values such
  // as 0.1 and 1e20 survive being stored as text.
  EXPECT_EQ(0, std::memcmp(&p, &m.GetTrackParams(), sizeof(p)));
  Forget(1);
  TrackParaManager reloaded;
  ASSERT_TRUE(reloaded.Init());
  EXPECT_EQ(0, std::memcmp(&p, &reloaded.GetTrackParams(), sizeof(p)));
  EveryFailureReported([&] { return m.SetTrackParams(p); });
}

TEST_F(ParamsTest, OntologyLoadsTheDefaults) {
  OntologyParaManager m;
  ASSERT_TRUE(m.Init());
  const LeadThroughProgPara& p = *m.GetZeroForcePara();
  EXPECT_DOUBLE_EQ(250, p.cart_velocity_limit);
  EXPECT_DOUBLE_EQ(30, p.joint_velocity_limit);
  EXPECT_DOUBLE_EQ(1, p.torque_saturation_factor);
  for (double f : p.friction_correction) EXPECT_DOUBLE_EQ(1, f);
  EXPECT_FALSE(m.GetOntologyUsingState());
  EXPECT_EQ("", m.GetDynamicidentifyLastTime());
  ASSERT_NE(nullptr, m.GetDyncIdentPara());
  EXPECT_EQ(54, m.GetDyncIdentPara()->GetArrayMemberNum());
}

// The row is gone, yet Init succeeds with an empty time held in memory. The save must then create
// the row, since an update alone would match nothing and the reload would find no time.
TEST_F(ParamsTest, OntologyWithoutTheIdentificationTimeMakesItAndInsertsItOnSave) {
  Remove(kOntology, "LAST_DYNAMICS_IDENTIFICATION_TIME");
  OntologyParaManager m;
  ASSERT_TRUE(m.Init());
  EXPECT_EQ("", m.GetDynamicidentifyLastTime());
  EXPECT_EQ(1, m_log.Count(google::GLOG_INFO, "last_dynamic_identify_time:"));
  ASSERT_TRUE(m.SaveDynamicidentifyLastTime("2026-12-17 10:11:12"));
  EXPECT_EQ("[ \"2026-12-17 10:11:12\" ]\n", Stored(kOntology, "LAST_DYNAMICS_IDENTIFICATION_TIME"));
  Forget(5);
  OntologyParaManager reloaded;
  ASSERT_TRUE(reloaded.Init());
  EXPECT_EQ("2026-12-17 10:11:12", reloaded.GetDynamicidentifyLastTime());
}

TEST_F(ParamsTest, OntologyWithAMissingOrBadVariableFailsNamingIt) {
  Remove(kOntology, "LOAD_VELOCITY_LIMIT_JOINT");
  // Turns the 54-member array into a single value, so the variable exists but has the wrong shape.
  // Together with the removed row it shows that Init goes on after the first bad variable and
  // names both.
  Exec("update robot_ontology_params_t set type = 2, mem_type = 0, dimension = 0, indexs = '', value = '[ 1.0 ]' "
       "where name = 'ROBOT_DYNC_IDENT_PARAS';");
  OntologyParaManager m;
  EXPECT_FALSE(m.Init());
  EXPECT_EQ(1, m_log.Count(google::GLOG_ERROR, "LOAD_VELOCITY_LIMIT_JOINT"));
  EXPECT_EQ(1, m_log.Count(google::GLOG_ERROR, "ROBOT_DYNC_IDENT_PARAS"));
  EXPECT_FALSE(m.SaveDyncIdentPara(DynamicIdentifyData()));
  EXPECT_FALSE(m.GetOntologyUsingState());
  EXPECT_EQ("", m.GetDynamicidentifyLastTime());
}

TEST_F(ParamsTest, OntologyShortFrictionArrayIsReadAndWrittenOnlyAsFarAsItGoes) {
  Exec("update robot_ontology_params_t set indexs = '[ 4 ]', value = '[ 2.0, 3.0, 4.0, 5.0 ]' "
       "where name = 'LOAD_CORRECTION_FACTOR_FRICTION';");
  OntologyParaManager m;
  // The record exists before Init, so the last two factors can be given marks. Init reads four
  // values from the shortened array and must leave the 7 and the 8 alone.
  m.GetZeroForcePara()->friction_correction[4] = 7;
  m.GetZeroForcePara()->friction_correction[5] = 8;
  ASSERT_TRUE(m.Init());
  const double want[6] = {2, 3, 4, 5, 7, 8};
  EXPECT_EQ(0, std::memcmp(want, m.GetZeroForcePara()->friction_correction, sizeof(want)));

  LeadThroughProgPara p = *m.GetZeroForcePara();
  // Six new factors, 10 to 15, are passed in, but the stored array has room for four, so 14 and 15
  // do not reach the table.
  for (int i = 0; i < 6; ++i) p.friction_correction[i] = 10 + i;
  ASSERT_TRUE(m.UpdateZeroForcePara(p));
  EXPECT_EQ("[ 10.0, 11.0, 12.0, 13.0 ]\n", Stored(kOntology, "LOAD_CORRECTION_FACTOR_FRICTION"));
}

TEST_F(ParamsTest, OntologyChangesAreStoredAndReadBackEqual) {
  OntologyParaManager m;
  ASSERT_TRUE(m.Init());
  const LeadThroughProgPara p = {100, 20, 0.5, {1.1, 1.2, 1.3, 1.4, 1.5, 1.6}};
  ASSERT_TRUE(m.UpdateZeroForcePara(p));
  DynamicIdentifyData data;
  // Runs from -3 to 10.25 in steps of a quarter. Such values are exact in binary, so the reloaded
  // ones can be compared with plain equality.
  for (int i = 0; i < 54; ++i) data.paras[i] = 0.25 * i - 3;
  ASSERT_TRUE(m.SaveDyncIdentPara(data));
  EXPECT_TRUE(m.GetOntologyUsingState()) << "stored parameters are switched on";

  Forget(5);
  OntologyParaManager reloaded;
  ASSERT_TRUE(reloaded.Init());
  EXPECT_EQ(0, std::memcmp(&p, reloaded.GetZeroForcePara().get(), sizeof(p)));
  // The switch set by saving the parameters was stored as well, not just changed in memory.
  EXPECT_TRUE(reloaded.GetOntologyUsingState());
  const SymbolRecord& ident = *reloaded.GetDyncIdentPara();
  for (int i = 0; i < 54; ++i) EXPECT_EQ(data.paras[i], rc::params::DoubleOf(ident, i)) << i;
  ASSERT_TRUE(reloaded.SetupOntologyUsingState(false));
  EXPECT_EQ("[ false ]\n", Stored(kOntology, "ONTOLOGY_DYNC_PARA_USING"));
  // The first manager must still be able to save after its table was forgotten and loaded again
  // for the second one.
  EveryFailureReported([&] { return m.UpdateZeroForcePara(p); });
  EveryFailureReported([&] { return m.SaveDyncIdentPara(data); });
}

TEST_F(ParamsTest, OntologyFailedParameterSaveLeavesTheirUseOff) {
  OntologyParaManager m;
  ASSERT_TRUE(m.Init());
  // The very first statement of the save fails. Parameters that were not stored must not be put to
  // use, so the switch has to stay off both in memory and in the table.
  m_db->FailAt(1);
  EXPECT_FALSE(m.SaveDyncIdentPara(DynamicIdentifyData()));
  EXPECT_TRUE(m_db->Fired());
  EXPECT_FALSE(m.GetOntologyUsingState());
  EXPECT_EQ("[ false ]\n", Stored(kOntology, "ONTOLOGY_DYNC_PARA_USING"));
}

}  // namespace
}  // namespace s4
