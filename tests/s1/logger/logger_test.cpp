/*
 * Writes log messages and crash dumps to a real log folder and checks the names, links and text
 * that end up on disk. Tests that log hold a LogInitiator and use glog's macros; others plant
 * files with Touch and call the clean-up functions directly. The results are read back through
 * RegularFiles and Lines. The paths are relative, so a test sees whatever its working directory
 * holds. glog's flags and the file sink belong to the whole process, which is why the fixture
 * shuts the log module down after each test.
 */
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <glog/logging.h>
#include <gtest/gtest.h>

#include "logger/log_file_sink.h"
#include "logger/logger.h"
#include "support/full_disk.h"
#include "support/temp_root.h"

namespace {

namespace fs = boost::filesystem;

// Names come back without their folder and sorted. An empty prefix matches every name, so a test
// can also prove that no stray file exists.
std::vector<std::string> RegularFiles(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  for (fs::directory_iterator it(folder), end; it != end; ++it) {
    const std::string name = it->path().filename().string();
    // symlink_status looks at the entry itself and does not follow it, so the VOS.log link is not
    // counted as a second log file.
    if (fs::is_regular_file(it->symlink_status()) && name.compare(0, prefix.size(), prefix) == 0) {
      names.push_back(name);
    }
  }
  // A directory iterator promises no order. The names carry a fixed-width date and time, so after
  // sorting front() is the oldest file of a prefix and back() the newest.
  std::sort(names.begin(), names.end());
  return names;
}

// A missing file gives an empty list, not an error. getline drops the line end and also returns a
// last line that has none.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Writes one byte and truncates a file that is already there. The folder must exist: ofstream
// creates none and fails silently.
void Touch(const std::string& path) { std::ofstream(path) << "x"; }

class LoggerTest : public varnos::test::TempRootTest {
 protected:
  void TearDown() override {
    logger::ShutdownLogModule();
    // One test clears this flag, and it would otherwise stay cleared for the tests that run after
    // it in the same process.
    FLAGS_singlelogfile = true;
  }
};

TEST_F(LoggerTest, PlainFileInPlaceOfTheFolderIsReplacedByAnOpenFolder) {
  Touch("log");
  logger::LogInitiator initiator;
  ASSERT_TRUE(fs::is_directory("log"));
  struct stat st;
  ASSERT_EQ(::stat("log", &st), 0);
  // The mask leaves only the permission bits. A plain mkdir under the usual umask of 022 would
  // give 0755, so the full 0777 has to be set regardless of the umask.
  EXPECT_EQ(st.st_mode & 0777, 0777u);
}

TEST_F(LoggerTest, EverySeverityGoesOnceIntoOneFileWithItsPrefixAndTheLink) {
  logger::LogInitiator initiator;
  LOG(INFO) << "first info";
  LOG(WARNING) << "then a warning";
  LOG(ERROR) << "and an error";

  // With the empty prefix every regular file counts, so one file here means that no severity
  // opened another.
  const std::vector<std::string> files = RegularFiles("log", "");
  ASSERT_EQ(files.size(), 1u);
  const std::regex name("vos\\.log[0-9]{8}-[0-9]{6}\\." + std::to_string(::getpid()));
  EXPECT_TRUE(std::regex_match(files[0], name)) << files[0];
  ASSERT_TRUE(fs::is_symlink("log/VOS.log"));
  // The link holds the bare file name, which resolves inside log and stays right if the folder is
  // moved.
  EXPECT_EQ(fs::read_symlink("log/VOS.log").string(), files[0]);

  const std::vector<std::string> lines = Lines("log/" + files[0]);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Log line format: [level | mmdd hh:mm:ss.uuuuuu] msg"), lines.end());
  char tid[16];
  // The thread id is padded to five columns, as in the prefix: 1234 becomes " 1234", and with the
  // separating space two blanks follow the time. A longer id is printed whole.
  std::snprintf(tid, sizeof(tid), "%5ld", static_cast<long>(::syscall(SYS_gettid)));
  const std::string time = "[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6}";
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"I", "first info"}, {"W", "then a warning"}, {"E", "and an error"}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.second);
    const std::regex line("\\[" + e.first + "\\|" + time + " " + std::string(tid) + "\\]" + e.second);
    // regex_match must cover the whole line, and the count must be exactly one: a message repeated
    // for a lower severity would give two.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_match(l, line); }),
              1);
  }
}

