#pragma once

#include <string>

#include <boost/filesystem/path.hpp>
#include <json/json.h>

// One way to read and write JSON documents: every file the controller writes has the
// same form (tab indentation, 16 significant digits, comments kept) and every file it
// reads is held to the same rules (strict root, no duplicate keys, comments allowed).
// No state; any thread.
namespace util {
namespace json {

void SetReaderFormat(Json::CharReaderBuilder& builder);
void SetWriterFormat(Json::StreamWriterBuilder& builder);

// False without a log line when the path is not a readable regular file; false with an
// error log when it does not parse, nesting beyond the reader's limit included (the
// value is then unspecified). Never throws.
bool LoadFromFile(Json::Value& value, const std::string& path);
bool LoadFromString(Json::Value& value, const std::string& text);
// False with an error log when the file cannot be opened or written. The file is
// replaced whole (temporary file + rename), never left half-written.
bool SaveToFile(const Json::Value& value, const std::string& path);
std::string SaveToString(const Json::Value& value);
// Writes "{}" (no line end) to the path; failures are silent.
void CreateEmptyJsonFile(const boost::filesystem::path& path);

}  // namespace json
}  // namespace util

namespace configuration {

// Control (interpolation) periods in seconds: only 2 ms and 4 ms are valid.
constexpr double kMinControlPeriod = 0.002;
constexpr double kMaxControlPeriod = 0.004;
constexpr double kControlPeriodEps = 1e-6;

bool CheckControlPeriod(const double& period);
// Moves a period outside [2 ms, 4 ms] to the nearer end; leaves valid ones, ones
// strictly between (e.g. 3 ms) and NaN unchanged.
void ReviseControlPeriod(double& period);

}  // namespace configuration
