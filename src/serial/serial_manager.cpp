#include "serial/serial_manager.h"

#include <algorithm>
#include <cstring>

#include <glog/logging.h>

#include "database/logic/serial_para_manager.h"

namespace serial {

namespace {

constexpr const char* kOpenedEvent = "41509";
constexpr const char* kClosedEvent = "41510";

void LogNotFound(const std::string& name) { LOG(ERROR) << "the serial name [" << name << "] not found;"; }

}  // namespace

SerialManager* SerialManager::GetInstance() {
  static SerialManager instance;
  return &instance;
}

SerialManager::SerialManager(AlarmManager* alarms) : m_alarms(alarms) {}

SerialManager::~SerialManager() {
  std::unordered_map<std::string, std::shared_ptr<SerialHandle>> ports;
  {
    std::lock_guard<std::mutex> table(m_table_lock);
    ports.swap(m_ports);
  }
  for (auto& entry : ports) {
    std::lock_guard<std::mutex> port(entry.second->lock);
    try {
      entry.second->port->close();
    } catch (const std::exception& e) {
      LOG(ERROR) << "SerialClose failed, Exception: " << e.what();
    }
  }
}

void SerialManager::Report(const char* code, const std::string& name) {
  AlarmManager* alarms = m_alarms != nullptr ? m_alarms : AlarmManager::Instance();
  alarms->ReportLogInfo(code, ALARM_SOURCE_PROGRAM, name, ALARM_LEVEL_NOTICE, false);
}

std::shared_ptr<SerialHandle> SerialManager::GetSerialInstance(const std::string& name) {
  std::lock_guard<std::mutex> table(m_table_lock);
  const auto it = m_ports.find(name);
  return it != m_ports.end() ? it->second : nullptr;
}

bool SerialManager::IsSerialExist(const std::string& name) { return GetSerialInstance(name) != nullptr; }

std::shared_ptr<SerialHandle> SerialManager::Open(const std::string& name) {
  std::shared_ptr<SerialHandle> handle = GetSerialInstance(name);
  if (!handle) LogNotFound(name);
  return handle;
}

int SerialManager::SerialCreate(const std::string& name) {
  LOG(INFO) << "SerialCreate start!";
  SerialPara para;
  if (!SerialParaManager::ReadSerialPara(name, para)) {
    LOG(ERROR) << "SerialCreate failed!, because not found the serial:" << name << ", config params.";
    return -1;
  }
  if (IsSerialExist(name)) {
    LOG(ERROR) << "SerialCreate failed!, serial:" << name << ", has exist!";
    return -3;
  }
  auto handle = std::make_shared<SerialHandle>();
  try {
    handle->port = std::make_shared<Serial>(
        std::string(para.port, strnlen(para.port, sizeof(para.port))), para.baud,
        Timeout(Timeout::max(), kReadTimeoutMs, 0, kWriteTimeoutMs, 0), static_cast<bytesize_t>(para.databits),
        static_cast<parity_t>(para.parity), static_cast<stopbits_t>(para.stopbits),
        static_cast<flowcontrol_t>(para.flow_ctrl));
  } catch (const std::exception& e) {
    LOG(ERROR) << "SerialCreate failed, Exception: " << e.what();
    return -2;
  }
  {
    std::lock_guard<std::mutex> table(m_table_lock);
    // Another thread opened the same name meanwhile: its port stays, this one closes.
    if (!m_ports.emplace(name, handle).second) {
      LOG(ERROR) << "SerialCreate failed!, serial:" << name << ", has exist!";
      return -3;
    }
  }
  Report(kOpenedEvent, name);
  LOG(INFO) << "SerialCreate sucess!";
  return 0;
}

void SerialManager::Forget(const std::string& name, const std::shared_ptr<SerialHandle>& handle) {
  std::lock_guard<std::mutex> table(m_table_lock);
  const auto it = m_ports.find(name);
  if (it != m_ports.end() && it->second == handle) m_ports.erase(it);
}

int SerialManager::SerialClose(const std::string& name) {
  std::shared_ptr<SerialHandle> handle = GetSerialInstance(name);
  if (!handle) return 0;
  int result = 0;
  {
    std::lock_guard<std::mutex> port(handle->lock);
    try {
      handle->port->close();
    } catch (const std::exception& e) {
      LOG(ERROR) << "SerialClose failed, Exception: " << e.what();
      result = -2;
    }
    handle->pending.clear();
  }
  Forget(name, handle);
  Report(kClosedEvent, name);
  if (result == 0) LOG(INFO) << "SerialClose sucess!";
  return result;
}

void SerialManager::Fail(const std::string& name, SerialHandle& handle, const char* what, const std::exception& e) {
  LOG(ERROR) << what << e.what();
  try {
    handle.port->close();
  } catch (const std::exception& close_error) {
    LOG(ERROR) << "SerialClose failed, Exception: " << close_error.what();
  }
  handle.pending.clear();
  std::lock_guard<std::mutex> table(m_table_lock);
  const auto it = m_ports.find(name);
  if (it != m_ports.end() && it->second.get() == &handle) m_ports.erase(it);
  Report(kClosedEvent, name);
}

bool SerialManager::Fetch(const std::string& name, SerialHandle& handle, size_t count, const char* what) {
  try {
    if (count > 0) handle.port->read(handle.pending, std::min(count, kMaxFetch));
    return true;
  } catch (const std::exception& e) {
    Fail(name, handle, what, e);
    return false;
  }
}

bool SerialManager::SerialSendBytes(const std::string& name, const char* data, int count) {
  std::shared_ptr<SerialHandle> handle = Open(name);
  if (!handle) return false;
  if (data == nullptr || count < 0) return false;
  std::lock_guard<std::mutex> port(handle->lock);
  try {
    handle->port->write(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(count));
  } catch (const std::exception& e) {
    Fail(name, *handle, "SerialSendBytes failed, Exception: ", e);
    return false;
  }
  return true;
}

int SerialManager::SerialSendString(const std::string& name, const std::string& text) {
  std::shared_ptr<SerialHandle> handle = Open(name);
  if (!handle) return -1;
  std::lock_guard<std::mutex> port(handle->lock);
  try {
    handle->port->write(text);
  } catch (const std::exception& e) {
    Fail(name, *handle, "SerialSendString failed, Exception: ", e);
    return -2;
  }
  return 0;
}

int SerialManager::SerialReadByte(const std::string& name, int count, unsigned char* out) {
  std::shared_ptr<SerialHandle> handle = Open(name);
  if (!handle) return -1;
  if (count < 0 || (count > 0 && out == nullptr)) return -1;
  std::lock_guard<std::mutex> port(handle->lock);
  if (!Fetch(name, *handle, static_cast<size_t>(count), "SerialReadByte size failed, Exception: ")) return -2;
  std::vector<uint8_t>& pending = handle->pending;
  if (pending.size() < static_cast<size_t>(count)) return 0;
  std::copy_n(pending.begin(), count, out);
  pending.erase(pending.begin(), pending.begin() + count);
  return count;
}

int SerialManager::SerialReadBit(const std::string& name, int count, bool* out) {
  std::shared_ptr<SerialHandle> handle = Open(name);
  if (!handle) return -1;
  if (count < 0 || (count > 0 && out == nullptr)) return -1;
  const size_t bytes = static_cast<size_t>(count) / 8;
  std::lock_guard<std::mutex> port(handle->lock);
  if (!Fetch(name, *handle, bytes, "SerialReadBit failed, Exception: ")) return -2;
  std::vector<uint8_t>& pending = handle->pending;
  if (pending.size() * 8 < static_cast<size_t>(count)) return 0;
  for (size_t k = 0; k < bytes; ++k) {
    for (int j = 0; j < 8; ++j) out[8 * k + j] = ((pending[k] >> j) & 1) != 0;
  }
  pending.erase(pending.begin(), pending.begin() + bytes);
  return count;
}

int SerialManager::SerialReadString(const std::string& name, std::string& text) {
  std::shared_ptr<SerialHandle> handle = Open(name);
  if (!handle) return -1;
  std::lock_guard<std::mutex> port(handle->lock);
  std::vector<uint8_t>& pending = handle->pending;
  try {
    for (size_t taken = 0; taken < kMaxStringRead && handle->port->read(pending, 1) == 1; ++taken) {
    }
  } catch (const std::exception& e) {
    Fail(name, *handle, "SerialReadString failed, Exception: ", e);
    return -2;
  }
  if (pending.empty()) return 0;
  text.append(pending.begin(), pending.end());
  pending.clear();
  return static_cast<int>(text.size());
}

int SerialManager::SerialReadString(const std::string& name, std::string& text, unsigned count) {
  std::shared_ptr<SerialHandle> handle = Open(name);
  if (!handle) return -1;
  std::lock_guard<std::mutex> port(handle->lock);
  if (!Fetch(name, *handle, count, "SerialReadString size failed, Exception: ")) return -2;
  std::vector<uint8_t>& pending = handle->pending;
  if (pending.size() < count) return 0;
  text.append(pending.begin(), pending.begin() + count);
  pending.erase(pending.begin(), pending.begin() + count);
  return static_cast<int>(count);
}

int SerialManager::SerialReadLine(const std::string& name, std::string& text, std::string delimiter, unsigned) {
  std::shared_ptr<SerialHandle> handle = Open(name);
  if (!handle) return -1;
  std::lock_guard<std::mutex> port(handle->lock);
  if (!Fetch(name, *handle, kLineReadChunk, "SerialReadLine failed, Exception: ")) return -2;
  std::vector<uint8_t>& pending = handle->pending;
  if (pending.empty()) return 0;
  if (pending.size() > kMaxLineLength) {
    LOG(WARNING) << "Reached the maximum read length";
    text.assign(pending.begin(), pending.end());
    pending.clear();
    return static_cast<int>(text.size());
  }
  const auto end = std::search(pending.begin(), pending.end(), delimiter.begin(), delimiter.end());
  if (end == pending.end()) return 0;
  text.assign(pending.begin(), end);
  pending.erase(pending.begin(), end + static_cast<std::ptrdiff_t>(delimiter.size()));
  return static_cast<int>(text.size());
}

int SerialManager::GetSerialBuffSize(const std::string& name) {
  std::shared_ptr<SerialHandle> handle = Open(name);
  if (!handle) return -1;
  std::lock_guard<std::mutex> port(handle->lock);
  try {
    return static_cast<int>(handle->port->available() + handle->pending.size());
  } catch (const std::exception& e) {
    LOG(ERROR) << "GetSerialBuffSize failed, Exception: " << e.what();
    return -1;
  }
}

void SerialManager::ClearSerialBuff(const std::string& name) {
  std::shared_ptr<SerialHandle> handle = Open(name);
  if (!handle) return;
  std::lock_guard<std::mutex> port(handle->lock);
  try {
    handle->port->flush();
    handle->port->flushInput();
    handle->port->flushOutput();
    handle->pending.clear();
  } catch (const std::exception& e) {
    LOG(ERROR) << "ClearSerialBuff failed, Exception: " << e.what();
  }
}

int SerialManager::StrToBit(const std::string& text, std::vector<bool>& out) {
  out.assign(8 * text.size(), false);
  for (size_t k = 0; k < text.size(); ++k) {
    const unsigned char byte = static_cast<unsigned char>(text[k]);
    for (int j = 0; j < 8; ++j) out[8 * k + j] = ((byte >> j) & 1) != 0;
  }
  return static_cast<int>(out.size());
}

}  // namespace serial
