"""The socket side that the tests' wire clients share (standard library only): connecting to
the controller, buffering what arrives and cutting whole frames from it within a deadline.
Each client keeps its own protocol's framing: `frame_size` says how long the frame at the
front of the buffer is, `decode` turns its bytes into what the client returns.
"""

import socket
import time


class WireClient:
    def __init__(self, port, host="127.0.0.1", timeout=5.0, source=None):
        """Connects to host:port. With `source` the socket is bound to that local address
        first (and sends without delay); `timeout` [s] bounds the connect and every call."""
        if source is None:
            self.sock = socket.create_connection((host, port), timeout=timeout)
        else:
            self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self.sock.bind((source, 0))
            self.sock.settimeout(timeout)
            self.sock.connect((host, port))
        self.sock.settimeout(timeout)
        self.buf = b""
        self.closed = False

    def close(self):
        self.sock.close()

    def write(self, data):
        self.sock.sendall(data)

    # The protocol's part.
    def frame_size(self, buf):
        """Bytes of the whole frame at the front of `buf`; None until all of it is there."""
        raise NotImplementedError

    def decode(self, raw):
        return raw

    def peer_closed(self):
        """Called when the controller closed the connection; next_frame then gives None."""
        self.closed = True

    def next_frame(self, timeout):
        """The next whole frame, decoded; None when none is whole within `timeout` seconds
        (a frame already buffered is returned even with no time left) or the controller
        closed the connection."""
        deadline = time.monotonic() + timeout
        while True:
            size = self.frame_size(self.buf)
            if size is not None:
                raw, self.buf = self.buf[:size], self.buf[size:]
                return self.decode(raw)
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                return None
            if not chunk:
                self.peer_closed()
                return None
            self.buf += chunk

    def frames(self, timeout):
        """Yields every frame that arrives within `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while True:
            frame = self.next_frame(max(0.0, deadline - time.monotonic()))
            if frame is None:
                return
            yield frame

    def closed_by_peer(self, timeout=5.0):
        """True when the controller closes the connection within `timeout` seconds (after
        anything it sent before, which is left unread)."""
        self.sock.settimeout(timeout)
        try:
            return self.sock.recv(1) == b""
        except socket.timeout:
            return False
        except ConnectionResetError:
            return True
