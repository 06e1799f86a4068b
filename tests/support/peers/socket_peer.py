#!/usr/bin/python3
"""The far end of a TCP connection (the Python socket module), driven by a test line by
line on stdin.

Usage: socket_peer.py
Commands (one a line):
  listen                 listen on a free loopback port    -> "port N"
  accept MS              take one connection within MS ms  -> "accepted" or "none"
  connect PORT MS        connect to a loopback port        -> "connected" or "refused"
  send HEX               write the bytes                   -> "sent N"
  read N MS              read up to N bytes within MS ms   -> "got HEX"
  quit
"ready" at the start.
"""
import socket
import sys
import time


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def main():
    listener = None
    conn = None
    say("ready")
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "listen":
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            say("port %d" % listener.getsockname()[1])
        elif words[0] == "accept":
            listener.settimeout(int(words[1]) / 1000.0)
            try:
                conn, _ = listener.accept()
                say("accepted")
            except socket.timeout:
                say("none")
        elif words[0] == "connect":
            deadline = time.time() + int(words[2]) / 1000.0
            while True:
                try:
                    conn = socket.create_connection(("127.0.0.1", int(words[1])), timeout=1.0)
                    say("connected")
                    break
                except OSError:
                    if time.time() >= deadline:
                        say("refused")
                        break
                    time.sleep(0.05)
        elif words[0] == "send":
            data = bytes.fromhex(words[1] if len(words) > 1 else "")
            conn.sendall(data)
            say("sent %d" % len(data))
        elif words[0] == "read":
            wanted = int(words[1])
            deadline = time.time() + int(words[2]) / 1000.0
            got = b""
            while len(got) < wanted and time.time() < deadline:
                conn.settimeout(max(deadline - time.time(), 0.001))
                try:
                    chunk = conn.recv(wanted - len(got))
                except socket.timeout:
                    break
                if not chunk:
                    break
                got += chunk
            say("got " + got.hex())
        elif words[0] == "quit":
            break
    return 0


if __name__ == "__main__":
    sys.exit(main())
