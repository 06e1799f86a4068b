/*
 * Maps opaque handles to shared instances in one process-wide table. Lookups hand out a shared
 * reference, and removal takes the entry out under the table's mutex, then shuts the instance down
 * under its own. The two mutexes are never held together here, so a slow call on one instance does
 * not block lookups of others.
 */
#include <cstdint>
#include <map>
#include <vector>

#include "emb/instance.h"
#include "mbport.h"

namespace emb {
namespace {

struct Table {
  std::mutex mutex;  // guards the map and the counter, never held during a call
  std::map<uintptr_t, std::shared_ptr<Instance>> open;
  uintptr_t last_handle = 0;
};

// Deliberately never destroyed: instances may be closed from static destructors at
// process exit, in any order.
Table& TheTable() {
  static Table* table = new Table;
  return *table;
}

void ShutDown(const std::shared_ptr<Instance>& instance) {
  std::lock_guard<std::mutex> lock(instance->m_mutex);
  instance->Shutdown();
}

}  // namespace

void* Register(std::shared_ptr<Instance> instance) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  // Counting starts at 1, so a null handle never matches an entry.
  const uintptr_t handle = ++table.last_handle;
  table.open[handle] = std::move(instance);
  return reinterpret_cast<void*>(handle);
}

std::shared_ptr<Instance> Find(void* handle) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.open.find(reinterpret_cast<uintptr_t>(handle));
  return it == table.open.end() ? nullptr : it->second;
}

bool Unregister(void* handle) {
  std::shared_ptr<Instance> instance;
  {
    Table& table = TheTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.open.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.open.end()) return false;
    instance = std::move(it->second);
    table.open.erase(it);
  }
  // Runs after the table's mutex is released, because it may wait for a call still using the
  // instance.
  ShutDown(instance);
  return true;
}

void UnregisterAll() {
  std::vector<std::shared_ptr<Instance>> instances;
  {
    Table& table = TheTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    // Instances registered after this block stay open; only those collected here are shut down.
    for (auto& entry : table.open) instances.push_back(std::move(entry.second));
    table.open.clear();
  }
  for (const auto& instance : instances) ShutDown(instance);
}

}  // namespace emb

extern "C" void vMBPOtherDLLInit(void) { emb::TheTable(); }

extern "C" void vMBPOtherDLLClose(void) { emb::UnregisterAll(); }
