#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
// The same without the log: what the reader found wrong goes to `errors`.
bool LoadFromString(Json::Value& value, const std::string& text, std::string& errors);
// False with an error log when the file cannot be opened or written. The file is
// replaced whole (temporary file + rename), never left half-written.
bool SaveToFile(const Json::Value& value, const std::string& path);
std::string SaveToString(const Json::Value& value);
// Writes "{}" (no line end) to the path; failures are silent.
void CreateEmptyJsonFile(const boost::filesystem::path& path);

// Array helpers (T is int or double; a real read as int is cut toward zero, and a number
// that does not fit the type throws the JSON library's conversion error rather than
// wrapping around).
//
// Copies the first `count` elements of an array node into `values` (which holds at least
// `count`); positions at or past the array's end read 0. Throws
// std::runtime_error("The request json value is not an array!") for any other node.
template <typename T>
bool GetArray(const Json::Value& node, T* values, const uint32_t& count);
// Every element of an array node. Throws std::runtime_error("The request json value is
// not an array:" followed by the node as JSON text) for any other node.
template <typename T>
std::vector<T> GetArray(const Json::Value& node);
// Writes the first `count` values into elements 0..count-1 of an array node or of an
// empty one (null, empty array, empty object; it becomes an array); later elements keep
// their values. Throws std::runtime_error("Cannot write to a existing object!") for any
// other node, which is left as it was.
template <typename T>
void SetArray(Json::Value& node, const T* values, const uint32_t& count);
// The JSON array of the values in order, as integers or reals. An empty list gives an
// array of two nulls, not an empty array.
Json::Value MakeArray(const std::vector<int>& values);
Json::Value MakeArray(const std::vector<double>& values);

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
