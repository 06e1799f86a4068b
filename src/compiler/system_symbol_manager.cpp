#include "compiler/system_symbol_manager.h"

#include <glog/logging.h>

SystemSymbolManager* SystemSymbolManager::Instance() {
  static SystemSymbolManager s_instance;  // thread-safe first use; lives until exit
  return &s_instance;
}

SystemSymbolManager::SystemSymbolManager() = default;
SystemSymbolManager::~SystemSymbolManager() = default;

void SystemSymbolManager::SetPeers(const SystemSymbolPeers& peers) {
  boost::unique_lock<boost::shared_mutex> lock(m_mutex);
  m_peers = peers;
}

void SystemSymbolManager::ConfigureResetToolHandler(const boost::function<bool(int)>& handler) {
  boost::unique_lock<boost::shared_mutex> lock(m_mutex);
  m_resetToolHandler = handler;
}

void SystemSymbolManager::ConfigureResetWobjHandler(const boost::function<bool(int)>& handler) {
  boost::unique_lock<boost::shared_mutex> lock(m_mutex);
  m_resetWobjHandler = handler;
}

void SystemSymbolManager::OnToolChange(Tool* tool) {
  if (!tool) return;
  boost::function<bool(int)> handler;
  SystemSymbolPeers peers;
  {
    boost::shared_lock<boost::shared_mutex> lock(m_mutex);
    handler = m_resetToolHandler;
    peers = m_peers;
  }
  if (handler.empty()) return;
  if (peers.checkToolExist.empty() || !peers.checkToolExist(tool->id)) return;
  if (!peers.updateTool.empty()) peers.updateTool(*tool);
  handler(tool->id);
  if (!peers.sendCommand.empty()) peers.sendCommand(RC_NOTIFY_DATA_CHANGE, 0, tool, sizeof(Tool));
}

void SystemSymbolManager::OnWobjChange(Wobj* wobj) {
  if (!wobj) return;
  boost::function<bool(int)> handler;
  SystemSymbolPeers peers;
  {
    boost::shared_lock<boost::shared_mutex> lock(m_mutex);
    handler = m_resetWobjHandler;
    peers = m_peers;
  }
  if (handler.empty()) return;
  if (peers.checkWobjExist.empty() || !peers.checkWobjExist(wobj->id)) return;
  if (!peers.updateWobj.empty()) peers.updateWobj(*wobj);
  handler(wobj->id);
  if (!peers.sendCommand.empty()) peers.sendCommand(RC_NOTIFY_DATA_CHANGE, 1, wobj, sizeof(Wobj));
}
