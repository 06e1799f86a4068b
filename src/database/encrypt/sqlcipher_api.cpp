#include "database/encrypt/sqlcipher_api.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>

#include <glog/logging.h>

#include "util/file/file_replace.h"
#include "util/path/fixed_path.h"

namespace rc {
namespace db {

std::string BuiltInDataBaseKey() {
  // Stored pieces of the key. Changing any of them changes the key of every database
  // made with the built-in key: they are part of the file format.
  static const char RANDOM_SED[] = "q7Lr0V#m2KdXw9Tz4Hc&Np6Bf1Js8Ga3Ye5Uk%Ri";
  static const char* const BLESSING[3] = {
      "steady hands make straight welds",
      "every joint comes home at dawn",
      "the path is smooth and the load is light",
  };
  static const char C_TAB[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&()*+-";
  static_assert(sizeof(RANDOM_SED) - 1 == 40, "the seed gives one key character each");
  static_assert(sizeof(C_TAB) - 1 == 72, "the output alphabet has 72 characters");
  static const size_t THE_LEN[3] = {std::strlen(BLESSING[0]), std::strlen(BLESSING[1]), std::strlen(BLESSING[2])};

  std::string key;
  key.reserve(sizeof(RANDOM_SED) - 1);
  uint32_t state = 0;
  uint32_t index = 0;
  for (size_t i = 0; i + 1 < sizeof(RANDOM_SED); ++i) {
    index = (state + index * 7u + 1u) % 3u;
    state = (state ^ (static_cast<uint32_t>(static_cast<unsigned char>(RANDOM_SED[i])) * 0x9E3779B1u)) + 0x7F4A7C15u;
    const unsigned char phrase_char = static_cast<unsigned char>(BLESSING[index][state % THE_LEN[index]]);
    state = ((state << 5) | (state >> 27)) ^ (static_cast<uint32_t>(phrase_char) * 0x85EBCA6Bu) ^ 0xC2B2AE35u;
    key.push_back(C_TAB[state % 72u]);
  }
  return key;
}

namespace {
constexpr size_t kMaxKeyFileSize = 4096;
}  // namespace

std::string EncryptDataBaseKey() {
  const std::string path = util::path::FixedPath(kDatabaseKeyFile);
  std::string text;
  // A regular file only: a FIFO in its place must not hang every open.
  if (util::file::ReadRegularFile(path, text, kMaxKeyFileSize)) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) {
      struct stat st;
      if (::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        LOG(WARNING) << "Database key file[" << path << "] is accessible to other accounts";
      }
      return line;
    }
    LOG(WARNING) << "Database key file[" << path << "] is empty, using the built-in key";
  }
  return BuiltInDataBaseKey();
}

namespace encrypt {

namespace {
constexpr const char* kProbeSql = "SELECT count(*) FROM sqlite_master;";
}  // namespace

bool DecryptDBUsingSqlcipher(sqlite3* db, const std::string& key) {
  if (db == nullptr) return false;
  if (sqlite3_exec(db, kProbeSql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;

  int res = sqlite3_key(db, key.data(), static_cast<int>(key.size()));
  if (res != SQLITE_OK) {
    LOG(ERROR) << "Decrypt database failed, error code:" << res;
    return false;
  }
  res = sqlite3_exec(db, kProbeSql, nullptr, nullptr, nullptr);
  if (res != SQLITE_OK) {
    LOG(ERROR) << "Decrypt database failed, error code:" << res;
    return false;
  }
  return true;
}

bool ProbeWithKey(sqlite3* db, const std::string& key) {
  if (db == nullptr) return false;
  if (!key.empty() && sqlite3_key(db, key.data(), static_cast<int>(key.size())) != SQLITE_OK) return false;
  return sqlite3_exec(db, kProbeSql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool RekeyDatabase(sqlite3* db, const std::string& key) {
  return db != nullptr && !key.empty() && sqlite3_rekey(db, key.data(), static_cast<int>(key.size())) == SQLITE_OK;
}

}  // namespace encrypt
}  // namespace db
}  // namespace rc
