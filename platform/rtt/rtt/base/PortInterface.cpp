#include "rtt/base/PortInterface.hpp"

#include <algorithm>
#include <mutex>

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

const std::shared_ptr<const ChannelList>& EmptyList() {
  static const std::shared_ptr<const ChannelList> empty = std::make_shared<const ChannelList>();
  return empty;
}

}  // namespace

PortInterface::PortInterface(const std::string& name) : m_name(name), m_channels(EmptyList()) {}

PortInterface::~PortInterface() {
  // Derived ports disconnect in their own destructors; this catches direct users.
  disconnect();
  if (m_interface) m_interface->forgetPort(this);
}

bool PortInterface::setName(const std::string& name) {
  m_name = name;
  return true;
}

PortInterface& PortInterface::doc(const std::string& description) {
  m_description = description;
  return *this;
}

bool PortInterface::connected() const { return !channels()->empty(); }

void PortInterface::addChannel(const ChannelElementPtr& channel) {
  auto list = std::make_shared<ChannelList>(*channels());
  list->push_back(channel);
  std::atomic_store(&m_channels, std::shared_ptr<const ChannelList>(std::move(list)));
}

void PortInterface::removeChannel(const ChannelElementBase* channel) {
  auto list = std::make_shared<ChannelList>(*channels());
  list->erase(std::remove_if(list->begin(), list->end(),
                             [channel](const ChannelElementPtr& c) { return c.get() == channel; }),
              list->end());
  std::atomic_store(&m_channels, std::shared_ptr<const ChannelList>(std::move(list)));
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
  const std::shared_ptr<const ChannelList> list = channels();
  for (const ChannelElementPtr& channel : *list) unlinkChannel(channel);
}

bool PortInterface::disconnect(PortInterface* port) {
  std::lock_guard<std::mutex> lock(ConnectionMutex());
  const std::shared_ptr<const ChannelList> list = channels();
  bool found = false;
  for (const ChannelElementPtr& channel : *list) {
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
  const std::shared_ptr<const ChannelList> list = channels();
  for (const ChannelElementPtr& channel : *list) channel->clear();
  m_current = nullptr;
}

void InputPortInterface::setEventTarget(ExecutionEngine* engine) {
  std::lock_guard<std::mutex> lock(ConnectionMutex());
  m_event_target.store(engine, std::memory_order_release);
  const std::shared_ptr<const ChannelList> list = channels();
  for (const ChannelElementPtr& channel : *list) channel->setTrigger(engine);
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
  const std::shared_ptr<const ChannelList> list = channels();
  for (const ChannelElementPtr& existing : *list) {
    if (existing->m_input == &input) unlinkChannel(existing);
  }
  channel->setTrigger(input.getEventTarget());
  addChannel(channel);
  input.addChannel(channel);
  return true;
}

}  // namespace base
}  // namespace RTT
