// Axis calibration and kinematic data. The encoder offsets live in two system variables
// (one int per axis, axis order): "SYSTEM_MOTOR_ENCODER_OFFSET", the offsets the hardware
// applies, and "LAST_MOTOR_ENCODER_OFFSET", the result of the last hard calibration. Axis
// numbers are 1-based here; the hardware's index is the number less 1. A calibration
// measures the offset, stores it, and only then hands the offsets to the hardware, so that
// the robot never runs on a calibration that the next start would not find.

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <limits>
#include <string>

#include <glog/logging.h>

#include "channel/robot/robot.h"
#include "compiler/symbol_record.h"
#include "compiler/symbol_table.h"
#include "database/logic/param_set.h"
#include "database/manager/symbol_manager.h"
#include "util/helper/robot_model_helper.h"

namespace {

const char kSystemOffsets[] = "SYSTEM_MOTOR_ENCODER_OFFSET";
const char kLastOffsets[] = "LAST_MOTOR_ENCODER_OFFSET";
const char kKinematicFile[] = "kinematic_param_identification.txt";
constexpr int kHardwareFailed = -1;
constexpr int kKinematicJoints = 6;

int32_t* Offsets(SymbolRecord* record) { return static_cast<int32_t*>(record->GetValue()); }

}  // namespace

int Robot::CalibrationAxisLimit(bool soft) const {
#ifdef VARNOS_SIX_AXIS
  soft = true;  // without a track only the robot's own joints
#endif
  return soft && !m_has_track ? m_axis_num : m_total_axis_num;
}

bool Robot::ReadSymbolArray(const char* name, unsigned count, SymbolRecord*& record) {
  record = g_system_variable_table ? g_system_variable_table->GetMemberPtr(name) : nullptr;
  if (record == nullptr || record->GetType() != kTypeArray || record->GetMemberType() != kTypeInt ||
      record->GetValue() == nullptr || record->GetArrayMemberNum() < static_cast<int>(count)) {
    LOG(ERROR) << "Axis calibration: system variable " << name << " is missing or has fewer than " << count
               << " int entries";
    return false;
  }
  return true;
}

bool Robot::StoreAndApplyOffsets(rc::params::VariableChange& change, SymbolRecord* system, int count, int axis,
                                 int32_t offset) {
  if (!m_symbol_manager || !change.Save(*m_symbol_manager)) {
    LOG(ERROR) << "Calibrate axis " << axis << ": offset " << offset
               << " could not be stored, the axis keeps its calibration";
    return false;
  }
  const std::vector<int> offsets(Offsets(system), Offsets(system) + count);
  if (m_set_encode_offset(offsets) != 0) {
    LOG(ERROR) << "Calibrate axis " << axis << ": offset " << offset
               << " stored, the hardware did not take it (it takes it at the next start)";
    return false;
  }
  m_alarms->ReportLogInfo(kEventAxisCalibrated, ALARM_SOURCE_CALIBRATION, std::to_string(axis), ALARM_LEVEL_NOTICE,
                          false);
  return true;
}

bool Robot::CalibrationOffsets(int axis, bool soft, int& limit, SymbolRecord*& system, SymbolRecord*& last) {
  limit = CalibrationAxisLimit(soft);
  if (axis <= 0 || axis > limit) return false;
  return ReadSymbolArray(kSystemOffsets, static_cast<unsigned>(limit), system) &&
         ReadSymbolArray(kLastOffsets, static_cast<unsigned>(axis), last);
}

bool Robot::CalibrateAxis(int axis) {
  int limit = 0;
  SymbolRecord* system = nullptr;
  SymbolRecord* last = nullptr;
  if (!CalibrationOffsets(axis, false, limit, system, last)) return false;
  if (!m_measure_axis_offset_caller.ready() || !m_set_encode_offset.ready()) {
    LOG(ERROR) << "Calibrate axis " << axis << ": the hardware component is not bound";
    return false;
  }
  const int offset = m_measure_axis_offset_caller(axis - 1, true);
  if (offset == kHardwareFailed) return false;
  // Both offsets in one transaction: the last hard calibration is the soft one's base.
  rc::params::VariableChange change;
  Offsets(&change.Edit(*system))[axis - 1] = offset;
  Offsets(&change.Edit(*last))[axis - 1] = offset;
  return StoreAndApplyOffsets(change, system, limit, axis, offset);
}

