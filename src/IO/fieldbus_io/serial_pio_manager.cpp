/*
 * Exchanges the bytes of the bit image with a gateway over a serial device, one step per cycle, so
 * the cycle does not sleep on a slow line. updateHook moves m_exchange from idle through
 * SendOutputs to the wait for a first byte, then the wait for the rest, then TakeReply, which
 * feeds the input image. A failed step calls error(), and errorHook turns that into the stop that
 * closes the descriptor. The hand-operated serial methods work on the same m_fd, and SerialRecv
 * fills the same buffer as TakeReply.
 */
#include "IO/fieldbus_io/serial_pio_manager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

#include <glog/logging.h>

#include "serial/uart_routines.h"

namespace {

bool PathExists(const std::string& path) {
  struct stat info;
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

// The length is limited to one byte less than the array, so a field filled without a terminator is
// still read within its bounds.
std::string DeviceName(const boost::shared_ptr<ProfinetIOPara>& para) {
  return para ? std::string(para->dev_name, strnlen(para->dev_name, sizeof(para->dev_name) - 1)) : std::string();
}

size_t Size(int count) { return count > 0 ? static_cast<size_t>(count) : 0; }

// [cycles] A wait that the swap period divides exactly takes no cycle more.
constexpr double kCycleEps = 1e-9;

}  // namespace

// Without parameters both images are asked for 0 bytes and the component is disabled, yet it is
// still built. The byte counts are read back from m_image, which the base class has built by then.
// The extra byte keeps both buffers non-empty even for a size of 0.
SerialPIOManager::SerialPIOManager(const std::string& name, boost::shared_ptr<ProfinetIOPara> para,
                                   AlarmManager* alarms)
    : ProcessIOComponent(name, para ? para->recv_byte_num : 0, para ? para->send_byte_num : 0,
                         para ? para->swap_period : 0.0, para && para->enable != 0, alarms, "serial_io_log"),
      m_recv_bytes(m_image.RecvBytes()),
      m_send_bytes(m_image.SendBytes()),
      m_speed(para ? para->baud : 0),
      m_dev_name(DeviceName(para)),
      m_recv_buffer(Size(m_recv_bytes) + 1, 0),
      m_send_buffer(Size(m_send_bytes) + 1, 0),
      m_hex_buffer(kHexBufferSize, 0) {
  m_send_sample.reserve(Size(m_send_bytes));
  if (!PathExists(m_dev_name)) {
    LOG(WARNING) << "DevName[" << m_dev_name << "] invalid, will use default name[" << kDefaultDevice << "]";
    m_dev_name = kDefaultDevice;
  }
  addOperation("GetProfinetIORunningState", &SerialPIOManager::GetProfinetIOStates, this, RTT::ClientThread);
  m_image.AddOperations(*this, "GetPIValue", "SetPOValue", "GetPOValue", "IsPITrigged");
}

// Stopping comes first, while the hooks of this class still exist; ending the activity then keeps
// updateHook off members that are being destroyed. SerialClose also covers a device opened by hand
// without a start.
SerialPIOManager::~SerialPIOManager() {
  stop();
  if (getActivity() != nullptr) getActivity()->stop();
  SerialClose();
}

bool SerialPIOManager::configureHook() {
  if (!BindProgramStop()) {
    LOG(ERROR) << "m_prog_stop_caller is not ready!";
    return false;
  }
  SetGatewayActivity("SerialProfinetThread");
  return true;
}

bool SerialPIOManager::startHook() {
  m_exchange = Exchange::kIdle;  // an exchange cut short by a stop is not taken up again
  if (m_fd > 0) return true;
  if (!SerialOpen()) {
    LOG(ERROR) << "func SerialOpen() err";
    return false;
  }
  LOG(INFO) << "Open dev[" << m_dev_name << "] success";
  if (!SerialSetAttr()) {
    // Closed again so that the next start opens the device and sets the line anew instead of
    // taking the early return above.
    SerialClose();
    return false;
  }
  return true;
}

// One step of the exchange a cycle: the write of the output bytes, then a look for the
// reply each cycle until its first byte has come (kUARTFirstByteWaitMs), then the cycles of
// kUARTRestWaitMs for the rest of it, then the reply is taken. The next cycle begins the
// next exchange.
void SerialPIOManager::updateHook() {
  if (m_exchange == Exchange::kIdle) {
    SendOutputs();
    m_exchange = Exchange::kAwaitReply;
    m_phase_cycles = 0;
  }
  if (m_exchange == Exchange::kAwaitReply) {
    const int readable = UARTReadable(m_fd);
    // With a swap period of 8 ms, 100 ms becomes 13 cycles: 13 looks that find nothing return here
    // and the 14th fails. The first look falls in the cycle of the write.
    if (readable == 0 && m_phase_cycles++ < CyclesOf(kUARTFirstByteWaitMs)) return;
    if (readable <= 0) {
      ReplyFailed(-1);
      return;
    }
    m_exchange = Exchange::kAwaitRest;
    m_phase_cycles = 0;
  }
  // For 30 ms at 8 ms this returns 4 times, counting the cycle that saw the first byte, so the
  // reply is taken 4 cycles (32 ms) later.
  if (m_phase_cycles++ < CyclesOf(kUARTRestWaitMs)) return;
  TakeReply();
}

// Rounds up so that a wait is not cut short: 100 / 8 = 12.5 gives 13. The negated test also sends
// a NaN period to the minimum of 1.
int SerialPIOManager::CyclesOf(int ms) const {
  const double period_ms = m_period * 1000.0;
  if (!(period_ms > 0.0)) return 1;
  return std::max(1, static_cast<int>(std::ceil(ms / period_ms - kCycleEps)));
}

void SerialPIOManager::SendOutputs() {
  m_image.BuildOutput(m_send_sample);
  const int sent = UARTSendBytes(m_fd, m_send_sample.data(), static_cast<int>(m_send_sample.size()));
  if (sent == -1) {
    m_cycle_log.Line(CycleLine::kError) << "Send Profinet IO Data failed";
    error();
  } else if (sent != m_send_bytes) {
    m_cycle_log.Line(CycleLine::kError) << "Sent Profinet IO Data length wrong：" << sent;
    error();
  }
}

// The input image changes only on exactly R bytes; any other count leaves the previous input bits
// in place and ends in ReplyFailed.
void SerialPIOManager::TakeReply() {
  m_exchange = Exchange::kIdle;
  const int got = UARTTakeBytes(m_fd, m_recv_buffer.data(), m_recv_bytes);
  if (got == m_recv_bytes) {
    m_image.TakeInput(m_recv_buffer.data(), Size(got));
  } else {
    ReplyFailed(got);
  }
}

void SerialPIOManager::ReplyFailed(int got) {
  m_exchange = Exchange::kIdle;
  m_cycle_log.Line(CycleLine::kError) << "No valid Serial Profinet IO data receive:" << got;
  error();
}

void SerialPIOManager::errorHook() {
  m_cycle_log.Line(CycleLine::kError) << "Serial Profinet IO timeout";
  StopAfterFailure("14000", ALARM_SOURCE_SERIAL_IO);
}

void SerialPIOManager::stopHook() { SerialClose(); }

// The values are stored before they are applied, so startHook uses them at the next open even if
// the device refuses them now.
bool SerialPIOManager::SerialSetAttr(int speed, int flow_ctrl, int databits, int stopbits, int parity) {
  m_speed = speed;
  m_flow_ctrl = flow_ctrl;
  m_databits = databits;
  m_stopbits = stopbits;
  m_parity = parity;
  return SerialSetAttr();
}

bool SerialPIOManager::SerialSetAttr() {
  return UARTSetAttribute(m_fd, m_speed, m_flow_ctrl, m_databits, m_stopbits, m_parity) == 0;
}

bool SerialPIOManager::SerialSetSpeed(int speed) {
  m_speed = speed;
  return UARTSetBaud(m_fd, speed) == 0;
}

bool SerialPIOManager::SerialOpen() {
  SerialClose();
  m_fd = UARTOpen(m_dev_name.c_str());
  if (m_fd > 0) return true;
  m_fd = -1;
  return false;
}

void SerialPIOManager::SerialClose() {
  if (m_fd <= 0) return;
  UARTClose(m_fd);
  m_fd = -1;
}

int SerialPIOManager::SerialRecv() { return UARTReadBytes(m_fd, m_recv_buffer.data(), m_recv_bytes); }

int SerialPIOManager::SerialSend() { return UARTSendBytes(m_fd, m_send_buffer.data(), m_send_bytes); }

int SerialPIOManager::SerialRecvHex() {
  const int got = UARTReadHex(m_fd, m_hex_buffer.data(), kHexBufferSize, m_recv_bytes);
  if (got > 0) m_recv_hex.assign(m_hex_buffer.data());
  return got;
}

int SerialPIOManager::SerialSendHex(const std::string& text) {
  if (!text.empty()) m_send_hex = text;
  std::vector<char> work(m_send_hex.begin(), m_send_hex.end());
  work.push_back('\0');
  const int result = UARTSendHex(m_fd, work.data(), static_cast<int>(m_send_hex.size()), m_send_bytes);
  m_send_hex.assign(work.data());  // a last line end is dropped from the stored text too
  return result;
}

void SerialPIOManager::ShowSerialAttr() {
  LOG(INFO) << "Speed:[" << m_speed << "] -- FlowCtrlMode[" << m_flow_ctrl << "] -- DataBits[" << m_databits << "]";
  LOG(INFO) << "Parity[" << static_cast<char>(m_parity) << "] -- IOType[" << m_io_type << "] -- DevName["
            << m_dev_name << "]";
  LOG(INFO) << "ReadByteNum[" << m_recv_bytes << "] -- SendByteNum[" << m_send_bytes << "]";
}

void SerialPIOManager::ShowData(long bit) {
  std::cout << "Data Index[" << bit << "] Data\n"
            << "Input Data[" << m_image.InputBit(bit) << "]\n"
            << "Output Data[" << m_image.OutputBit(bit) << "]" << std::endl;
}

// The cycle uses the count and the buffer, so it is stopped before either changes. The count is
// read back from the image instead of taken from n, which keeps the expected reply length, buffer
// and image in step.
void SerialPIOManager::SetReadByteNum(int n) {
  stop();
  m_image.ResizeInput(n);
  m_recv_bytes = m_image.RecvBytes();
  m_recv_buffer.assign(Size(m_recv_bytes) + 1, 0);
}

void SerialPIOManager::SetSendByteNum(int n) {
  stop();
  m_image.ResizeOutput(n);
  m_send_bytes = m_image.SendBytes();
  m_send_buffer.assign(Size(m_send_bytes) + 1, 0);
  m_send_sample.reserve(Size(m_send_bytes));
}
