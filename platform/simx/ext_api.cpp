/*
 * Implements the remote API calls as a blocking exchange of text lines over TCP. simxStart
 * connects and files a Link under a new client id; the other calls find that Link through CallOn,
 * send one request line and wait for its answer. Two levels of locking are used: g_links_mutex
 * guards the table of links, and each Link's own mutex covers a whole exchange. The table lock is
 * not held during an exchange, so a slow simulator does not hold up calls on other clients.
 */
#include "extApi.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr std::size_t kMaxReplyLength = 256;

// One connection to a simulator. A request and its reply run under the connection's
// lock, so calls from several threads do not interleave on the wire.
class Link {
 public:
  Link(int fd, int time_out_ms) : m_fd(fd), m_time_out_ms(time_out_ms) {}
  ~Link() { Close(); }

  void Close() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

  // Sends `request` and reads the reply line. simx_return_ok with the reply's value text
  // (after "OK") in `value`; otherwise the failure flags. A link that failed on the wire
  // stays failed.
  simxInt Call(const std::string& request, std::string* value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd < 0) return simx_return_initialize_error_flag;
    const std::string line = request + "\n";
    if (!SendAll(line)) return Fail();
    std::string reply;
    const simxInt read = ReadLine(reply);
    // A time-out keeps the socket open, because ReadLine has counted the owed reply and can skip
    // it later. Other read errors lose track of which reply belongs to which request, so they
    // close the link for good.
    if (read != simx_return_ok) return read == simx_return_timeout_flag ? read : Fail();
    if (reply.compare(0, 2, "OK") != 0) return simx_return_remote_error_flag;
    // Skips "OK" and the space: "OK 17" gives "17", a bare "OK" gives an empty string.
    if (value != nullptr) *value = reply.size() > 3 ? reply.substr(3) : std::string();
    return simx_return_ok;
  }

 private:
  // Runs with m_mutex already held by Call. It must not call Close, which would lock the same
  // mutex again.
  simxInt Fail() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    return simx_return_local_error_flag;
  }

  bool SendAll(const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      // MSG_NOSIGNAL makes a connection closed by the peer show up as an error here instead of a
      // SIGPIPE that would end the process. A send may take only part of the data, hence the loop.
      const ssize_t n = ::send(m_fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // One reply line within the link's time-out. A reply that comes too late is read and
  // dropped by the next call, which then sees its own reply after it.
  simxInt ReadLine(std::string& line) {
    // One deadline covers the whole call, including any late replies that are dropped first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_time_out_ms);
    for (;;) {
      const std::size_t end = m_pending.find('\n');
      if (end != std::string::npos) {
        line = m_pending.substr(0, end);
        m_pending.erase(0, end + 1);
        if (m_stale > 0) {
          --m_stale;
          continue;
        }
        return simx_return_ok;
      }
      // Reached only when no full line is buffered, so this bounds an answer that never sends its
      // newline.
      if (m_pending.size() > kMaxReplyLength) return simx_return_local_error_flag;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) {
        // Two time-outs in a row make this 2, and the next call drops two lines before taking its
        // own. This relies on the server answering each request once and in order.
        ++m_stale;
        return simx_return_timeout_flag;
      }
      pollfd p{m_fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return simx_return_local_error_flag;
      if (ready == 0) continue;
      char buffer[128];
      const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return simx_return_local_error_flag;
      m_pending.append(buffer, static_cast<std::size_t>(n));
    }
  }

  std::mutex m_mutex;
  int m_fd;
  int m_time_out_ms;
  // Bytes received but not yet consumed. They survive a time-out, so a reply cut in half is
  // completed by a later call.
  std::string m_pending;
  int m_stale = 0;  // replies still owed to requests that timed out
};

// Guards both g_links and g_next_id.
std::mutex g_links_mutex;
std::map<int, std::shared_ptr<Link>> g_links;
int g_next_id = 0;

// Returns a shared pointer so that the Link outlives its removal from the table while a call still
// uses it.
std::shared_ptr<Link> Find(simxInt client_id) {
  std::lock_guard<std::mutex> lock(g_links_mutex);
  const auto it = g_links.find(client_id);
  return it == g_links.end() ? nullptr : it->second;
}

// A connected, blocking socket to address:port, or -1 after time_out_ms.
int Connect(const char* address, int port, int time_out_ms) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  if (address == nullptr || port <= 0 || port > 65535 || ::inet_pton(AF_INET, address, &to.sin_addr) != 1) return -1;
  // Non-blocking only while connecting, so that poll can limit the wait. The flag is cleared
  // afterwards, since SendAll would take EAGAIN for a broken link.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
    if (errno != EINPROGRESS) {
      ::close(fd);
      return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof(error);
    // A writable socket only means that the attempt has ended; SO_ERROR tells whether it
    // succeeded.
    if (::poll(&p, 1, time_out_ms) != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 ||
        error != 0) {
      ::close(fd);
      return -1;
    }
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Sends the short request lines at once instead of letting TCP hold them back to merge them.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  return fd;
}

// Object names travel as one word of a line.
bool IsPlainName(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c == ' ' || *c == '\n' || *c == '\r' || *c == '\t') return false;
  }
  return std::strlen(name) < kMaxReplyLength;
}

