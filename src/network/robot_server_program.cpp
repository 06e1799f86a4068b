// Pendant commands of programs and tasks: load, start, stop, reset, program pointer, run
// parameters, grammar check and the program tasks of the multitasking system.

#include <glog/logging.h>

#include <vector>

#include "network/hmi_handler_util.h"

namespace hmi {

namespace {

static_assert(sizeof(TaskParam) == 196, "TaskParam wire image is 196 bytes");
static_assert(sizeof(TaskControlMode) == 8, "TaskControlMode wire image is 8 bytes");
static_assert(sizeof(RoutineInfo) == 168, "RoutineInfo wire image is 168 bytes");

constexpr int kProjectField = 121;  // a path of at most 120 characters
constexpr int kStartNameBuffer = 64;
constexpr int kCursorFileField = 124;

int TaskIdOrSingle(const HMICmd& cmd) {
  return Host().multi_tasking && Host().multi_tasking() ? Field<int32_t>(cmd, 0) : -1;
}

// Answers 29 for 0, else 30 with the code as argument.
bool AnswerCode(RobotServerSocket& s, const HMICmd& cmd, int code) {
  if (code == 0) return s.Ack(cmd), true;
  return s.Err(cmd, static_cast<uint16_t>(code)), false;
}

bool GetLoadedProgram(RobotServerSocket& s, const HMICmd& cmd, int) {
  const std::string path = LookUpAttribute<std::string>(ControllerPeer("MotionTask"), "loaded_project_path", "");
  if (path.size() >= static_cast<size_t>(kProjectField)) {
    LOG(ERROR) << "Get task failed, Prog File length[" << path.size() << "] greater than[" << kProjectField - 1 << "]";
    return s.Err(cmd), false;
  }
  char field[kProjectField] = {};
  std::memcpy(field, path.data(), path.size());
  s.SendResponse(cmd.tag, 12, 0, field, sizeof(field));
  return true;
}

bool SetRunPara(RobotServerSocket& s, const HMICmd& cmd, int) {
  const int32_t value = Field<int32_t>(cmd, 0);
  if (!s.Peers().m_set_run_para_caller.ready()) return s.Err(cmd), false;
  static const char* const kVariables[] = {"PROG_DIR_MODE", "PROG_STEP_MODE", "PROG_LOOP_MODE", "PROG_SPEED_OVERRIDE"};
  SymbolRecord* r = cmd.arg < 4 ? Variable(kVariables[cmd.arg]) : nullptr;
  if (cmd.arg >= 2 && cmd.arg < 4) {
    // The loop mode and the program speed are stored before the tasks take them: one
    // that cannot be stored answers the error and changes nothing.
    VariableChange change;
    if (!r || !SetScalar(change.Edit(*r), value) || !SaveThroughController(s, change)) {
      LOG(ERROR) << "write run param error!";
      return s.Err(cmd), false;
    }
  }
  if (!s.Peers().m_set_run_para_caller(cmd.arg, value)) return s.Err(cmd), false;
  s.Ack(cmd);
  if (cmd.arg < 2 && (!r || !SetScalar(*r, value))) LOG(ERROR) << "write run param error!";
  return true;
}

bool GetRunPara(RobotServerSocket& s, const HMICmd& cmd, int) {
  int value = 0;
  if (s.Peers().m_get_run_para_caller.ready()) s.Peers().m_get_run_para_caller(cmd.arg, value);
  return ReplyValue(s, cmd, 24, cmd.arg, static_cast<int32_t>(value));
}

bool LoadProject(RobotServerSocket& s, const HMICmd& cmd, int) {
  const std::string path(cmd.data, strnlen(cmd.data, cmd.len));
  const int result = s.Peers().m_load_prog_caller.ready() ? s.Peers().m_load_prog_caller(cmd.arg, path) : -1;
  if (result != 0) return s.Err(cmd, static_cast<uint16_t>(result)), false;
  s.Ack(cmd);
  if (!(Host().multi_tasking && Host().multi_tasking())) {
    SymbolRecord* r = Variable("CHANNEL_LOAD_PROG");
    const bool texts =
        r && r->GetValue() &&
        (r->GetType() == kTypeString || (r->GetType() == kTypeArray && r->GetMemberType() == kTypeString));
    if (texts) {
      static_cast<std::string*>(r->GetValue())[0] = path;
      if (!SaveGlobal(*r)) LOG(ERROR) << "Save CHANNEL_LOAD_PROG failed";
    }
  }
  return true;
}

bool StartRun(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Get Command HMI_START_RUN!";
  const int collision = s.Peers().m_collision_state.get();
  if (collision != 0 && collision != 1) {
    LOG(WARNING) << "Start program failed, Robot int collision state";
    s.Ack(cmd);
    LOG(INFO) << "start run program success ,because In the event of a collision,collison state [" << collision << "]";
    return true;
  }
  char name[kStartNameBuffer] = {};
  const int code = s.Peers().m_prog_start_caller.ready() ? s.Peers().m_prog_start_caller(name) : 2;
  if (code == 0 || code == 8) {
    s.Ack(cmd);
    LOG(INFO) << "start run sucess or servo is not ready, result [ " << code << "]";
    return true;
  }
  LOG(WARNING) << "Start Prog start failed, reason[" << code << "]";
  s.SendResponse(cmd.tag, HMI_ERR, static_cast<uint16_t>(code), name, static_cast<int>(strnlen(name, sizeof(name))));
  return false;
}

bool StopRun(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Get Command HMI_STOP_RUN!";
  if (s.Peers().m_stop_collision.ready()) s.Peers().m_stop_collision();
  if (s.Peers().m_prog_stop_caller.ready()) s.Peers().m_prog_stop_caller();
  return s.Ack(cmd), true;
}

bool RunToCursor(RobotServerSocket& s, const HMICmd& cmd, int) {
  const int32_t task = Field<int32_t>(cmd, 0);
  const std::string file = PayloadText(cmd, 4, kCursorFileField);
  const int32_t line = Field<int32_t>(cmd, 4 + kCursorFileField);
  LOG(INFO) << "Get HMI_RUN_TO_CURSOR command with fileName[" << file << "] and lineNum[" << line << "]";
  const int result = s.Peers().m_run_to_cursor_caller.ready() ? s.Peers().m_run_to_cursor_caller(task, file, line) : -1;
  return AnswerCode(s, cmd, result);
}

bool ResetProgram(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Recv HMI reset program command";
  return AnswerCode(s, cmd, s.Peers().m_prog_reset_caller.ready() ? s.Peers().m_prog_reset_caller() : -1);
}

bool PPToMain(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Receive HMI_PP_TO_MAIN command";
  const int code = s.Peers().m_pp_to_main_caller.ready() ? s.Peers().m_pp_to_main_caller() : -1;
  if (code != 0)
    LOG(ERROR) << "PP to main failed, error code[" << code << "]";
  else
    LOG(INFO) << "PP to main success";
  return AnswerCode(s, cmd, code);
}

bool PPToRoutine(RobotServerSocket& s, const HMICmd& cmd, int) {
  RoutineInfo info;
  std::memcpy(&info, cmd.data, sizeof(info));
  info.module_name[sizeof(info.module_name) - 1] = '\0';
  info.routine_name[sizeof(info.routine_name) - 1] = '\0';
  LOG(INFO) << "Receive HMI_PP_TO_ROUTINE command, with file[" << info.module_name << "] and routineName["
            << info.routine_name << "]";
  const int code = s.Peers().m_pp_to_routine_caller.ready() ? s.Peers().m_pp_to_routine_caller(info) : -1;
  if (code != 0)
    LOG(ERROR) << "PP to routine failed, error code[" << code << "]";
  else
    LOG(INFO) << "PP to routine success";
  return AnswerCode(s, cmd, code);
}

bool GetProgPointer(RobotServerSocket& s, const HMICmd& cmd, int) {
  ProgramPointer pointer;
  const bool ok =
      s.Peers().m_get_prog_pointer_caller.ready() && s.Peers().m_get_prog_pointer_caller(TaskIdOrSingle(cmd), pointer);
  if (!ok) return s.Err(cmd), false;
  return ReplyValue(s, cmd, 85, cmd.arg, pointer);
}

bool GrammarCheck(RobotServerSocket& s, const HMICmd& cmd, int) {
  if (s.Peers().m_vk_grammar_check_caller.ready() && s.Peers().m_vk_grammar_check_caller(TaskIdOrSingle(cmd)))
    return s.Ack(cmd), true;
  LOG(ERROR) << "Grammar check not pass";
  return s.Err(cmd), false;
}

bool GetLastLoadPath(RobotServerSocket& s, const HMICmd& cmd, int) {
  char field[kProjectField] = {};
  SymbolRecord* r = Variable("CHANNEL_LOAD_PROG");
  if (r && r->GetValue()) {
    const bool array = r->GetType() == kTypeArray && r->GetMemberType() == kTypeString;
    const int count = array ? r->GetArrayMemberNum() : (r->GetType() == kTypeString ? 1 : 0);
    if (cmd.arg < count) {
      const std::string& path = static_cast<const std::string*>(r->GetValue())[cmd.arg];
      if (path.size() < sizeof(field))
        std::memcpy(field, path.data(), path.size());
      else
        LOG(ERROR) << "Get last load prog failed, file path over limit ";
    }
  }
  s.SendResponse(cmd.tag, 176, cmd.arg, field, sizeof(field));
  return true;
}

bool GetTaskList(RobotServerSocket& s, const HMICmd& cmd, int) {
  std::vector<int32_t> ids;
  if (s.Peers().m_get_task_id_list_caller.ready()) {
    const std::vector<int>& list = s.Peers().m_get_task_id_list_caller();
    ids.assign(list.begin(), list.end());
  }
  s.SendResponse(cmd.tag, 216, 0, ids.data(), static_cast<int>(ids.size() * sizeof(int32_t)));
  return true;
}

bool GetTaskConfig(RobotServerSocket& s, const HMICmd& cmd, int) {
  TaskParam param;
  param.id = -1;
  if (s.Peers().m_get_task_config_para_caller.ready())
    param = s.Peers().m_get_task_config_para_caller(Field<int32_t>(cmd, 0));
  if (param.id == -1) {
    s.SendResponse(cmd.tag, 217, 0, nullptr, 0);
    return true;
  }
  return ReplyValue(s, cmd, 217, 0, param);
}

bool GetTaskRunning(RobotServerSocket& s, const HMICmd& cmd, int) {
  const bool running = s.Peers().m_get_task_running_state_caller.ready() &&
                       s.Peers().m_get_task_running_state_caller(Field<int32_t>(cmd, 0));
  return ReplyValue(s, cmd, 218, 0, static_cast<uint8_t>(running ? 1 : 0));
}

bool SetTaskSelect(RobotServerSocket& s, const HMICmd& cmd, int) {
  std::vector<TaskControlMode> list(cmd.len / sizeof(TaskControlMode));
  for (size_t i = 0; i < list.size(); ++i) {
    list[i].task_id = Field<int32_t>(cmd, static_cast<int>(i * 8));
    list[i].selected = cmd.data[i * 8 + 4] != 0;
  }
  // A selection is taken only once stored.
  if (!s.Peers().m_set_task_select_state_caller.ready() || !s.Peers().m_set_task_select_state_caller(list)) {
    return s.Err(cmd), false;
  }
  return s.Ack(cmd), true;
}

bool GetTaskSelect(RobotServerSocket& s, const HMICmd& cmd, int) {
  std::vector<TaskControlMode> list;
  if (s.Peers().m_get_task_select_state_caller.ready()) list = s.Peers().m_get_task_select_state_caller();
  std::vector<char> wire(list.size() * 8, 0);
  for (size_t i = 0; i < list.size(); ++i) {
    std::memcpy(&wire[i * 8], &list[i].task_id, 4);
    wire[i * 8 + 4] = list[i].selected ? 1 : 0;
  }
  s.SendResponse(cmd.tag, 220, 0, wire.data(), static_cast<int>(wire.size()));
  return true;
}

bool SetTaskSelectSetting(RobotServerSocket& s, const HMICmd& cmd, int) {
  auto& set = s.Peers().m_set_task_select_setting;
  if (!set.ready() || !set(Field<int32_t>(cmd, 0))) return s.Err(cmd), false;
  return s.Ack(cmd), true;
}

bool GetTaskSelectSetting(RobotServerSocket& s, const HMICmd& cmd, int) {
  const int32_t value = s.Peers().m_get_task_select_setting.ready() ? s.Peers().m_get_task_select_setting() : 0;
  return ReplyValue(s, cmd, 222, 0, value);
}

bool OperateTask(RobotServerSocket& s, const HMICmd& cmd, int) {
  if (cmd.arg > 2) return s.Err(cmd), false;
  TaskParam param;
  std::memcpy(&param, cmd.data, sizeof(param));
  param.task_name[sizeof(param.task_name) - 1] = '\0';
  param.task_in_foreground_name[sizeof(param.task_in_foreground_name) - 1] = '\0';
  param.project_path[sizeof(param.project_path) - 1] = '\0';
  param.is_motion_task = cmd.data[76] != 0;  // any non-zero byte: a valid bool
  std::memset(param.main_entry, 0, sizeof(param.main_entry));
  std::strcpy(param.main_entry, "main");
  HmiPeers& p = s.Peers();
  if (cmd.arg == 0) {
    const int32_t result = p.m_add_task_caller.ready() ? p.m_add_task_caller(param) : -1;
    return ReplyValue(s, cmd, 223, 0, result);
  }
  // A change or removal the task table does not take changes nothing and answers the error.
  auto& operation = cmd.arg == 1 ? p.m_modify_task_caller : p.m_delete_task_caller;
  if (!operation.ready() || !operation(param)) return s.Err(cmd), false;
  s.SendResponse(cmd.tag, 223, cmd.arg, nullptr, 0);
  return true;
}

bool GetMultiTasking(RobotServerSocket& s, const HMICmd& cmd, int) {
  const uint8_t on = Host().multi_tasking && Host().multi_tasking() ? 1 : 0;
  return ReplyValue(s, cmd, 224, 0, on);
}

}  // namespace

void RegisterProgramHandlers() {
  RegisterHandler(12, GetLoadedProgram);
  RegisterHandler(23, SetRunPara, 4);
  RegisterHandler(24, GetRunPara);
  RegisterHandler(25, LoadProject, 1);
  RegisterHandler(26, StartRun);
  RegisterHandler(27, StopRun);
  RegisterHandler(28, RunToCursor, 4 + kCursorFileField + 4);
  RegisterHandler(44, ResetProgram);
  RegisterHandler(85, GetProgPointer, 4);
  RegisterHandler(144, PPToMain);
  RegisterHandler(145, PPToRoutine, sizeof(RoutineInfo));
  RegisterHandler(146, GrammarCheck, 4);
  RegisterHandler(176, GetLastLoadPath);
  RegisterHandler(216, GetTaskList);
  RegisterHandler(217, GetTaskConfig, 4);
  RegisterHandler(218, GetTaskRunning, 4);
  RegisterHandler(219, SetTaskSelect);
  RegisterHandler(220, GetTaskSelect);
  RegisterHandler(221, SetTaskSelectSetting, 4);
  RegisterHandler(222, GetTaskSelectSetting);
  RegisterHandler(223, OperateTask, sizeof(TaskParam));
  RegisterHandler(224, GetMultiTasking);
}

}  // namespace hmi
