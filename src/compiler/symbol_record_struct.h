#pragma once

// Values of the robot language's structured data types. The plain structures are the
// byte images the teach pendant reads and writes (fixed layout, little-endian, 4-byte
// packing); the values with shared run-time state (signals, conveyors, triggers, clocks)
// have no byte image.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include "control/fc_xyz_num.h"
#include "database/logic/frame_record.h"
#include "model/conf_data.h"

#pragma pack(push, 4)

// Tool value (type code 6); also the tool manager's record.
struct Tool {
  int32_t id = 0;
  char name[80] = {};
  bool rob_hold = true;  // the robot holds the tool
  CFrame frame;          // tool frame in the flange frame
  Load load;
};
static_assert(sizeof(Tool) == 368, "Tool byte image is 368 bytes");
static_assert(offsetof(Tool, frame) == 88 && offsetof(Tool, load) == 172, "Tool layout");

// Work-object value (type code 7); also the work-object manager's record.
struct Wobj {
  int32_t id = 0;
  char name[80] = {};
  bool rob_hold = false;
  bool movable = false;       // carried by a mechanical unit (conveyor)
  char mec_unit[80] = {};     // name of that unit
  CFrame frame;
  int32_t wb_id = 0;          // workbench record
};
static_assert(sizeof(Wobj) == 256, "Wobj byte image is 256 bytes");
static_assert(offsetof(Wobj, frame) == 168 && offsetof(Wobj, wb_id) == 252, "Wobj layout");

// Robot target (type code 8): position [mm], Euler angles [deg], quaternion, external
// axes, arm configuration.
struct Rob_Pos_Struct {
  double X = 0.0, Y = 0.0, Z = 0.0;
  double A = 0.0, B = 0.0, C = 0.0;
  double Q1 = 1.0, Q2 = 0.0, Q3 = 0.0, Q4 = 0.0;
  double E1J = 0.0, E2J = 0.0, E3J = 0.0, E4J = 0.0, E5J = 0.0, E6J = 0.0;
  Model::ConfData CFG;
};
static_assert(sizeof(Rob_Pos_Struct) == 144, "robtarget byte image is 144 bytes");
static_assert(offsetof(Rob_Pos_Struct, Q1) == 48 && offsetof(Rob_Pos_Struct, CFG) == 128,
              "robtarget layout");

// Joint target (type code 10) [deg or mm per joint].
struct Joint_Pos_Struct {
  double J1 = 0.0, J2 = 0.0, J3 = 0.0, J4 = 0.0, J5 = 0.0, J6 = 0.0;
  double E1J = 0.0, E2J = 0.0, E3J = 0.0, E4J = 0.0, E5J = 0.0, E6J = 0.0;
};
static_assert(sizeof(Joint_Pos_Struct) == 96, "jointtarget byte image is 96 bytes");

// Speed (type code 9): percentage, TCP [mm/s], orientation [deg/s], external axes.
struct Velocity_Struct {
  double PER = 0.0;
  double TCP = 4.0;
  double ORI = 10.0;
  double EXJ_L = 0.0;
  double EXJ_R = 0.0;
};
static_assert(sizeof(Velocity_Struct) == 40, "speed byte image is 40 bytes");

// Zone (type code 11): percentage, then distance [mm].
struct Slip_Struct {
  double PDIS = 0.0;
  double JDIS = 0.0;
};
static_assert(sizeof(Slip_Struct) == 16, "zone byte image is 16 bytes");

// Load value of the language (type code 22).
struct LoadData {
  double MASS = 0.0;
  double COGX = 0.0, COGY = 0.0, COGZ = 0.0;
  double Q1 = 1.0, Q2 = 0.0, Q3 = 0.0, Q4 = 0.0;
  double IX = 0.0, IY = 0.0, IZ = 0.0;
};
static_assert(sizeof(LoadData) == 88, "load byte image is 88 bytes");

// Pose (type code 28): position [mm] and quaternion.
struct Pose {
  double X = 0.0, Y = 0.0, Z = 0.0;
  double Q1 = 1.0, Q2 = 0.0, Q3 = 0.0, Q4 = 0.0;
};
static_assert(sizeof(Pose) == 56, "pose byte image is 56 bytes");

#pragma pack(pop)

namespace compiler {

// Force-control volumes and number tuples of the language [mm].
struct FcBoxVol {
  double XMIN = 0.0, XMAX = 0.0, YMIN = 0.0, YMAX = 0.0, ZMIN = 0.0, ZMAX = 0.0;
};
static_assert(sizeof(FcBoxVol) == 48, "fcboxvol is six doubles");

struct FcSphereVol {
  double XC = 0.0, YC = 0.0, ZC = 0.0, RADIUS = 0.0;
};
static_assert(sizeof(FcSphereVol) == 32, "fcspherevol is four doubles");

struct FcCylinderVol {
  double XCBOTTOM = 0.0, YCBOTTOM = 0.0, ZCBOTTOM = 0.0, HEIGHT = 0.0, RADIUS = 0.0;
};
static_assert(sizeof(FcCylinderVol) == 40, "fccylindervol is five doubles");

// Six numbers; the language addresses the fourth as "num4".
struct FcCartNum {
  double NUM1 = 0.0, NUM2 = 0.0, NUM3 = 0.0, num4 = 0.0, NUM5 = 0.0, NUM6 = 0.0;
};
static_assert(sizeof(FcCartNum) == 48, "fccartnum is six doubles");

}  // namespace compiler

