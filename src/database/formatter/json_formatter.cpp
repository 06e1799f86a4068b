/*
 * Turns the controller's records into JsonCpp values and back through explicit specializations of
 * GenerateJson and ParseJsonData, and converts between text and JSON trees. Text comes in through
 * Parse, which builds the tree that ParseJsonData reads; on the way out, the tree from
 * GenerateJson can go to StyledText or CompactText. Larger records are assembled from smaller
 * ones, so a change to the form of an inner record changes each record that contains it. Key
 * strings stand in both the writer and the parser and must be changed together. A parser that
 * returns false may already have written part of the record, so the record is to be used only
 * after true.
 */
#include "database/formatter/json_formatter.h"

#include <cstring>
#include <exception>
#include <initializer_list>

#include "database/formatter/json_member.h"

namespace rc {
namespace formatter {

using detail::IsInt;
using detail::IsReal;
using detail::Member;
using detail::ToDouble;
using detail::ToInt;

// Copies at most size - 1 bytes and zeroes the rest of the field, so the result is terminated and
// nothing of an earlier, longer text remains. "abcdef" into a field of 4 gives n = 3, that is
// "abc" and one zero. An overlong text is shortened, not refused. A null field or a size of 0 is
// left alone.
void CopyText(const std::string& text, char* field, size_t size) {
  if (field == nullptr || size == 0) return;
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, size - n);
}

std::string JsonSerialization::StyledText(const Json::Value& value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Json::StyledWriter writer;
  return writer.write(value);
#pragma GCC diagnostic pop
}

bool JsonDeserialization::Parse(const std::string& text, Json::Value& root) {
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  // newCharReader returns an object the caller owns; the unique_ptr frees it on both returns.
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
    LOG(ERROR) << errors;
    return false;
  }
  return true;
}

