#!/usr/bin/python3
"""A Modbus TCP client (pymodbus) that a test drives line by line on standard input.

Usage: modbus_client.py HOST PORT UNIT
Commands (one a line), each answered by one line on standard output:
  write_coil ADDR V             -> "ok" or "exception CODE"
  write_registers ADDR V...     -> "ok" or "exception CODE"
  read_coils ADDR N             -> "bits B..." or "exception CODE"
  read_discrete ADDR N          -> "bits B..." or "exception CODE"
  read_holding ADDR N           -> "registers V..." or "exception CODE"
  read_input ADDR N             -> "registers V..." or "exception CODE"
Anything that fails otherwise answers "error TEXT". "ready" once connected.
"""
import logging
import sys

from pymodbus.client import ModbusTcpClient

logging.disable(logging.CRITICAL)


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def answer(response, kind, count=0):
    if response.isError():
        code = getattr(response, "exception_code", None)
        return "exception %d" % code if code is not None else "error %s" % response
    if kind == "bits":
        return "bits " + " ".join(str(int(b)) for b in response.bits[:count])
    if kind == "registers":
        return "registers " + " ".join(str(r) for r in response.registers)
    return "ok"


def main():
    host, port, unit = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    client = ModbusTcpClient(host, port=port, timeout=10)
    if not client.connect():
        say("error connect")
        return 1
    say("ready")
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        try:
            op, args = words[0], [int(w, 0) for w in words[1:]]
            if op == "write_coil":
                say(answer(client.write_coil(args[0], bool(args[1]), slave=unit), "ok"))
            elif op == "write_registers":
                say(answer(client.write_registers(args[0], args[1:], slave=unit), "ok"))
            elif op == "read_coils":
                say(answer(client.read_coils(args[0], args[1], slave=unit), "bits", args[1]))
            elif op == "read_discrete":
                say(answer(client.read_discrete_inputs(args[0], args[1], slave=unit), "bits", args[1]))
            elif op == "read_holding":
                say(answer(client.read_holding_registers(args[0], args[1], slave=unit), "registers"))
            elif op == "read_input":
                say(answer(client.read_input_registers(args[0], args[1], slave=unit), "registers"))
            else:
                say("error unknown command")
        except Exception as error:  # the test sees every failure as a line
            say("error %s" % error)
    client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
