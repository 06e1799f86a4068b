// Rule actions of the serial line statements and functions: SerialOpen, SerialClose,
// ClearSerialBuff, GetSerialBuffSize, SerialSendString, SerialSendByte and the reads
// (SerialReadString, SerialReadBit, SerialReadByte, SerialReadLine).
//
// A port is named by a bare identifier: the name of its stored settings. A read that
// finds too little data never blocks: it waits across cycles (the task's wait state) up to
// its time-out, running its line again each cycle. While lines are replayed to move the
// program pointer nothing is opened, closed, read or written.

#include <cstring>
#include <memory>

#include <glog/logging.h>

#include "compiler/parser_actions_support.h"
#include "serial/serial_manager.h"

namespace parser_actions {

namespace {

constexpr int kMinCount = 1, kMaxCount = 1000;
constexpr unsigned kMaxTimeout = 86400;  // [s]
constexpr int kDefaultTimeout = 60;      // [s] of the forms without one
// Turned into whole cycles at the end of a read: with a period of 0.005 s, 0.012 / 0.005 + 1.0 =
// 3.4 truncates to 3, and the added 1.0 keeps the figure from falling below one cycle.
constexpr double kAttemptTime = 0.012;   // [s] one read may wait at the device
constexpr unsigned kMaxLine = 65535;

serial::SerialManager& Ports() { return *serial::SerialManager::GetInstance(); }

const char* CountCode(SerialReadKind kind) {
  switch (kind) {
    case SerialReadKind::kString: return "41513";
    case SerialReadKind::kByte: return "41514";
    default: return "41515";
  }
}

// The log line of a failed text read, by form.
const char* ReadErrorLog(SerialReadKind kind, bool count, bool timeout) {
  if (kind == SerialReadKind::kLine) return "SerialReadStringLine error!";
  // A count takes precedence, so a read given both a count and a time-out logs the "3" text.
  return count ? "SerialReadString3 error!" : timeout ? "SerialReadString2 error!" : "SerialReadString1 error!";
}

}  // namespace

// The unique_ptr takes over the name, so each return path frees it. The name must not be null,
// since it is dereferenced without a check, in replay as well.
Flow SerialOpenStatement(Compiler& c, std::string* name) {
  const std::unique_ptr<std::string> n(name);
  if (c.m_recompiling) {
    LOG(INFO) << "GetLocateAdvMode SerialOpen, serial_name: " << *n;
    return Flow::kEndLine;
  }
  // Result 0 ends the line normally; -1 and -3 have their own error codes, and other results share
  // "41502".
  switch (Ports().SerialCreate(*n)) {
    case 0: return Flow::kEndLine;
    case -1: return Fail(c, "41501", *n);
    case -3: return Fail(c, "41508", *n);
    default: return Fail(c, "41502", *n);
  }
}

Flow SerialCloseStatement(Compiler& c, std::string* name) {
  const std::unique_ptr<std::string> n(name);
  if (c.m_recompiling) return Flow::kEndLine;
  if (Ports().SerialClose(*n) != 0) {
    LOG(ERROR) << "SerialClose SerialClose error!";
    return Fail(c, "41506", *n);
  }
  return Flow::kEndLine;
}

Flow SerialBufferFunction(Compiler& c, bool clear, std::string* name, PrimaryExpression*& out) {
  const std::unique_ptr<std::string> n(name);
  if (c.m_recompiling) return Flow::kEndLine;
  // Stays -1 when a clear names a port that does not exist; the program then gets -1 as the value
  // and no error is raised.
  int size = -1;
  if (!clear) {
    size = Ports().GetSerialBuffSize(*n);
  } else if (Ports().IsSerialExist(*n)) {
    // The size is read before the buffer is cleared, so the clearing form yields how much was
    // waiting. In the reverse order that amount would be lost.
    size = Ports().GetSerialBuffSize(*n);
    Ports().ClearSerialBuff(*n);
  }
  return Yield(c, NewValue<int32_t>(kTypeInt, size), out);
}

Flow SerialSendStringFunction(Compiler& c, AssignmentExpression* text, std::string* name, PrimaryExpression*& out) {
  const Args a{text};
  const std::unique_ptr<std::string> n(name);
  // A replayed line ends here with out left unset, so the caller must not use a value after
  // kEndLine.
  if (c.m_recompiling) return Flow::kEndLine;
  if (!IsType(a[0], kTypeString)) return Fail(c, "41030", "SerialSendString");
  if (!Ports().IsSerialExist(*n)) {
    LOG(ERROR) << "SerialSendString IsSerialExist error!";
    return Fail(c, "41503", *n);
  }
  const int r = Ports().SerialSendString(*n, ValueOf<std::string>(a[0]));
  if (r != 0) {
    LOG(ERROR) << "SerialSendString SerialSendString error!";
    // A send result of -1 is reported with the same code as a port that was not found above; other
    // non-zero results become "41505".
    return Fail(c, r == -1 ? "41503" : "41505", *n);
  }
  return Yield(c, NewValue<int32_t>(kTypeInt, 0), out);
}

Flow SerialSendByteFunction(Compiler& c, AssignmentExpression* data, std::string* name, PrimaryExpression*& out) {
  const Args a{data};
  const std::unique_ptr<std::string> n(name);
  if (c.m_recompiling) return Flow::kEndLine;
  if (!Ports().IsSerialExist(*n)) return Fail(c, "41503", *n);
  const SymbolRecord* d = a[0];
  unsigned char one = 0;
  // Points at one, so the int and byte branches need only store their value there. The array
  // branch redirects it to the record's own storage, which must stay alive until the send returns.
  const char* bytes = reinterpret_cast<const char*>(&one);
  int count = 1;
  if (IsType(d, kTypeInt)) {
    const int32_t v = ValueOf<int32_t>(d);
    // Checked before the cast, which would otherwise wrap: 256 would go out as 0.
    if (v < 0 || v > 255) return Fail(c, "41001", "SerialSendByte");
    one = static_cast<unsigned char>(v);
  } else if (IsType(d, kTypeByte)) {
    one = ValueOf<uint8_t>(d);
  } else if (IsArrayOf(d, kTypeByte)) {
    bytes = static_cast<const char*>(d->GetValue());
    count = d->GetArrayMemberNum();
  } else {
    return Fail(c, "41030", "SerialSendByte");
  }
  // Here true means success, unlike SerialSendString, where 0 does.
  if (!Ports().SerialSendBytes(*n, bytes, count)) return Fail(c, "41505", *n);
  return Yield(c, NewValue<int32_t>(kTypeInt, 0), out);
}

Flow SerialReadFunction(Compiler& c, SerialReadKind kind, AssignmentExpression* count, AssignmentExpression* timeout,
                        AssignmentExpression* end, std::string* name, AssignmentExpression* status,
                        PrimaryExpression*& out) {
  // The order differs from the parameter list: index 2 is the status and index 3 the end text.
  const Args a{count, timeout, status, end};
  const std::unique_ptr<std::string> n(name);
  if (c.m_recompiling) return Flow::kEndLine;
  const bool hasCount = count != nullptr, hasTimeout = timeout != nullptr, hasStatus = status != nullptr;
  const bool text = kind == SerialReadKind::kString || kind == SerialReadKind::kLine;
  // Argument checks, all before any buffer is sized.
  if ((hasCount && !IsType(a[0], kTypeInt)) || (hasTimeout && !IsType(a[1], kTypeInt))) return Fail(c, "41030", *n);
  const int wanted = hasCount ? ValueOf<int32_t>(a[0]) : 0;
  if (hasCount && (wanted < kMinCount || wanted > kMaxCount)) return Fail(c, CountCode(kind), *n);
  // A negative time-out wraps to a huge unsigned number, so the upper limit rejects it too: -1
  // becomes 4294967295, well above 86400.
  const unsigned seconds = hasTimeout ? static_cast<unsigned>(ValueOf<int32_t>(a[1])) : kDefaultTimeout;
  if (seconds > kMaxTimeout) return Fail(c, "41128", *n);
  SymbolRecord* st = a[2];
  if (hasStatus && !IsType(st, kTypeInt)) return Fail(c, "41030", *n);
  if (hasStatus && !MayWriteThrough(st)) return Fail(c, "41003", *n);
  if (kind == SerialReadKind::kLine && !IsType(a[3], kTypeString)) return Fail(c, "41030", "SerialReadLine");
  if (!Ports().IsSerialExist(*n)) {
    if (text) LOG(ERROR) << "SerialReadString error!";
    return Fail(c, "41503", *n);
  }
  // Written only once the arguments and the port have passed, and again on each rerun of a waiting
  // line, so a status left from an earlier read does not survive.
  if (hasStatus) WriteStatus(c, st, 0);

  // Owns the buffer until release() hands it on; the error returns below free it.
  std::unique_ptr<SymbolRecord> result;
  int r = 0;
  // Taken before the device is touched, so that the time spent inside the read can be accounted
  // for in the wait.
  const int64_t attemptBegin = WaitClockNs();
  switch (kind) {
    case SerialReadKind::kByte:
      result.reset(NewArray(kTypeByte, wanted));
      r = Ports().SerialReadByte(*n, wanted, static_cast<unsigned char*>(result->GetValue()));
      break;
    case SerialReadKind::kBit:
      result.reset(NewArray(kTypeBool, wanted));
      r = Ports().SerialReadBit(*n, wanted, static_cast<bool*>(result->GetValue()));
      break;
    case SerialReadKind::kString:
    case SerialReadKind::kLine: {
      std::string read;
      if (kind == SerialReadKind::kLine) {
        r = Ports().SerialReadLine(*n, read, ValueOf<std::string>(a[3]), kMaxLine);
      } else if (hasCount) {
        r = Ports().SerialReadString(*n, read, static_cast<unsigned>(wanted));
      } else {
        r = Ports().SerialReadString(*n, read);
      }
      // An attempt that brought nothing still needs a string record, here an empty one, to pass to
      // AwaitData.
      result.reset(NewValue<std::string>(kTypeString, r > 0 ? read : std::string()));
      break;
    }
  }
  if (r == -1 || r == -2) {
    if (text) LOG(ERROR) << ReadErrorLog(kind, hasCount, hasTimeout);
    return Fail(c, r == -1 ? "41503" : "41504", *n);
  }
  if (r != 0) {
    ClearWait(c);
    // Byte and bit reads must deliver exactly the number requested: 4 of 10 is an error, not a
    // shorter array. For text, r is not compared with the count.
    if (!text && r != wanted) return Fail(c, "41079", *n);
    return Yield(c, result.release(), out);
  }
  // Too little data so far.
  const Attempt attempt{attemptBegin, static_cast<int>(kAttemptTime / c.m_period + 1.0)};
  // Reached only with r equal to 0. The line runs again in later cycles, repeating the checks and
  // the read, until data arrives or the time-out ends the wait.
  return AwaitData(c, "41507", *n, seconds, attempt, hasStatus ? st : nullptr, result.release(), out);
}

}  // namespace parser_actions