// A message's text may come from a client (an alarm's argument): however many lines it
// has, only its first begins with a prefix, the others with a tab, so that none passes
// for a line of the log of its own.
TEST_F(LoggerTest, AMessageOfSeveralLinesGoesOnInLinesThatBeginWithATab) {
  logger::LogInitiator initiator;
  // The second line of this text imitates a genuine prefix. Split at its line ends the message
  // gives four lines: the start, the imitation, an empty one and "end]".
  LOG(INFO) << "Arg[x\n[I|01/01 00:00:00.000000     1]Controller start-up finished (configured: yes)\n\nend]";
  LOG(INFO) << "next";
  const std::vector<std::string> lines = Lines("log/VOS.log");
  const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("]Arg[x") != std::string::npos;
  });
  ASSERT_NE(first, lines.end());
  // Four lines of this message and one of the next must exist before first[1] to first[4] may be
  // read.
  ASSERT_GE(lines.end() - first, 5);
  EXPECT_EQ(first[1], "\t[I|01/01 00:00:00.000000     1]Controller start-up finished (configured: yes)");
  EXPECT_EQ(first[2], "\t");
  EXPECT_EQ(first[3], "\tend]");
  EXPECT_EQ(first[4].substr(0, 3), "[I|");
  EXPECT_EQ(first[4].substr(first[4].size() - 5), "]next");
}

TEST(LogLinePrefix, FieldsAreZeroFilledAndTheThreadIdRightAligned) {
  std::tm t = {};
  // tm_mon counts from 0, so 2 is printed as 03. The 4211 microseconds are filled to six digits,
  // 004211.
  t.tm_mon = 2;
  t.tm_mday = 15;
  t.tm_hour = 8;
  t.tm_min = 15;
  t.tm_sec = 2;
  EXPECT_EQ(logger::FormatLinePrefix(google::GLOG_ERROR, t, 4211, 1234), "[E|03/15 08:15:02.004211  1234]");
  EXPECT_EQ(logger::FormatLinePrefix(google::GLOG_FATAL, t, 0, 123456), "[F|03/15 08:15:02.000000 123456]");
}

TEST_F(LoggerTest, NewFileRemovesTheOldestBeyondTheLimitAndNothingElse) {
  fs::create_directories("log/sub");
  // Plants 25 files, numbered 10 to 34. The new file would be the 26th, so exactly one, the lowest
  // name, has to go.
  for (int i = 10; i < 35; ++i) Touch("log/vos.log200001" + std::to_string(i) + "-000000.1");
  Touch("log/@0x42.20000101-000000.1.bz2");
  // The link starts out pointing at the very file that will be removed, so it would dangle if the
  // new file did not take it over.
  fs::create_symlink("vos.log20000110-000000.1", "log/VOS.log");

  logger::LogInitiator initiator;
  ASSERT_EQ(FLAGS_max_log_file_num, 25);
  // Capture begins after the initiator exists, so the expected output shows that the removal
  // happens with the first message, when the file is created.
  testing::internal::CaptureStdout();
  LOG(INFO) << "starts the file";
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(out, "Remove overlimit log file:./log/vos.log20000110-000000.1\n");
  const std::vector<std::string> files = RegularFiles("log", "vos");
  EXPECT_EQ(files.size(), 25u);
  EXPECT_EQ(files.front(), "vos.log20000111-000000.1");
  EXPECT_TRUE(fs::exists("log/@0x42.20000101-000000.1.bz2"));
  EXPECT_TRUE(fs::is_directory("log/sub"));
  EXPECT_EQ(fs::read_symlink("log/VOS.log").string(), files.back());
}

TEST_F(LoggerTest, LimitOfZeroOrLessKeepsOnlyTheNewFile) {
  for (int limit : {0, -3}) {
    SCOPED_TRACE(limit);
    fs::create_directories("log");
    for (int i = 0; i < 3; ++i) Touch("log/vos.log2000010" + std::to_string(i) + "-000000.1");
    // The limit includes the file about to be created, so limit - 1 old ones may stay: 24 for a
    // limit of 25, none for 1. Zero and negative limits also leave none, and all three go.
    EXPECT_EQ(logger::RemoveOverlimitLogFiles("./log/vos", limit), 3);
    EXPECT_TRUE(RegularFiles("log", "vos").empty());
  }
  // Without a folder part the working directory is meant; an empty prefix removes nothing.
  Touch("vosx");
  EXPECT_EQ(logger::RemoveOverlimitLogFiles("vos", 1), 1);
  Touch("log/other");
  EXPECT_EQ(logger::RemoveOverlimitLogFiles("./log/", 1), 0);
}

