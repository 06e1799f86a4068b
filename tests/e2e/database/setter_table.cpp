/*
 * Builds a table of requests that change what the controller stores, and sends them to check that
 * a change is seen when it is taken and leaves no trace when it is refused. The table's entries
 * hold closures, not finished bytes: a request is made from what the getters answer at the moment
 * it is called, so one table can serve several passes over changing data. A pass makes the
 * request, notes what the getter shows, sends the request and compares. AddRecords goes first, so
 * that the cases which remove or change a record find one. Setters of the parameter file are
 * tested apart, by comparing the files.
 */
#include "e2e/database/setter_table.h"

namespace setter_table {

namespace {

// Fields of the jog settings' record (getter 20): tool, work object, jog frame, axis mode.
constexpr size_t kJogTool = 0, kJogWobj = 4, kJogFrame = 8, kJogAxisMode = 12;

}  // namespace

// Each case a change of what is in use (a flag flipped, a number moved); the records are
// this test's own.
std::vector<Setter> SetterTable::StoringSetters() {
  // Makes a case that reads the getter's answer, flips its first byte and sends the whole of it to
  // the setter, so the other bytes go back as they came. The inner closures copy the ids and the
  // argument, because they run long after this helper has returned.
  const auto flag = [this](uint16_t set, uint16_t get, uint16_t arg = 0) {
    return Setter{"id " + std::to_string(set) + " arg " + std::to_string(arg),
                  [=] { return Request{set, arg, FromGetter<uint8_t>(get, 0, Flip, arg)}; },
                  [=] { return Got(get, arg); }};
  };
  // The same round trip for a 32-bit integer at `offset` in the record, changed by Plus1. The
  // argument goes to both getter and setter: plus(129, 128, 0, 1) reads 128 with argument 1 and
  // writes 129 with argument 1.
  const auto plus = [this](uint16_t set, uint16_t get, size_t offset, uint16_t arg = 0) {
    return Setter{"id " + std::to_string(set) + " arg " + std::to_string(arg),
                  [=] { return Request{set, arg, FromGetter<int32_t>(get, offset, Plus1, arg)}; },
                  [=] { return Got(get, arg); }};
  };
  // The variant for a double at `offset`. The type has to match the field, since the change is
  // made on the raw bytes of the record.
  const auto plus_real = [this](uint16_t set, uint16_t get, size_t offset, uint16_t arg = 0) {
    return Setter{"id " + std::to_string(set) + " arg " + std::to_string(arg),
                  [=] { return Request{set, arg, FromGetter<double>(get, offset, Plus1d, arg)}; },
                  [=] { return Got(get, arg); }};
  };
  // Gives the closure that reads a system variable by name through 40, for settings whose effect
  // is visible in a variable. The name is copied into the closure, so a temporary string may be
  // passed.
  const auto variable = [this](const std::string& name) {
    return [=] { return Got(40, 0, VariableRecord(name)); };
  };
  // For setters whose reply to a taken change is not the usual one. It works on a copy of the
  // case, so it can be wrapped around `named`.
  const auto answered = [](Setter setter, uint16_t taken) {
    setter.taken = taken;
    return setter;
  };
  // Replaces the name built from the ids. Two cases may share their ids, as the two of the track
  // switch do, and the name is then what tells them apart in a trace. Names are also keys:
  // AddRecords finds cases by them, and the full disk test skips those that begin with "task ".
  const auto named = [](Setter setter, const std::string& name) {
    setter.name = name;
    return setter;
  };
  // Teach data of the test's own: tool 7, work object 3.
  const auto tool7 = [] {
    // Used twice: as a case of its own, and by the jog case that selects tool 7, which sends it
    // first so that the tool exists.
    Tool tool;
    tool.id = 7;
    std::strcpy(tool.name, "tool7");
    tool.frame.z = 120.5;
    tool.load.mass = 1.5;
    std::strcpy(tool.load.name, "load7");
    return Request{54, 0, Bytes(tool)};
  };
  const auto wobj3 = [] {
    // Plays the same two parts for work object 3, its own case and the preparation of the
    // selection.
    Wobj wobj;
    wobj.id = 3;
    std::strcpy(wobj.name, "wobj3");
    wobj.frame.x = 30.5;
    return Request{55, 0, Bytes(wobj)};
  };
  // A jog setting (19) that the getter of the jog settings (20) shows at `offset`, set to
  // the other of `a` and `b`, after `before` (a tool or work object to select).
  const auto jog = [this](const char* name, uint16_t arg, size_t offset, int32_t a, int32_t b, const char* variable,
                          std::function<Request()> before) {
    return Setter{name,
                  [=] {
                    // The preparation is sent while the request is being made, before Run notes
                    // what is stored. The difference Run finds afterwards is therefore due to the
                    // selection and not to the teach data.
                    if (before) {
                      const Request r = before();
                      Ask(r.id, r.arg, r.payload);
                    }
                    // Picks the value that is not in use, so the request is a real change: with 1
                    // and 7, a tool 1 in use gives 7, and anything else gives 1. The getter is
                    // read after the preparation, in case that moved the setting.
                    return Request{19, arg, Bytes<int32_t>(As<int32_t>(Data(20), offset) == a ? b : a)};
                  },
                  [=] { return Got(20) + Got(40, 0, VariableRecord(variable)); }};
  };
  // A run parameter (23) that its getter (24) shows.
  const auto run = [this](const char* name, uint16_t arg, int32_t a, int32_t b, const char* variable) {
    // Compares with the value in use to choose the other one, as the jog cases do: for 30 and 70,
    // a speed of 30 becomes 70 and any other becomes 30. What is shown joins the getter's answer
    // and the variable, so a change in either counts.
    return Setter{name,
                  [=] { return Request{23, arg, Bytes<int32_t>(As<int32_t>(Data(24, arg)) == a ? b : a)}; },
                  [=] { return Got(24, arg) + Got(40, 0, VariableRecord(variable)); }};
  };
  // An axis calibration (the simulated drives measure an offset of 0) after the offsets
  // were moved off 0.
  const auto calibration = [this](const char* name, uint16_t arg) {
    return Setter{name,
                  [=] {
                    // Without this step a second calibration would measure the 0 that is already
                    // stored, and Run would find nothing changed. The offsets are read, raised by
                    // one and sent back while the request is made, so they are in place before the
                    // state is noted. The loop takes whole 4-byte values and leaves a shorter rest
                    // alone.
                    std::string offsets = Data(83);
                    for (size_t at = 0; at + 4 <= offsets.size(); at += 4) {
                      offsets = Changed<int32_t>(offsets, at, Plus1);
                    }
                    Ask(84, 0, offsets);
                    Ask(38, 0);  // manual mode
                    return Request{31, arg, Bytes<int32_t>(1)};
                  },
                  [this] { return Got(83); }};
  };
  // The order matters where a case builds on one before it, such as a setting that is changed and
  // then set back. An entry is a name, the request and what the getter shows, or nullptr where
  // nothing is compared; a number after these is the reply id expected of a taken change where it
  // differs from the default.
  std::vector<Setter> setters = {
      // System variables.
      {"write and save a variable",
       [this] {
         // Alternates between two fixed values, so repeated passes keep changing it without the
         // speed creeping upward: 40 becomes 50, anything else becomes 40.
         const int32_t now = As<int32_t>(Data(40, 0, VariableRecord("PROG_SPEED_OVERRIDE")));
         return Request{41, 1, VariableRecord("PROG_SPEED_OVERRIDE") + Bytes<int32_t>(now == 40 ? 50 : 40)};
       },
       variable("PROG_SPEED_OVERRIDE")},
      {"save a variable written before",
       [this] {
         const int32_t now = As<int32_t>(Data(40, 0, VariableRecord("PROG_SPEED_OVERRIDE")));
         // Gives the save below something to store. The pendant reads the new value as soon as
         // this is answered, before the save itself is sent, so the case has no getter to compare:
         // it would show the same before and after.
         Ask(41, 0, VariableRecord("PROG_SPEED_OVERRIDE") + Bytes<int32_t>(now + 1));  // in use, not stored
         return Request{49, 0, Text("PROG_SPEED_OVERRIDE", 20)};
       },
       nullptr},
      {"simulation mode", [] { return Request{45, 0, std::string(1, '\1')}; }, nullptr},
      {"language", [] { return Request{270, 0, Bytes<int32_t>(2)}; }, variable("LANGUAGE_INFO")},
      named(plus(279, 278, 0), "servo connection"),
      {"muro2 mode", [] { return Request{314, 0, std::string(1, '\1')}; }, variable("ISMURO2")},
      named(plus(97, 96, 0), "drive type"),
      named(plus_real(100, 99, offsetof(TrackConfigInfo, max_speed)), "track parameters"),
      {"gravity direction",
       [this] { return Request{147, 0, Bytes<int32_t>(As<int32_t>(Data(148)) == 1 ? 0 : 1)}; },
       [this] { return Got(148); }},
      named(flag(226, 225), "dynamics parameters"),
      {"control period",
       [this] { return Request{231, 0, Bytes<int32_t>(As<int32_t>(Data(230)) == 2000 ? 4000 : 2000)}; },
       [this] { return Got(230); }},
      {"gravity vector", [] { return Request{240, 0, Bytes(0.5) + Bytes(-0.5) + Bytes(-9.7)}; },
       [this] { return Got(239); }},
      named(plus(301, 300, 0), "installation mode"),
      named(flag(305, 304), "blending path"),
      named(flag(312, 311), "dynamics feed-forward"),
      {"look-ahead",
       [this] { return Request{320, 0, Bytes<int32_t>(As<int32_t>(Data(319)) == 500 ? 600 : 500)}; },
       [this] { return Got(319); }},
      {"encoder offsets",
       [this] {
         // Raises all the offsets by one and sends the block back at the length it was read, so
         // the case does not depend on the number of axes.
         std::string offsets = Data(83);
         for (size_t at = 0; at + 4 <= offsets.size(); at += 4) offsets = Changed<int32_t>(offsets, at, Plus1);
         return Request{84, 0, offsets};
       },
       [this] { return Got(83); }},
      named(plus_real(244, 243, offsetof(CFrame, x)), "base frame"),
      named(flag(174, 175), "conveyor enabled"),
      named(flag(214, 213), "force control enabled"),
      // Parameter sets.
      named(plus(102, 101, 0), "I/O boards"),
      named(plus(109, 108, offsetof(ProfinetIOPara, recv_byte_num)), "profinet"),
      named(plus(141, 140, offsetof(EthernetIpIOPara, recv_byte_num)), "ethernet/ip"),
      {"analog I/O", [this] { return Request{257, 0, FromGetter<int32_t>(256, offsetof(AIOPara, board_type), Plus1)}; },
       variable("ANALOG_BOARD_TYPE")},
      {"analog signal types", [] { return Request{306, 0, std::string(1, '\1') + std::string(63, '\0')}; },
       [this] { return Got(307); }},
      {"system inputs",
       [this] {
         // Flips the lowest bit of `enable` in the first record of the answer. The size check
         // keeps the write inside the string when the answer is shorter than one record.
         std::string inputs = Data(103, 0);
         if (inputs.size() >= sizeof(SysIOSiganlContent)) inputs[offsetof(SysIOSiganlContent, enable)] ^= 1;
         return Request{104, 0, inputs};
       },
       [this] { return Got(103, 0); }},
      named(flag(61, 60), "ros return home"),
      named(plus(63, 62, 0), "ros receive period"),
      named(plus(65, 64, 0), "ros receive time-out"),
      named(plus(67, 66, 0), "ros interpolation"),
      named(flag(236, 235), "publish state"),
      named(plus(238, 237, 0), "publish period"),
      named(plus(266, 265, offsetof(ModbusInfo, coil)), "modbus"),
      {"euler order", [this] { return Request{248, 0, Bytes<uint32_t>(As<int32_t>(Data(249)) == 0 ? 1 : 0)}; },
       [this] { return Got(249); }},
      named(flag(127, 126), "path collision detection"),
      named(plus(129, 128, 0, 1), "jog collision level"),
      named(plus(131, 130, 0), "supervision level"),
      named(plus_real(133, 132, 0), "collision memory"),
      named(plus(135, 134, 0), "motor after backspacing"),
      named(flag(137, 136), "restart after collision"),
      named(plus_real(139, 138, 0), "recovery time"),
      {"collision defaults", [] { return Request{143, 0, std::string(1, '\1')}; }, [this] { return Got(126); }},
      answered(named(flag(178, 179), "cooperative level"), 178),
      answered(named(plus(180, 181, 0, 1), "cooperative input"), 180),
      // Teach data.
      {"tool", tool7, nullptr},
      {"workbench",
       [] {
         UserFrame frame;
         frame.id = 3;
         std::strcpy(frame.name, "workbench3");
         frame.frame.y = 40.5;
         return Request{53, 0, Bytes(frame)};
       },
       nullptr},
      {"work object", wobj3, nullptr},
      {"home enabled", [this] { return Request{258, 0, std::string(1, Data(259) == std::string(1, '\1') ? '\0' : '\1')}; },
       [this] { return Got(259); }},
      named(plus_real(260, 261, 0), "home record"),
      // Records of the configuration tables: added, changed, removed.
      {"signal removed", [this] { return Request{112, 1, Bytes(Id(111, 0, false))}; }, [this] { return Got(111, 0); }},
      {"signal added",
       [] {
         // The name is drawn anew at each call, because AddRecords and the later pass both make
         // this request and the second one should add another signal, not repeat the first.
         SignalContent signal;
         signal.signalType = 0;
         signal.physicalBoard = -3;
         signal.startMappingAddr = signal.endMappingAddr = 5;
         std::strcpy(signal.name, ("e2e_signal_" + std::to_string(std::rand() % 100000)).c_str());
         return Request{112, 0, Bytes(signal)};
       },
       [this] { return Got(111, 0); }, 112},
      {"signal changed",
       [this] {
         // Reads the full record with argument 3, moves one field and sends it back with argument
         // 2, so the fields that are not under test keep their values.
         return Request{112, 2, Changed<int32_t>(Data(112, 3, Bytes(Id(111, 0, true))),
                                                 offsetof(SignalContent, endMappingAddr), Plus1)};
       },
       [this] { return Got(112, 3, Bytes(Id(111, 0, true))); }},
      {"conveyor removed", [this] { return Request{160, 1, Bytes(Id(159, 2, false))}; },
       [this] { return Got(159, 2); }},
      {"conveyor added",
       [] {
         // A new name at each call here too, as the case is sent once by AddRecords and again in
         // the pass.
         ConveyorPara conveyor;
         std::strcpy(conveyor.name, ("e2e_conveyor_" + std::to_string(std::rand() % 100000)).c_str());
         conveyor.encoder_resolution = 4096;
         conveyor.counts_per_meter = 1000;
         conveyor.max_tracking_distance = 1.0;
         conveyor.max_object_num = 10;
         return Request{160, 0, Bytes(conveyor)};
       },
       [this] { return Got(159, 2); }, 160},
      {"conveyor changed",
       [this] {
         return Request{160, 2, Changed<double>(Data(160, 3, Bytes(Id(159, 2, true))),
                                                offsetof(ConveyorPara, max_tracking_distance), Plus1d)};
       },
       [this] { return Got(160, 3, Bytes(Id(159, 2, true))); }},
      {"conveyor counts per meter",
       [this] {
         // This setter takes the id as its 16-bit argument and the value alone as payload, unlike
         // the record cases above. The value is read first and raised by 10, so 1000 becomes 1010;
         // the getter is that of the whole record.
         const int32_t id = Id(159, 2, true);
         const double counts = As<double>(Data(160, 3, Bytes(id)), offsetof(ConveyorPara, counts_per_meter));
         return Request{173, static_cast<uint16_t>(id), Bytes(counts + 10.0)};
       },
       [this] { return Got(160, 3, Bytes(Id(159, 2, true))); }},
      {"pallet removed", [this] { return Request{246, 1, Bytes(Id(245, 0, false))}; }, [this] { return Got(245); }},
      {"pallet added",
       [this] {
         // The id is derived from one in use, read at the time of the call, so an earlier add
         // moves the next one on: with 4 found, the new pallet gets 5.
         Pallet pallet;
         pallet.id = Id(245, 0, true) + 1;
         pallet.column_num = pallet.row_num = pallet.layer_count = 2;
         pallet.dis_xp = pallet.dis_yp = pallet.height = 50.0;
         return Request{246, 0, Bytes(pallet)};
       },
       [this] { return Got(245); }, 246},
      {"pallet changed",
       [this] {
         // The id goes in front of the record in this payload, while the signal and conveyor
         // changes send the record alone.
         const int32_t id = Id(245, 0, true);
         return Request{246, 2, Bytes(id) + Changed<double>(Data(246, 3, Bytes(id)), offsetof(Pallet, dis_xp), Plus1d)};
       },
       [this] { return Got(246, 3, Bytes(Id(245, 0, true))); }},
      {"material pallet removed", [this] { return Request{274, 1, Bytes(Id(273, 0, false))}; },
       [this] { return Got(273); }},
      {"material pallet added",
       [this] {
         // Takes the next id in the same way as the pallet above, from the getter of this table.
         MaterialPallet pallet;
         pallet.id = Id(273, 0, true) + 1;
         pallet.column_num = pallet.row_num = 2;
         pallet.initial_pos_x.frame.x = 100.0;
         pallet.initial_pos_y.frame.y = 100.0;
         pallet.end_pos.frame.x = pallet.end_pos.frame.y = 100.0;
         return Request{274, 0, Bytes(pallet)};
       },
       [this] { return Got(273); }, 274},
      {"material pallet changed",
       [this] {
         const int32_t id = Id(273, 0, true);
         return Request{274, 2, Bytes(id) + Changed<double>(Data(274, 3, Bytes(id)), offsetof(MaterialPallet, wobj_length),
                                                            Plus1d)};
       },
       [this] { return Got(274, 3, Bytes(Id(273, 0, true))); }},
      {"serial port removed", [this] { return Request{296, 1, Bytes(Id(298, 0, false))}; }, [this] { return Got(298); }},
      {"serial port added",
       [] {
         // A taken add is answered with id 0 here, which the case states at its end. The random
         // name keeps a repeated add from being the same port record.
         SerialPara port;
         std::strcpy(port.name, ("e2e_serial_" + std::to_string(std::rand() % 100000)).c_str());
         std::strcpy(port.port, "/dev/ttyS7");
         return Request{296, 0, Bytes(port)};
       },
       [this] { return Got(298); }, 0},
      {"serial port changed",
       [this] {
         // Switches between two baud rates instead of adding one, so the value stays a usual rate:
         // 9600 becomes 19200, and any other becomes 9600.
         return Request{296, 2, Changed<uint32_t>(Data(296, 3, Bytes(Id(298, 0, true))), offsetof(SerialPara, baud),
                                                  [](uint32_t baud) { return baud == 9600 ? 19200u : 9600u; })};
       },
       [this] { return Got(296, 3, Bytes(Id(298, 0, true))); }},
      {"carving target",
       [] {
         // The id lies between 1 and 100000, so it is never 0. No getter is compared for this
         // case: on the database it rests on the reply and on the stored data having changed.
         CarvingMachineRobtarget target;
         target.id = std::rand() % 100000 + 1;
         std::strcpy(target.name_position, "p1");
         std::strcpy(target.name_robtarget, "t1");
         return Request{283, 0, Bytes(target)};
       },
       nullptr},
      {"carving times",
       [] {
         CarvingMachineTime time;
         time.id = std::rand() % 100000 + 1;
         std::strcpy(time.name_time, "cycle");
         std::strcpy(time.name_double_type, "num");
         time.time_value = 2.5;
         return Request{285, 0, Bytes(time)};
       },
       nullptr},
      {"user added",
       [] { return Request{35, 0, UserRecord("e2e_user_" + std::to_string(std::rand() % 100000), "secret1")}; },
       nullptr},
      {"operator added", [] { return Request{35, 0, UserRecord("e2e_operator", "secret1")}; }, nullptr},
      {"operator's password changed",
       [this] {
         // Asks with argument 2 whether "secret1" is accepted and then sets the other password, so
         // the case works whichever one is in force. The getter repeats that question with
         // "secret1", and its answer turns round when the password changes. On the database, the
         // case before this one adds the operator.
         const bool first = Ask(35, 2, UserRecord("e2e_operator", "secret1")).id == kAck;
         return Request{35, 3, UserRecord("e2e_operator", first ? "secret2" : "secret1")};
       },
       [this] { return Got(35, 2, UserRecord("e2e_operator", "secret1")); }},
      // Program tasks: added (the answer carries the id, -1 when refused), selected,
      // changed and removed.
      {"task removed",
       [this] {
         // Needs at least one task of the test's own, since front() of an empty list is undefined;
         // AddRecords sends the add that provides it. The record is brought to exactly 196 bytes,
         // cut when longer and filled with zeros when shorter.
         std::string record = Data(217, 0, Bytes(TestTasks().front()));
         record.resize(196, '\0');
         return Request{223, 2, record};
       },
       [this] { return Got(216); }, 223},
      {"task added",
       [] {
         // The reply id is 223 whether the task is added or refused, so the data of -1 is what
         // shows the refusal.
         TaskParam task;
         std::strcpy(task.task_name, ("e2e_task_" + std::to_string(std::rand() % 100000)).c_str());
         task.task_type = 1;
         std::string record = Bytes(task);
         record.resize(196, '\0');
         return Request{223, 0, record};
       },
       [this] { return Got(216); }, 223, 223, Bytes<int32_t>(-1)},
      {"task selected",
       [this] {
         // The answer is a list of 8-byte entries: the task's id in the first four bytes, whether
         // it is selected in the fifth. The entry sent has the same layout with that byte
         // inverted. A task not found in the list counts as not selected and is therefore
         // selected.
         const int32_t id = TestTasks().back();
         const std::string states = Data(220);
         uint8_t selected = 0;
         for (size_t at = 0; at + 8 <= states.size(); at += 8) {
           if (As<int32_t>(states, at) == id) selected = static_cast<uint8_t>(states[at + 4]);
         }
         std::string entry = Bytes(id) + std::string(4, '\0');
         entry[4] = static_cast<char>(selected ? 0 : 1);
         return Request{219, 0, entry};
       },
       [this] { return Got(220); }},
      {"task selection setting",
       [this] { return Request{221, 0, Bytes<int32_t>(As<int32_t>(Data(222)) == 0 ? 1 : 0)}; },
       [this] { return Got(222); }},
      {"task changed",
       [this] {
         // Reads the record of the last test task, changes one field and sends it with argument 1.
         // The getter asks for the same task's record, so it shows the field that moved.
         std::string record = Data(217, 0, Bytes(TestTasks().back()));
         record.resize(196, '\0');
         return Request{223, 1, Changed<int32_t>(record, offsetof(TaskParam, trust_level), Plus1)};
       },
       [this] { return Got(217, 0, Bytes(TestTasks().back())); }, 223},
      // Axis calibration: the encoder offsets it measures are stored.
      calibration("axis calibration", 0),
      calibration("hard axis calibration", 11),
      // Jog settings and run parameters of the programs.
      jog("tool selected", 0, kJogTool, 1, 7, "TOOL_ID", tool7),
      jog("work object selected", 1, kJogWobj, 1, 3, "WOBJ_ID", wobj3),
      jog("jog frame", 3, kJogFrame, 0, 1, "COORDINATE_SYSTEM_TYPE", nullptr),
      jog("axis mode", 5, kJogAxisMode, 0, 1, "AXIS_MODE", nullptr),
      run("loop mode", 2, 0, 1, "PROG_LOOP_MODE"),
      run("program speed", 3, 30, 70, "PROG_SPEED_OVERRIDE"),
      // The stored socket's settings, and the robot model.
      {"stored socket closed", [this] { return Request{125, 1, SocketRecord(false)}; }, [this] { return Got(149); }},
      {"stored socket opened", [this] { return Request{125, 0, SocketRecord(true)}; }, [this] { return Got(149); }},
      // The robot model and the track switch, each set and set back: a start needs the
      // robot it was made for.
      {"robot model", [] { return Request{92, 0, std::string("other_model")}; }, variable("CHANNEL_MODEL")},
      {"robot model back", [this] { return Request{92, 0, m_model}; }, variable("CHANNEL_MODEL")},
      named(flag(88, 89), "track switch"),
      named(flag(88, 89), "track switch back"),
  };
  // Lead-through limits and their reset to the model's defaults: on arms of types 1 and 2.
  if (varnos::test::kSixAxisBuild) {
    // 114 is read with argument 1 here, while with argument 0 it is the reset of the next case.
    setters.push_back(named(plus_real(113, 114, offsetof(LeadThroughProgPara, cart_velocity_limit), 1),
                            "lead-through limits"));
    // Has to follow the case above, which moves a limit and so leaves the reset something to
    // change.
    setters.push_back({"lead-through defaults", [] { return Request{114, 0, std::string()}; },
                       [this] { return Got(114, 1); }, 114});
  }
  return setters;
}

void SetterTable::AddRecords(const std::vector<Setter>& setters) {
  for (const char* name : {"signal added", "conveyor added", "pallet added", "material pallet added",
                           "serial port added", "task added"}) {
    // The replies are not checked here, and a name that matches no case is passed over silently. A
    // renamed case must be renamed in the list above as well.
    for (const Setter& c : setters) {
      if (c.name != name) continue;
      const Request r = c.request();
      Ask(r.id, r.arg, r.payload);
    }
  }
}

void SetterTable::Run(const std::vector<Setter>& setters, bool stand_in) {
  for (const Setter& c : setters) {
    SCOPED_TRACE((stand_in ? "on the stand-in: " : "on the database: ") + c.name);
    // The request comes first because making it may itself write, as the jog, calibration and
    // saved variable cases do. If the state were noted before it, those writes would be taken for
    // the effect of the request under test.
    const Request r = c.request();
    const std::string shown = c.shown ? c.shown() : std::string();
    // The stored state is compared on the database only; in the other mode the string stays empty
    // and is not looked at.
    const std::string stored = stand_in ? std::string() : Stored();
    const PendantFrame reply = Ask(r.id, r.arg, r.payload);
    if (stand_in) {
      EXPECT_EQ(reply.id, c.refused);
      // Most cases are told apart by the reply id alone. Data is compared where the case names
      // some, as for the added task.
      if (!c.refused_data.empty()) {
        EXPECT_EQ(reply.data, c.refused_data);
      }
      if (c.shown) {
        EXPECT_TRUE(c.shown() == shown) << "changed although not stored";
      }
    } else {
      EXPECT_EQ(reply.id, c.taken);
      // Guards the table itself: a case that sends the value already in use would be acknowledged
      // and would prove nothing about storing.
      EXPECT_TRUE(Stored() != stored) << "a request that stores nothing tests nothing";
      if (c.shown) {
        EXPECT_TRUE(c.shown() != shown) << "a change the pendant does not see";
      }
    }
  }
}

// The pendant's and the text commands' setters of the robot parameter file: taken, and
// the file changes; or refused, and neither the file nor what the pendant reads changes.
void SetterTable::ParameterFileSetters(bool refused) {
  // `set` both sends the change and returns the answer, so a case calls it once, between noting
  // the state and comparing it. `shown` is empty where there is nothing to compare in use.
  struct Case {
    const char* name;
    std::function<std::string()> set;  // the answer
    std::string taken;                 // the answer of a change that is taken
    std::string refusal;               // and of one that cannot be stored
    std::function<std::string()> shown;
  };
  // Turns the reply id into text, so that pendant requests and text commands share one form of
  // answer: "29" here stands beside "true" there.
  const auto answer = [this](uint16_t id, uint16_t arg, const std::string& payload) {
    return std::to_string(Ask(id, arg, payload).id);
  };
  const Case cases[] = {
      // Into the parameter file only: the model in use takes them at the next start.
      {"soft limits",
       [&] {
         // Lowers the doubles in the first half of the block by 1.0 and leaves the second half as
         // read: in a block of 96 bytes, the six values at offsets 0 to 40 change. The case of the
         // defaults comes next, and these lowered limits give it something to reset.
         std::string block = Data(56);
         for (size_t at = 0; at + 8 <= block.size() / 2; at += 8) {
           block = Changed<double>(block, at, [](double v) { return v - 1.0; });
         }
         return answer(57, 0, block);
       },
       "29", "30", nullptr},
      {"soft limit defaults", [&] { return answer(153, 0, ""); }, "153", "30", nullptr},
      {"calibration angles",
       [&] {
         // Adds to all the angles in the answer and returns the block at its own length. Unlike
         // the limits, this change is expected in the getter straight away.
         std::string angles = Data(276);
         for (size_t at = 0; at + 8 <= angles.size(); at += 8) angles = Changed<double>(angles, at, Plus1d);
         return answer(277, 0, angles);
       },
       "29", "30", [this] { return Data(276); }},
      {"text command: axis speeds",
       [&] { return Command("set_axis_max_speed:" + Scaled(Command("query_axis_max_speed"), ',')); }, "true",
       "false", [this] { return Command("query_axis_max_speed"); }},
      {"text command: space limits",
       [&] { return Command("set_space_para:" + Scaled(Command("query_space_para"), ';')); }, "true", "false",
       [this] { return Command("query_space_para"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shown = c.shown ? c.shown() : std::string();
    // Both states are noted before `set` runs, since that call already makes the change.
    const std::string files = ParameterFiles();
    if (refused) {
      EXPECT_EQ(c.set(), c.refusal);
      if (c.shown) {
        EXPECT_TRUE(c.shown() == shown) << "changed although not stored";
      }
      // Checked even where there is no getter, so a refusal that had already written part of the
      // change would be noticed.
      EXPECT_TRUE(ParameterFiles() == files) << "the parameter file changed";
    } else {
      EXPECT_EQ(c.set(), c.taken);
      if (c.shown) {
        EXPECT_TRUE(c.shown() != shown) << "a change the pendant does not see";
      }
      // For the soft limits and their defaults this comparison, beside the answer, is the whole
      // proof, as they have no getter to compare.
      EXPECT_TRUE(ParameterFiles() != files) << "the parameter file keeps nothing";
    }
  }
}

}  // namespace setter_table
