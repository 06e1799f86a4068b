#!/usr/bin/python3
"""A Modbus TCP server (pymodbus) that a test drives line by line on standard input.

Usage: modbus_server.py PORT
Commands (one a line):
  coils ADDR V...      set coils from ADDR      discrete ADDR V...   set discrete inputs
  holding ADDR V...    set holding registers    input ADDR V...      set input registers
  quit                 end the server at once
Standard output: "ready" once listening, then "write hr ADDR V..." / "write co ADDR V..."
for every write a client makes.
"""
import asyncio
import logging
import os
import sys
import threading

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server import StartAsyncTcpServer

logging.disable(logging.CRITICAL)


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class Block(ModbusSequentialDataBlock):
    """A data block that reports the writes that clients make."""

    def __init__(self, name, size):
        super().__init__(0, [0] * size)
        self.name = name
        self.reporting = True

    def setValues(self, address, values):
        if not isinstance(values, list):
            values = [values]
        if self.reporting:
            say("write %s %d %s" % (self.name, address, " ".join(str(int(v)) for v in values)))
        super().setValues(address, values)


def main():
    port = int(sys.argv[1])
    blocks = {"co": Block("co", 300), "di": Block("di", 300), "hr": Block("hr", 100), "ir": Block("ir", 100)}
    store = ModbusSlaveContext(zero_mode=True, **blocks)
    context = ModbusServerContext(slaves=store, single=True)
    names = {"coils": "co", "discrete": "di", "holding": "hr", "input": "ir"}

    def commands():
        for line in sys.stdin:
            words = line.split()
            if not words:
                continue
            if words[0] == "quit":
                break
            block = blocks[names[words[0]]]
            block.reporting = False
            block.setValues(int(words[1]), [int(v, 0) for v in words[2:]])
            block.reporting = True
            say("ok")
        os._exit(0)

    async def serve():
        server = await StartAsyncTcpServer(context=context, address=("127.0.0.1", port), defer_start=True,
                                           allow_reuse_address=True)
        task = asyncio.create_task(server.serve_forever())
        await server.serving
        threading.Thread(target=commands, daemon=True).start()
        say("ready")
        await task

    asyncio.run(serve())


if __name__ == "__main__":
    main()