bool Robot::SoftCalibrateAxis(int axis) {
  int limit = 0;
  SymbolRecord* system = nullptr;
  SymbolRecord* last = nullptr;
  if (!CalibrationOffsets(axis, true, limit, system, last)) return false;
  // The resolution divides below: refuse before the hardware is asked.
  const std::vector<int>* resolutions =
      m_model_helper != nullptr ? &m_model_helper->GetRobotModelCfgParam().joint_encoder_resolution : nullptr;
  const int64_t r = resolutions != nullptr && resolutions->size() >= static_cast<size_t>(axis)
                        ? (*resolutions)[static_cast<size_t>(axis - 1)]
                        : 0;
  if (r <= 0) {
    LOG(ERROR) << "Soft calibrate axis " << axis << ": encoder resolution " << r << " is not usable";
    return false;
  }
  if (!m_measure_axis_offset_caller.ready() || !m_set_encode_offset.ready()) {
    LOG(ERROR) << "Soft calibrate axis " << axis << ": the hardware component is not bound";
    return false;
  }
  const int count = m_measure_axis_offset_caller(axis - 1, false);
  if (count == kHardwareFailed) return false;

  // The offset in the residue class of the last hard calibration nearest to the count.
  const int64_t c = count;
  const int64_t a = Offsets(last)[axis - 1] % r;
  int64_t k = c / r;
  const int64_t d = (c % r) - a;
  const int64_t h = r / 2;
  if (d > h) ++k;
  if (d < -h) --k;
  const int64_t offset = k * r + a;
  if (offset < std::numeric_limits<int32_t>::min() || offset > std::numeric_limits<int32_t>::max()) {
    LOG(ERROR) << "Soft calibrate axis " << axis << ": offset " << offset << " out of range";
    return false;
  }
  rc::params::VariableChange change;
  Offsets(&change.Edit(*system))[axis - 1] = static_cast<int32_t>(offset);
  return StoreAndApplyOffsets(change, system, limit, axis, static_cast<int32_t>(offset));
}

int Robot::SaveKinematicData(int index) {
  // The line carries the index plus one, which must be an int too.
  if (index == std::numeric_limits<int>::max()) {
    LOG(ERROR) << "SaveKinematicData: index " << index << " has no next index, nothing saved";
    return 0;
  }
  std::ofstream file(kKinematicFile, std::ios::app);
  if (!file) {
    LOG(ERROR) << "open kinematic_param_identification.txt error!";
    LOG(ERROR) << "m_kinematic_file_handler is null!";
    return 0;
  }
  KDL::JntArray q;
  if (!ReadJoints(q)) {
    LOG(ERROR) << "SaveKinematicData: the measured joint position cannot be read";
    return 0;
  }
  if (q.rows() != kKinematicJoints) return 0;
  double values[kKinematicJoints];
  for (int k = 0; k < kKinematicJoints; ++k) {
    const int joint = m_axis_map[k];
    if (joint < 1 || joint > kKinematicJoints) {
      LOG(ERROR) << "SaveKinematicData: axis map entry " << k << " is " << joint;
      return 0;
    }
    values[k] = q(static_cast<unsigned>(joint - 1));
  }
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
  std::string line = std::string(stamp) + " index: " + std::to_string(index + 1) + " j:{";
  for (int k = 0; k < kKinematicJoints; ++k) {
    char number[32];
    std::snprintf(number, sizeof(number), "%.*g", 17, values[k]);
    line += (k ? ", " : "") + std::string(number);
  }
  line += "}\n";
  // The line goes out in one write.
  file.write(line.data(), static_cast<std::streamsize>(line.size()));
  file.flush();
  return file ? 1 : 0;
}
