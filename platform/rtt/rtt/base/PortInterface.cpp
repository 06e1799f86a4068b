#include "rtt/base/PortInterface.hpp"

#include <algorithm>
#include <mutex>
#include <thread>

#include "rtt/DataFlowInterface.hpp"
#include "rtt/Logger.hpp"
#include "rtt/base/InputPortInterface.hpp"
#include "rtt/base/OutputPortInterface.hpp"

namespace RTT {
namespace base {
namespace {

// Every connection change in the process; never destroyed, so that ports destroyed at
// exit can still take it.
std::mutex& ConnectionMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

}  // namespace

PortInterface::PortInterface(const std::string& name) : m_name(name), m_list(new ChannelList) {}

PortInterface::~PortInterface() {
  // Derived ports disconnect in their own destructors; this catches direct users.
  disconnect();
  if (m_interface) m_interface->forgetPort(this);
  delete m_list.load();
}

void PortInterface::replaceList(const ChannelList* next) {
  const ChannelList* previous = m_list.exchange(next);
  // Two epoch flips: after each, wait until the readers that entered under the previous
  // epoch have left. Then no reader can still hold `previous`. Readers are short.
  for (int flip = 0; flip < 2; ++flip) {
    const int old_epoch = m_epoch.fetch_add(1) & 1;
    while (m_readers[old_epoch].load() != 0) std::this_thread::yield();
  }
  delete previous;
}

bool PortInterface::setName(const std::string& name) {
  m_name = name;
  return true;
}

PortInterface& PortInterface::doc(const std::string& description) {
  m_description = description;
  return *this;
}

bool PortInterface::connected() const { return !ChannelsView(*this)->empty(); }

void PortInterface::addChannel(const ChannelElementPtr& channel) {
  auto* list = new ChannelList(channelsLocked());
  list->push_back(channel);
  replaceList(list);
}

void PortInterface::removeChannel(const ChannelElementBase* channel) {
  auto* list = new ChannelList(channelsLocked());
  list->erase(std::remove_if(list->begin(), list->end(),
                             [channel](const ChannelElementPtr& c) { return c.get() == channel; }),
              list->end());
  replaceList(list);
}

void PortInterface::unlinkChannel(const ChannelElementPtr& channel) {
  if (channel->m_output) channel->m_output->removeChannel(channel.get());
  if (channel->m_input) channel->m_input->removeChannel(channel.get());
  channel->m_output = nullptr;
  channel->m_input = nullptr;
  channel->setTrigger(nullptr);
}

void PortInterface::disconnect() {
  std::lock_guard<std::mutex> lock(ConnectionMutex());
  for (const ChannelElementPtr& channel : channelsLocked()) unlinkChannel(channel);
}

bool PortInterface::disconnect(PortInterface* port) {
  std::lock_guard<std::mutex> lock(ConnectionMutex());
  bool found = false;
  for (const ChannelElementPtr& channel : channelsLocked()) {
    if (channel->m_output == port || channel->m_input == port) {
      unlinkChannel(channel);
      found = true;
    }
  }
  return found;
}

bool PortInterface::connectTo(PortInterface* other, ConnPolicy const& policy) {
  if (!other || other == this) return false;
  OutputPortInterface* output = dynamic_cast<OutputPortInterface*>(this);
  InputPortInterface* input = dynamic_cast<InputPortInterface*>(other);
  if (!output || !input) {
    output = dynamic_cast<OutputPortInterface*>(other);
    input = dynamic_cast<InputPortInterface*>(this);
  }
  if (!output || !input) {
    log(Logger::Error) << "Cannot connect port '" << getName() << "' to '" << other->getName()
                       << "': one output and one input port are needed" << endlog();
    return false;
  }
  return output->createConnection(*input, policy);
}

bool PortInterface::connectTo(PortInterface* other) {
  if (!other) return false;
  InputPortInterface* input = dynamic_cast<InputPortInterface*>(this);
  if (!input) input = dynamic_cast<InputPortInterface*>(other);
  if (!input) {
    log(Logger::Error) << "Cannot connect port '" << getName() << "' to '" << other->getName()
                       << "': one output and one input port are needed" << endlog();
    return false;
  }
  return connectTo(other, input->getDefaultPolicy());
}

InputPortInterface::InputPortInterface(const std::string& name, ConnPolicy const& default_policy)
    : PortInterface(name), m_default_policy(default_policy) {}

InputPortInterface::~InputPortInterface() { disconnect(); }

void InputPortInterface::clear() {
  const ChannelsView list(*this);
  for (const ChannelElementPtr& channel : *list) channel->clear();
  m_current = nullptr;
}

void InputPortInterface::setEventTarget(ExecutionEngine* engine) {
  std::lock_guard<std::mutex> lock(ConnectionMutex());
  m_event_target.store(engine, std::memory_order_release);
  for (const ChannelElementPtr& channel : channelsLocked()) channel->setTrigger(engine);
}

OutputPortInterface::OutputPortInterface(const std::string& name, bool keep_last_written_value)
    : PortInterface(name), m_keep_last(keep_last_written_value) {}

OutputPortInterface::~OutputPortInterface() { disconnect(); }

bool OutputPortInterface::createConnection(InputPortInterface& input, ConnPolicy const& policy) {
  if (input.getTypeInfo() != getTypeInfo()) {
    log(Logger::Error) << "Cannot connect port '" << getName() << "' to '" << input.getName()
                       << "': their data types differ" << endlog();
    return false;
  }
  if ((policy.type == ConnPolicy::BUFFER || policy.type == ConnPolicy::CIRCULAR_BUFFER) && policy.size < 1) {
    log(Logger::Error) << "Cannot connect port '" << getName() << "' to '" << input.getName()
                       << "': a buffer needs a size of at least 1, not " << policy.size << endlog();
    return false;
  }
  if (policy.type != ConnPolicy::DATA && policy.type != ConnPolicy::BUFFER &&
      policy.type != ConnPolicy::CIRCULAR_BUFFER) {
    log(Logger::Error) << "Cannot connect port '" << getName() << "' to '" << input.getName()
                       << "': unknown connection type " << policy.type << endlog();
    return false;
  }
  std::lock_guard<std::mutex> lock(ConnectionMutex());
  ChannelElementPtr channel = buildChannel(input, policy);
  if (!channel) return false;
  // A connection between the same two ports is replaced.
  for (const ChannelElementPtr& existing : channelsLocked()) {
    if (existing->m_input == &input) unlinkChannel(existing);
  }
  channel->setTrigger(input.getEventTarget());
  addChannel(channel);
  input.addChannel(channel);
  return true;
}

}  // namespace base
}  // namespace RTT