TEST_F(LoggerTest, RollOverStartsANewFileAndMovesTheLink) {
  logger::LogInitiator initiator;
  // glog counts this limit in megabytes. 1100 messages of 1000 characters exceed 1048576 bytes
  // even without their prefixes.
  FLAGS_max_log_size = 1;
  const std::string text(1000, 'x');
  for (int i = 0; i < 1100; ++i) LOG(INFO) << text;
  // File names carry seconds: the next file can only start in a later second.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  LOG(INFO) << "in the second file";

  const std::vector<std::string> files = RegularFiles("log", "vos");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(fs::read_symlink("log/VOS.log").string(), files.back());
  EXPECT_GE(fs::file_size("log/" + files.front()), 1u << 20);
  const std::vector<std::string> last = Lines("log/" + files.back());
  ASSERT_FALSE(last.empty());
  EXPECT_NE(last.back().find("]in the second file"), std::string::npos);
  // Summing both files makes the check independent of where the split fell: if the loop itself
  // crosses into a new second, some of its messages are already in the second file.
  size_t lines = Lines("log/" + files.front()).size() + last.size();
  EXPECT_EQ(lines, 1101u + 2 * 3);  // every message once, plus a header of 3 lines per file
}

// A full disk cuts the line being written and loses the messages after it; once space is
// free again the log goes on: the cut line is ended, one line says how much was lost,
// and every later message is written.
TEST_F(LoggerTest, LoggingResumesAfterAFullDiskWithOneLineSayingWhatWasLost) {
  logger::LogInitiator initiator;
  LOG(INFO) << "before the disk fills";
  const std::string file = "log/" + RegularFiles("log", "vos").front();
  varnos::test::FullDisk disk("log");
  // 20 bytes still fit, which ends the next line inside its time, as in "[I|03/15 08:15:02.00",
  // before any of its text.
  disk.Fill(20);
  LOG(INFO) << "cut short by the full disk";
  for (int i = 0; i < 300; ++i) LOG(WARNING) << "lost " << i;
  disk.Free();
  LOG(INFO) << "space again";
  LOG(INFO) << "and on";

  const std::vector<std::string> lines = Lines(file);
  ASSERT_GE(lines.size(), 7u);
  const size_t n = lines.size();
  EXPECT_NE(lines[n - 5].find("]before the disk fills"), std::string::npos) << lines[n - 5];
  EXPECT_EQ(lines[n - 4].size(), 20u) << lines[n - 4];  // the cut line, ended
  EXPECT_EQ(lines[n - 4].compare(0, 3, "[I|"), 0);
  // 301 is the cut message plus the 300 after it: a line written only in part counts as lost. The
  // notice stands before the message that first succeeded.
  const std::regex notice("\\[W\\|[^\\]]*\\]301 log messages \\([0-9]+ bytes\\) could not be written and are lost: "
                          "No space left on device");
  EXPECT_TRUE(std::regex_match(lines[n - 3], notice)) << lines[n - 3];
  EXPECT_NE(lines[n - 2].find("]space again"), std::string::npos) << lines[n - 2];
  EXPECT_NE(lines[n - 1].find("]and on"), std::string::npos) << lines[n - 1];
  // Lost messages must not turn up later from some buffer. The bracket in the search text keeps
  // the notice's own "are lost" from matching.
  for (const std::string& line : lines) EXPECT_EQ(line.find("]lost "), std::string::npos) << line;
  EXPECT_EQ(disk.Refused(), 301);  // the cut line and each lost message, tried once
}

