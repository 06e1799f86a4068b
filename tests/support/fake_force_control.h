/*
 * Stands in for the force control component by turning each call into a line of text and returning
 * a preset answer. The overrides pass their arguments to Log, directly or through Box, which
 * appends the line to calls and hands back the answer it was given. A test sets the answer fields
 * first, runs the code that calls the operations, then compares what Take returns. Nothing here is
 * locked, so the test should read or change this state only while no other thread is calling.
 */
#pragma once

// A force control component that records every operation the language calls, with its
// arguments in the component's units, as one text per call ("FcRefLine 2 0.01 0.005 1");
// the answers of the operations that can refuse are set by the test.

#include <sstream>
#include <string>
#include <vector>

#include <rtt/TaskContext.hpp>

#include "channel/force/force_control_ops.h"
#include "compiler/symbol_record_struct.h"

namespace varnos {
namespace test {

class FakeForceControl : public RTT::TaskContext, public ForceControlOps {
 public:
  FakeForceControl() : RTT::TaskContext("ForceControlComponent") {}

  // Both pointers are dereferenced for their names, so neither may be null.
  bool FcAct(Tool* tool, Wobj* wobj, int frame_type) override {
    return Log(actOk, "FcAct", tool->name, wobj->name, frame_type);
  }
  void FcDeact() override { Log(true, "FcDeact"); }
  bool FcCalib(const Control::FcLoadData& l) override {
    return Log(calibOk, "FcCalib", l.mass, l.cog.x(), l.cog.y(), l.cog.z());
  }
  // The answer is an int set by the test, so the bool from Log is dropped.
  int FcSetSensorCalibType(int type) override {
    Log(true, "FcSetSensorCalibType", type);
    return calibTypeResult;
  }
  bool ResetBias() override { return Log(biasOk, "ResetBias"); }
  void FcSetF(const std::vector<double>& kp, const std::vector<double>& ki, const std::vector<double>& kd,
              const std::vector<double>& selection) override {
    Log(true, "FcSetF", List(kp), List(ki), List(kd), List(selection));
  }
  bool InitLoadIDProcess(int type) override { return Log(initLoadIdOk, "InitLoadIDProcess", type); }
  // With pollsUntilIdentified at 2 the answers are false, false, true, and true from then on.
  // InitLoadIDProcess does not restore the count, so a test of a second identification has to set
  // it again.
  bool FcLoadID() override { return Log(pollsUntilIdentified-- <= 0, "FcLoadID"); }
  bool GetLoadIDResult(Control::FcLoadData& load) override {
    // Filled in whatever resultOk says, so a refused call also changes the caller's load.
    load = identified;
    return Log(resultOk, "GetLoadIDResult");
  }

  bool FcSupvForce(const Control::FcBoxVol& b) override { return Box("FcSupvForce", b); }
  bool FcSupvTorque(const Control::FcBoxVol& b) override { return Box("FcSupvTorque", b); }
  bool FcSupvLineSpeed(const Control::FcBoxVol& b) override { return Box("FcSupvLineSpeed", b); }
  bool FcSupvOrientSpeed(const Control::FcBoxVol& b) override { return Box("FcSupvOrientSpeed", b); }
  // The frame does not appear in the text; Framed keeps it in lastFrame and returns true, so the
  // box is always logged.
  bool FcSupvPosB(const KDL::Frame& f, const Control::FcBoxVol& b) override { return Framed(f) && Box("FcSupvPosB", b); }
  bool FcSupvPosS(const KDL::Frame& f, const Control::FcSphereVol& s) override {
    return Framed(f) && Log(true, "FcSupvPosS", s.x, s.y, s.z, s.radius, s.time_limit, s.inside);
  }
  bool FcSupvPosC(const KDL::Frame& f, const Control::FcCylinderVol& c) override {
    return Framed(f) && Log(true, "FcSupvPosC", c.x, c.y, c.z, c.height, c.radius, c.time_limit, c.inside);
  }
  bool FcSupvPosOrient(const KDL::Frame& f, const Control::FcOrient& o) override {
    // Here inside comes before time_limit, the reverse of the box, sphere and cylinder texts;
    // FcCondOrient does the same.
    return Framed(f) && Log(true, "FcSupvPosOrient", o.tilt_max, o.yaw_max, o.inside, o.time_limit);
  }
  bool FcCondF(const Control::FcBoxVol& b) override { return Box("FcCondF", b); }
  bool FcCondTorque(const Control::FcBoxVol& b) override { return Box("FcCondTorque", b); }
  bool FcCondLineSpeed(const Control::FcBoxVol& b) override { return Box("FcCondLineSpeed", b); }
  bool FcCondOrientSpeed(const Control::FcBoxVol& b) override { return Box("FcCondOrientSpeed", b); }
  bool FcCondPosB(const KDL::Frame& f, const Control::FcBoxVol& b) override { return Framed(f) && Box("FcCondPosB", b); }
  bool FcCondPosS(const KDL::Frame& f, const Control::FcSphereVol& s) override {
    return Framed(f) && Log(true, "FcCondPosS", s.x, s.y, s.z, s.radius, s.time_limit, s.inside);
  }
  bool FcCondPosC(const KDL::Frame& f, const Control::FcCylinderVol& c) override {
    return Framed(f) && Log(true, "FcCondPosC", c.x, c.y, c.z, c.height, c.radius, c.time_limit, c.inside);
  }
  bool FcCondOrient(const KDL::Frame& f, const Control::FcOrient& o) override {
    return Framed(f) && Log(true, "FcCondOrient", o.tilt_max, o.yaw_max, o.inside, o.time_limit);
  }
  // With condHoldsFor at 2 the answers are true, true, false, and false from then on. The default
  // 0 makes the first poll answer false.
  bool FcGetCond(bool stop_reference) override { return Log(condHoldsFor-- > 0, "FcGetCond", stop_reference); }
  // Only logged: condHoldsFor keeps its value.
  bool FcResetCond() override { return Log(true, "FcResetCond"); }

