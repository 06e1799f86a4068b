#include "util/json/json_util.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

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
  builder["precision"] = 16;
}

bool LoadFromFile(Json::Value& value, const std::string& path) {
  boost::system::error_code error;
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

bool LoadFromString(Json::Value& value, const std::string& text) {
  Json::CharReaderBuilder builder;
  SetReaderFormat(builder);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  bool ok = false;
  try {
    ok = reader->parse(text.data(), text.data() + text.size(), &value, &errors);
  } catch (const std::exception& e) {  // the reader throws past its nesting limit
    errors = e.what();
  }
  if (!ok) {
    LOG(WARNING) << errors << " during parsing the string";
    return false;
  }
  return true;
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

}  // namespace json
}  // namespace util

namespace configuration {

bool CheckControlPeriod(const double& period) {
  return std::fabs(period - kMinControlPeriod) < kControlPeriodEps ||
         std::fabs(period - kMaxControlPeriod) < kControlPeriodEps;
}

void ReviseControlPeriod(double& period) {
  if (CheckControlPeriod(period)) return;
  if (period < kMinControlPeriod) {
    period = kMinControlPeriod;
  } else if (period > kMaxControlPeriod) {
    period = kMaxControlPeriod;
  }
}

}  // namespace configuration