std::string JsonDeserialization::CompactText(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  // An empty indentation makes JsonCpp leave out line breaks and indents, so the value comes out
  // on one line.
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

namespace {

// The counterpart of CopyText: strnlen stops at the field's end, so a field filled to its last
// byte without a terminating zero is still read within bounds.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// The shape ReadPos expects, shared by Pos and the "Pos" member of CFrame. JsonCpp keeps object
// members sorted by key, so the order of the assignments here and in the other writers does not
// affect the text.
Json::Value PosJson(double x, double y, double z) {
  Json::Value v(Json::objectValue);
  v["X"] = x;
  v["Y"] = y;
  v["Z"] = z;
  return v;
}

// Reads the three reals of a "Pos" object (all tested first).
bool ReadPos(const Json::Value& v, double& x, double& y, double& z) {
  const Json::Value& jx = Member(v, "X");
  const Json::Value& jy = Member(v, "Y");
  const Json::Value& jz = Member(v, "Z");
  // Nothing is written until all three pass, so a refusal leaves the caller's x, y and z as they
  // were.
  if (!IsReal(jx) || !IsReal(jy) || !IsReal(jz)) return false;
  x = jx.asDouble();
  y = jy.asDouble();
  z = jz.asDouble();
  return true;
}

// Reads `count` reals of an array into `out`: stops at an element that cannot be
// converted (logged), keeping the earlier ones. Elements past the end read as 0 when
// `pad` is set.
bool ReadReals(const Json::Value& array, double* out, unsigned count, bool pad) {
  for (unsigned i = 0; i < count; ++i) {
    if (i >= array.size()) {
      // With `pad`, an array of 2 read for a count of 3 gives its two values and then 0; without
      // it the same array gives false after both values are stored.
      if (!pad) return false;
      out[i] = 0.0;
      continue;
    }
    if (!ToDouble(array[i], out[i])) return false;
  }
  return true;
}

Json::Value RealsJson(std::initializer_list<double> values) {
  Json::Value v(Json::arrayValue);
  for (double x : values) v.append(x);
  return v;
}

// An array whose element `count` - 1 is a number.
bool LastNeededIsNumber(const Json::Value& array, unsigned count) {
  return array.isArray() && array.size() >= count && IsReal(array[count - 1]);
}

// ReadReals into separate fields.
bool ReadRealFields(const Json::Value& array, double* const* fields, unsigned count, bool pad) {
  // `fields` holds the addresses of the targets, so one loop can fill struct members in an order
  // set by the caller. Each value is stored at once: a refused third element leaves the first two
  // overwritten.
  for (unsigned i = 0; i < count; ++i) {
    if (i >= array.size()) {
      if (!pad) return false;
      *fields[i] = 0.0;
      continue;
    }
    if (!ToDouble(array[i], *fields[i])) return false;
  }
  return true;
}

}  // namespace

// ---- scalars ----
template <>
Json::Value JsonSerialization::GenerateJson<int>(const int& record) {
  return Json::Value(record);
}
template <>
bool JsonDeserialization::ParseJsonData<int>(const Json::Value& value, int& record) {
  // Tested first because asInt throws on a value that does not convert to an int.
  if (!IsInt(value)) return false;
  record = value.asInt();
  return true;
}

template <>
Json::Value JsonSerialization::GenerateJson<bool>(const bool& record) {
  return Json::Value(record);
}
template <>
bool JsonDeserialization::ParseJsonData<bool>(const Json::Value& value, bool& record) {
  // asBool would also turn numbers into a bool; this test refuses 1 and 0 and takes only true and
  // false.
  if (!value.isBool()) return false;
  record = value.asBool();
  return true;
}

template <>
Json::Value JsonSerialization::GenerateJson<double>(const double& record) {
  return Json::Value(record);
}
template <>
bool JsonDeserialization::ParseJsonData<double>(const Json::Value& value, double& record) {
  if (!IsReal(value)) return false;
  record = value.asDouble();
  return true;
}

template <>
Json::Value JsonSerialization::GenerateJson<std::string>(const std::string& record) {
  return Json::Value(record);
}
template <>
bool JsonDeserialization::ParseJsonData<std::string>(const Json::Value& value, std::string& record) {
  // asString would turn the number 12 into "12"; the test lets through real JSON strings only.
  if (!value.isString()) return false;
  record = value.asString();
  return true;
}

// ---- frames ----
template <>
Json::Value JsonSerialization::GenerateJson<Pos>(const Pos& record) {
  return PosJson(record.x, record.y, record.z);
}
template <>
bool JsonDeserialization::ParseJsonData<Pos>(const Json::Value& value, Pos& record) {
  return ReadPos(value, record.x, record.y, record.z);
}

template <>
Json::Value JsonSerialization::GenerateJson<Orient>(const Orient& record) {
  Json::Value v(Json::objectValue);
  v["A"] = record.a;
  v["B"] = record.b;
  v["C"] = record.c;
  v["Q1"] = record.q1;
  v["Q2"] = record.q2;
  v["Q3"] = record.q3;
  v["Q4"] = record.q4;
  return v;
}
template <>
bool JsonDeserialization::ParseJsonData<Orient>(const Json::Value& value, Orient& record) {
  // The same order as `fields` below: entry i of one belongs to entry i of the other. With i = 3,
  // "Q1" goes to record.q1.
  static const char* const kKeys[7] = {"A", "B", "C", "Q1", "Q2", "Q3", "Q4"};
  // A full pass of tests before the first write keeps the record whole when a member is refused.
  for (const char* key : kKeys) {
    if (!IsReal(Member(value, key))) return false;
  }
  double* fields[7] = {&record.a, &record.b, &record.c, &record.q1, &record.q2, &record.q3, &record.q4};
  for (int i = 0; i < 7; ++i) *fields[i] = Member(value, kKeys[i]).asDouble();
  return true;
}

template <>
Json::Value JsonSerialization::GenerateJson<CFrame>(const CFrame& record) {
  Json::Value v(Json::objectValue);
  v["Pos"] = PosJson(record.x, record.y, record.z);
  // CFrame holds its seven orientation values as members of its own, so they pass through a
  // temporary Orient to share that record's JSON form.
  Orient orient;
  orient.a = record.a;
  orient.b = record.b;
  orient.c = record.c;
  orient.q1 = record.q1;
  orient.q2 = record.q2;
  orient.q3 = record.q3;
  orient.q4 = record.q4;
  v["Orient"] = GenerateJson<Orient>(orient);
  return v;
}
template <>
bool JsonDeserialization::ParseJsonData<CFrame>(const Json::Value& value, CFrame& record) {
  // The position is already stored when the orientation is read, so a bad "Orient" leaves the new
  // x, y and z beside the old orientation.
  if (!ReadPos(Member(value, "Pos"), record.x, record.y, record.z)) return false;
  Orient orient;
  if (!ParseJsonData<Orient>(Member(value, "Orient"), orient)) return false;
  record.a = orient.a;
  record.b = orient.b;
  record.c = orient.c;
  record.q1 = orient.q1;
  record.q2 = orient.q2;
  record.q3 = orient.q3;
  record.q4 = orient.q4;
  return true;
}

template <>
Json::Value JsonSerialization::GenerateJson<UserFrame>(const UserFrame& record) {
  Json::Value v(Json::objectValue);
  v["name"] = FieldText(record.name, sizeof(record.name));
  v["frame"] = GenerateJson<CFrame>(record.frame);
  return v;
}
template <>
bool JsonDeserialization::ParseJsonData<UserFrame>(const Json::Value& value, UserFrame& record) {
  const Json::Value& name = Member(value, "name");
  if (!name.isString()) return false;
  // The frame is parsed before the name is copied, so the old name stays when the frame is
  // refused, though the frame itself may be partly new.
  if (!ParseJsonData<CFrame>(Member(value, "frame"), record.frame)) return false;
  CopyText(name.asString(), record.name, sizeof(record.name));
  return true;
}

// ---- loads, tools, work objects ----
template <>
Json::Value JsonSerialization::GenerateJson<Load>(const Load& record) {
  Json::Value v(Json::objectValue);
  v["name"] = FieldText(record.name, sizeof(record.name));
  v["mass"] = record.mass;
  v["cog"] = GenerateJson<Pos>(record.cog);
  v["aom"] = GenerateJson<Orient>(record.aom);
  v["ix"] = record.ix;
  v["iy"] = record.iy;
  v["iz"] = record.iz;
  return v;
}
template <>
bool JsonDeserialization::ParseJsonData<Load>(const Json::Value& value, Load& record) {
  const Json::Value& name = Member(value, "name");
  // The scalars are only tested here and are written at the end, after the nested objects have
  // been accepted. A refused "aom" therefore leaves name, mass, ix, iy and iz unchanged, but cog
  // already replaced.
  if (!name.isString() || !IsReal(Member(value, "mass")) || !IsReal(Member(value, "ix")) ||
      !IsReal(Member(value, "iy")) || !IsReal(Member(value, "iz"))) {
    return false;
  }
  if (!ParseJsonData<Pos>(Member(value, "cog"), record.cog)) return false;
  if (!ParseJsonData<Orient>(Member(value, "aom"), record.aom)) return false;
  CopyText(name.asString(), record.name, sizeof(record.name));
  record.mass = Member(value, "mass").asDouble();
  record.ix = Member(value, "ix").asDouble();
  record.iy = Member(value, "iy").asDouble();
  record.iz = Member(value, "iz").asDouble();
  return true;
}

template <>
Json::Value JsonSerialization::GenerateJson<Tool>(const Tool& record) {
  Json::Value v(Json::objectValue);
  v["rob_hold"] = record.rob_hold;
  v["name"] = FieldText(record.name, sizeof(record.name));
  v["frame"] = GenerateJson<CFrame>(record.frame);
  v["load"] = GenerateJson<Load>(record.load);
  return v;
}
template <>
bool JsonDeserialization::ParseJsonData<Tool>(const Json::Value& value, Tool& record) {
  const Json::Value& rob_hold = Member(value, "rob_hold");
  const Json::Value& name = Member(value, "name");
  if (!rob_hold.isBool() || !name.isString()) return false;
  // Frame first, then load: when the load is refused, the frame has already been replaced, while
  // rob_hold and name still have their old values.
  if (!ParseJsonData<CFrame>(Member(value, "frame"), record.frame)) return false;
  if (!ParseJsonData<Load>(Member(value, "load"), record.load)) return false;
  record.rob_hold = rob_hold.asBool();
  CopyText(name.asString(), record.name, sizeof(record.name));
  return true;
}

template <>
Json::Value JsonSerialization::GenerateJson<Wobj>(const Wobj& record) {
  Json::Value v(Json::objectValue);
  v["rob_hold"] = record.rob_hold;
  v["movable"] = record.movable;
  v["mec_unit"] = FieldText(record.mec_unit, sizeof(record.mec_unit));
  v["name"] = FieldText(record.name, sizeof(record.name));
  v["frame"] = GenerateJson<CFrame>(record.frame);
  v["wb_id"] = record.wb_id;
  return v;
}
template <>
bool JsonDeserialization::ParseJsonData<Wobj>(const Json::Value& value, Wobj& record) {
  const Json::Value& rob_hold = Member(value, "rob_hold");
  const Json::Value& movable = Member(value, "movable");
  const Json::Value& mec_unit = Member(value, "mec_unit");
  const Json::Value& name = Member(value, "name");
  const Json::Value& wb_id = Member(value, "wb_id");
  // All five simple members are tested together, ahead of the frame, so a wrong type among them
  // changes nothing in the record.
  if (!rob_hold.isBool() || !movable.isBool() || !mec_unit.isString() || !name.isString() || !IsInt(wb_id)) {
    return false;
  }
  if (!ParseJsonData<CFrame>(Member(value, "frame"), record.frame)) return false;
  record.rob_hold = rob_hold.asBool();
  record.movable = movable.asBool();
  record.wb_id = wb_id.asInt();
  CopyText(mec_unit.asString(), record.mec_unit, sizeof(record.mec_unit));
  CopyText(name.asString(), record.name, sizeof(record.name));
  return true;
}

// ---- values of the robot language ----
template <>
Json::Value JsonSerialization::GenerateJson<Velocity_Struct>(const Velocity_Struct& record) {
  Json::Value v(Json::objectValue);
  v["PER"] = record.PER;
  v["TCP"] = record.TCP;
  v["ORI"] = record.ORI;
  v["EXJ_L"] = record.EXJ_L;
  v["EXJ_R"] = record.EXJ_R;
  return v;
}
template <>
bool JsonDeserialization::ParseJsonData<Velocity_Struct>(const Json::Value& value, Velocity_Struct& record) {
  // Pairs by index with `fields` below. EXJ_L comes before EXJ_R here, the reverse of SpeedData,
  // so the tables of the two records are not interchangeable.
  static const char* const kKeys[5] = {"PER", "TCP", "ORI", "EXJ_L", "EXJ_R"};
  for (const char* key : kKeys) {
    if (!IsReal(Member(value, key))) return false;
  }
  double* fields[5] = {&record.PER, &record.TCP, &record.ORI, &record.EXJ_L, &record.EXJ_R};
  for (int i = 0; i < 5; ++i) *fields[i] = Member(value, kKeys[i]).asDouble();
  return true;
}

template <>
Json::Value JsonSerialization::GenerateJson<Joint_Pos_Struct>(const Joint_Pos_Struct& record) {
  Json::Value v(Json::objectValue);
  v["j_data"] = RealsJson({record.J1, record.J2, record.J3, record.J4, record.J5, record.J6});
  v["ej_data"] = RealsJson({record.E1J, record.E2J, record.E3J, record.E4J, record.E5J, record.E6J});
  return v;
}
template <>
bool JsonDeserialization::ParseJsonData<Joint_Pos_Struct>(const Json::Value& value, Joint_Pos_Struct& record) {
  const Json::Value& j = Member(value, "j_data");
  const Json::Value& e = Member(value, "ej_data");
  // Both arrays need at least six elements, and longer ones are accepted. An array of five is
  // refused here, before any joint is written.
  if (!LastNeededIsNumber(j, 6) || !LastNeededIsNumber(e, 6)) return false;
  double* joints[6] = {&record.J1, &record.J2, &record.J3, &record.J4, &record.J5, &record.J6};
  double* externals[6] = {&record.E1J, &record.E2J, &record.E3J, &record.E4J, &record.E5J, &record.E6J};
  return ReadRealFields(j, joints, 6, false) && ReadRealFields(e, externals, 6, false);
}

template <>
Json::Value JsonSerialization::GenerateJson<Slip_Struct>(const Slip_Struct& record) {
  Json::Value v(Json::objectValue);
  v["PDIS"] = record.PDIS;
  v["JDIS"] = record.JDIS;
  return v;
}
template <>
bool JsonDeserialization::ParseJsonData<Slip_Struct>(const Json::Value& value, Slip_Struct& record) {
  if (!IsReal(Member(value, "PDIS")) || !IsReal(Member(value, "JDIS"))) return false;
  record.PDIS = Member(value, "PDIS").asDouble();
  record.JDIS = Member(value, "JDIS").asDouble();
  return true;
}

template <>
Json::Value JsonSerialization::GenerateJson<Pose>(const Pose& record) {
  Json::Value v(Json::objectValue);
  v["P"] = RealsJson({record.X, record.Y, record.Z});
  v["Q"] = RealsJson({record.Q1, record.Q2, record.Q3, record.Q4});
  return v;
}
template <>
bool JsonDeserialization::ParseJsonData<Pose>(const Json::Value& value, Pose& record) {
  const Json::Value& p = Member(value, "P");
  const Json::Value& q = Member(value, "Q");
  // No minimum length is asked for, as ReadRealFields pads here. "P": [10, 20] gives X = 10, Y =
  // 20 and Z = 0, and an empty "Q" gives four zeros.
  if (!p.isArray() || !q.isArray()) return false;
  double* position[3] = {&record.X, &record.Y, &record.Z};
  double* quaternion[4] = {&record.Q1, &record.Q2, &record.Q3, &record.Q4};
  return ReadRealFields(p, position, 3, true) && ReadRealFields(q, quaternion, 4, true);
}

// ---- arm configuration, poses and robot targets ----
template <>
Json::Value JsonSerialization::GenerateJson<Model::ConfData>(const Model::ConfData& record) {
  Json::Value v(Json::objectValue);
  v["cf1"] = record.cf1;
  v["cf4"] = record.cf4;
  v["cf6"] = record.cf6;
  v["cfx"] = record.cfx;
  return v;
}
template <>
bool JsonDeserialization::ParseJsonData<Model::ConfData>(const Json::Value& value, Model::ConfData& record) {
  const Json::Value& cf1 = Member(value, "cf1");
  const Json::Value& cf4 = Member(value, "cf4");
  const Json::Value& cf6 = Member(value, "cf6");
  const Json::Value& cfx = Member(value, "cfx");
  // All four are tested before the first is stored, so the configuration is replaced as a whole or
  // not at all.
  if (!IsInt(cf1) || !IsInt(cf4) || !IsInt(cf6) || !IsInt(cfx)) return false;
  record.cf1 = cf1.asInt();
  record.cf4 = cf4.asInt();
  record.cf6 = cf6.asInt();
  record.cfx = cfx.asInt();
  return true;
}

template <>
Json::Value JsonSerialization::GenerateJson<RobPose>(const RobPose& record) {
  Json::Value v(Json::objectValue);
  v["frame"] = GenerateJson<CFrame>(record.frame);
  v["cfg"] = GenerateJson<Model::ConfData>(record.cfg);
  return v;
}
template <>
bool JsonDeserialization::ParseJsonData<RobPose>(const Json::Value& value, RobPose& record) {
  return ParseJsonData<CFrame>(Member(value, "frame"), record.frame) &&
         ParseJsonData<Model::ConfData>(Member(value, "cfg"), record.cfg);
}

template <>
Json::Value JsonSerialization::GenerateJson<Rob_Pos_Struct>(const Rob_Pos_Struct& record) {
  Json::Value v(Json::objectValue);
  // Seven values share one array: A, B and C are elements 0 to 2, Q1 to Q4 elements 3 to 6. The
  // parser's `orientation` table must list the fields in this same order, since nothing in the
  // JSON names them.
  v["ori_data"] = RealsJson({record.A, record.B, record.C, record.Q1, record.Q2, record.Q3, record.Q4});
  v["pos_data"] = RealsJson({record.X, record.Y, record.Z});
  v["ej_data"] = RealsJson({record.E1J, record.E2J, record.E3J, record.E4J, record.E5J, record.E6J});
  v["CFG"] = GenerateJson<Model::ConfData>(record.CFG);
  return v;
}
template <>
bool JsonDeserialization::ParseJsonData<Rob_Pos_Struct>(const Json::Value& value, Rob_Pos_Struct& record) {
  const Json::Value& ori = Member(value, "ori_data");
  const Json::Value& ej = Member(value, "ej_data");
  const Json::Value& pos = Member(value, "pos_data");
  if (!LastNeededIsNumber(ori, 7) || !LastNeededIsNumber(ej, 6) || !LastNeededIsNumber(pos, 3)) return false;
  // CFG is the first part written, so it may be new while the arrays are still to be read and can
  // yet fail on an inner element.
  if (!ParseJsonData<Model::ConfData>(Member(value, "CFG"), record.CFG)) return false;
  double* orientation[7] = {&record.A, &record.B, &record.C, &record.Q1, &record.Q2, &record.Q3, &record.Q4};
  double* position[3] = {&record.X, &record.Y, &record.Z};
  double* externals[6] = {&record.E1J, &record.E2J, &record.E3J, &record.E4J, &record.E5J, &record.E6J};
  return ReadRealFields(ori, orientation, 7, false) && ReadRealFields(pos, position, 3, false) &&
         ReadRealFields(ej, externals, 6, false);
}

// ---- records without a user of their own ----
template <>
Json::Value JsonSerialization::GenerateJson<SystemConfig>(const SystemConfig& record) {
  Json::Value v(Json::objectValue);
  v["last_prj"] = FieldText(record.last_prj, sizeof(record.last_prj));
  v["log_path"] = FieldText(record.log_path, sizeof(record.log_path));
  v["trace_path"] = FieldText(record.trace_path, sizeof(record.trace_path));
  v["simu_mode"] = record.simu_mode;
  return v;
}
template <>
bool JsonDeserialization::ParseJsonData<SystemConfig>(const Json::Value& value, SystemConfig& record) {
  const Json::Value& last_prj = Member(value, "last_prj");
  const Json::Value& log_path = Member(value, "log_path");
  const Json::Value& trace_path = Member(value, "trace_path");
  const Json::Value& simu_mode = Member(value, "simu_mode");
  // Every member is tested before the first CopyText, so a refusal leaves the whole configuration
  // as it was.
  if (!last_prj.isString() || !log_path.isString() || !trace_path.isString() || !simu_mode.isBool()) return false;
  CopyText(last_prj.asString(), record.last_prj, sizeof(record.last_prj));
  CopyText(log_path.asString(), record.log_path, sizeof(record.log_path));
  CopyText(trace_path.asString(), record.trace_path, sizeof(record.trace_path));
  record.simu_mode = simu_mode.asBool();
  return true;
}

template <>
Json::Value JsonSerialization::GenerateJson<SpeedData>(const SpeedData& record) {
  Json::Value v(Json::objectValue);
  v["per"] = record.per;
  v["tcp"] = record.tcp;
  v["ori"] = record.ori;
  v["exj_r"] = record.exj_r;
  v["exj_l"] = record.exj_l;
  return v;
}
template <>
bool JsonDeserialization::ParseJsonData<SpeedData>(const Json::Value& value, SpeedData& record) {
  // exj_r stands before exj_l in both tables; changing the order in one alone would cross the two
  // values.
  static const char* const kKeys[5] = {"per", "tcp", "ori", "exj_r", "exj_l"};
  for (const char* key : kKeys) {
    if (!IsReal(Member(value, key))) return false;
  }
  double* fields[5] = {&record.per, &record.tcp, &record.ori, &record.exj_r, &record.exj_l};
  for (int i = 0; i < 5; ++i) *fields[i] = Member(value, kKeys[i]).asDouble();
  return true;
}

template <>
Json::Value JsonSerialization::GenerateJson<Double6>(const Double6& record) {
  Json::Value v(Json::arrayValue);
  for (double x : record) v.append(x);
  return v;
}
template <>
bool JsonDeserialization::ParseJsonData<Double6>(const Json::Value& value, Double6& record) {
  if (!value.isArray() || value.size() != 6) return false;
  return ReadReals(value, record, 6, false);
}

template <>
Json::Value JsonSerialization::GenerateJson<JointData>(const JointData& record) {
  // The JSON is a bare array without an object around it, the same as for Double6.
  return GenerateJson<Double6>(record.data);
}
template <>
bool JsonDeserialization::ParseJsonData<JointData>(const Json::Value& value, JointData& record) {
  return ParseJsonData<Double6>(value, record.data);
}

template <>
Json::Value JsonSerialization::GenerateJson<JointInt>(const JointInt& record) {
  Json::Value v(Json::arrayValue);
  for (int32_t x : record.data) v.append(x);
  return v;
}
template <>
bool JsonDeserialization::ParseJsonData<JointInt>(const Json::Value& value, JointInt& record) {
  if (!value.isArray() || value.size() != 6) return false;
  for (unsigned i = 0; i < 6; ++i) {
    // Elements are converted and stored one at a time: a refusal at i = 2 leaves elements 0 and 1
    // already replaced.
    if (!ToInt(value[i], record.data[i])) return false;
  }
  return true;
}

template <>
Json::Value JsonSerialization::GenerateJson<ERobJoint>(const ERobJoint& record) {
  Json::Value v(Json::objectValue);
  v["rob_joint"] = GenerateJson<Double6>(record.rob_joint);
  v["ext_joint"] = GenerateJson<Double6>(record.ext_joint);
  return v;
}
template <>
bool JsonDeserialization::ParseJsonData<ERobJoint>(const Json::Value& value, ERobJoint& record) {
  return ParseJsonData<Double6>(Member(value, "rob_joint"), record.rob_joint) &&
         ParseJsonData<Double6>(Member(value, "ext_joint"), record.ext_joint);
}

template <>
Json::Value JsonSerialization::GenerateJson<ERobPose>(const ERobPose& record) {
  Json::Value v(Json::objectValue);
  v["rob_pose"] = GenerateJson<RobPose>(record.rob_pose);
  v["ext_joint"] = GenerateJson<Double6>(record.ext_joint);
  return v;
}
template <>
bool JsonDeserialization::ParseJsonData<ERobPose>(const Json::Value& value, ERobPose& record) {
  return ParseJsonData<RobPose>(Member(value, "rob_pose"), record.rob_pose) &&
         ParseJsonData<Double6>(Member(value, "ext_joint"), record.ext_joint);
}

template <>
Json::Value JsonSerialization::GenerateJson<Position>(const Position& record) {
  Json::Value v(Json::objectValue);
  v["joint_pos"] = GenerateJson<ERobJoint>(record.joint_pos);
  v["rob_pose"] = GenerateJson<RobPose>(record.rob_pose);
  return v;
}
template <>
bool JsonDeserialization::ParseJsonData<Position>(const Json::Value& value, Position& record) {
  // The two joint arrays are read straight from the inner object, under the keys that ERobJoint
  // writes; a change of those keys has to be made here as well. The pose goes first, so a bad
  // joint array leaves it replaced.
  const Json::Value& joint_pos = Member(value, "joint_pos");
  return ParseJsonData<RobPose>(Member(value, "rob_pose"), record.rob_pose) &&
         ParseJsonData<Double6>(Member(joint_pos, "rob_joint"), record.joint_pos.rob_joint) &&
         ParseJsonData<Double6>(Member(joint_pos, "ext_joint"), record.joint_pos.ext_joint);
}

namespace {
// Entry i names the member whose address DimensionFields puts at index i, so both lists must keep
// one order: index 4 is L23y in each.
const char* const kDimensionKeys[18] = {"L12x", "L12y", "L12z", "L23x", "L23y", "L23z", "L34x", "L34y", "L34z",
                                        "L45x", "L45y", "L45z", "L56x", "L56y", "L56z", "L67x", "L67y", "L67z"};
// One table serves both directions: for a const record D is const double, for a writable one
// double. Taking `fields` as a reference to an array of 18 makes the compiler refuse any other
// length. The pointers lead into `r` and are valid only while it exists.
template <typename R, typename D>
void DimensionFields(R& r, D* (&fields)[18]) {
  D* f[18] = {&r.L12x, &r.L12y, &r.L12z, &r.L23x, &r.L23y, &r.L23z, &r.L34x, &r.L34y, &r.L34z,
              &r.L45x, &r.L45y, &r.L45z, &r.L56x, &r.L56y, &r.L56z, &r.L67x, &r.L67y, &r.L67z};
  for (int i = 0; i < 18; ++i) fields[i] = f[i];
}
}  // namespace

template <>
Json::Value JsonSerialization::GenerateJson<Model::RobDimensions>(const Model::RobDimensions& record) {
  const double* fields[18];
  DimensionFields(record, fields);
  Json::Value v(Json::objectValue);
  for (int i = 0; i < 18; ++i) v[kDimensionKeys[i]] = *fields[i];
  return v;
}
template <>
bool JsonDeserialization::ParseJsonData<Model::RobDimensions>(const Json::Value& value,
                                                              Model::RobDimensions& record) {
  // One refused dimension out of 18 fails the record before any is written, so old and new
  // dimensions do not mix.
  for (const char* key : kDimensionKeys) {
    if (!IsReal(Member(value, key))) return false;
  }
  double* fields[18];
  DimensionFields(record, fields);
  for (int i = 0; i < 18; ++i) *fields[i] = Member(value, kDimensionKeys[i]).asDouble();
  return true;
}

template <>
Json::Value JsonSerialization::GenerateJson<Planning::SlipData>(const Planning::SlipData& record) {
  Json::Value v(Json::objectValue);
  v["distance"] = record.distance;
  v["percent"] = record.percent;
  return v;
}
template <>
bool JsonDeserialization::ParseJsonData<Planning::SlipData>(const Json::Value& value, Planning::SlipData& record) {
  if (!IsReal(Member(value, "distance")) || !IsReal(Member(value, "percent"))) return false;
  record.distance = Member(value, "distance").asDouble();
  record.percent = Member(value, "percent").asDouble();
  return true;
}

template <>
Json::Value JsonSerialization::GenerateJson<SocketRequestInfo>(const SocketRequestInfo& record) {
  // The members are handed to Json::Value as they are, so a change of a member's type can change
  // the type in the JSON or stop this from compiling.
  Json::Value v(Json::objectValue);
  v["motor_state"] = record.motor_state;
  v["control_mode"] = record.control_mode;
  v["program_state"] = record.program_state;
  v["jnt_pos"] = record.jnt_pos;
  v["jnt_vel"] = record.jnt_vel;
  v["robot_running_state"] = record.robot_running_state;
  v["alarm_info"] = record.alarm_info;
  return v;
}

}  // namespace formatter
}  // namespace rc
