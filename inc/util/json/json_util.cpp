/*
 * Loads and saves JSON documents through one pair of reader and writer settings, and converts
 * between array nodes and C++ arrays of int or double. Both loading paths set up their reader with
 * SetReaderFormat and turn its exceptions into a false result with an error text. Saving renders
 * the whole document with SaveToString before the file is touched. The array readers and SetArray
 * report a node of the wrong kind by throwing instead of returning false. Two functions at the end
 * test and clamp a control period.
 */
#include "util/json/json_util.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <type_traits>

#include <boost/filesystem.hpp>
#include <glog/logging.h>

#include "util/file/file_replace.h"

namespace util {
namespace json {

void SetReaderFormat(Json::CharReaderBuilder& builder) {
  builder["allowComments"] = true;
  builder["collectComments"] = true;
  builder["strictRoot"] = true;
  builder["allowDroppedNullPlaceholders"] = false;
  builder["allowNumericKeys"] = false;
  builder["allowSingleQuotes"] = false;
  builder["stackLimit"] = 1000;
  // Text after the root value is ignored: "{} x" loads as an empty object.
  builder["failIfExtra"] = false;
  builder["rejectDupKeys"] = true;
  builder["allowSpecialFloats"] = false;
}

void SetWriterFormat(Json::StreamWriterBuilder& builder) {
  builder["commentStyle"] = "All";
  builder["indentation"] = "\t";
  builder["enableYAMLCompatibility"] = false;
  builder["dropNullPlaceholders"] = false;
  builder["useSpecialFloats"] = false;
  // With 16 digits 0.1 is written as 0.1; 17 would give 0.10000000000000001.
  builder["precision"] = 16;
}

bool LoadFromFile(Json::Value& value, const std::string& path) {
  boost::system::error_code error;
  // The overload with an error code reports a path that cannot be examined instead of throwing; a
  // missing file and a directory both end here.
  if (!boost::filesystem::is_regular_file(path, error)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  Json::CharReaderBuilder builder;
  SetReaderFormat(builder);
  std::string errors;
  bool ok = false;
  try {
    ok = Json::parseFromStream(builder, in, &value, &errors);
  } catch (const std::exception& e) {  // the reader throws past its nesting limit
    errors = e.what();
  }
  if (!ok) {
    LOG(ERROR) << "LoadFromFile parse failed:" << errors << " during parsing the file: " << path;
    return false;
  }
  return true;
}

bool LoadFromString(Json::Value& value, const std::string& text, std::string& errors) {
  Json::CharReaderBuilder builder;
  SetReaderFormat(builder);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  errors.clear();
  try {
    return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
  } catch (const std::exception& e) {  // the reader throws past its nesting limit
    errors = e.what();
  }
  return false;
}

bool LoadFromString(Json::Value& value, const std::string& text) {
  std::string errors;
  if (LoadFromString(value, text, errors)) return true;
  LOG(WARNING) << errors << " during parsing the string";
  return false;
}

bool SaveToFile(const Json::Value& value, const std::string& path) {
  // Rendered first, then the file is replaced whole: a failed write leaves the old one.
  if (!util::file::ReplaceFile(path, SaveToString(value))) {
    LOG(ERROR) << "The file: " << path << " can not be openned!";
    return false;
  }
  return true;
}

std::string SaveToString(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  SetWriterFormat(builder);
  return Json::writeString(builder, value);
}

void CreateEmptyJsonFile(const boost::filesystem::path& path) {
  // Replaced whole or left alone; a failure is silent as callers expect.
  util::file::ReplaceFile(path.string(), "{}");
}

namespace {

// A null element reads as zero. The type test is an ordinary if, so both returns must compile for
// either T, hence the casts. Read as int, 2.7 becomes 2 and 3e9 throws.
template <typename T>
T ElementAs(const Json::Value& element) {
  if (element.isNull()) return T();
  if (std::is_same<T, int>::value) return static_cast<T>(element.asInt());  // throws out of range
  return static_cast<T>(element.asDouble());
}

// ElementAs reads each of the two nulls as 0, so an empty list written here and read back with
// GetArray comes back as two zeros.
template <typename T>
Json::Value MakeArrayOf(const std::vector<T>& values) {
  Json::Value array(Json::arrayValue);
  if (values.empty()) {
    array.append(Json::Value());
    array.append(Json::Value());
  }
  for (const T& v : values) array.append(Json::Value(v));
  return array;
}

}  // namespace

template <typename T>
bool GetArray(const Json::Value& node, T* values, const uint32_t& count) {
  if (!node.isArray()) throw std::runtime_error("The request json value is not an array!");
  // Indexing a const node past its end yields null without growing the node: a count of 6 on four
  // elements sets the last two values to 0.
  for (uint32_t i = 0; i < count; ++i) values[i] = ElementAs<T>(node[i]);
  return true;
}

template <typename T>
std::vector<T> GetArray(const Json::Value& node) {
  if (!node.isArray()) {
    std::ostringstream text;
    text << node;
    throw std::runtime_error("The request json value is not an array:" + text.str());
  }
  std::vector<T> values;
  values.reserve(node.size());
  for (Json::ArrayIndex i = 0; i < node.size(); ++i) values.push_back(ElementAs<T>(node[i]));
  return values;
}

template <typename T>
void SetArray(Json::Value& node, const T* values, const uint32_t& count) {
  // Tested before the count, so a string or number node throws even when count is 0. A null node
  // with count 0 stays null, because the conversion to an array comes after the early return.
  if (!node.empty() && !node.isArray()) throw std::runtime_error("Cannot write to a existing object!");
  if (count == 0) return;
  if (!node.isArray()) node = Json::Value(Json::arrayValue);
  for (uint32_t i = 0; i < count; ++i) node[i] = Json::Value(values[i]);
}

// The template bodies live in this source file, so other files can link only against the types
// instantiated here.
template bool GetArray<double>(const Json::Value&, double*, const uint32_t&);
template bool GetArray<int>(const Json::Value&, int*, const uint32_t&);
template std::vector<double> GetArray<double>(const Json::Value&);
template std::vector<int> GetArray<int>(const Json::Value&);
template void SetArray<double>(Json::Value&, const double*, const uint32_t&);
template void SetArray<int>(Json::Value&, const int*, const uint32_t&);

Json::Value MakeArray(const std::vector<int>& values) { return MakeArrayOf(values); }
Json::Value MakeArray(const std::vector<double>& values) { return MakeArrayOf(values); }

}  // namespace json
}  // namespace util

namespace configuration {

bool CheckControlPeriod(const double& period) {
  return std::fabs(period - kMinControlPeriod) < kControlPeriodEps ||
         std::fabs(period - kMaxControlPeriod) < kControlPeriodEps;
}

// The check comes first, so a period just outside the range but within the tolerance, such as
// 0.0019995, keeps its value. 0.001 becomes 0.002 and 0.01 becomes 0.004.
void ReviseControlPeriod(double& period) {
  if (CheckControlPeriod(period)) return;
  if (period < kMinControlPeriod) {
    period = kMinControlPeriod;
  } else if (period > kMaxControlPeriod) {
    period = kMaxControlPeriod;
  }
}

}  // namespace configuration
