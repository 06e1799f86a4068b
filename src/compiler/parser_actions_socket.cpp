// Rule actions of the user socket statements and functions: SocketCreate (three forms),
// SocketClose, SocketSendByte/Int/String/StringLine, ChkNet, ClearSocketBuff and the
// reads (SocketReadString/Int/Double/Bit/Byte).
//
// A socket is named by a bare identifier, its text as written. The statements report what
// goes wrong; the functions yield a status instead of some errors. Creating a client and
// every read wait across cycles (the task's wait state), running their line again, and
// never block beyond one connection attempt. While lines are replayed to move the program
// pointer nothing is created, closed, sent or read.

#include <cstring>
#include <memory>

#include "compiler/parser_actions_support.h"
#include "network/socket_manager.h"

namespace parser_actions {

namespace {

constexpr std::size_t kMaxIpLength = 20, kMaxSuffixLength = 10;
constexpr double kConnectWait = 3.0;      // [s] a program waits for a client to connect
constexpr double kAttemptMs = 500.0;      // [ms] one connection attempt
constexpr double kServerStopWait = 10.0;  // [s] a closing server's service may take
constexpr unsigned kMaxTimeout = 86400;   // [s] of a read
constexpr int kDefaultTimeout = 60;       // [s] of the reads without one

SocketManager& Sockets() {
  SocketManager* given = GetLanguageServices().sockets;
  return given ? *given : *SocketManager::GetInstance();
}

int Cycles(Compiler& c, double seconds) { return static_cast<int>(seconds / c.m_period); }

struct ReadMember {
  int element;       // array element type; none for the text
  int maxCount;
  const char* countCode;
};

ReadMember MemberOf(SocketReadKind kind) {
  switch (kind) {
    case SocketReadKind::kInt: return {kTypeInt, 16000, "43217"};
    case SocketReadKind::kDouble: return {kTypeDouble, 8000, "43218"};
    case SocketReadKind::kBit: return {kTypeBool, 1000, "43219"};
    case SocketReadKind::kByte: return {kTypeByte, 1000, "43220"};
    default: return {kTypeString, 0, ""};
  }
}

}  // namespace

// --- creating and closing ---------------------------------------------------------------------

Flow SocketCreate(Compiler& c, bool function, std::vector<AssignmentExpression*> values, std::string* name,
                  PrimaryExpression*& out) {
  const Args a(std::move(values));
  const std::unique_ptr<std::string> n(name);
  if (c.m_recompiling) return Flow::kEndLine;
  static const char* const kName = "SocketCreate";
  // (ip, port), (ip, port, kind, suffix) or (port, kind, suffix).
  const bool server = a.size() == 3;
  const SymbolRecord* ip = server ? nullptr : a[0];
  const SymbolRecord* port = a[server ? 0 : 1];
  const SymbolRecord* kind = a.size() == 2 ? nullptr : a[server ? 1 : 2];
  const SymbolRecord* suffix = a.size() == 2 ? nullptr : a[server ? 2 : 3];
  if ((ip && !IsType(ip, kTypeString)) || !IsType(port, kTypeInt) || (kind && !IsType(kind, kTypeInt)) ||
      (suffix && !IsType(suffix, kTypeString))) {
    return Fail(c, "41030", kName);
  }
  std::string address = ip ? ValueOf<std::string>(ip) : std::string();
  std::string end = suffix ? ValueOf<std::string>(suffix) : std::string();
  if (address.size() > kMaxIpLength || end.size() > kMaxSuffixLength) return Fail(c, "41081", kName);
  const int k = kind ? ValueOf<int32_t>(kind) : SOCKET_CLIENT;
  if ((a.size() == 4 && k != SOCKET_CLIENT) || (server && k == SOCKET_CLIENT)) return Fail(c, "41082", kName);
  if (end.empty()) end = "\r";
  SocketType type = static_cast<SocketType>(k);
  const int64_t attemptBegin = WaitClockNs();
  const int r = Sockets().CreateSocket(address, ValueOf<int32_t>(port), *n, type, end, true);
  if (r == SocketManager::kCreated || (r == SocketManager::kPortInUse && !server && !function)) {
    if (function || !server) ClearWait(c);
    if (!function) return Flow::kEndLine;
    return Yield(c, NewValue<int32_t>(kTypeInt, 0), out);
  }
  if (r == SocketManager::kNotConnected && (function || !server)) {
    if (c.m_continuousRun == 0) {
      ClearWait(c);
      return Fail(c, "13050", kName);
    }
    const int attempt = static_cast<int>(kAttemptMs / c.m_period / 1000.0 + 1.0);
    if (!c.m_waiting) {
      BeginWait(c, Cycles(c, kConnectWait));
    } else {
      CountAttempt(c, Attempt{attemptBegin, attempt});
    }
    if (c.m_waitCycles > 0) {
      if (!function) return Flow::kRetry;
      return YieldWhileWaiting(c, NewValue<int32_t>(kTypeInt, 0), out);
    }
    if (!function) return Fail(c, "13050", kName);  // the wait state stays until its count has run out
    ClearWait(c);
    return Yield(c, NewValue<int32_t>(kTypeInt, -1), out);
  }
  switch (r) {
    case SocketManager::kRefused: return Fail(c, server ? "13052" : "13017", kName);
    case SocketManager::kNameConflict: return Fail(c, "13032", kName);
    case SocketManager::kPortReserved: return Fail(c, "13049", kName);
    case SocketManager::kPortInUse: return Fail(c, "13051", kName);
    case SocketManager::kStoredName: return Fail(c, "13053", kName);
    case SocketManager::kInvalidAddress: return Fail(c, "13054", kName);
    default: return Fail(c, "13050", kName);
  }
}

Flow SocketCloseStatement(Compiler& c, std::string* name) {
  const std::unique_ptr<std::string> n(name);
  if (c.m_recompiling) return Flow::kEndLine;
  if (Sockets().CloseSocket(*n, false)) {
    ClearWait(c);
    return Flow::kEndLine;
  }
  // A server whose service has not stopped yet: wait for it, then close it anyway.
  if (c.m_continuousRun == 0) {
    Sockets().CloseSocket(*n, true);
    ClearWait(c);
    return Flow::kEndLine;
  }
  if (!c.m_waiting) {
    BeginWait(c, Cycles(c, kServerStopWait));
    return Flow::kRetry;
  }
  if (c.m_waitCycles > 0) return Flow::kRetry;
  Sockets().CloseSocket(*n, true);
  return Flow::kEndLine;
}

// --- sending ----------------------------------------------------------------------------------

Flow SocketSend(Compiler& c, bool function, SocketSendKind kind, AssignmentExpression* data, std::string* name,
                PrimaryExpression*& out) {
  const Args a{data};
  const std::unique_ptr<std::string> n(name);
  if (c.m_recompiling) return Flow::kEndLine;
  static const char* const kNames[] = {"SocketSendByte", "SocketSendInt", "SocketSendString",
                                       "SocketSendStringLine"};
  const char* what = kNames[static_cast<int>(kind)];
  const SymbolRecord* d = a[0];
  // What the statement reports where the function yields a status.
  const auto missing = [&]() {
    return function ? Yield(c, NewValue<int32_t>(kTypeInt, -2), out) : Fail(c, "41077", *n);
  };
  const auto refused = [&]() {
    return function ? Yield(c, NewValue<int32_t>(kTypeInt, -1), out) : Fail(c, "41078", *n);
  };
  bool sent = false;
  switch (kind) {
    case SocketSendKind::kByte: {
      if (!Sockets().IsSocketExist(*n)) return missing();
      unsigned char one = 0;
      const char* bytes = reinterpret_cast<const char*>(&one);
      int count = 1;
      if (IsType(d, kTypeInt)) {
        if (static_cast<uint32_t>(ValueOf<int32_t>(d)) > 255u) return Fail(c, function ? "41452" : "41001", what);
        one = static_cast<unsigned char>(ValueOf<int32_t>(d));
      } else if (IsType(d, kTypeByte)) {
        one = ValueOf<uint8_t>(d);
      } else if (IsArrayOf(d, kTypeByte)) {
        bytes = static_cast<const char*>(d->GetValue());
        count = d->GetArrayMemberNum();
      } else {
        return Fail(c, "41030", what);
      }
      // A refused byte send is an error in both forms.
      if (!Sockets().SendBytes(*n, bytes, count)) return Fail(c, "41078", *n);
      sent = true;
      break;
    }
    case SocketSendKind::kInt:
      if (!IsType(d, kTypeInt)) return Fail(c, "41030", what);
      if (!Sockets().IsSocketExist(*n)) return missing();
      sent = Sockets().SendInt(*n, ValueOf<int32_t>(d));
      break;
    case SocketSendKind::kString:
    case SocketSendKind::kStringLine: {
      if (!IsType(d, kTypeString)) return Fail(c, "41030", what);
      std::string text = ValueOf<std::string>(d);
      SocketManager::ReplaceSuffix(text);
      if (!Sockets().IsSocketExist(*n)) return missing();
      // The registry ends every message it sends with the socket's suffix, so the line's
      // suffix is not added here as well (it would arrive twice).
      sent = Sockets().SendString(*n, text);
      break;
    }
  }
  if (!sent) return refused();
  if (!function) return Flow::kEndLine;
  return Yield(c, NewValue<int32_t>(kTypeInt, 0), out);
}

Flow SocketQueueFunction(Compiler& c, bool clear, std::string* name, PrimaryExpression*& out) {
  const std::unique_ptr<std::string> n(name);
  if (c.m_recompiling) return Flow::kEndLine;
  int waiting = -1;
  if (Sockets().IsSocketConnected(*n)) {
    waiting = Sockets().GetReadBufferSize(*n);
    if (clear) Sockets().ClearSocketBuff(*n);
  }
  return Yield(c, NewValue<int32_t>(kTypeInt, waiting), out);
}

// --- reading ----------------------------------------------------------------------------------

Flow SocketReadFunction(Compiler& c, SocketReadKind kind, AssignmentExpression* count, AssignmentExpression* timeout,
                        std::string* name, AssignmentExpression* status, PrimaryExpression*& out) {
  const Args a{count, timeout, status};
  const std::unique_ptr<std::string> n(name);
  if (c.m_recompiling) return Flow::kEndLine;
  const ReadMember member = MemberOf(kind);
  const bool text = kind == SocketReadKind::kString;
  const bool hasTimeout = timeout != nullptr, hasStatus = status != nullptr;
  SymbolRecord* st = a[2];
  // Argument checks, all before any buffer is sized.
  if ((!text && !IsType(a[0], kTypeInt)) || (hasTimeout && !IsType(a[1], kTypeInt)) ||
      (hasStatus && !IsType(st, kTypeInt))) {
    return Fail(c, "41030", *n);
  }
  const int wanted = text ? 0 : ValueOf<int32_t>(a[0]);
  if (!text && (wanted < 1 || wanted > member.maxCount)) return Fail(c, member.countCode, *n);
  const unsigned seconds = hasTimeout ? static_cast<unsigned>(ValueOf<int32_t>(a[1])) : kDefaultTimeout;
  if (seconds > kMaxTimeout) return Fail(c, "41128", *n);
  if (hasStatus && !MayWriteThrough(st)) return Fail(c, "41003", *n);
  if (hasStatus) WriteStatus(c, st, 0);
  if (!Sockets().IsSocketExist(*n)) {
    if (!hasStatus) return Fail(c, "41077", *n);
    WriteStatus(c, st, -2);
    ClearWait(c);
    return Flow::kEndLine;
  }
  std::unique_ptr<SymbolRecord> result;
  int r = 0;
  if (text) {
    std::string message;
    if (Sockets().ReadString(*n, message)) {
      r = 1;
      std::string cleaned;
      for (char ch : message) {
        if (ch != '\r' && ch != '\n' && ch != '"') cleaned += ch;
      }
      message.swap(cleaned);
    }
    result.reset(NewValue<std::string>(kTypeString, message));
  } else {
    result.reset(NewArray(member.element, wanted));
    void* buffer = result->GetValue();
    switch (kind) {
      case SocketReadKind::kInt: r = Sockets().ReadInt(*n, wanted, static_cast<int*>(buffer)); break;
      case SocketReadKind::kDouble: r = Sockets().ReadDouble(*n, wanted, static_cast<double*>(buffer)); break;
      case SocketReadKind::kBit: r = Sockets().ReadBit(*n, wanted, static_cast<bool*>(buffer)); break;
      case SocketReadKind::kByte:
        r = Sockets().ReadByte(*n, wanted, static_cast<unsigned char*>(buffer));
        break;
      default: break;
    }
  }
  if (r != 0) {
    ClearWait(c);
    if (!text && r != wanted) return Fail(c, "41079", *n);
    return Yield(c, result.release(), out);
  }
  // No message yet.
  return AwaitData(c, "41127", *n, seconds, Attempt(), hasStatus ? st : nullptr, result.release(), out);
}

}  // namespace parser_actions
