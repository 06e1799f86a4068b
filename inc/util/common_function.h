#pragma once

#include <ctime>
#include <string>

// How the controller acts on the Linux system it runs on, and the byte and string
// built-ins of the robot language. Nothing here keeps state; every function blocks
// its caller (never call from a real-time cycle).

// Runs a command line through the shell (popen), echoing its output on standard
// output. Returns the close status (0 for exit 0, 256 for exit 1, ...) or -1. The line
// must be the program's own text, never a client's.
int ExecuteSystemCmd(const char* command);

// Restarts the network manager when ifconfig lists a "rename" interface.
int CheckNetworkService();

bool IsFileExist(std::string path);

// IPv4 address of an interface, dotted; empty when it has none.
std::string GetIP(const std::string& interface_name);
// Sets the live IPv4 address of an interface: 0 or -1 (also for a malformed address
// or a name longer than 15 characters).
int SetIP(const std::string& interface_name, const std::string& address);

// MAC address of the EtherCAT master's adapter as "xx:xx:xx:xx:xx:xx", cut to size - 1
// characters and terminated. The length of the full text (17), or -1 when the master
// cannot tell it.
int GetMacAddress(char* buffer, int size);
// The same address as an integer, first byte lowest. 1, or 0 (value unchanged).
int GetMacAddressInt(unsigned long long& value);

// Offset of the local time zone from UTC in whole hours (-11 .. 12).
int GetTimeZone();

// The controller's version text.
const char* GetPublishVersion();

// Look-ahead depth: the integer system variable "MAX_LOOKAHEAD_NUM", else 500.
constexpr int kDefaultLookAheadNum = 500;
int GetMaxLookAheadNum();

// Clears the pass field of the root ext4 line of "/etc/fstab" so that the root file
// system is not checked at boot. 0, or -1 when the file cannot be read or written (the
// file is replaced whole or not at all).
int CancelFileSystemCheck();

// Sets the system clock and the hardware clock from "MMDDhhmmYYYY.ss" (local time).
// 0; -1 when the text is malformed or out of range (nothing changed) or the system
// clock could not be set; -2 when the hardware clock could not be set (the system clock
// already was).
int SetSystemTime(const char* clock_text);

// Replaces the address of the static stanza of the debug port (0: "eth2") or the vision
// port (other: "eth3") in "/etc/network/interfaces" and sets the live address. 0 or -1.
int ModifyDebugVisionIP(int port, const std::string& address);

namespace util {

// Strictly parsed clock text "MMDDhhmmYYYY.ss": all six fields, in range (day within
// its month, years 1970..2099), nothing after the seconds. False leaves *out alone.
bool ParseClockText(const char* text, std::tm* out);

// The fstab text with the pass field of the root line cleared.
std::string CancelRootFileSystemCheck(const std::string& fstab_text);

// The interfaces text with the address of the static stanza of the port replaced.
std::string ReplaceDebugVisionAddress(const std::string& interfaces_text, int port, const std::string& address);

}  // namespace util

// Byte and string built-ins of the robot language. Positions count from 1; a search
// that finds nothing answers the text's length + 1.

// Digits of a non-negative value, `bits_per_digit` bits each, zero-padded to `width`.
std::string ToUnsignedString(int value, int bits_per_digit, int width);

// Byte formats: 0 decimal, 1 hexadecimal (2 digits), 2 octal (3), 3 binary (8), 4 character.
enum ByteFormat { kByteDecimal = 0, kByteHex = 1, kByteOctal = 2, kByteBinary = 3, kByteChar = 4 };

int ByteToStr(unsigned char value, int format, std::string& out);
// 0, or -1 (byte unchanged) when the text is not a byte in that format.
int StrToByte(const std::string& text, int format, unsigned char& out);
int StrFind(const std::string& text, const std::string& charset, int start, bool in_set);
// 0, or -1 (out unchanged) when the two sets differ in length.
int StrMap(const std::string& text, const std::string& from, const std::string& to, std::string& out);
int StrMatch(const std::string& text, int start, const std::string& pattern);
// Throws std::out_of_range for a position outside 1..length.
bool StrMemb(const std::string& text, int position, const std::string& charset);
