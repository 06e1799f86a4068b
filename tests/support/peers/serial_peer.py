#!/usr/bin/python3
"""The far end of a serial line (pyserial), driven by a test line by line on stdin.

Usage: serial_peer.py DEVICE
Commands (one a line):
  send HEX               write the bytes                    -> "sent N"
  read N MS              read up to N bytes within MS ms    -> "got HEX"
  quit
"ready" once the device is open.
"""
import sys

import serial


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def main():
    port = serial.Serial(sys.argv[1], baudrate=115200, timeout=0.2)
    say("ready")
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "send":
            data = bytes.fromhex(words[1] if len(words) > 1 else "")
            port.write(data)
            port.flush()
            say("sent %d" % len(data))
        elif words[0] == "read":
            port.timeout = int(words[2]) / 1000.0
            say("got " + port.read(int(words[1])).hex())
        elif words[0] == "quit":
            break
    return 0


if __name__ == "__main__":
    sys.exit(main())
