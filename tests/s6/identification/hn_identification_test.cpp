// Six-axis build: dynamic identification of the HN-type robot (four joints, 20 parameters).
#ifdef VARNOS_SIX_AXIS

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "model/dynamic_identification.h"
#include "support/dyn_arms.h"
#include "support/robot_chains.h"
#include "support/temp_root.h"

namespace {

using namespace varnos::test;
using Model::DynamicIdentification;
using Model::JointModel;

constexpr double kDt = 0.004;

class HnIdentification : public TempRootTest {
 protected:
  HnIdentification()
      : m_model_ptr(MakeDynModel(HnDims(), KDL::Vector(0, 0, -9.81), {0, 0.3, 0.25, 0, 0, 0, 0, 0},
                                 std::vector<double>(20, 1.0), {1, 0.09, 0.0625, 0.25, 1, 1, 1}, 5.0,
                                 MakeHnChain(HnDims()),
                                 std::vector<JointModel>(4, JointModel(Model::JointKinematicLimits{-3, 3, 3, 10, 100}, "j")),
                                 9, true)),
        m_model(*m_model_ptr) {}
  // The reference below is bound by dereferencing this pointer in the constructor, so the pointer
  // has to be declared, and thereby initialised, first.
  std::unique_ptr<Model::RobotModelNew> m_model_ptr;
  Model::RobotModelNew& m_model;
};

TEST_F(HnIdentification, SizeRulesAndTabTerminatedLog) {
  std::vector<double> e = {1, 0.2};
  // One harmonic on four joints: 2 header values, 8 amplitudes and 4 offsets, 14 entries in all.
  for (int i = 0; i < 2 * 4 + 4; ++i) e.push_back(0.1);
  DynamicIdentification id(&m_model, kDt, e, std::vector<double>(20, 1.0));
  EXPECT_EQ(id.m_param_count, 20);
  std::vector<double> p54(54), d6(6), f12(12);
  // Sizes that fit a six-joint arm are refused here. This robot needs 20 parameters, 4 deviations
  // and 8 friction values.
  EXPECT_EQ(id.DynamicIdDataHandling(p54, d6, f12), 8);
  std::vector<double> p20(20), d4(4), f8(8);
  // The sizes now fit, so the check gets as far as the empty record.
  EXPECT_EQ(id.DynamicIdDataHandling(p20, d4, f8), 3);  // no record yet

  // The log is filled by hand, so writing can be tested without a motion run.
  id.m_pos_log = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
  ASSERT_TRUE(id.DataLog());
  std::ifstream f("../log_pos.txt");
  std::string line;
  int lines = 0;
  while (std::getline(f, line)) {
    ++lines;
    if (lines == 1) {
      // Every value is followed by a tab, the last one too; a reader that splits on tabs sees an
      // empty fifth field.
      EXPECT_EQ(line, "1\t2\t3\t4\t");
    }
  }
  EXPECT_EQ(lines, 3);
}

}  // namespace

#endif  // VARNOS_SIX_AXIS
