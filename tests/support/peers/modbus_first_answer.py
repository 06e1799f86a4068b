#!/usr/bin/python3
"""A Modbus TCP master (pymodbus) that is there before the slave it talks to listens.

Usage: modbus_first_answer.py HOST PORT UNIT LOG_DIR MARK
Says "trying" once it is ready, then tries again and again, a few milliseconds apart,
until the slave answers a write of coil 0. At once it looks for MARK in the files of
LOG_DIR: "answered after" when one holds it, "answered before" when none does (that
answer came before the mark was written). "no answer" after 120 s.
"""
import logging
import os
import sys
import time

from pymodbus.client import ModbusTcpClient

logging.disable(logging.CRITICAL)


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def marked(log_dir, mark):
    try:
        names = os.listdir(log_dir)
    except OSError:
        return False
    for name in names:
        path = os.path.join(log_dir, name)
        try:
            with open(path, "rb") as log:
                if mark.encode() in log.read():
                    return True
        except OSError:
            pass
    return False


def main():
    host, port, unit, log_dir, mark = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
    say("trying")
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        client = ModbusTcpClient(host, port=port, timeout=1, retries=0)
        try:
            if client.connect():
                response = client.write_coil(0, True, slave=unit)
                if not response.isError():
                    say("answered " + ("after" if marked(log_dir, mark) else "before"))
                    return 0
        except Exception:  # not there yet
            pass
        finally:
            client.close()
        time.sleep(0.002)
    say("no answer")
    return 1


if __name__ == "__main__":
    sys.exit(main())