  bool FcRefLine(int d, double speed, double amplitude, bool flag) override {
    return Log(true, "FcRefLine", d, speed, amplitude, flag);
  }
  bool FcRefRot(int axis, double speed, double amplitude, bool flag) override {
    return Log(true, "FcRefRot", axis, speed, amplitude, flag);
  }
  bool FcRefSpiral(int plane, double speed, double radius, int turns) override {
    return Log(true, "FcRefSpiral", plane, speed, radius, turns);
  }
  bool FcRefCircle(int plane, double speed, double radius) override {
    return Log(true, "FcRefCircle", plane, speed, radius);
  }
  bool FcRefForce(const Control::FcXyzNum& o, const Control::FcXyzNum& a, const Control::FcXyzNum& p) override {
    // Each triple becomes one comma-joined word, so the text has three words after the name,
    // whereas FcCalib writes the centre of gravity as three separate words.
    return Log(true, "FcRefForce", Xyz(o), Xyz(a), Xyz(p));
  }
  bool FcRefTorque(const Control::FcXyzNum& o, const Control::FcXyzNum& a, const Control::FcXyzNum& p) override {
    return Log(true, "FcRefTorque", Xyz(o), Xyz(a), Xyz(p));
  }
  void SetRefFTRamp(double f) override { Log(true, "SetRefFTRamp", f); }
  void SetRefMoveRamp(double f) override { Log(true, "SetRefMoveRamp", f); }
  bool FcRefStart() override { return Log(refStartOk, "FcRefStart"); }
  bool FcRefStop() override { return Log(true, "FcRefStop"); }

  // The calls since the last Take(), and forgets them.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    // The swap leaves calls empty for the next step of the test; the answers, counters and
    // lastFrame stay as they are.
    out.swap(calls);
    return out;
  }

  // A false here makes the matching operation refuse until the test sets it back; the refused call
  // is still recorded.
  bool actOk = true, calibOk = true, biasOk = true, initLoadIdOk = true, resultOk = true, refStartOk = true;
  int calibTypeResult = 0;
  int pollsUntilIdentified = 0;  // FcLoadID answers false this many times
  int condHoldsFor = 0;          // FcGetCond answers true this many times
  Control::FcLoadData identified;
  // Holds just the latest frame, so check it before the next operation that takes one.
  KDL::Frame lastFrame;
  std::vector<std::string> calls;

 private:
  // Joins with commas and no spaces: {1, 0.5} gives "1,0.5". An empty vector gives an empty word,
  // seen in the text as two spaces in a row.
  static std::string List(const std::vector<double>& v) {
    std::ostringstream s;
    for (std::size_t i = 0; i < v.size(); ++i) s << (i ? "," : "") << v[i];
    return s.str();
  }
  static std::string Xyz(const Control::FcXyzNum& v) { return List({v.X, v.Y, v.Z}); }
  bool Framed(const KDL::Frame& f) {
    lastFrame = f;
    return true;
  }
  bool Box(const char* name, const Control::FcBoxVol& b) {
    // Limits go in as min and max pairs per axis, then the time limit and the inside flag. The
    // answer is always true, so box operations cannot be made to refuse.
    return Log(true, name, b.x_min, b.x_max, b.y_min, b.y_max, b.z_min, b.z_max, b.time_limit, b.inside);
  }
  template <typename... A>
  bool Log(bool answer, const char* name, const A&... args) {
    // Default stream formatting applies: bools appear as 1 or 0 and doubles with six significant
    // digits, so 0.12345678 is logged as 0.123457. Expected texts must be written the same way.
    std::ostringstream s;
    // The braced list below expands the arguments from left to right; its leading 0 keeps the
    // array from being empty when a call has no arguments, as with FcDeact.
    s << name;
    using expand = int[];
    (void)expand{0, ((s << ' ' << args), 0)...};
    calls.push_back(s.str());
    return answer;
  }
};

}  // namespace test
}  // namespace varnos