// How a program's writes of an output reach its bus, one after the other: the I/O signal
// monitor's cycle, which carries the variable's value to the bus, tells when the latest
// write has been on the bus for a bus cycle (`carried`); a program's write of another value
// waits until then, so that no value a program writes is overwritten before the bus had it
// (a pulse of two writes in one cycle never reached the bus). Where the monitor has not
// looked for kSilentNs (stopped, reloading, or its bus refuses the value) nothing waits.
// Shared by every copy of the variable; written under the variable's value lock.
struct OutputCarry {
  static constexpr int64_t kSilentNs = 250000000;
  std::atomic<uint32_t> written{0};   // the writes that changed the value
  std::atomic<uint32_t> carried{0};   // the last of them on the bus for a bus cycle
  std::atomic<int64_t> looked_ns{0};  // when the monitor last carried the value [ns, steady clock]
  // A pulse's length [ns] while its value is not on the bus yet (under the value lock): its
  // time begins once it is, so that it lasts its length on the bus; 0 for none.
  int64_t pulse_ns = 0;

  static int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  // Whether a write of a new value has to wait for the one before it.
  bool Busy() const {
    return written.load() != carried.load() && NowNs() - looked_ns.load() < kSilentNs;
  }
  // Under the variable's value lock: stores a program's write of `v` into `value`, counted
  // where it changes the value (`carry` null: nothing carries it); false, nothing stored,
  // where it `waits` and the write before is not on the bus yet and `v` differs from the value.
  template <class V>
  static bool Store(OutputCarry* carry, V& value, const V& v, bool waits) {
    const bool change = value != v;
    if (change && carry && waits && carry->Busy()) return false;
    value = v;
    if (change && carry) carry->written.fetch_add(1);
    return true;
  }
};

// What became of a program's write of an output.
enum class ProgramWrite {
  kWritten,  // the value is stored (or was already the one written)
  kWait,     // the write before is not on the bus yet: nothing changed, write again later
  kRefused,  // not bound, or the value is out of its range
};

// Digital (12, 13) and group (14, 15) signal variable. Copies share the value, its limit,
// the locks, the pulse deadline and the carry of the program's writes, so every copy reads
// and writes the same I/O value. Lock order: m_superviseMutex before m_valueMutex.
template <typename T>
struct SignalT {
  boost::shared_ptr<T> m_value;
  boost::shared_ptr<T> m_maxValue;
  boost::shared_ptr<boost::mutex> m_valueMutex;
  boost::shared_ptr<boost::mutex> m_superviseMutex;
  boost::shared_ptr<int64_t> m_pulseDeadline;  // [ns] of the time service; empty: no pulse
  boost::shared_ptr<OutputCarry> m_carry;       // an output the I/O signal monitor carries
  std::function<bool()> m_superviseCallback;    // one-shot; true removes it
  int32_t m_triggerLow = 0;
  int32_t m_triggerHigh = 0;
  bool m_bound = false;
  bool m_systemInput = false;  // mapped to a system input or output

  // False when not bound; otherwise copies the value under its lock.
  bool GetValue(T& out) const {
    if (!m_bound || !m_value || !m_valueMutex) return false;
    boost::mutex::scoped_lock lock(*m_valueMutex);
    out = *m_value;
    return true;
  }

  // False when not bound, negative (no port pattern; -1 is every reader's "no value")
  // or above the maximum; otherwise ends a running pulse and stores.
  bool SetValue(const T& v) {
    if (!m_bound || !m_value || !m_valueMutex) return false;
    if (v < T() || (m_maxValue && v > *m_maxValue)) return false;
    boost::mutex::scoped_lock lock(*m_valueMutex);
    m_pulseDeadline.reset();
    *m_value = v;
    return true;
  }

  // A program's write (SetDO, SetGO): refused as SetValue refuses; where it `waits` and the
  // program's write before it is not on the bus yet and `v` differs from it, nothing
  // changes (kWait). Otherwise stores as SetValue does.
  ProgramWrite WriteFromProgram(const T& v, bool waits) {
    if (!m_bound || !m_value || !m_valueMutex) return ProgramWrite::kRefused;
    if (v < T() || (m_maxValue && v > *m_maxValue)) return ProgramWrite::kRefused;
    boost::mutex::scoped_lock lock(*m_valueMutex);
    if (!StoreProgramWrite(v, waits)) return ProgramWrite::kWait;
    m_pulseDeadline.reset();
    return ProgramWrite::kWritten;
  }
  // Under the value lock: stores a program's write of `v`, counted for the carry where it
  // changes the value; false (nothing stored) as OutputCarry::Store says.
  bool StoreProgramWrite(const T& v, bool waits) { return OutputCarry::Store(m_carry.get(), *m_value, v, waits); }

