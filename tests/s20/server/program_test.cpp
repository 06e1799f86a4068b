// Program and task commands.

#include <gtest/gtest.h>

#include "support/hmi_rig.h"
#include "support/log_capture.h"

namespace varnos {
namespace test {
namespace {

// Sends the program and task commands and checks both sides: what reached the fake TaskManager and
// what the reply says. The lambdas put in place of the operations note their arguments in local
// variables and return codes the test chooses, and the handlers turn these into an acknowledgement
// (29), an error (30) with the code as argument, or a reply under the command's own id. Symbol
// records have to be added to rig.vars before a command that mirrors or remembers a value in them.
// Whether several tasks are allowed is switched by rig.multi_tasking.
TEST(HmiProgram, StartAnswersByCode) {
  HmiRig rig;
  auto& start = rig.kit.Op<int(char*)>("TaskManager", "ProgramStart");
  int code = 0;
  std::string name;
  start.fn = [&](char* buffer) {
    std::strcpy(buffer, name.c_str());
    return code;
  };
  // Code 8 is acknowledged just like 0. Any other code here becomes the argument of the error, and
  // the name written into the buffer becomes its payload: code 3 with T1 is answered 30, 3, "T1".
  const struct {
    int code;
    const char* name;
    uint16_t id, arg;
    const char* payload;
  } cases[] = {{0, "", 29, 0, ""}, {8, "", 29, 0, ""}, {4, "", 30, 4, ""}, {3, "T1", 30, 3, "T1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    code = c.code;
    name = c.name;
    const auto r = rig.Send(26);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].id, c.id);
    EXPECT_EQ(r[0].arg, c.arg);
    EXPECT_EQ(r[0].data, c.payload);
  }
  // While a collision is handled the program is not started.
  start.calls = 0;
  // The answer is still the acknowledgement, so only the call counter, set back to 0 above, tells
  // that nothing was started.
  rig.kit.Attr<int>("CollisionDetectionComponent", "state") = 2;
  EXPECT_EQ(rig.Send(26)[0].id, 29);
  EXPECT_EQ(start.calls, 0);
}

TEST(HmiProgram, LoadRemembersThePathOutsideMultitasking) {
  HmiRig rig;
  int one = 1;
  // An array with one element: index 0 can be remembered, while index 5 lies outside and is
  // answered with 121 zero bytes.
  rig.vars.AddMember(new SymbolRecord("CHANNEL_LOAD_PROG", kTypeArray, 1, &one, kTypeString));
  std::string loaded;
  int task = 0;
  rig.kit.Op<int(int, std::string)>("TaskManager", "LoadProject").fn = [&](int t, std::string path) {
    task = t;
    loaded = path;
    return path == "bad" ? 5 : 0;
  };
  EXPECT_EQ(rig.Send(25, 2, "/ws/demo")[0].id, 29);
  EXPECT_EQ(task, 2);
  EXPECT_EQ(loaded, "/ws/demo");
  // The load for task 2 saved the variable once, and its path is read back at index 0.
  EXPECT_EQ(rig.saved, std::vector<std::string>{"CHANNEL_LOAD_PROG"});
  const auto last = rig.Send(176, 0);
  ASSERT_EQ(last[0].len, 121);
  EXPECT_STREQ(last[0].data.c_str(), "/ws/demo");
  EXPECT_EQ(rig.Send(176, 5)[0].data, std::string(121, '\0'));
  const auto r = rig.Send(25, 0, "bad");
  EXPECT_EQ(r[0].id, 30);
  EXPECT_EQ(r[0].arg, 5);
  rig.multi_tasking = true;
  EXPECT_EQ(rig.Send(25, 0, "/ws/other")[0].id, 29);
  // Neither the failed load of "bad" nor the load under multitasking replaced the remembered path.
  EXPECT_STREQ(rig.Send(176, 0)[0].data.c_str(), "/ws/demo");
}

TEST(HmiProgram, RunParametersAreMirroredIntoVariables) {
  HmiRig rig;
  for (const char* v : {"PROG_DIR_MODE", "PROG_STEP_MODE", "PROG_LOOP_MODE", "PROG_SPEED_OVERRIDE"})
    rig.vars.AddMember(new SymbolRecord(v, kTypeInt, 0, nullptr, 0));
  auto& set = rig.kit.Op<bool(int, int)>("TaskManager", "SetRunPara");
  auto& store = rig.kit.Op<int(SymbolRecord*)>("@controller", "SaveSymbolValue");
  // The fake SetRunPara must answer true here, since a false from it turns into an error, as
  // checked further down.
  set.value = true;
  EXPECT_EQ(rig.Send(23, 1, Bytes<int32_t>(1))[0].id, 29);
  EXPECT_EQ(*static_cast<int32_t*>(rig.vars.GetMemberPtr("PROG_STEP_MODE")->GetValue()), 1);
  EXPECT_EQ(store.calls, 0);  // memory only
  EXPECT_EQ(rig.Send(23, 3, Bytes<int32_t>(40))[0].id, 29);
  EXPECT_EQ(store.calls, 1);
  // Argument 7 has none of the four variables behind it and is still acknowledged once the task
  // manager takes it.
  EXPECT_EQ(rig.Send(23, 7, Bytes<int32_t>(1))[0].id, 29);
  // The loop mode and the program speed are stored before the task manager takes them:
  // one that cannot be stored is refused and changes nothing.
  store.value = 1;
  for (uint16_t kind : {2, 3}) {
    SCOPED_TRACE(kind);
    const int calls = set.calls;
    EXPECT_EQ(rig.Send(23, kind, Bytes<int32_t>(55))[0].id, 30);
    // An unchanged count proves the order: storing comes first, and after its failure SetRunPara
    // is not called at all.
    EXPECT_EQ(set.calls, calls);
    EXPECT_NE(*static_cast<int32_t*>(rig.vars.GetMemberPtr(kind == 2 ? "PROG_LOOP_MODE" : "PROG_SPEED_OVERRIDE")
                                         ->GetValue()),
              55);
  }
  store.value = 0;
  set.value = false;
  EXPECT_EQ(rig.Send(23, 0, Bytes<int32_t>(1))[0].id, 30);
  // Writes only for kind 3. The 0 answered for kind 7 therefore comes from the handler, which has
  // to set its variable before the call.
  rig.kit.Op<void(int, int&)>("TaskManager", "GetRunPara").fn = [](int kind, int& v) {
    if (kind == 3) v = 40;
  };
  const auto r = rig.Send(24, 3);
  EXPECT_EQ(r[0].arg, 3);
  EXPECT_EQ(r[0].As<int32_t>(), 40);
  EXPECT_EQ(rig.Send(24, 7)[0].As<int32_t>(), 0);
}

TEST(HmiProgram, PointerMovesAndGrammarCheck) {
  HmiRig rig;
  rig.kit.Op<int()>("TaskManager", "PPToMain").value = 3;
  const auto r = rig.Send(144);
  EXPECT_EQ(r[0].id, 30);
  EXPECT_EQ(r[0].arg, 3);
  RoutineInfo seen;
  // The lambda copies the record, as the reference need not stay valid after the command has been
  // handled.
  rig.kit.Op<int(const RoutineInfo&)>("TaskManager", "PPToRoutine").fn = [&](const RoutineInfo& i) {
    seen = i;
    return 0;
  };
  // 168 bytes are a 4 byte task id, a field of 121 and one of 43. Filled with 'z' they hold no end
  // of text, so the last byte of each field must become NUL, which leaves 120 and 42 characters.
  std::string routine(168, 'z');  // texts without NUL are cut at their fields
  EXPECT_EQ(rig.Send(145, 0, routine)[0].id, 29);
  EXPECT_EQ(std::string(seen.module_name).size(), 120u);
  EXPECT_EQ(std::string(seen.routine_name).size(), 42u);
  // The longest names the record holds reach the task manager whole: 120 and 42 characters.
  const std::string module(120, 'm'), name(42, 'r');
  // 4 + 120 + 1 + 42 + 1 = 168: both names fill their fields up to the closing NUL.
  std::string record = Bytes<int32_t>(2) + module + '\0' + name + '\0';
  ASSERT_EQ(record.size(), 168u);
  EXPECT_EQ(rig.Send(145, 0, record)[0].id, 29);
  EXPECT_EQ(seen.task_id, 2);
  EXPECT_EQ(std::string(seen.module_name), module);
  EXPECT_EQ(std::string(seen.routine_name), name);
  int task = 0;
  auto& check = rig.kit.Op<bool(int)>("TaskManager", "TaskGrammarCheck");
  check.fn = [&](int t) {
    task = t;
    return false;
  };
  LogCapture log;
  EXPECT_EQ(rig.Send(146, 0, Bytes<int32_t>(4))[0].id, 30);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Grammar check not pass"), 1);
  EXPECT_EQ(task, -1);  // single task: the id is not used
  rig.multi_tasking = true;
  check.fn = [&](int t) {
    task = t;
    return true;
  };
  EXPECT_EQ(rig.Send(146, 0, Bytes<int32_t>(4))[0].id, 29);
  EXPECT_EQ(task, 4);
  rig.kit.Op<bool(int, ProgramPointer&)>("TaskManager", "GetProgramPointer").fn = [](int, ProgramPointer& p) {
    p.adv_pointer_line = 12;
    return true;
  };
  const auto pp = rig.Send(85, 9, Bytes<int32_t>(1));
  EXPECT_EQ(pp[0].arg, 9);
  EXPECT_EQ(pp[0].len, 252);
  // The line number is the last int32 of the 252 byte record, at offset 248.
  EXPECT_EQ(pp[0].As<int32_t>(248), 12);
}

TEST(HmiProgram, Tasks) {
  HmiRig rig;
  rig.kit.Op<std::vector<int>&()>("TaskManager", "GetTaskIdList").value = {1, 4};
  const auto list = rig.Send(216);
  // The ids follow one another as int32 without a count; the receiver gets their number from the
  // length, here 8 / 4 = 2.
  EXPECT_EQ(list[0].data, Bytes<int32_t>(1) + Bytes<int32_t>(4));
  // An id of -1 marks a task that does not exist. The answer is an empty reply and not an error.
  rig.kit.Op<TaskParam(int)>("TaskManager", "GetTaskConfigPara").value.id = -1;
  EXPECT_EQ(rig.Send(217, 0, Bytes<int32_t>(9))[0].len, 0);
  std::vector<TaskControlMode> selected;
  bool taken = true;
  rig.kit.Op<bool(std::vector<TaskControlMode>)>("TaskManager", "SetTaskSelectState").fn =
      [&](std::vector<TaskControlMode> l) {
        selected = l;
        return taken;
      };
  // A record takes 8 bytes: the id, one flag byte and three bytes of padding. The length 4 is
  // given because the literal contains NUL bytes and would otherwise end after the first one. 12
  // bytes make one record with 4 left over.
  EXPECT_EQ(rig.Send(219, 0, Bytes<int32_t>(4) + std::string("\x01\0\0\0", 4) + Bytes<int32_t>(5))[0].id, 29);
  ASSERT_EQ(selected.size(), 1u);  // the last 4 bytes make no record
  EXPECT_EQ(selected[0].task_id, 4);
  EXPECT_TRUE(selected[0].selected);
  // What the task manager does not take (not stored, an unknown task) is answered so.
  taken = false;
  EXPECT_EQ(rig.Send(219, 0, Bytes<int32_t>(4) + std::string(4, '\0'))[0].id, 30);
  auto& setting = rig.kit.Op<bool(int)>("TaskManager", "SetTaskSelectSetting");
  setting.value = true;
  EXPECT_EQ(rig.Send(221, 0, Bytes<int32_t>(1))[0].id, 29);
  setting.value = false;
  EXPECT_EQ(rig.Send(221, 0, Bytes<int32_t>(0))[0].id, 30);
  // Both requests reached the task manager, so the refusal is its own answer and was not decided
  // before the call.
  EXPECT_EQ(setting.calls, 2);
  TaskParam added;
  rig.kit.Op<int(TaskParam)>("TaskManager", "AddTask").fn = [&](TaskParam p) {
    added = p;
    return 6;
  };
  TaskParam request;
  std::strcpy(request.task_name, "T2");
  std::strcpy(request.main_entry, "other");
  const auto r = rig.Send(223, 0, Bytes(request));
  EXPECT_EQ(r[0].id, 223);
  EXPECT_EQ(r[0].As<int32_t>(), 6);
  // The entry sent was "other": adding a task puts "main" in its place and keeps the rest, such as
  // the name. The new id 6 is the payload of the reply.
  EXPECT_STREQ(added.main_entry, "main");
  EXPECT_STREQ(added.task_name, "T2");
  // Argument 3 names no operation, where 0 adds, 1 modifies and 2 deletes.
  EXPECT_EQ(rig.Send(223, 3, Bytes(request))[0].id, 30);
  for (uint16_t arg : {1, 2}) {
    SCOPED_TRACE(arg);
    auto& operation = rig.kit.Op<bool(TaskParam)>("TaskManager", arg == 1 ? "ModifyTask" : "DeleteTask");
    operation.value = true;
    const auto done = rig.Send(223, arg, Bytes(request));
    // Success is answered with the command's own id and the argument sent, a refusal with the
    // plain error id.
    EXPECT_EQ(done[0].id, 223);
    EXPECT_EQ(done[0].arg, arg);
    operation.value = false;
    EXPECT_EQ(rig.Send(223, arg, Bytes(request))[0].id, 30);
    EXPECT_EQ(operation.calls, 2);
  }
}

TEST(HmiProgram, LoadedProjectPathMustFitItsField) {
  HmiRig rig;
  rig.kit.Attr<std::string>("MotionTask", "loaded_project_path") = "/ws/p";
  EXPECT_STREQ(rig.Send(12)[0].data.c_str(), "/ws/p");
  // A path of 121 characters is refused as a whole and not sent cut, since a shortened path would
  // name another project.
  rig.kit.Attr<std::string>("MotionTask", "loaded_project_path") = std::string(121, 'p');
  EXPECT_EQ(rig.Send(12)[0].id, 30);
}

}  // namespace
}  // namespace test
}  // namespace varnos
