/*
 * Parses the sewing speed file into table rows and copies frames and force-control numbers into
 * the plain shapes callers use. The loader cuts each line after the heading into pieces and has a
 * local helper turn each piece into one row. The selector conversion first runs the plain vector
 * conversion, then overwrites each element with a flag.
 */
#include "compiler/parser_value_conversions.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include <glog/logging.h>

#include "model/quaternion.h"
#include "util/path/fixed_path.h"

namespace {

constexpr std::size_t kPieceLength = 255;   // characters read per line piece
constexpr double kSelectorEps = 1e-10;

// The first two non-empty comma-separated fields as (output, speed); missing: 0.
VoltageRotateMatch Row(const std::string& piece) {
  // Empty fields are skipped, not read as 0: "5,,3" gives output 5 and speed 3.
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start <= piece.size() && fields.size() < 2) {
    std::size_t comma = piece.find(',', start);
    if (comma == std::string::npos) comma = piece.size();
    if (comma > start) fields.push_back(piece.substr(start, comma - start));
    start = comma + 1;
  }
  VoltageRotateMatch row;
  if (fields.size() > 0) row.output = std::strtof(fields[0].c_str(), nullptr);
  if (fields.size() > 1) row.speed = std::strtof(fields[1].c_str(), nullptr);
  return row;
}

}  // namespace

void loadSpeedParaFromFile(SewPara& para) {
  std::ifstream in(util::path::FixedPath(util::path::kSewParamFile));
  if (!in) {
    LOG(ERROR) << "open " << util::path::kSewParamFile << " failed! return ...";
    return;
  }
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::size_t at = 0;
    // The body runs at least once, so an empty line still adds a row of zeros; a line of 300
    // characters adds two rows, from 255 and 45 characters.
    do {
      para.table.push_back(Row(line.substr(at, kPieceLength)));
      at += kPieceLength;
    } while (at < line.size());
  }
  LOG(INFO) << "loadSpeedParaFromFile success! record counts: " << para.table.size();
}

void KDLFrameToPose(const KDL::Frame& frame, Pose& pose) {
  pose.X = frame.p.x();
  pose.Y = frame.p.y();
  pose.Z = frame.p.z();
  const Model::Quaternion q(frame.M);
  pose.Q1 = q.m_w;
  pose.Q2 = q.m_v.x();
  pose.Q3 = q.m_v.y();
  pose.Q4 = q.m_v.z();
}

void FcCartNum2Vector(const compiler::FcCartNum& num, std::vector<double>& out) {
  out = {num.NUM1, num.NUM2, num.NUM3, num.num4, num.NUM5, num.NUM6};
}

void FcCartNum2SelectorVector(const compiler::FcCartNum& num, std::vector<double>& out) {
  FcCartNum2Vector(num, out);
  // The sign is lost, so -2.5 gives 1.0; NaN fails the comparison and gives 0.0.
  for (double& v : out) v = std::fabs(v) > kSelectorEps ? 1.0 : 0.0;
}
