/*
 * Sets up, copies and serialises the records exchanged over the simple_message link. A load
 * appends its fields to the end of the buffer and the matching unload takes them off that end, so
 * a field added to one must go into the other at the mirrored place. The && chains and loops stop
 * at the first failure, which can leave a partly written buffer or a partly filled record, so
 * neither should be used after false.
 */
#include "ros_interface/messages/records.h"

namespace industrial {

using byte_array::ByteArray;
using byte_array::FitText;
using byte_array::LoadText;
using byte_array::UnloadText;
using shared_types::shared_int;
using shared_types::shared_real;

namespace {

template <class Array>
bool LoadArray(ByteArray* buffer, const Array& values) {
  for (auto v : values) {
    if (!buffer->load(v)) return false;
  }
  return true;
}

template <class Array>
bool UnloadArray(ByteArray* buffer, Array& values) {
  // The last element lies nearest the end of the buffer: {1, 2, 3} comes off as 3, 2, 1, and
  // walking backwards puts each value in its own slot.
  for (auto it = values.rbegin(); it != values.rend(); ++it) {
    if (!buffer->unload(*it)) return false;
  }
  return true;
}

}  // namespace

namespace cartesian_offset {

void CartesianOffset::init() {
  m_coord_type = 0;
  m_coord_axis = 0;
  m_offset_type = 0;
  m_offset_value = 0.0;
  m_velocity = 0.1;
}

bool CartesianOffset::load(ByteArray* buffer) {
  return buffer->load(m_coord_type) && buffer->load(m_coord_axis) && buffer->load(m_offset_type) &&
         buffer->load(m_offset_value) && buffer->load(m_velocity);
}

bool CartesianOffset::unload(ByteArray* buffer) {
  return buffer->unload(m_velocity) && buffer->unload(m_offset_value) && buffer->unload(m_offset_type) &&
         buffer->unload(m_coord_axis) && buffer->unload(m_coord_type);
}

}  // namespace cartesian_offset

namespace cartesian_traj_pt {

void CartesianTrajPt::init() {
  m_pos.fill(0.0);
  m_orient.fill(0.0);
  m_conf.fill(0);
  m_velocity_ratio = 0.5;
  m_tool_name.clear();
  m_wobj_name.clear();
}

void CartesianTrajPt::copyFrom(const CartesianTrajPt& other) {
  *this = other;
  // The assignment has already copied both names; passing them through the setters applies the
  // kNameWidth fit to the copy too.
  SetToolName(other.m_tool_name);
  SetWObjName(other.m_wobj_name);
}

void CartesianTrajPt::SetToolName(const std::string& name) { m_tool_name = FitText(name, kNameWidth); }

void CartesianTrajPt::SetWObjName(const std::string& name) { m_wobj_name = FitText(name, kNameWidth); }

bool CartesianTrajPt::load(ByteArray* buffer) {
  return LoadArray(buffer, m_pos) && LoadArray(buffer, m_orient) && LoadArray(buffer, m_conf) &&
         buffer->load(m_velocity_ratio) && LoadText(buffer, m_tool_name, kNameWidth) &&
         LoadText(buffer, m_wobj_name, kNameWidth);
}

bool CartesianTrajPt::unload(ByteArray* buffer) {
  // The two 80-byte names are the tail of the 240 bytes: the work object at offsets 160 to 239
  // comes off first, then the tool at 80 to 159.
  return UnloadText(buffer, m_wobj_name, kNameWidth) && UnloadText(buffer, m_tool_name, kNameWidth) &&
         buffer->unload(m_velocity_ratio) && UnloadArray(buffer, m_conf) && UnloadArray(buffer, m_orient) &&
         UnloadArray(buffer, m_pos);
}

}  // namespace cartesian_traj_pt

namespace io_signal {

void IOSignal::init() { init(0, std::string(), 0); }

// The arguments run type, name, value, but the wire order is value, name, type. Type and value are
// both shared_int, so swapping them still compiles.
void IOSignal::init(shared_int type, const std::string& name, shared_int value) {
  m_type = type;
  SetSignalName(name);
  m_value = value;
}

void IOSignal::copyFrom(const IOSignal& other) { init(other.m_type, other.m_name, other.m_value); }

void IOSignal::SetSignalName(const std::string& name) { m_name = FitText(name, kNameWidth); }

bool IOSignal::load(ByteArray* buffer) {
  return buffer->load(m_value) && LoadText(buffer, m_name, kNameWidth) && buffer->load(m_type);
}

bool IOSignal::unload(ByteArray* buffer) {
  return buffer->unload(m_type) && UnloadText(buffer, m_name, kNameWidth) && buffer->unload(m_value);
}

}  // namespace io_signal

namespace motion_status {

void MotionStatus::init() {
  m_track_enabled = false;
  m_positions.init();
  m_velocities.init();
  m_torques.init();
  m_cart_pos.fill(0.0);
  m_cart_vel.fill(0.0);
}

bool MotionStatus::load(ByteArray* buffer) {
  return buffer->load(m_track_enabled) && m_positions.load(buffer) && m_velocities.load(buffer) &&
         m_torques.load(buffer) && LoadArray(buffer, m_cart_pos) && LoadArray(buffer, m_cart_vel);
}

bool MotionStatus::unload(ByteArray* buffer) {
  return UnloadArray(buffer, m_cart_vel) && UnloadArray(buffer, m_cart_pos) && m_torques.unload(buffer) &&
         m_velocities.unload(buffer) && m_positions.unload(buffer) && buffer->unload(m_track_enabled);
}

}  // namespace motion_status

namespace dovra_robot_status {

void DovraRobotStatus::init() { init(1, 0, false, std::vector<io_signal::IOSignal>()); }

void DovraRobotStatus::init(shared_int robot_state, shared_int control_mode, bool running,
                            const std::vector<io_signal::IOSignal>& signals) {
  m_signals = signals;
  m_robot_state = robot_state;
  m_control_mode = control_mode;
  m_running = running;
}

bool DovraRobotStatus::load(ByteArray* buffer) {
  // The signals go in before their count because unload reads from the end and needs the count
  // before it can take the signals off.
  for (io_signal::IOSignal& s : m_signals) {
    if (!s.load(buffer)) return false;
  }
  return buffer->load(static_cast<shared_int>(m_signals.size())) && buffer->load(m_robot_state) &&
         buffer->load(m_control_mode) && buffer->load(m_running);
}

bool DovraRobotStatus::unload(ByteArray* buffer) {
  shared_int count = 0;
  if (!buffer->unload(m_running) || !buffer->unload(m_control_mode) || !buffer->unload(m_robot_state) ||
      !buffer->unload(count)) {
    return false;
  }
  // With the 13 fixed bytes already taken off, 78 bytes left admit 2 signals of 39 bytes and
  // refuse 3. Testing before the resize keeps a corrupt count from asking for a huge allocation.
  // The running flag, mode and state have already been overwritten when this fails.
  if (count < 0 || static_cast<unsigned int>(count) > buffer->getBufferSize() / io_signal::IOSignal::kSize) {
    return false;
  }
  // This also drops surplus signals from an earlier use of the record; a count of 0 leaves the
  // list empty.
  m_signals.resize(static_cast<std::size_t>(count));
  for (auto it = m_signals.rbegin(); it != m_signals.rend(); ++it) {
    if (!it->unload(buffer)) return false;
  }
  return true;
}

}  // namespace dovra_robot_status

}  // namespace industrial
