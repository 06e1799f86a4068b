/*
 * Checks operator logins against accounts cached from the database and keeps passwords as salted
 * hashes. The load callback fills a map by id; VerifyUser copies an account out of it, checks
 * level and password, and rewrites a clear-text credential as a hash. Adds and updates build a new
 * hash before they touch the database. One mutex guards the map, and it is not held during hashing
 * or database writes.
 */
#include "database/logic/user_manager.h"
#include "database/dao/row_load.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <glog/logging.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "database/dao/db_manager.h"
#include "database/logic/record_text.h"
#include "database/logic/row_reader.h"

namespace user_credential {

// This prefix tells a hash from clear text and is also skipped by its length (15 characters) when
// a credential is parsed, so changing it would make stored hashes read as clear text.
const char* const kMarker = "$pbkdf2-sha256$";

namespace {

// Bounds the work that one stored row can demand at login, since the count is read from the row
// itself.
constexpr int kMaxIterations = 10000000;  // a stored count above this is not ours

// Writes the high half of each byte first: 0xAF gives "af".
std::string Hex(const unsigned char* bytes, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0F];
  }
  return out;
}

// Reverses Hex and takes lower-case digits only: "af" gives 10, then 10 * 16 + 15 = 175. An odd
// length or another character fails; an empty text succeeds with no bytes, so callers check for
// that themselves.
bool Unhex(const std::string& text, std::vector<unsigned char>& out) {
  if (text.size() % 2 != 0) return false;
  out.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    for (std::size_t k = i; k < i + 2; ++k) {
      const char c = text[k];
      value <<= 4;
      if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
      else return false;
    }
    out.push_back(static_cast<unsigned char>(value));
  }
  return true;
}

// OpenSSL reports success as exactly 1. The same salt, count and key size must be passed again to
// get the same key.
bool Derive(const std::string& password, const unsigned char* salt, std::size_t salt_size, int iterations,
            unsigned char* key, std::size_t key_size) {
  return PKCS5_PBKDF2_HMAC(password.c_str(), static_cast<int>(password.size()), salt, static_cast<int>(salt_size),
                           iterations, EVP_sha256(), static_cast<int>(key_size), key) == 1;
}

}  // namespace

bool IsHashed(const std::string& credential) { return credential.compare(0, std::strlen(kMarker), kMarker) == 0; }

std::string Make(const std::string& password) {
  unsigned char salt[kSaltBytes];
  unsigned char key[kKeyBytes];
  // Without random bytes there is no salt, so the empty string goes back and the callers treat it
  // as a failed write.
  if (RAND_bytes(salt, sizeof salt) != 1) return std::string();
  if (!Derive(password, salt, sizeof salt, kIterations, key, sizeof key)) return std::string();
  // The iteration count is stored with the hash, so rows already written still verify after
  // kIterations changes. With 600000 iterations the text has 15 + 6 + 1 + 32 + 1 + 64 = 119
  // characters.
  const std::string out =
      std::string(kMarker) + std::to_string(kIterations) + "$" + Hex(salt, sizeof salt) + "$" + Hex(key, sizeof key);
  OPENSSL_cleanse(key, sizeof key);
  return out;
}

bool Matches(const std::string& credential, const std::string& password) {
  if (!IsHashed(credential)) {
    // Clear text of an older controller: equal length and equal bytes, compared in full.
    if (credential.size() != password.size()) return false;
    return CRYPTO_memcmp(credential.data(), password.data(), password.size()) == 0;
  }
  // With the marker removed, "600000$<32 hex>$<64 hex>" has its separators at a = 6 and b = 39, so
  // the salt is the 32 characters from 7 and the key starts at 40. A missing separator fails the
  // match.
  const std::string rest = credential.substr(std::strlen(kMarker));
  const std::size_t a = rest.find('$');
  const std::size_t b = a == std::string::npos ? a : rest.find('$', a + 1);
  if (b == std::string::npos) return false;
  int iterations = 0;
  std::vector<unsigned char> salt;
  std::vector<unsigned char> stored;
  // The conditions run in order and stop at the first failure. The count must lie between 1 and
  // kMaxIterations, and salt and key must both decode to at least one byte.
  if (!record_text::ParseInt(rest.substr(0, a).c_str(), iterations) || iterations < 1 ||
      iterations > kMaxIterations || !Unhex(rest.substr(a + 1, b - a - 1), salt) ||
      !Unhex(rest.substr(b + 1), stored) || salt.empty() || stored.empty()) {
    return false;
  }
  // The key is derived at the length of the stored one, so the comparison covers two buffers of
  // equal size.
  std::vector<unsigned char> key(stored.size());
  if (!Derive(password, salt.data(), salt.size(), iterations, key.data(), key.size())) return false;
  const bool equal = CRYPTO_memcmp(key.data(), stored.data(), key.size()) == 0;
  // The derived key is wiped before its memory is released; OPENSSL_cleanse is used because a
  // plain memset before release may be optimised away.
  OPENSSL_cleanse(key.data(), key.size());
  return equal;
}

}  // namespace user_credential

