#include "database/logic/teach_data_hooks.h"

#include <mutex>

namespace teach_data_hooks {

namespace {

struct Hooks {
  std::mutex mutex;
  SymbolRenameHook rename;
  ConveyorAttrHook conveyor_attr;
  ConveyorRestartHook conveyor_restart;
};

Hooks& TheHooks() {
  static Hooks s_hooks;
  return s_hooks;
}

template <typename T>
T Get(T Hooks::*member) {
  Hooks& hooks = TheHooks();
  std::lock_guard<std::mutex> lock(hooks.mutex);
  return hooks.*member;
}

template <typename T>
void Set(T Hooks::*member, const T& value) {
  Hooks& hooks = TheHooks();
  std::lock_guard<std::mutex> lock(hooks.mutex);
  hooks.*member = value;
}

}  // namespace

void SetSymbolRenameHook(const SymbolRenameHook& hook) { Set(&Hooks::rename, hook); }
void SetConveyorAttrHook(const ConveyorAttrHook& hook) { Set(&Hooks::conveyor_attr, hook); }
void SetConveyorRestartHook(const ConveyorRestartHook& hook) { Set(&Hooks::conveyor_restart, hook); }

void OnSymbolNameChang(const std::string& old_name, const std::string& new_name, int kind) {
  if (old_name.empty() || old_name == new_name) return;
  const SymbolRenameHook hook = Get(&Hooks::rename);
  if (hook) hook(old_name, new_name, kind);
}

void OnConveyoraAttrChange(const ConveyorPara& old_record, const ConveyorPara& new_record) {
  const ConveyorAttrHook hook = Get(&Hooks::conveyor_attr);
  if (hook) hook(old_record, new_record);
}

void RestartConveyor(int id, bool reinit_vision) {
  const ConveyorRestartHook hook = Get(&Hooks::conveyor_restart);
  if (hook) hook(id, reinit_vision);
}

}  // namespace teach_data_hooks