simxInt CallOn(simxInt client_id, const std::string& request, std::string* value = nullptr) {
  const std::shared_ptr<Link> link = Find(client_id);
  if (!link) return simx_return_initialize_error_flag;
  return link->Call(request, value);
}

}  // namespace

extern "C" {

simxInt simxStart(const simxChar* address, simxInt port, simxUChar, simxUChar, simxInt time_out_ms, simxInt) {
  const int fd = Connect(address, port, time_out_ms > 0 ? time_out_ms : 1);
  if (fd < 0) return -1;
  std::lock_guard<std::mutex> lock(g_links_mutex);
  // Ids count up and are not reused after simxFinish, so an old id does not reach a newer
  // connection.
  const int id = g_next_id++;
  g_links[id] = std::make_shared<Link>(fd, time_out_ms > 0 ? time_out_ms : 1);
  return id;
}

void simxFinish(simxInt client_id) {
  std::map<int, std::shared_ptr<Link>> closing;
  {
    std::lock_guard<std::mutex> lock(g_links_mutex);
    if (client_id == -1) {
      closing.swap(g_links);
    } else {
      const auto it = g_links.find(client_id);
      if (it == g_links.end()) return;
      closing[it->first] = it->second;
      g_links.erase(it);
    }
  }
  // Close waits for an exchange in progress on that link, so it runs after the table lock is
  // released. A call that found the link earlier but starts later gets the initialize error flag.
  for (auto& entry : closing) entry.second->Close();
}

simxInt simxGetObjectHandle(simxInt client_id, const simxChar* object_name, simxInt* handle, simxInt) {
  if (handle == nullptr || !IsPlainName(object_name)) return simx_return_local_error_flag;
  std::string value;
  const simxInt result = CallOn(client_id, std::string("HANDLE ") + object_name, &value);
  if (result != simx_return_ok) return result;
  char* end = nullptr;
  const long parsed = std::strtol(value.c_str(), &end, 10);
  // No digits were parsed, as with a bare "OK"; handle is left unwritten.
  if (end == value.c_str()) return simx_return_remote_error_flag;
  *handle = static_cast<simxInt>(parsed);
  return simx_return_ok;
}

simxInt simxSetJointPosition(simxInt client_id, simxInt joint_handle, simxFloat position, simxInt) {
  char request[64];
  // Nine significant digits are enough to restore any float exactly.
  std::snprintf(request, sizeof(request), "SETPOS %d %.9g", joint_handle, static_cast<double>(position));
  return CallOn(client_id, request);
}

simxInt simxSynchronous(simxInt client_id, simxUChar enable) {
  return CallOn(client_id, enable != 0 ? "SYNC 1" : "SYNC 0");
}

simxInt simxPauseCommunication(simxInt client_id, simxUChar enable) {
  return CallOn(client_id, enable != 0 ? "PAUSE 1" : "PAUSE 0");
}

simxInt simxGetPingTime(simxInt client_id, simxInt* ping_time) {
  if (ping_time == nullptr) return simx_return_local_error_flag;
  // ping_time is written even when the request fails, so check the return value before using it.
  const auto start = std::chrono::steady_clock::now();
  const simxInt result = CallOn(client_id, "PING");
  *ping_time = static_cast<simxInt>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  return result;
}

void extApi_switchThread() { sched_yield(); }

}  // extern "C"