namespace {

constexpr int kUserColumns = 4;  // id, name, type, password

std::string PasswordOf(const User& user) { return record_text::Field(user.password, sizeof(user.password)); }
std::string NameOf(const User& user) { return record_text::Field(user.name, sizeof(user.name)); }

}  // namespace

// The map owns its accounts. Its order by id decides which account a search by name finds first.
std::map<int, UserAccount*> UserManager::m_user_table;

std::mutex& UserManager::TableMutex() {
  static std::mutex s_mutex;
  return s_mutex;
}

UserManager* UserManager::GetInstance() {
  static UserManager s_instance;
  return &s_instance;
}

UserManager::UserManager() : m_db(rc::db::DBManager::GetInstance()->GetRobVarDBInterface()) {
  TableMutex();  // made before the instance, so it outlives the instance's destructor
}

// Frees the accounts under the lock; pointers returned by GetUser are no longer valid afterwards.
UserManager::~UserManager() {
  std::lock_guard<std::mutex> lock(TableMutex());
  for (auto& entry : m_user_table) delete entry.second;
  m_user_table.clear();
  m_db.reset();
}

int UserManager::InitUserTable(bool transaction) {
  const int res = rc::db::LoadRows(*m_db, "select * from user_t", CBForInitUserTable, nullptr, transaction, "user_t");
  if (res != rc::db::kDBOk) LOG(ERROR) << "Init user table failed!";
  return res;
}

// A row that does not convert is refused, while a row with an overlong name is skipped with 0 so
// that the load goes on with the next one.
int UserManager::CBForInitUserTable(void*, int columns, char** values, char** names) {
  UserAccount account;
  RowReader row(columns, values, names);
  const char* name = nullptr;
  const char* credential = nullptr;
  if (!row.Columns(kUserColumns) || !row.Int(0, account.id) || !row.Text(1, name) || !row.Int(2, account.level) ||
      !row.Text(3, credential)) {
    return row.Refuse();
  }
  // The array holds 40 bytes with the terminator: 39 characters are accepted, 40 are not.
  if (std::strlen(values[1]) >= sizeof(account.name)) {
    // Such a name cannot be typed into the pendant's 40-byte field: the account could
    // never log in, and a cut name could match another account.
    LOG(WARNING) << "User row[" << account.id << "] skipped, name longer than " << sizeof(account.name) - 1;
    return 0;
  }
  record_text::SetField(account.name, sizeof(account.name), values[1]);
  account.credential = values[3];
  std::lock_guard<std::mutex> lock(TableMutex());
  // A new id gets a null pointer from operator[], which selects the branch that creates the
  // record.
  UserAccount*& slot = m_user_table[account.id];
  if (slot) {
    *slot = account;  // in place: holders of the pointer keep a valid record
  } else {
    slot = new UserAccount(account);
  }
  return 0;
}

// Gives the last id SQLite handed out for user_t, which can belong to a row deleted since.
int UserManager::GetUserSeq(int& seq) {
  const int res = m_db->GetResultData("select seq from sqlite_sequence where name = 'user_t';", seq);
  if (res != rc::db::kDBOk) LOG(ERROR) << "Get user seq failed!";
  return res;
}

UserAccount* UserManager::GetUser(int id) {
  std::lock_guard<std::mutex> lock(TableMutex());
  const auto it = m_user_table.find(id);
  return it == m_user_table.end() ? nullptr : it->second;
}

UserAccount* UserManager::GetUser(const std::string& name) {
  std::lock_guard<std::mutex> lock(TableMutex());
  for (const auto& entry : m_user_table) {
    if (record_text::Field(entry.second->name, sizeof(entry.second->name)) == name) return entry.second;
  }
  return nullptr;
}

// Copies under the lock, so the caller can work on the account without holding the mutex. The
// output is unchanged when no name matches.
bool UserManager::ReadUser(const std::string& name, UserAccount& out) {
  std::lock_guard<std::mutex> lock(TableMutex());
  for (const auto& entry : m_user_table) {
    if (record_text::Field(entry.second->name, sizeof(entry.second->name)) == name) {
      out = *entry.second;
      return true;
    }
  }
  return false;
}

