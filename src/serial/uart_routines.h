#pragma once

// Plain routines that drive a serial device through its descriptor and the terminal
// interface: opening, line settings, speed, raw reads and writes with a short wait, a
// hexadecimal text mode and two console set-up routines. They keep no state; results
// are integers (a descriptor, a count, 0 for success, negative for failures) and
// messages go to standard output or standard error, never to the log or the alarms.
// A descriptor is used by one thread at a time.

// Opens `path` for reading and writing, without controlling terminal, non-blocking.
// The descriptor, or -1 ("Can't Open Serial Port" on standard error).
int UARTOpen(const char* path);
int UARTClose(int fd);

// Line settings: speed (one of 230400 ... 300; another rate leaves the speed as it was),
// flow control 0 none / 1 hardware / 2 software, data bits 5..8, stop bits 1 or 2,
// parity 'N', 'E', 'O' or 'S' (either case), raw mode. 0, or -1 with nothing changed on
// the first unsupported value ("Unsupported flow_ctrl\n", "... data size\n",
// "... parity\n", "... stop bits\n" on standard error) or when the device refuses.
int UARTSetAttribute(int fd, int speed, int flow_ctrl, int databits, int stopbits, int parity);
// Changes the speed to a rate of the table (pending input and output are discarded);
// an unlisted rate changes nothing. 0 or -1.
int UARTSetBaud(int fd, int speed);

// A reply's waits: for its first byte, then for the rest of it.
constexpr int kUARTFirstByteWaitMs = 100;
constexpr int kUARTRestWaitMs = 30;
// The most surplus input a take discards: a terminal's input buffer.
constexpr int kUARTDiscardLimit = 4096;

// Waits up to kUARTFirstByteWaitMs for the first byte, then kUARTRestWaitMs for the rest;
// takes what has arrived as UARTTakeBytes does. -1 on a time-out or an error.
int UARTReadBytes(int fd, unsigned char* buffer, int len);
// Without waiting: 1 when input has arrived, 0 when none has, -1 on an error.
int UARTReadable(int fd);
// Without waiting: the first `len` bytes of what has arrived into `buffer` (their count),
// the rest (up to kUARTDiscardLimit bytes) is discarded so that the next read starts with
// new data. -1 on an error.
int UARTTakeBytes(int fd, unsigned char* buffer, int len);
// One write of `len` bytes: the count written, or -1 (pending output discarded).
int UARTSendBytes(int fd, const unsigned char* buffer, int len);

// Reads up to `count` bytes and leaves them in `text` as hexadecimal text (2 characters
// a byte, ended by a zero), which must hold more than 2 x count characters. The number
// of bytes read; -1 bad arguments, -4 nothing read, -2 conversion failed.
int UARTReadHex(int fd, char* text, int capacity, int count);
// Sends `count` bytes given as hexadecimal text (blanks ignored; a last line end is
// dropped from the caller's text too) of at most 4095 characters. The count written;
// -1 bad arguments, -3 not hexadecimal, -4 write failed.
int UARTSendHex(int fd, char* text, int text_len, int count);

// Turns `len` bytes into upper-case hexadecimal text in place (the buffer holds 2 x len
// + 1 characters); 2 x len - 1, or -1 for no buffer or len <= 0.
int char_to_hex(char* buffer, int len);
// Turns `len` hexadecimal digits into bytes in place (an odd last digit is a byte of its
// own), followed by a zero byte; the index of the last byte, or -1 for no buffer,
// len <= 0 or a character that is no hexadecimal digit (its position is printed).
int hex_to_char(char* buffer, int len);
// Prints the text in pairs of characters, each followed by a blank, then a line end.
int HexFormatPrint(const char* text, int len);
// Removes the blanks from the first `len` characters, ending the text after the rest.
int my_trim(char* text, int len);

// Console set-up (no component uses them): opens the device with up to ten attempts
// and sets 9600 baud, software flow control, 8 data bits, 2 stop bits, no parity (up to
// ten attempts): the descriptor, or -1 no path, -2 not opened, -3 not set up.
int SerialInit(const char* path);
// Asks the operator on the console for the line settings and applies them: 0 or -1.
int serial_reset_attr(int fd);
