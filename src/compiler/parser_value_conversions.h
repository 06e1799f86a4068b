#pragma once

// Conversions the statement actions use to hand language values to other parts: the
// sewing speed table, a KDL frame as a pose value, and the force-control Cartesian
// numbers as value and selection vectors.

#include <vector>

#include <kdl/frames.hpp>

#include "compiler/symbol_record_struct.h"

// The sewing parameters: the five numbers of the sewing statement in their order, and
// the table of output value against machine speed read from the sewing speed file.
struct SewPara {
  double values[5] = {0, 0, 0, 0, 0};
  std::vector<VoltageRotateMatch> table;
};

// Appends the rows of the sewing speed table ("/home/tovik/nfs_space/sewParam.csv" under
// the controller's root) to para.table: the heading line is skipped, then each line (in
// pieces of at most 255 characters) gives a row of output (first field) and speed
// (second field); missing or malformed fields read as 0. A file that cannot be opened is
// logged and leaves the table as it was.
void loadSpeedParaFromFile(SewPara& para);

// The frame's position (unchanged units) and the quaternion of its rotation.
void KDLFrameToPose(const KDL::Frame& frame, Pose& pose);

// NUM1 .. NUM6 in order.
void FcCartNum2Vector(const compiler::FcCartNum& num, std::vector<double>& out);
// 1.0 for each of NUM1 .. NUM6 whose magnitude is above 1e-10, else 0.0.
void FcCartNum2SelectorVector(const compiler::FcCartNum& num, std::vector<double>& out);
