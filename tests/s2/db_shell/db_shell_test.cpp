// scripts/db: the controller database in the sqlcipher shell, keyed as the controller
// keys it, with the key in no process's arguments or environment while the shell runs.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "database/encrypt/sqlcipher_api.h"
#include "database/manager/default_database.h"
#include "database/shell/db_shell.h"
#include "support/build_variant.h"
#include "support/temp_root.h"
#include "support/test_paths.h"
#include "util/path/fixed_path.h"

namespace {

namespace fs = boost::filesystem;
using varnos::test::PerBuild;

const std::string kBuild = PerBuild<std::string>("four", "six");

std::string Top() { return fs::canonical(std::string(VARNOS_TEST_SOURCE_DIR) + "/..").string(); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Pids of the processes whose arguments or environment hold `secret`.
std::vector<std::string> ProcessesShowing(const std::string& secret) {
  std::vector<std::string> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return {"/proc unreadable"};
  while (const dirent* entry = ::readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const char* part : {"cmdline", "environ"}) {
      if (ReadFile("/proc/" + pid + "/" + part).find(secret) != std::string::npos) found.push_back(pid + " " + part);
    }
  }
  ::closedir(proc);
  return found;
}

// The sqlcipher shell among `pid` and the processes below it (scripts/db runs it as a
// child, its standard error passed on through the tool); 0 when there is none.
pid_t ShellProcess(pid_t pid) {
  if (ReadFile("/proc/" + std::to_string(pid) + "/comm") == "sqlcipher\n") return pid;
  std::istringstream children(ReadFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  for (pid_t child = 0; children >> child;) {
    if (const pid_t shell = ShellProcess(child)) return shell;
  }
  return 0;
}

// scripts/db of this build as a child with its standard input and output on pipes.
class DbScript {
 public:
  explicit DbScript(const std::vector<std::string>& args = {}) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
      std::vector<std::string> all = {"bash", Top() + "/scripts/db", kBuild};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(&a[0]);
      argv.push_back(nullptr);
      ::execvp("bash", argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    m_in = in[1];
    m_out = out[0];
  }
  ~DbScript() {
    Close();
    if (m_out >= 0) ::close(m_out);
    if (m_pid > 0 && m_status == kRunning) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }

  bool Send(const std::string& text) { return ::write(m_in, text.data(), text.size()) == ssize_t(text.size()); }
  void Close() {
    if (m_in >= 0) ::close(m_in);
    m_in = -1;
  }
  // The output up to and including the next line feed, waiting at most 30 s.
  std::string Line() {
    std::string line;
    char c = 0;
    while (c != '\n') {
      pollfd p{m_out, POLLIN, 0};
      if (::poll(&p, 1, 30000) <= 0 || ::read(m_out, &c, 1) != 1) break;
      line += c;
    }
    return line;
  }
  // Everything up to the end of the output, then the exit status (-1 when it did not end).
  int Finish(std::string* rest = nullptr) {
    Close();
    std::string text;
    char buffer[256];
    for (;;) {
      pollfd p{m_out, POLLIN, 0};
      if (::poll(&p, 1, 30000) <= 0) break;
      const ssize_t n = ::read(m_out, buffer, sizeof(buffer));
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    if (rest != nullptr) *rest = text;
    int status = 0;
    if (::waitpid(m_pid, &status, 0) == m_pid && WIFEXITED(status)) m_status = WEXITSTATUS(status);
    return m_status;
  }
  pid_t Pid() const { return m_pid; }

 private:
  static constexpr int kRunning = -1;
  pid_t m_pid = -1;
  int m_in = -1;
  int m_out = -1;
  int m_status = kRunning;
};

class DbShellTest : public varnos::test::TempRootTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(Top() + "/build/" + kBuild + "/src/varnos-db-shell"))
        << "scripts/db runs the checkout's own build of the shell tool";
    m_run = m_temp_root.Root() + "/run";
    m_root = m_run + "/" + kBuild + "/root";
    fs::create_directories(m_root);
    ::setenv("VARNOS_RUN_DIR", m_run.c_str(), 1);
    // The controller's paths under the root scripts/db opens.
    ::setenv(util::path::kRootVariable, m_root.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("VARNOS_RUN_DIR");
    ::setenv(util::path::kRootVariable, m_temp_root.Root().c_str(), 1);
  }
  void WriteKeyFile(const std::string& key) {
    const std::string path = util::path::FixedPath(rc::db::kDatabaseKeyFile);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << key << "\n";
    ::chmod(path.c_str(), 0600);
  }

  std::string m_run;
  std::string m_root;
};

TEST_F(DbShellTest, OpensTheDatabaseUnderEveryKeyTheControllerTakesAndShowsItNowhere) {
  struct Case {
    const char* name;
    std::string key_file_before;  // the key file when the database is made ("" none)
    std::string key_file_after;   // the key file when scripts/db runs ("" none)
  };
  const std::string own = "an installation's own key, quoted 'so' " + std::to_string(::getpid());
  const std::vector<Case> cases = {
      {"built-in key", "", ""},
      {"own key", own, own},
      {"own key set after the database was made", "", own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_root);
    fs::create_directories(m_root);
    if (!c.key_file_before.empty()) WriteKeyFile(c.key_file_before);
    ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
    if (!c.key_file_after.empty()) WriteKeyFile(c.key_file_after);
    const std::string key = c.key_file_before.empty() ? rc::db::BuiltInDataBaseKey() : c.key_file_before;

    DbScript shell;
    ASSERT_GT(shell.Pid(), 0);
    ASSERT_TRUE(shell.Send("SELECT count(*) FROM user_t WHERE name = 'admin';\n"));
    EXPECT_EQ(shell.Line(), "1\n");
    // Its statements wait for the running controller's locks with the tool's own wait,
    // not the shell's time-out, which a controller committing back to back outlasts.
    const pid_t sqlcipher = ShellProcess(shell.Pid());
    ASSERT_GT(sqlcipher, 0);
    EXPECT_NE(ReadFile("/proc/" + std::to_string(sqlcipher) + "/maps").find("/varnos-db-shell-wait.so"),
              std::string::npos);
    // The shell still runs, waiting for more SQL: nothing shows the key.
    EXPECT_EQ(ProcessesShowing(key), std::vector<std::string>());
    EXPECT_EQ(ProcessesShowing(own), std::vector<std::string>());
    std::string rest;
    EXPECT_EQ(shell.Finish(&rest), 0) << rest;
    EXPECT_EQ(rest.find(key), std::string::npos) << rest;
  }
}

TEST_F(DbShellTest, SqlOnTheCommandLineRunsAndAMissingDatabaseIsNotMade) {
  DbScript missing({"SELECT 1;"});
  std::string answer;
  EXPECT_EQ(missing.Finish(&answer), 1);
  EXPECT_NE(answer.find("No controller database at"), std::string::npos) << answer;
  EXPECT_FALSE(fs::exists(util::path::FixedPath(util::path::kDatabase))) << "nothing is made in its place";

  ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
  DbScript query({"SELECT value FROM global_variables_t WHERE name = 'PROG_LOOP_MODE';"});
  EXPECT_EQ(query.Finish(&answer), 0);
  EXPECT_EQ(answer.substr(0, 5), "[ 1 ]") << answer;
}

// A database another connection holds locked (the running controller writing) is waited
// for; one still locked when the wait ends is busy, which is not a wrong key.
TEST_F(DbShellTest, ALockedDatabaseIsWaitedForAndReportedBusyNotUnreadable) {
  ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
  const std::string path = util::path::FixedPath(util::path::kDatabase);
  const std::string key = rc::db::EncryptDataBaseKey();
  struct Case {
    const char* name;
    int held_ms;  // how long the lock is held
    int busy_ms;  // how long the probe waits
    rc::db::shell::DatabaseAccess access;
  };
  const Case cases[] = {
      {"released within the wait", 300, 10000, rc::db::shell::DatabaseAccess::Keyed},
      {"held past the wait", 1500, 300, rc::db::shell::DatabaseAccess::Busy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_key(writer, key.data(), static_cast<int>(key.size())), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.held_ms));
      sqlite3_exec(writer, "COMMIT;", nullptr, nullptr, nullptr);
    });
    std::string found;
    EXPECT_EQ(rc::db::shell::ProbeDatabase(path, {key}, found, c.busy_ms), c.access);
    EXPECT_EQ(found, c.access == rc::db::shell::DatabaseAccess::Keyed ? key : std::string());
    release.join();
    sqlite3_close(writer);
  }
}

TEST(DbShellKey, QuotesInTheKeyAreDoubledInItsStatement) {
  EXPECT_EQ(rc::db::shell::KeyStatement("a'b''c"), "PRAGMA key = 'a''b''''c';\n");
}

}  // namespace
