#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "rtt/Attribute.hpp"
#include "rtt/Operation.hpp"
#include "rtt/OperationInterfacePart.hpp"
#include "rtt/base/AttributeBase.hpp"
#include "rtt/base/OperationBase.hpp"
#include "rtt/internal/OperationImpl.hpp"

namespace RTT {

class TaskContext;

// What a component offers by name: operations and attributes.
class Service {
 public:
  typedef boost::shared_ptr<Service> shared_ptr;
  typedef std::vector<std::string> names_t;

  Service(const std::string& name, TaskContext* owner = 0);
  ~Service();

  const std::string& getName() const { return m_name; }
  TaskContext* getOwner() const { return m_owner; }
  const std::string& doc() const { return m_description; }
  void doc(const std::string& description) { m_description = description; }

  // Offers member function `func` of `obj` as operation `name`; an operation of the same
  // name is replaced. OwnThread operations run in the owning component's steps.
  template <class Func, class Obj,
            std::enable_if_t<std::is_member_function_pointer<Func>::value, int> = 0>
  Operation<typename internal::FunctionSignature<Func>::type>& addOperation(const std::string& name, Func func,
                                                                            Obj obj,
                                                                            ExecutionThread thread = ClientThread) {
    auto* op = new Operation<typename internal::FunctionSignature<Func>::type>(name, ownerName(), ownerEngine());
    op->calls(func, obj, thread);
    store(name, op);
    return *op;
  }
  // A free function.
  template <class Func, std::enable_if_t<std::is_pointer<Func>::value, int> = 0>
  Operation<typename internal::FunctionSignature<Func>::type>& addOperation(const std::string& name, Func func,
                                                                            ExecutionThread thread = ClientThread) {
    auto* op = new Operation<typename internal::FunctionSignature<Func>::type>(name, ownerName(), ownerEngine());
    op->calls(func, thread);
    store(name, op);
    return *op;
  }

  // Null when there is no operation of that name.
  OperationInterfacePart* getOperation(const std::string& name) const;
  bool hasOperation(const std::string& name) const;
  names_t getOperationNames() const;
  void removeOperation(const std::string& name);

  // Offers `attr` (a variable that outlives the service, usually a member) as attribute
  // `name`: peers read and write the variable itself. False when the name is taken.
  template <class T>
  bool addAttribute(const std::string& name, T& attr) {
    return storeAttribute(new Attribute<T>(name, new internal::ReferenceDataSource<T>(attr)));
  }
  // Offers a copy of the handle `attr` (sharing its value).
  template <class T>
  bool addAttribute(const Attribute<T>& attr) {
    return storeAttribute(new Attribute<T>(attr));
  }
  // Null when there is no attribute of that name.
  base::AttributeBase* getAttribute(const std::string& name) const;
  bool hasAttribute(const std::string& name) const;
  names_t getAttributeNames() const;
  void removeAttribute(const std::string& name);

 private:
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  std::string ownerName() const;
  ExecutionEngine* ownerEngine() const;
  void store(const std::string& name, OperationInterfacePart* op);
  bool storeAttribute(base::AttributeBase* attr);

  const std::string m_name;
  TaskContext* const m_owner;
  std::string m_description;
  mutable std::mutex m_mutex;
  std::vector<std::unique_ptr<OperationInterfacePart>> m_operations;  // in the order added
  std::vector<std::unique_ptr<base::AttributeBase>> m_attributes;
};

}  // namespace RTT