  // Edge supervision of a value about to be stored (call it before SetValue with the same
  // value): the transition code 2*(new!=0)+(stored!=0) -- 0 stays low, 1 falling, 2
  // rising, 3 stays set -- is compared with [m_triggerLow, m_triggerHigh]; a match calls
  // the callback without a lock held, and a true answer removes it (one shot).
  void SuperviseValueStatus(T new_value) {
    if (!m_superviseMutex) return;
    std::function<bool()> callback;
    int code = 0;
    {
      boost::mutex::scoped_lock supervise(*m_superviseMutex);
      if (!m_superviseCallback) return;
      T now = T();
      if (m_value && m_valueMutex) {
        boost::mutex::scoped_lock lock(*m_valueMutex);
        now = *m_value;
      }
      code = 2 * (new_value != T() ? 1 : 0) + (now != T() ? 1 : 0);
      callback = m_superviseCallback;
    }
    if (code < m_triggerLow || code > m_triggerHigh) return;
    if (callback()) {
      boost::mutex::scoped_lock supervise(*m_superviseMutex);
      m_superviseCallback = nullptr;
    }
  }
};

// One point of an analog output's speed table: speed [m/s], output.
struct VoltageRotateMatch {
  double speed = 0.0;
  double output = 0.0;
};

// How the I/O monitor computes an analog output from the TCP speed.
struct AoCalcPara {
  double min_speed = 0.0;   // [m/s]
  double min_output = 0.0;
  double max_speed = 0.0;   // [m/s]
  double max_output = 0.0;
  double extra = 0.0;       // fifth value, unused here
  std::vector<VoltageRotateMatch> table;
};

// Analog output signal variable (type code 30). Copies share everything but m_bound.
struct AOSignal {
  boost::shared_ptr<AoCalcPara> m_calcPara;
  boost::shared_ptr<bool> m_followEnabled;
  boost::shared_ptr<double> m_value;
  bool m_bound = false;
  boost::shared_ptr<boost::mutex> m_valueMutex;
  boost::shared_ptr<OutputCarry> m_carry;  // the program's writes, as a digital output's

  AOSignal() : m_calcPara(new AoCalcPara()) {}

  // Under the value lock: a program's write (SetAO), as SignalT's.
  bool StoreProgramWrite(double v, bool waits) { return OutputCarry::Store(m_carry.get(), *m_value, v, waits); }

  bool GetValue(double& out) const {
    if (!m_bound || !m_value || !m_valueMutex) return false;
    boost::mutex::scoped_lock lock(*m_valueMutex);
    out = *m_value;
    return true;
  }

  // Copies the speed-to-output parameters into the ones every copy of this value shares,
  // under the value lock (readers of the parameters take it as well). Always true.
  bool SetPara(const AoCalcPara& para) {
    if (!m_calcPara) m_calcPara.reset(new AoCalcPara());
    if (!m_valueMutex) {
      *m_calcPara = para;
      return true;
    }
    boost::mutex::scoped_lock lock(*m_valueMutex);
    *m_calcPara = para;
    return true;
  }
};

// Analog input signal variable (type code 31).
struct AISignal {
  boost::shared_ptr<double> m_value;
  boost::shared_ptr<boost::mutex> m_valueMutex;
  bool m_bound = false;

  bool GetValue(double& out) const {
    if (!m_bound || !m_value || !m_valueMutex) return false;
    boost::mutex::scoped_lock lock(*m_valueMutex);
    out = *m_value;
    return true;
  }
};

// Conveyor symbol (type code 19).
struct ConveyorSymbol {
  int32_t m_conveyorId = -1;
  bool m_deactivationForbidden = false;
  bool m_active = false;
  bool m_activateAfterStart = false;
  boost::function<bool()> m_activateHandler;
  boost::function<bool()> m_deactivateHandler;
};

// Trigger data (type code 16), filled by the trigger instruction.
struct TriggData {
  bool m_defined = false;
  boost::function<bool()> m_action;  // the I/O action
  int32_t m_triggKind = 0;   // 1: value handed over unchanged (time); 0: distance [mm]
  int32_t m_valueSlot = 1;   // 1: distance from the end of the move; 0: from its start
  int32_t m_triggerNo = 0;   // trigger number; the trigger instruction sets 1
  double m_triggValue = 0.0;
};

// Clock (type code 17) [ms of the time service].
class VKClock {
 public:
  virtual ~VKClock() = default;
  bool m_running = false;
  int64_t m_startMs = 0;
  int64_t m_stopMs = 0;
  int64_t m_accumulatedMs = 0;
};
