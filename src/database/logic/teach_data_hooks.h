#pragma once

#include <functional>
#include <string>

struct ConveyorPara;

// What the teach-data managers tell other subsystems after a committed change: the
// robot language's system symbols (a renamed tool, work object or conveyor; changed
// conveyor attributes) and the running conveyor components. Those subsystems install
// their handlers at start-up; an empty hook does nothing. Hooks are called on the
// writer's thread, after the commit and outside every manager lock.
namespace teach_data_hooks {

// Kinds of system symbol, as the language's symbol manager numbers them.
enum SymbolKind : int { kToolSymbol = 0, kWobjSymbol = 1, kConveyorSymbol = 2 };

// Renames the symbol `old_name` of `kind` to `new_name`.
typedef std::function<void(const std::string& old_name, const std::string& new_name, int kind)> SymbolRenameHook;
// A conveyor's settings changed from `old_record` to `new_record`.
typedef std::function<void(const ConveyorPara& old_record, const ConveyorPara& new_record)> ConveyorAttrHook;
// The conveyor component of `id`, when one exists: re-create its camera link when
// `reinit_vision`, then restart it so that it works on the record's new values.
typedef std::function<void(int id, bool reinit_vision)> ConveyorRestartHook;

void SetSymbolRenameHook(const SymbolRenameHook& hook);
void SetConveyorAttrHook(const ConveyorAttrHook& hook);
void SetConveyorRestartHook(const ConveyorRestartHook& hook);

// Nothing happens when the old name is empty or equal to the new one.
void OnSymbolNameChang(const std::string& old_name, const std::string& new_name, int kind);
void OnConveyoraAttrChange(const ConveyorPara& old_record, const ConveyorPara& new_record);
void RestartConveyor(int id, bool reinit_vision);

}  // namespace teach_data_hooks
