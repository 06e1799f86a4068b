#pragma once

#include <cstdio>
#include <array>
#include <string>
#include <vector>

// Shell command lines with a time-out. The command line is run by "/bin/sh -c"; it must
// be built from the program's own text: anything that comes from a client, file or bus
// is passed to programs in other ways (stdin, files), never spliced into a command line.

// Starts `command` and waits for it to end, collecting its standard output meanwhile
// (so a command with more output than a pipe holds does not stall). On a normal end
// returns a read stream positioned at the start of that output; it belongs to the
// caller, who closes it with vpclose. Returns nullptr when the command could not be
// started or did not end within `timeout_ms` (then the command and everything it
// started in its process group are killed). timeout_ms < 0 waits without limit;
// below 5 ms the command is killed at once. Not for real-time threads.
FILE* vpopen(const char* command, long timeout_ms);

// Closes a stream of vpopen. The child was already collected by vpopen, so the result
// is -1 (also for a stream vpopen did not hand out).
int vpclose(FILE* stream);

namespace util {

// True when the command was started and ended in time; the first line of its output
// (at most 255 characters, with its newline if it had one) goes to *output when given.
// An empty command runs nothing and returns false. The exit status is not examined.
bool ExecSystemCommand(const std::string& command, long timeout_ms, std::string* output);

// Runs the command and leaves the last piece of its output (at most 127 characters,
// pieces end at newlines) in `output`, NUL-terminated; returns false after a complete
// run. Throws std::runtime_error("vpopen failed") when the command cannot be run or does
// not end in time. The exit status is not examined.
bool ExecSystemCommand(const std::string& command, std::array<char, 128>& output, long timeout_ms);

// Runs the program argv[0] (searched in PATH) with the arguments argv[1..], no shell,
// writes `input` to its standard input and closes it, then waits for its end. Its exit
// status (0..255); -1 when it could not be started, was ended by a signal, or did not end
// within `timeout_ms` (then it is killed; < 0 waits without limit). For data that must
// appear on no command line (passwords): the input never reaches a log.
int RunWithInput(const std::vector<std::string>& argv, const std::string& input, long timeout_ms);

}  // namespace util
