/*
 * Supplies the key of the controller's SQLCipher databases, and opens, tests and re-encrypts
 * connections with it. EncryptDataBaseKey takes the key from the key file and falls back to
 * BuiltInDataBaseKey, which computes it afresh on each call. OpenUnderControllerKeys gathers both
 * keys and the empty one, then tries them in turn through ProbeWithKey, each on a new connection.
 * No key is kept between calls, so an edited key file counts from the next call on.
 */
#include "database/encrypt/sqlcipher_api.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <glog/logging.h>

#include "util/file/file_replace.h"
#include "util/path/fixed_path.h"

namespace rc {
namespace db {

// Makes one key character per seed character. Each step mixes the seed character and a phrase
// character into a 32-bit state that carries over to the next step. Unsigned 32-bit arithmetic
// wraps modulo 2^32, which keeps the result the same on every platform.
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
    // On the first pass this is (0 + 0 * 7 + 1) % 3 = 1, the second phrase.
    index = (state + index * 7u + 1u) % 3u;
    state = (state ^ (static_cast<uint32_t>(static_cast<unsigned char>(RANDOM_SED[i])) * 0x9E3779B1u)) + 0x7F4A7C15u;
    // The remainder keeps the offset below the phrase's length, so the terminating zero is not
    // picked.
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
    // Without a newline, find gives npos and substr takes the whole text. A file holding
    // "abc\r\nxyz" yields "abc"; spaces are kept as part of the key.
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
// Counting the schema entries forces a read of the database's first page, where a wrong key shows;
// an empty database simply answers 0.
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

// Success of sqlite3_key does not prove that the key fits, so the probe query decides.
bool ProbeWithKey(sqlite3* db, const std::string& key) {
  if (db == nullptr) return false;
  if (!key.empty() && sqlite3_key(db, key.data(), static_cast<int>(key.size())) != SQLITE_OK) return false;
  return sqlite3_exec(db, kProbeSql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

namespace {

// Whether the file begins with the header of an unencrypted SQLite database.
bool HasPlainHeader(const std::string& path) {
  static const char kHeader[16] = "SQLite format 3";  // with its terminating zero
  char head[sizeof(kHeader)] = {0};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const ssize_t n = ::read(fd, head, sizeof(head));
  ::close(fd);
  // A file shorter than 16 bytes, such as a new empty one, does not count as plain.
  return n == static_cast<ssize_t>(sizeof(head)) && std::memcmp(head, kHeader, sizeof(head)) == 0;
}

// The URI of `path` opened read-only and immutable; every byte but the unreserved ones
// and '/' percent-encoded, so that no '?' or '#' of the path is taken for a parameter.
std::string ReadOnlyUri(const std::string& path) {
  // For example "/a b?.db" becomes "file:/a%20b%3F.db?mode=ro&immutable=1".
  std::string uri = "file:";
  for (const char c : path) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri.push_back(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof(escaped), "%%%02X", u);
      uri += escaped;
    }
  }
  return uri + "?mode=ro&immutable=1";
}

}  // namespace

KeyedConnection OpenUnderControllerKeys(const std::string& path, bool read_only) {
  const std::string key = EncryptDataBaseKey();
  const std::string built_in = BuiltInDataBaseKey();
  std::vector<std::string> keys = {key};
  if (built_in != key) keys.push_back(built_in);
  if (HasPlainHeader(path)) {
    keys.insert(keys.begin(), std::string());
  } else {
    keys.push_back(std::string());
  }
  const std::string name = read_only ? ReadOnlyUri(path) : path;
  const int flags = read_only ? (SQLITE_OPEN_READONLY | SQLITE_OPEN_URI) : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  KeyedConnection result;
  for (const std::string& candidate : keys) {
    sqlite3* db = nullptr;
    const int res = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (res != SQLITE_OK) {
      // SQLite usually hands out a handle even when the open fails, so it must be closed here too;
      // a null one is ignored.
      sqlite3_close(db);
      result.open_error = res;
      return result;
    }
    if (ProbeWithKey(db, candidate)) {
      result.db = db;
      result.key = candidate;
      return result;
    }
    // The code has to be taken before the close frees the connection. It stays set when a later
    // key fits, so success shows in db, not in read_error.
    result.read_error = sqlite3_errcode(db);
    sqlite3_close(db);
    if (result.read_error != SQLITE_NOTADB) break;
  }
  return result;
}

// An empty key is refused before SQLite sees it, so this call cannot turn an encrypted database
// into a plain one.
bool RekeyDatabase(sqlite3* db, const std::string& key) {
  return db != nullptr && !key.empty() && sqlite3_rekey(db, key.data(), static_cast<int>(key.size())) == SQLITE_OK;
}

}  // namespace encrypt
}  // namespace db
}  // namespace rc
