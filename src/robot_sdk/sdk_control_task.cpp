// State of the SDK control task: the command queue, the answer slot and the flags, each
// under its own mutex held only for the single access.

#include "robot_sdk/sdk_control_task.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include <rtt/Logger.hpp>

#include "util/path/fixed_path.h"

SdkMsgControlTask* SdkMsgControlTask::Instance() {
  static SdkMsgControlTask task;
  return &task;
}

SdkMsgControlTask::SdkMsgControlTask() : m_project_path(util::path::FixedPath(kTaskProjectPath)) {}

SdkMsgControlTask::~SdkMsgControlTask() {
  // Set under each wait's mutex, so that a wait that has just found nothing cannot miss it.
  {
    std::lock_guard<std::mutex> lock(m_queue_mutex);
    m_stop.store(true);
  }
  m_queued.notify_all();
  {
    // m_stop is already set. Passing through this mutex means that a wait which read it as false
    // is asleep by now, so the notify reaches it.
    std::lock_guard<std::mutex> lock(m_vk_mutex);
  }
  m_answered.notify_all();
  // Joined before the queue and the slot are emptied, so no command is still being handled then.
  if (m_thread.joinable()) m_thread.join();
  ExchangeVkSocket(-1);
  {
    // Clients still waiting for a queued command learn that it will not be carried out:
    // their connection threads see the shut-down socket and close it.
    std::lock_guard<std::mutex> lock(m_queue_mutex);
    for (const SDKControlMsg& msg : m_sdk_control_queue) {
      if (msg.fd >= 0) ::shutdown(msg.fd, SHUT_RDWR);
    }
    m_sdk_control_queue.clear();
  }
  {
    std::lock_guard<std::mutex> lock(m_vk_mutex);
    m_deq_vk_deque.clear();
  }
  SetLoopFlag(1);
  m_initialised = false;
}

bool SdkMsgControlTask::EnQueueSDKControlTask(SDKControlMsg& msg) {
  {
    std::lock_guard<std::mutex> clients(m_client_mutex);
    msg.generation = Generation(msg.fd);
  }
  {
    std::lock_guard<std::mutex> lock(m_queue_mutex);
    // The message being carried out has left the queue and does not count towards the limit.
    if (static_cast<int>(m_sdk_control_queue.size()) >= kQueueLimit) return false;
    m_sdk_control_queue.push_back(msg);
  }
  m_queued.notify_one();
  return true;
}

void SdkMsgControlTask::ForgetClient(int fd) {
  std::lock_guard<std::mutex> clients(m_client_mutex);
  // An unknown socket counts as generation 0. A message queued on socket 7 at 0 finds 1 after this
  // call, and Reply drops its answer. The entry has to stay: erasing it would bring back 0 and let
  // the old message match.
  ++m_client_generation[fd];
}

uint32_t SdkMsgControlTask::Generation(int fd) const {
  const auto it = m_client_generation.find(fd);
  return it == m_client_generation.end() ? 0 : it->second;
}

bool SdkMsgControlTask::GetTopSDKMsg(SDKControlMsg& msg) {
  std::lock_guard<std::mutex> lock(m_queue_mutex);
  if (m_sdk_control_queue.empty()) return false;
  TakeFront(msg);
  return true;
}

bool SdkMsgControlTask::WaitTopSDKMsg(SDKControlMsg& msg) {
  std::unique_lock<std::mutex> lock(m_queue_mutex);
  m_queued.wait(lock, [this] { return m_stop.load() || !m_sdk_control_queue.empty(); });
  // Stopping wins over waiting messages; they stay queued for the destructor, which shuts their
  // clients' sockets down.
  if (m_stop.load()) return false;
  TakeFront(msg);
  return true;
}

void SdkMsgControlTask::TakeFront(SDKControlMsg& msg) {
  const SDKControlMsg& front = m_sdk_control_queue.front();
  msg.fd = front.fd;
  msg.id = front.id;
  msg.code = front.code;
  msg.generation = front.generation;
  msg.payload_len = std::clamp(front.payload_len, 0, SDKControlMsg::kPayloadSize);
  // Bytes of `msg.payload` past payload_len keep what an earlier message left there, so readers
  // must go by the length.
  std::memcpy(msg.payload, front.payload, static_cast<size_t>(msg.payload_len));
  // Last, because `front` refers to the element removed here.
  m_sdk_control_queue.pop_front();
}

bool SdkMsgControlTask::EnQueueVKControlTask(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(m_vk_mutex);
    m_deq_vk_deque = text;
    RTT::log(RTT::Logger::Warning) << "m_deq_vk_deque : " << text << RTT::endlog();
  }
  // Clearing the slot wakes nobody, as the wait looks for a non-empty text.
  if (!text.empty()) m_answered.notify_all();
  return true;
}

void SdkMsgControlTask::PauseAnswerWait(bool until_answered) {
  std::unique_lock<std::mutex> lock(m_vk_mutex);
  // Without `until_answered` a text in the slot does not end the pause; otherwise a caller that
  // leaves it there while the program is not running would spin.
  m_answered.wait_for(lock, kAnswerRecheck,
                      [this, until_answered] { return m_stop.load() || (until_answered && !m_deq_vk_deque.empty()); });
}

bool SdkMsgControlTask::GetTopVKMsg(std::string& text) {
  std::lock_guard<std::mutex> lock(m_vk_mutex);
  if (m_deq_vk_deque.empty()) return false;
  text.swap(m_deq_vk_deque);
  // The swap put the caller's old text into the slot, where it would pass for a new answer.
  m_deq_vk_deque.clear();
  return true;
}

// Clearing the flag leaves the socket as it is, so the socket must be recorded first: the wait
// after motor on looks at the flag alone.
void SdkMsgControlTask::SetShutDownFlag(bool flag) {
  std::lock_guard<std::mutex> lock(m_shutdown_mutex);
  m_shutdown_flag = flag;
  // A later send must fail rather than reach whatever descriptor reuses the number.
  if (flag) ExchangeVkSocket(-1);
}

bool SdkMsgControlTask::GetShutDownFlag() {
  std::lock_guard<std::mutex> lock(m_shutdown_mutex);
  return m_shutdown_flag;
}

uint64_t SdkMsgControlTask::ExchangeVkSocket(int fd) {
  uint64_t word = m_vk.load();
  // A failed exchange reloads `word`, so the count is worked out again from the current value.
  // From count 3, recording socket 12 gives count 4; recording -1 then keeps 4, so losing a
  // connection is not taken for a new one.
  while (!m_vk.compare_exchange_weak(word, VkWord(fd, LinkOf(word) + (fd >= 0 ? 1 : 0)))) {
  }
  return word;
}

// A change wakes no one; the answer wait sees it at its next recheck.
void SdkMsgControlTask::SetLoopFlag(int flag) {
  std::lock_guard<std::mutex> lock(m_loop_flag_mutex);
  m_loop_flag = flag;
}

int SdkMsgControlTask::GetLoopFlag() {
  std::lock_guard<std::mutex> lock(m_loop_flag_mutex);
  return m_loop_flag;
}
