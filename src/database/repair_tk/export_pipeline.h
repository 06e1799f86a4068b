#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace rc {
namespace db {
namespace repair_tk {

// Runs a program (argument vector, no shell) with its output discarded and waits for
// it; its exit status, or -1 when it could not be run or did not exit normally.
int RunQuiet(const std::vector<std::string>& argv);

// Runs a program (argument vector, no shell) with `input` on its standard input, its
// standard output kept in `output` (at most `max_output` bytes: it is killed when it
// writes more) and its standard error discarded. False when it could not be started, wrote
// too much or did not end by `deadline` (it is then killed); `output` then holds what came
// before. Its exit status is not looked at.
bool RunWithInput(const std::vector<std::string>& argv, const std::string& input, std::string& output,
                  size_t max_output, std::chrono::steady_clock::time_point deadline);

// The export pipeline of a repair, without a shell:
//
//   exporter  <- `exporter_input` on its standard input
//     | sed (drops lines that are exactly "ok" and lines starting "ROLLBACK;")
//     | this process, which writes `importer_prefix`, the filtered export and then
//       `importer_suffix`
//   importer
//
// Secrets (the key statements) therefore reach the tools on their standard input only.
// The importer's output is discarded. Returns false when a program could not be started
// or the whole pipeline did not end within `timeout` (everything is then killed); the
// tools' exit statuses are not looked at.
bool RunExportPipeline(const std::vector<std::string>& exporter, const std::string& exporter_input,
                       const std::vector<std::string>& importer, const std::string& importer_prefix,
                       const std::string& importer_suffix, std::chrono::milliseconds timeout);

}  // namespace repair_tk
}  // namespace db
}  // namespace rc
