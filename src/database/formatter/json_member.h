#pragma once

#include <exception>

#include <glog/logging.h>
#include <json/json.h>

// Member tests shared by the record readers.
namespace rc {
namespace formatter {
namespace detail {

// The member of an object; null (which fails every test) when missing or when
// `value` is not an object at all.
inline const Json::Value& Member(const Json::Value& value, const char* key) {
  static const Json::Value kNull;
  if (!value.isObject()) return kNull;
  const Json::Value* found = value.find(key, key + std::char_traits<char>::length(key));
  return found != nullptr ? *found : kNull;
}

// Integer: a JSON integer in the 32-bit range, or a real without fraction in that range.
inline bool IsInt(const Json::Value& value) { return value.isInt(); }

// Real: any JSON number.
inline bool IsReal(const Json::Value& value) { return value.isNumeric(); }

// Array elements convert as jsoncpp converts (null and false 0, true 1); a text, array,
// object or out-of-range number cannot be converted: logged, false.
inline bool ToDouble(const Json::Value& value, double& out) {
  try {
    out = value.asDouble();
    return true;
  } catch (const std::exception& e) {
    LOG(ERROR) << e.what();
    return false;
  }
}

inline bool ToInt(const Json::Value& value, int& out) {
  try {
    out = value.asInt();
    return true;
  } catch (const std::exception& e) {
    LOG(ERROR) << e.what();
    return false;
  }
}

}  // namespace detail
}  // namespace formatter
}  // namespace rc