// A process that starts its log while the disk is full (a restarted controller) writes
// its file once space is free: header, what was lost, then the messages.
TEST_F(LoggerTest, AProcessStartedOnAFullDiskLogsOnceSpaceIsFree) {
  logger::LogInitiator initiator;
  LOG(INFO) << "the parent";
  varnos::test::FullDisk disk("log");
  disk.Fill();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child only logs and leaves through _exit, so it runs neither the rest of the test nor the
  // fixture's clean-up. The parent judges it by its exit status and its file.
  if (child == 0) {
    LOG(INFO) << "child on a full disk";
    LOG(INFO) << "still full";
    disk.Free();
    LOG(INFO) << "child with space";
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::vector<std::string> files = RegularFiles("log", "vos");
  // The parent had its own file open before the fork. The child's file is told apart by the
  // process id after the last dot of the name.
  const auto mine = std::find_if(files.begin(), files.end(), [child](const std::string& name) {
    return name.size() > 6 && name.substr(name.rfind('.') + 1) == std::to_string(child);
  });
  ASSERT_NE(mine, files.end());
  const std::vector<std::string> lines = Lines("log/" + *mine);
  // Three header lines, one line for the two lost messages and the message that found space.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].compare(0, 20, "Log file created at:"), 0) << lines[0];
  EXPECT_EQ(lines[2], "Log line format: [level | mmdd hh:mm:ss.uuuuuu] msg");
  EXPECT_NE(lines[3].find("]2 log messages ("), std::string::npos) << lines[3];
  EXPECT_NE(lines[4].find("]child with space"), std::string::npos) << lines[4];
}

TEST_F(LoggerTest, SetLogLevelOnlyMovesTheStandardErrorThreshold) {
  logger::LogInitiator initiator;
  EXPECT_EQ(FLAGS_stderrthreshold, 0);
  testing::internal::CaptureStdout();
  // glog numbers its severities from 0 for INFO to 3 for FATAL, so 2 is the E in the output, and 4
  // and -1 lie just outside the range.
  EXPECT_TRUE(logger::SetLogLevel(2));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\033[032mLog level set to:[E]\n\033m");
  EXPECT_EQ(FLAGS_stderrthreshold, 2);
  for (int bad : {4, -1}) {
    EXPECT_FALSE(logger::SetLogLevel(bad));
    EXPECT_EQ(FLAGS_stderrthreshold, 2);
  }
  // INFO is below the threshold of 2 now in force, yet it must reach the file: the threshold
  // governs standard error only.
  LOG(INFO) << "still in the file";
  const std::vector<std::string> lines = Lines("log/VOS.log");
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("]still in the file"), std::string::npos);
}

TEST_F(LoggerTest, WithoutTheSingleFileFlagEachSeverityHasItsFileAndLink) {
  logger::LogInitiator initiator;
  FLAGS_singlelogfile = false;
  logger::LogFileSink* sink = logger::LogFileSink::Instance();
  sink->SetLogDestination(google::GLOG_WARNING, "./log/warn");
  // Both severities are reached through the same link name, told apart by the letter added to it:
  // VOS.log.I and VOS.log.W.
  sink->SetLogSymlink(google::GLOG_WARNING, "VOS.log");
  LOG(INFO) << "info only";
  LOG(WARNING) << "warning twice";

  const std::vector<std::string> info = Lines("log/VOS.log.I");
  const std::vector<std::string> warn = Lines("log/VOS.log.W");
  auto has = [](const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(has(info, "]info only"));
  // A message goes into the file of its own severity and into those below it, so the warning is in
  // both files and the info in one.
  EXPECT_TRUE(has(info, "]warning twice"));
  EXPECT_FALSE(has(warn, "]info only"));
  EXPECT_TRUE(has(warn, "]warning twice"));
}

TEST_F(LoggerTest, OldCoreDumpsBeyondFiveAreRemovedNewestKept) {
  fs::create_directories("log/deep");
  const std::vector<std::string> dumps = {"log/@0x42.20000101-000000.1.bz2", "log/@0X42.20000102-000000.1.gz",
                                          "log/deep/@0x42.20000103-000000.1", "log/@0x42.20000104-000000.1.bz2",
                                          "log/@0x42.20000105-000000.1.bz2", "log/@0x42.20000106-000000.1.bz2",
                                          "log/@0x42.20000107-000000.1.bz2"};
  for (size_t i = 0; i < 3; ++i) Touch(dumps[i]);
  Touch("log/vos.log20000101-000000.1");
  // Three dumps are under the limit of five, so this first call must leave them all.
  logger::RemoveOldCoreDumps("./log", logger::kMaxCoreDumps);
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(fs::exists(dumps[i])) << dumps[i];

  for (const std::string& d : dumps) Touch(d);
  logger::RemoveOldCoreDumps("./log", logger::kMaxCoreDumps);
  // Sorted by full path, newest first: "log/@0X42..." sorts before "log/@0x42...", and
  // "log/deep/..." after every "log/@...".
  EXPECT_FALSE(fs::exists(dumps[1]));
  // From the top the five kept are the one in log/deep, then days 07, 06, 05 and 04. Day 01 and
  // the @0X42 dump of day 02 are left over, although log/deep holds only day 03.
  EXPECT_FALSE(fs::exists(dumps[0]));
  for (size_t i = 2; i < dumps.size(); ++i) EXPECT_TRUE(fs::exists(dumps[i])) << dumps[i];
  EXPECT_TRUE(fs::exists("log/vos.log20000101-000000.1"));
}

TEST_F(LoggerTest, CrashDumpIsWrittenCompressedUnderItsName) {
  fs::create_directories("log");
  logger::SaveDumpInfo();
  const std::vector<std::string> dumps = RegularFiles("log", "@0x42.");
  // An uncompressed core left beside the dump would carry the same prefix and make this two.
  ASSERT_EQ(dumps.size(), 1u);
  const std::regex name("@0x42\\.[0-9]{8}-[0-9]{6}\\." + std::to_string(::getpid()) + "\\.bz2");
  EXPECT_TRUE(std::regex_match(dumps[0], name)) << dumps[0];
  std::ifstream in("log/" + dumps[0], std::ios::binary);
  char magic[3] = {};
  in.read(magic, 3);
  // "BZh" opens every bzip2 file, so this checks the content and not just the ending of the name.
  // A file that is too short leaves zeros and fails.
  EXPECT_EQ(std::string(magic, 3), "BZh");
}

TEST_F(LoggerTest, AfterACrashDumpTheNewestFiveDumpsAreOnDisk) {
  fs::create_directories("log");
  std::vector<std::string> old;
  for (int day = 1; day <= 7; ++day) old.push_back("log/@0x42.2000010" + std::to_string(day) + "-000000.1.bz2");
  for (const std::string& d : old) Touch(d);
  logger::SaveDumpInfo();
  const std::vector<std::string> dumps = RegularFiles("log", "@0x42.");
  EXPECT_EQ(dumps.size(), logger::kMaxCoreDumps);
  // With the new dump there are eight, and three must go. Index 3 is day 4, so days 4 to 7 stay
  // beside the new one.
  for (size_t i = 0; i < old.size(); ++i) EXPECT_EQ(fs::exists(old[i]), i >= 3) << old[i];
  const std::regex own("@0x42\\.[0-9]{8}-[0-9]{6}\\." + std::to_string(::getpid()) + "\\.bz2");
  EXPECT_EQ(std::count_if(dumps.begin(), dumps.end(), [&](const std::string& d) { return std::regex_match(d, own); }), 1);
}

// A dump a kill cut short leaves its uncompressed core (the core is written first, then
// compressed, then removed) and a compressed file never completed; the start removes both,
// and nothing else.
TEST_F(LoggerTest, TheStartRemovesWhatDumpsCutShortLeftAndNothingElse) {
  struct Case {
    const char* file;
    bool removed;
  };
  const Case kCases[] = {
      {"log/@0x42.20000101-000000.11.raw.11", true},   // cut while compressed
      {"log/@0x42.20000101-000000.11.bz2", true},      // its compressed file, cut short
      {"log/@0x42.20000102-000000.12.raw.12", true},   // cut while the core was written
      {"log/@0X42.20000103-000000.13.raw.13", true},   // the prefix in any case, as the count of five
      {"log/@0X42.20000103-000000.13.gz", true},
      {"log/@0x42.20000104-000000.14.bz2", false},     // a complete dump
      {"log/@0x42.20000101-000000.15.bz2", false},     // another process's, at the same time
      {"log/@0x42.20000105-000000.16.raw.x", false},   // no process number: not a dump's core
      {"log/@0x42.20000106-000000.17.raw.", false},
      {"log/core.raw.18", false},                      // not a dump of the controller
      {"log/deep/@0x42.20000107-000000.19.raw.19", false},  // not where dumps are written
      {"log/vos.log20000101-000000.1", false},
  };
  fs::create_directories("log/deep");
  fs::create_directories("log/@0x42.20000108-000000.20.raw.20");  // a folder, not a core
  for (const Case& c : kCases) Touch(c.file);
  // An uncompressed core marks its dump as cut short, and the compressed file goes only if it
  // shares that core's time and process number. This is why 11.bz2 goes while 14.bz2 and 15.bz2
  // stay.
  const std::vector<std::string> removed = logger::RemoveCutCoreDumps("log");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(fs::exists(c.file), !c.removed);
    EXPECT_EQ(std::count(removed.begin(), removed.end(), c.file), c.removed ? 1 : 0);
  }
  // Equals the number of cases marked true, so the returned list names nothing beyond them, such
  // as the folder.
  EXPECT_EQ(removed.size(), 5u);
  EXPECT_TRUE(fs::is_directory("log/@0x42.20000108-000000.20.raw.20"));
  EXPECT_TRUE(logger::RemoveCutCoreDumps("log").empty());
}

TEST(CoreDumpName, CarriesTheLocalTimeAndProcessId) {
  std::tm t = {};
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 2 give 202603. One-digit fields are
  // zero-filled, which keeps names in time order when sorted as text.
  t.tm_year = 126;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 8;
  t.tm_sec = 9;
  EXPECT_EQ(logger::CoreDumpFileName(t, 4321), "./log/@0x42.20260305-070809.4321");
}

}  // namespace
