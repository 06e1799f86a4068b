#pragma once

// One server endpoint of the simple_message protocol: a listening TCP socket and at most
// one client. All socket operations are non-blocking.
//
// Frames are reassembled per connection: the bytes of a frame may arrive in any number of
// pieces across cycles, and the bytes after it stay for the next receive. A frame longer
// than the largest legal one (a joint trajectory of 200 points) is read past and reported
// as refused, keeping the stream in step; a length below a header or beyond any
// plausible frame closes the client. Sends queue the whole frame and complete partial
// writes in later calls, so that frames never interleave; a frame that does not fit the
// queue (a client that stopped reading) is dropped whole.
//
// Threads: Receive, Accept and Close from the owner's cycle; Send and Flush from any
// thread (one lock serialises every use of the client socket).

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "simple_message/simple_message.h"

class SimpleMessageEndpoint {
 public:
  enum ReceiveResult : int {
    kNothing = 0,   // no whole frame yet (or a frame with an invalid header, dropped)
    kMessage = 1,   // `msg` holds a frame
    kPeerGone = 2,  // the client closed or failed, or there is none
    kRefused = 3,   // a frame longer than the largest legal one was read past
  };
  enum SendResult : int {
    kSendDropped = 0,   // would not fit behind what is still queued
    kSendInvalid = 1,   // invalid header: not sent
    kSendQueued = 2,    // sent or queued whole
    kSendNoClient = 3,  // no client, or the send failed (now no client)
  };
  // Lengths (header and payload) beyond this are taken as a broken stream.
  static constexpr unsigned int kMaxSkippedLength = 1u << 20;
  // Bytes of frames queued for a slow client.
  static constexpr std::size_t kSendQueueSize = 1u << 16;

  explicit SimpleMessageEndpoint(const std::string& name);
  ~SimpleMessageEndpoint();
  SimpleMessageEndpoint(const SimpleMessageEndpoint&) = delete;
  SimpleMessageEndpoint& operator=(const SimpleMessageEndpoint&) = delete;

  // Listens on all local addresses (port 0: any free port), backlog 1, address reuse.
  bool Open(int port);
  // The bound port, or 0 when not listening.
  int LocalPort() const;
  // Takes a waiting client (closing a previous client socket); false when none waits.
  bool Accept();
  bool IsConnected() const;
  // Notices a client that has closed its end (or failed) even while its data is not read;
  // what it left unread is dropped with it.
  void CheckPeer();
  // At most one whole frame. For kRefused, `refused_type` is its message type.
  ReceiveResult Receive(industrial::simple_message::SimpleMessage& msg, int* refused_type = nullptr);
  SendResult Send(const industrial::simple_message::SimpleMessage& msg);
  // Sends what is left of partly sent frames.
  void Flush();
  // Closes the client (without a peer-gone report) and the listening socket.
  void Close();

 private:
  void DropClient();  // with m_mutex held
  void FlushLocked();
  ReceiveResult ReadPastRefused(int* refused_type);

  const std::string m_name;
  mutable std::mutex m_mutex;
  int m_listen_fd = -1;
  int m_client_fd = -1;
  bool m_connected = false;
  // Frame being received: length prefix and body.
  std::vector<char> m_rx;
  std::size_t m_rx_have = 0;
  // A refused frame being read past.
  std::size_t m_skip_left = 0;
  std::size_t m_skip_done = 0;
  char m_skip_type[4];
  // Frames queued for sending: bytes [m_tx_begin, m_tx_end) of m_tx.
  std::vector<char> m_tx;
  std::size_t m_tx_begin = 0;
  std::size_t m_tx_end = 0;
  industrial::byte_array::ByteArray m_frame;
};
