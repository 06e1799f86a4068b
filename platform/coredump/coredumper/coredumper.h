#pragma once

// Compressed core dumps of the running process, taken from inside the process (for
// example from a fatal-signal handler) while its other threads keep running.
//
// The dump is written by an outside debugger (gdb's "gcore") attached to this process,
// then piped through the first compressor of the given list that exists on the
// machine. Without gcore nothing is written; the call then raises the core size limit
// so that the abort that normally follows a crash leaves a kernel core instead.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// One compressor: the program (an absolute path, or a bare name looked up in "/bin",
// "/usr/bin" and on PATH), its argument vector (argv[0] first, NULL-terminated; it
// reads the core on standard input and writes the compressed stream to standard
// output) and the suffix added to the file name. A NULL program means "write the core
// uncompressed"; a list ends with an entry whose suffix is NULL.
struct CoredumperCompressor {
  const char* compressor;
  const char* const* args;
  const char* suffix;
};

// bzip2, gzip, compress, then uncompressed.
extern const struct CoredumperCompressor COREDUMPER_COMPRESSED[];
extern const struct CoredumperCompressor COREDUMPER_BZIP2_COMPRESSED[];
extern const struct CoredumperCompressor COREDUMPER_GZIP_COMPRESSED[];
extern const struct CoredumperCompressor COREDUMPER_COMPRESS_COMPRESSED[];
extern const struct CoredumperCompressor COREDUMPER_UNCOMPRESSED[];

// This stand-in writes the core first uncompressed, as `file_name` followed by
// COREDUMPER_RAW_INFIX and the process number, and removes that file once the compressed
// one is written: a process that ends in between (killed) leaves it behind, beside a
// compressed file cut short. The debugger and the compressor it runs end with the thread
// that writes the dump, never later.
#define COREDUMPER_RAW_INFIX ".raw."

// Writes a core dump of the calling process to `file_name` plus the suffix of the
// compressor used, which is stored in *selected_compressor (when not NULL). Output
// beyond `max_length` bytes is cut off. Returns 0 on success; -1 with errno set on
// failure (ENOENT when gcore is missing, ECHILD when it failed, EIO when no listed
// compressor could write the target, which must not exist yet). Blocks until the dump is written (up to the debugger's time-out).
int WriteCompressedCoreDump(const char* file_name, size_t max_length,
                            const struct CoredumperCompressor compressors[],
                            struct CoredumperCompressor** selected_compressor);

// Same, uncompressed.
int WriteCoreDump(const char* file_name);

#ifdef __cplusplus
}
#endif