bool UserManager::VerifyUser(std::string name, std::string password, UserLevel level) {
  UserAccount account;
  // The level is compared first, so a wrong level costs no key derivation. Working on a copy keeps
  // the mutex free during the slow derivation.
  if (!ReadUser(name, account) || account.level != level) return false;
  if (!user_credential::Matches(account.credential, password)) return false;
  if (!user_credential::IsHashed(account.credential)) UpgradeLegacyCredential(account.id, password);
  return true;
}

// A clear-text row that has just verified is stored as a hash from now on. A failure
// leaves the row as it was (it verifies the same) and is only logged.
void UserManager::UpgradeLegacyCredential(int id, const std::string& password) {
  const std::string credential = user_credential::Make(password);
  // An empty credential stops the condition before the statement runs, so the stored password is
  // not replaced by an empty one.
  if (credential.empty() ||
      m_db->ExecSql("update user_t set password = ? where id = ?;", {credential, record_text::Int(id)}, nullptr,
                    nullptr, false) != rc::db::kDBOk) {
    LOG(WARNING) << "Rewrite of user[" << id << "] credential as a hash failed";
    return;
  }
  // The cache follows the database, so the next login takes the hashed path without a reload. The
  // account is looked up again because the lock was not held during the write.
  std::lock_guard<std::mutex> lock(TableMutex());
  const auto it = m_user_table.find(id);
  if (it != m_user_table.end()) it->second->credential = credential;
}

// A failed query gives false, just as a missing row does.
bool UserManager::CheckUserExist(int id) {
  int count = 0;
  if (m_db->GetResultData("select count(*) from user_t where id=" + std::to_string(id) + ";", count) !=
      rc::db::kDBOk) {
    LOG(ERROR) << "Check user exist failed!";
    return false;
  }
  return count != 0;
}

int UserManager::AddUser(User& user, bool transaction) {
  const std::string credential = user_credential::Make(PasswordOf(user));
  // The error is preset, so when no hash could be made the caller gets a failure and no statement
  // is run.
  int res = rc::db::kDBSqlError;
  if (!credential.empty()) {
    res = m_db->ExecSql("insert into user_t(name,type,password) values(?,?,?);",
                        {NameOf(user), record_text::Int(user.level), credential}, nullptr, nullptr, transaction);
  }
  if (res != rc::db::kDBOk) LOG(ERROR) << "Add user failed!";
  return res;
}

int UserManager::AddUser(User& user, int id, bool transaction) { return InsertWithId(user, id, transaction); }

// Shared by the AddUser that takes an id and by UpdateUser for a missing row. It writes the row
// only and leaves the cached accounts alone.
int UserManager::InsertWithId(const User& user, int id, bool transaction) {
  const std::string credential = user_credential::Make(PasswordOf(user));
  int res = rc::db::kDBSqlError;
  if (!credential.empty()) {
    res = m_db->ExecSql("insert into user_t(id,name,type,password) values(?,?,?,?);",
                        {record_text::Int(id), NameOf(user), record_text::Int(user.level), credential}, nullptr,
                        nullptr, transaction);
  }
  if (res != rc::db::kDBOk) LOG(ERROR) << "Add user failed!";
  return res;
}

int UserManager::UpdateUser(User& user, bool transaction) {
  if (!CheckUserExist(user.id)) return InsertWithId(user, user.id, false);
  // A fresh salt is drawn each time, so the stored text changes even when the password stays the
  // same.
  const std::string credential = user_credential::Make(PasswordOf(user));
  int res = rc::db::kDBSqlError;
  if (!credential.empty()) {
    res = m_db->ExecSql("update user_t set name = ?,type = ?,password = ? where id = ?;",
                        {NameOf(user), record_text::Int(user.level), credential, record_text::Int(user.id)},
                        nullptr, nullptr, transaction);
  }
  // Returning here keeps the cached account equal to the row that was not rewritten.
  if (res != rc::db::kDBOk) {
    LOG(ERROR) << "Update user failed!";
    return res;
  }
  // The cached form carries the new hash and not the typed password. It is built before the lock,
  // so the mutex covers only the map access and the copy.
  UserAccount account;
  account.id = user.id;
  account.level = user.level;
  record_text::SetField(account.name, sizeof(account.name), NameOf(user));
  account.credential = credential;
  std::lock_guard<std::mutex> lock(TableMutex());
  UserAccount*& slot = m_user_table[user.id];
  if (slot) {
    *slot = account;
  } else {
    slot = new UserAccount(account);
  }
  return rc::db::kDBOk;
}
