/*
 * Pins the byte layout of the configuration and dimension records, and checks ConfData's equality
 * and its zero defaults.
 */
#include "model/conf_data.h"
#include "model/rob_dimensions.h"

#include <cstddef>

#include <gtest/gtest.h>

namespace {

// The records are stored and exchanged as bytes: field order and offsets are fixed.
TEST(ConfData, FieldOrderIsFixed) {
  EXPECT_EQ(offsetof(Model::ConfData, cf1), 0u);
  EXPECT_EQ(offsetof(Model::ConfData, cf4), 4u);
  EXPECT_EQ(offsetof(Model::ConfData, cf6), 8u);
  EXPECT_EQ(offsetof(Model::ConfData, cfx), 12u);
  // ConfDataNew begins with cfx while ConfData ends with it, so the bytes of one cannot be read as
  // the other.
  EXPECT_EQ(offsetof(Model::ConfDataNew, cfx), 0u);
  EXPECT_EQ(offsetof(Model::ConfDataNew, cf1), 4u);
  EXPECT_EQ(offsetof(Model::ConfDataNew, cf6), 24u);
  EXPECT_EQ(offsetof(Model::RobDimensions, L12x), 0u);
  EXPECT_EQ(offsetof(Model::RobDimensions, L34y), 7 * sizeof(double));
  EXPECT_EQ(offsetof(Model::RobDimensions, L67z), 17 * sizeof(double));

  const Model::ConfData a{1, -2, 3, 5};
  Model::ConfData b = a;
  EXPECT_EQ(a, b);
  b.cfx = 4;
  EXPECT_NE(a, b);
  const Model::ConfData zero;
  EXPECT_EQ(zero, (Model::ConfData{0, 0, 0, 0}));
}

}  // namespace
