#pragma once

// Stand-ins for every component a pendant connection binds, built from the connection's
// own binding table, and a rig that drives one connection's dispatcher in process: it
// sends request bodies and collects the reply bodies, with the controller's services
// (stores, shell, clock, pauses) recorded instead of carried out.

#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <rtt/TaskContext.hpp>

#include "compiler/symbol_table.h"
#include "model/robot_model.h"
#include "network/robot_server_socket.h"
#include "support/fake_mechanical_unit.h"
#include "support/pendant_client.h"

namespace varnos {
namespace test {

// One operation of a stand-in: answers `value` (a reference to it for reference
// results) unless `fn` is set.
struct HmiSlotBase {
  virtual ~HmiSlotBase() = default;
  int calls = 0;
};
template <class Sig>
struct HmiSlot;
template <class R, class... A>
struct HmiSlot<R(A...)> : HmiSlotBase {
  using Store = std::conditional_t<std::is_void<R>::value, int, std::decay_t<R>>;
  Store value{};
  std::function<R(A...)> fn;
  R Call(A... args) {
    ++calls;
    if (fn) return fn(std::forward<A>(args)...);
    if constexpr (!std::is_void<R>::value) return value;
  }
};

// The components of the binding table, with the controller "RobotController" (attribute
// "active_robot_name" = "Robot") and the active robot "Robot". A component reached
// through another is a peer of both, as start-up links them.
class HmiPeerKit {
 public:
  HmiPeerKit();
  ~HmiPeerKit();

  RTT::TaskContext* Controller() { return m_controller; }
  RTT::TaskContext* Component(const std::string& name);
  // The operation of `component` (the controller: "@controller", the robot: "@robot").
  template <class Sig>
  HmiSlot<Sig>& Op(const std::string& component, const std::string& name) {
    return *static_cast<HmiSlot<Sig>*>(m_slots.at(component + "." + name).get());
  }
  // The value behind an attribute.
  template <class T>
  T& Attr(const std::string& component, const std::string& name) {
    return *static_cast<T*>(m_attrs.at(component + "." + name).get());
  }
  // Drops a component (its peers forget it).
  void Remove(const std::string& name);

  // Builders used by the binding table's visit.
  template <class Sig>
  void Op(int, const char* component, const char* under, const char* name, RTT::OperationCaller<Sig>&, const char*,
          hmi::Types) {
    RTT::TaskContext* c = Ensure(component, under);
    auto slot = std::make_shared<HmiSlot<Sig>>();
    c->addOperation(name, &HmiSlot<Sig>::Call, slot.get());
    m_slots[std::string(component) + "." + name] = slot;
  }
  template <class T>
  void Attr(int, const char* component, const char* under, const char* name, RTT::Attribute<T>&, const char*,
            hmi::Types) {
    AddAttribute<T>(Ensure(component, under), std::string(component) + "." + name, name, T());
  }

 private:
  RTT::TaskContext* Ensure(const std::string& name, const char* under);
  template <class T>
  void AddAttribute(RTT::TaskContext* c, const std::string& key, const std::string& name, T initial) {
    if (m_attrs.count(key)) return;
    auto value = std::make_shared<T>(initial);
    c->addAttribute(name, *value);
    m_attrs[key] = value;
  }

  RTT::TaskContext* m_controller = nullptr;
  std::map<std::string, std::unique_ptr<RTT::TaskContext>> m_components;
  std::map<std::string, std::shared_ptr<HmiSlotBase>> m_slots;
  std::map<std::string, std::shared_ptr<void>> m_attrs;
};

// A unit whose robot model has a settable type code; joints and singularity answer from
// fields.
class HmiUnit : public FakeMechanicalUnit {
 public:
  HmiUnit();
  Model::MechUnitModel* GetRobotModel() override { return with_model ? m_model.get() : nullptr; }
  bool GetJntPosition(KDL::JntArray& q) override;
  bool IsSingular(KDL::JntArray& q) override;
  void GetInfo(MechUnit& info) override;
  void SetType(int type);

  bool with_model = true;
  std::vector<double> joints;
  std::vector<unsigned> singular_sizes;  // sizes IsSingular was asked with

 private:
  std::unique_ptr<Model::MechUnitModel> m_model;
};

struct HmiReply {
  uint16_t tag, kind, id, arg, len;
  std::string data;
  template <class T>
  T As(size_t offset = 0) const {
    T v{};
    if (offset + sizeof(T) <= data.size()) std::memcpy(&v, data.data() + offset, sizeof(T));
    return v;
  }
};
HmiReply DecodeBody(const std::string& body);
std::string RequestBody(uint16_t id, uint16_t arg, const std::string& payload, uint16_t tag = 7);


// The active unit (process-wide, added once), the stand-in components, the host services
// recorded, a system variable table and one configured connection.
class HmiRig {
 public:
  HmiRig();
  ~HmiRig();

  // Sends one request and returns the reply bodies it produced.
  std::vector<HmiReply> Send(uint16_t id, uint16_t arg = 0, const std::string& payload = std::string());
  // Sends a raw body.
  std::vector<HmiReply> SendBody(const std::string& body);
  // A fresh connection (configured again).
  bool Reconnect();

  static HmiUnit& Unit();
  HmiPeerKit kit;
  SymbolTable vars;
  std::unique_ptr<hmi::RobotServerSocket> socket;
  std::vector<std::string> sent;       // every body the connection sent
  std::vector<std::string> saved;      // names stored through the global symbol manager
  // What the host services were asked for; shared with threads a handler starts.
  struct Record {
    std::mutex mutex;
    std::vector<std::string> commands;   // shell commands run
    std::vector<std::string> clock_set;  // controller time texts
    std::vector<int> pauses;             // pauses asked for [ms]
    std::vector<int> exits;              // process exits asked for
    // Programs run with their standard input, and the exit status they answer.
    std::vector<std::pair<std::vector<std::string>, std::string>> programs;
    int program_status = 0;
    std::vector<serial::PortInfo> serial_ports;  // the machine's serial ports
  };
  std::shared_ptr<Record> record = std::make_shared<Record>();
  bool save_ok = true;
  bool multi_tasking = false;
  bool last_result = true;

 private:
  hmi::HmiHost m_saved_host;
  SymbolTable* m_saved_table;
};

}  // namespace test
}  // namespace varnos
