#pragma once

// Connects the system symbols to the teach-data managers (tools, work objects,
// conveyor settings, pallets, material pallets): fills their entries of
// SystemSymbolPeers and routes the managers' rename and conveyor-change notices to
// SystemSymbolManager. Start-up calls it once, before SystemSymbolManager::Init, and
// adds the entries of the other neighbours.

#include "compiler/system_symbol_manager.h"

namespace system_symbol_peers {

// `base` with the tool, work-object, conveyor, pallet and material-pallet entries set
// from their managers.
SystemSymbolPeers WithTeachData(SystemSymbolPeers base);

// Installs the managers' rename and conveyor-attribute hooks.
void InstallTeachDataHooks();

}  // namespace system_symbol_peers
