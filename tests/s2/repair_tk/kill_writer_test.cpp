// A writer process killed at random moments: every change it committed is still in the
// controller database when the controller opens it again, and the file is never judged
// corrupt. Rounds and seed: VARNOS_KILL_ROUNDS, VARNOS_KILL_SEED.

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>

#include "database/dao/db_manager.h"
#include "database/dao/db_transaction.h"
#include "database/dao/sqlite3_interface.h"
#include "database/encrypt/sqlcipher_api.h"
#include "database/manager/default_database.h"
#include "database/repair_tk/db_backup.h"
#include "support/temp_root.h"

namespace {

constexpr int kRowsPerCommit = 40;

unsigned EnvOr(const char* name, unsigned fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : fallback;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The writer: opens the database as the controller does, reports 0 when ready, then
// commits batch after batch, reporting each batch's number once its commit returned.
[[noreturn]] void Writer(const std::string& path, int32_t first, int report) {
  rc::db::SQLite3Interface db;
  if (db.OpenDB(path) != rc::db::kDBOk) ::_exit(2);
  // A small page cache makes every batch spill pages into the file before its commit.
  db.ExecSQLCommand("PRAGMA cache_size = 8;");
  int32_t ready = 0;
  if (!WriteAll(report, &ready, sizeof(ready))) ::_exit(3);
  for (int32_t batch = first;; ++batch) {
    rc::db::DBTransaction tr(db);
    if (!tr.Ok()) ::_exit(4);
    for (int i = 0; i < kRowsPerCommit; ++i) {
      if (db.ExecSql("insert into kill_t(batch, payload) values(?, hex(randomblob(300)));", {std::to_string(batch)},
                     nullptr, nullptr, false) != rc::db::kDBOk) {
        ::_exit(5);
      }
    }
    if (tr.Commit() != rc::db::kDBOk) ::_exit(6);
    if (!WriteAll(report, &batch, sizeof(batch))) ::_exit(7);
  }
}

// The highest batch number reported before the writer died (0 for none).
int32_t LastReported(int fd) {
  int32_t last = 0, value = 0;
  while (::read(fd, &value, sizeof(value)) == static_cast<ssize_t>(sizeof(value))) last = std::max(last, value);
  return last;
}

// The batch number of the writer's next report, waiting up to 10 s; 0 for none.
int32_t NextReport(int fd) {
  pollfd ready{fd, POLLIN, 0};
  int32_t value = 0;
  if (::poll(&ready, 1, 10000) == 1 && ::read(fd, &value, sizeof(value)) == static_cast<ssize_t>(sizeof(value))) {
    return value;
  }
  return 0;
}

off_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

class KillWriterTest : public varnos::test::TempRootTest {};

TEST_F(KillWriterTest, EveryCommittedChangeSurvivesAKillAtAnyMoment) {
  // A key setting in SQLCipher's raw form (32 bytes in hex) skips the key derivation,
  // so that a round takes milliseconds rather than a derivation per open.
  {
    std::ofstream key(m_temp_root.Path(rc::db::kDatabaseKeyFile));
    key << "x'" << std::string(64, 'a') << "'\n";
  }
  ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
  const std::string path = rc::db::DBManager::DatabasePath();
  rc::db::DBManager* manager = rc::db::DBManager::GetInstance();
  boost::shared_ptr<rc::db::DBInterface> shared = manager->GetRobVarDBInterface();
  ASSERT_EQ(rc::db::kDBOk, shared->ExecSQLCommand("create table kill_t(id integer primary key, batch integer, "
                                                  "payload text);"
                                                  "create index kill_batch on kill_t(batch);"));
  const unsigned rounds = EnvOr("VARNOS_KILL_ROUNDS", 60);
  const unsigned seed = EnvOr("VARNOS_KILL_SEED", 19);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_us(0, 12000);
  int32_t committed = 0;  // batches known to be in the file
  unsigned hot_journals = 0;
  for (unsigned round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
    const int delay = delay_us(random);
    int32_t reported = 0;
    bool judged_corrupt = false;
    // The shared connection is closed while the writer runs and opened again after it.
    const bool reopened = manager->ReplaceDatabaseFile([&]() {
      int pipe_fds[2];
      if (::pipe(pipe_fds) != 0) return false;
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(pipe_fds[0]);
        Writer(path, committed + 1, pipe_fds[1]);
      }
      ::close(pipe_fds[1]);
      int32_t ready = -1;
      const bool started = ::read(pipe_fds[0], &ready, sizeof(ready)) == static_cast<ssize_t>(sizeof(ready));
      // In half the rounds the delay begins at the writer's first commit, so that batches
      // are committed however slowly a loaded machine runs the writer; in the others the
      // kill may come at any moment from the start, the first transaction included.
      const int32_t first = started && round % 4 >= 2 ? NextReport(pipe_fds[0]) : 0;
      if (started) std::this_thread::sleep_for(std::chrono::microseconds(delay));
      ::kill(pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
      reported = std::max(first, LastReported(pipe_fds[0]));
      ::close(pipe_fds[0]);
      if (!started || !WIFSIGNALED(status)) {
        ADD_FAILURE() << "the writer did not run until killed, status " << status;
        return false;
      }
      if (FileSize(path + "-journal") > 0) ++hot_journals;
      // Every other round the corruption check meets the journal first, else the reopen.
      if (round % 2 == 0) judged_corrupt = rc::db::repair_tk::IsControllerDBCorrupt(path);
      return true;
    });
    ASSERT_TRUE(reopened);
    if (round % 2 == 1) judged_corrupt = rc::db::repair_tk::IsControllerDBCorrupt(path);
    EXPECT_FALSE(judged_corrupt);
    ASSERT_FALSE(shared->IsDBCorrupt());
    int32_t last = -1, rows = -1;
    ASSERT_EQ(rc::db::kDBOk, shared->GetResultData("select ifnull(max(batch), 0) from kill_t;", last));
    ASSERT_EQ(rc::db::kDBOk, shared->GetResultData("select count(*) from kill_t;", rows));
    // Every reported batch is there, whole; at most the batch whose report the kill cut.
    ASSERT_GE(last, std::max(reported, committed));
    ASSERT_LE(last, std::max(reported, committed) + 1);
    ASSERT_EQ(last * kRowsPerCommit, rows);
    committed = last;
  }
  EXPECT_GT(committed, 0);
  // Kills that left a journal to roll back are what the test is about.
  EXPECT_GT(hot_journals, 0u);
  std::printf("%u rounds, %d batches committed, %u kills left a journal to roll back\n", rounds, committed,
              hot_journals);
}

}  // namespace
