#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>

#include "database/dao/db_interface.h"

// Access level of an operator account, numbered as the teach pendant numbers levels.
typedef int32_t UserLevel;

#pragma pack(push, 4)

// An account as the teach pendant sends it (88 bytes, little-endian). The password is
// the one typed; it is never stored or logged.
struct User {
  int32_t id = 0;
  UserLevel level = 0;
  char name[40] = {};      // at most 39 characters
  char password[40] = {};  // at most 39 characters
};
static_assert(sizeof(User) == 88, "User byte image is 88 bytes");
static_assert(offsetof(User, name) == 8 && offsetof(User, password) == 48, "User layout");

#pragma pack(pop)

// A loaded account: the password column as stored (a salted hash, or the clear text of
// a row written by an older controller).
struct UserAccount {
  int32_t id = 0;
  UserLevel level = 0;
  char name[40] = {};
  std::string credential;
};

// Operator accounts ("user_t"). Every write stores a salted PBKDF2-HMAC-SHA-256 hash of
// the password (16 random bytes of salt each time); a clear-text row of an older
// version verifies once against its text and is then rewritten as a hash. Results are
// the database interface's codes.
//
// Cached accounts keep their address for the life of the process; updates copy new
// values in place under TableMutex(). Readers on other threads take a copy with
// ReadUser or hold TableMutex(). Never call a write operation while holding it.
class UserManager {
 public:
  static UserManager* GetInstance();
  ~UserManager();
  UserManager(const UserManager&) = delete;
  UserManager& operator=(const UserManager&) = delete;

  int InitUserTable(bool transaction);
  int GetUserSeq(int& seq);
  static UserAccount* GetUser(int id);
  static UserAccount* GetUser(const std::string& name);  // lowest id with exactly that name
  static bool ReadUser(const std::string& name, UserAccount& out);
  // True when the first account of this name has exactly this level and this password.
  bool VerifyUser(std::string name, std::string password, UserLevel level);
  bool CheckUserExist(int id);
  int AddUser(User& user, bool transaction);          // the database gives the id
  int AddUser(User& user, int id, bool transaction);  // under `id` (user.id not used)
  // Rewrites the account user.id (inserts it under that id when it has no row); on
  // success of a rewrite the cached account takes the new values.
  int UpdateUser(User& user, bool transaction);

  static int CBForInitUserTable(void* data, int columns, char** values, char** names);

  static std::mutex& TableMutex();
  static std::map<int, UserAccount*> m_user_table;

 private:
  UserManager();
  int InsertWithId(const User& user, int id, bool transaction);
  void UpgradeLegacyCredential(int id, const std::string& password);

  boost::shared_ptr<rc::db::DBInterface> m_db;
};

// Stored credentials: "$pbkdf2-sha256$<iterations>$<salt hex>$<key hex>".
namespace user_credential {
constexpr int kIterations = 600000;  // PBKDF2-HMAC-SHA-256, current guidance
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kKeyBytes = 32;
extern const char* const kMarker;

// A new credential with a fresh salt; empty when no random bytes could be drawn.
std::string Make(const std::string& password);
// Whether `password` matches `credential` (hashed, or clear text without the marker);
// the comparison takes the same time wherever the first difference lies.
bool Matches(const std::string& credential, const std::string& password);
bool IsHashed(const std::string& credential);
}  // namespace user_credential
