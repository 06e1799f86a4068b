/*
 * Exercises replacing a file as a whole: new content goes to a hidden temporary beside the target
 * and takes its place at the commit, so a failure at any step tested here leaves the old file.
 * ReplaceFile does this in one call, while FileReplacement splits it into Open, Write and Commit,
 * which lets the tests interfere in between. Most tests end by looking for hidden files, since a
 * leftover temporary would show there. Reading and copying are held to the same rule that only
 * regular files are taken.
 */
#include "util/file/file_replace.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/full_disk.h"
#include "support/temp_root.h"

namespace {

using namespace util::file;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// lstat looks at the link itself; stat would follow it and report the file behind it.
bool IsLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Names in the working directory beginning with '.', but "." and "..".
std::vector<std::string> HiddenFiles() {
  std::vector<std::string> names;
  DIR* dir = ::opendir(".");
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    // Temporaries begin with a dot, so an empty result means that none was left in this folder.
    if (name[0] == '.' && name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// The id of a process that has ended.
pid_t EndedPid() {
  // The parent waits for the child before returning, because an ended child not yet waited for
  // still holds its process id.
  const pid_t pid = ::fork();
  // _exit skips the exit handlers and stream buffers copied from the test process, which would
  // otherwise run or be written twice.
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

class FileReplaceTest : public varnos::test::TempRootTest {};

TEST_F(FileReplaceTest, AFileIsReplacedWholeKeepingOwnerGroupAndMode) {
  WriteFile("cfg.json", "old");
  ASSERT_EQ(0, ::chmod("cfg.json", 0640));
  const bool root = ::geteuid() == 0;
  // Only root can give a file away; otherwise the owner is already the writer's.
  if (root) {
    // Two different numbers, so that owner and group swapped by mistake would show.
    ASSERT_EQ(0, ::chown("cfg.json", 4242, 4343));
  }
  ASSERT_TRUE(ReplaceFile("cfg.json", "new content"));
  EXPECT_EQ("new content", ReadFile("cfg.json"));
  struct stat st;
  ASSERT_EQ(0, ::stat("cfg.json", &st));
  // The mask drops the file type bits and keeps the permissions with the setuid, setgid and sticky
  // bits.
  EXPECT_EQ(0640u, st.st_mode & 07777);
  if (root) {
    EXPECT_EQ(4242u, st.st_uid);
    EXPECT_EQ(4343u, st.st_gid);
  }
  EXPECT_TRUE(HiddenFiles().empty());

  // A new file gets the mode asked for.
  ASSERT_TRUE(ReplaceFile("fresh.bin", "x", kPrivateFileMode));
  ASSERT_EQ(0, ::stat("fresh.bin", &st));
  EXPECT_EQ(0600u, st.st_mode & 07777);
}

TEST_F(FileReplaceTest, LinksAreFollowedAndOnlyALinkToNothingIsReplaced) {
  ASSERT_EQ(0, ::mkdir("real", 0755));
  WriteFile("real/params.cfg", "old");
  ASSERT_EQ(0, ::symlink("real/params.cfg", "first"));
  ASSERT_EQ(0, ::symlink("first", "second"));  // a link to a link
  // The content must land in real/params.cfg, at the end of the chain, with both links still
  // links.
  ASSERT_TRUE(ReplaceFile("second", "through two links"));
  EXPECT_TRUE(IsLink("second"));
  EXPECT_TRUE(IsLink("first"));
  EXPECT_EQ("through two links", ReadFile("real/params.cfg"));

  ASSERT_EQ(0, ::symlink("real/missing.cfg", "dangling"));
  ASSERT_TRUE(ReplaceFile("dangling", "in place of the link"));
  EXPECT_FALSE(IsLink("dangling"));
  EXPECT_EQ("in place of the link", ReadFile("dangling"));
  // The missing target is not created either: the new file stands where the link stood.
  EXPECT_FALSE(::access("real/missing.cfg", F_OK) == 0);

  ASSERT_EQ(0, ::symlink("loop_b", "loop_a"));
  ASSERT_EQ(0, ::symlink("loop_a", "loop_b"));
  std::string error;
  EXPECT_FALSE(ReplaceFile("loop_a", "x", kDefaultFileMode, &error));
  EXPECT_EQ("links loop", error);
  // Unlike the dangling link, a loop is refused and stays as it was.
  EXPECT_TRUE(IsLink("loop_a"));
}

TEST_F(FileReplaceTest, WhatIsNotARegularFileIsRefusedAndLeftAlone) {
  ASSERT_EQ(0, ::mkfifo("fifo", 0644));
  ASSERT_EQ(0, ::mkdir("folder", 0755));
  ASSERT_EQ(0, ::symlink("fifo", "link_to_fifo"));
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", "socket");
  // Binding creates the socket's name in the folder, which is what the test needs; nothing ever
  // connects.
  ASSERT_EQ(0, ::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
  std::vector<std::string> refused = {"fifo", "folder", "link_to_fifo", "socket"};
  // Making a device takes root and may be refused even then, for instance in a container, so it
  // joins the list only when it was made.
  if (::geteuid() == 0 && ::mknod("zero", S_IFCHR | 0666, makedev(1, 5)) == 0) refused.push_back("zero");
  for (const std::string& path : refused) {
    SCOPED_TRACE(path);
    struct stat before;
    // lstat again, so that for link_to_fifo the link itself is compared and not the FIFO.
    ASSERT_EQ(0, ::lstat(path.c_str(), &before));
    EXPECT_FALSE(ReplaceFile(path, "content"));
    std::string content = "untouched";
    EXPECT_FALSE(ReadRegularFile(path, content, 1 << 20));
    EXPECT_EQ("untouched", content);
    struct stat after;
    ASSERT_EQ(0, ::lstat(path.c_str(), &after));
    // A file put in the place of another has its own inode, so the same inode and mode mean the
    // same object is still there.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mode, after.st_mode);
  }
  ::close(sock);
  EXPECT_TRUE(HiddenFiles().empty());
  std::string content;
  // A device reports no useful size and this one never ends, so the file type has to decide, not
  // the size limit.
  EXPECT_FALSE(ReadRegularFile("/dev/zero", content, 1 << 20));
}

TEST_F(FileReplaceTest, StaleTemporariesOfEndedWritersGoOnTheNextSave) {
  WriteFile("module.mod", "old");
  const std::string gone = std::to_string(EndedPid());
  const std::string me = std::to_string(::getpid());
  // Names end in a process id and a number. The second carries this process's own id, but no
  // replacement open here uses it, so it counts as stale too.
  const std::vector<std::string> stale = {".module.mod.tmp-" + gone + "-1", ".module.mod.tmp-" + me + "-77"};
  // A live writer's temporary, other files' temporaries and look-alikes stay.
  const std::vector<std::string> kept = {".module.mod.tmp-1-3", ".other.mod.tmp-" + gone + "-1",
                                         ".module.mod.tmp-" + gone, ".module.mod.tmp-x-1", "module.mod.tmp-" + gone + "-1"};
  for (const std::string& name : stale) WriteFile(name, "half");
  // Process 1 lives as long as the system, so its temporary is in use. The others belong to
  // another file, lack the number, have no numeric id or lack the leading dot.
  for (const std::string& name : kept) WriteFile(name, "other");

  // A replacement open in this process is not stale for a second save of the same file.
  FileReplacement open("module.mod");
  ASSERT_TRUE(open.Open());
  ASSERT_TRUE(ReplaceFile("module.mod", "new"));
  EXPECT_EQ("new", ReadFile("module.mod"));
  for (const std::string& name : stale) EXPECT_NE(0, ::access(name.c_str(), F_OK)) << name;
  for (const std::string& name : kept) EXPECT_EQ(0, ::access(name.c_str(), F_OK)) << name;
  // The save in between cleaned up around this temporary; had it been removed, the commit below
  // would have nothing to put in place.
  EXPECT_EQ(0, ::access(open.TemporaryPath().c_str(), F_OK));
  // The last commit wins: "later" replaces the "new" saved while this one was open.
  ASSERT_TRUE(open.Write("later") && open.Commit());
  EXPECT_EQ("later", ReadFile("module.mod"));
}

TEST_F(FileReplaceTest, AnAbandonedOrFailedReplacementLeavesTheOldFile) {
  WriteFile("project.reps", "whole old project");
  {
    // The block ends the object's life without a Commit, which must discard the half-written
    // content.
    FileReplacement replacement("project.reps");
    ASSERT_TRUE(replacement.Open());
    ASSERT_TRUE(replacement.Write("half of a new"));
  }  // not committed
  EXPECT_EQ("whole old project", ReadFile("project.reps"));

  // The target turns into a folder before the commit.
  FileReplacement replacement("swapped");
  WriteFile("swapped", "old");
  ASSERT_TRUE(replacement.Open());
  ASSERT_TRUE(replacement.Write("new"));
  ASSERT_EQ(0, ::unlink("swapped"));
  ASSERT_EQ(0, ::mkdir("swapped", 0755));
  EXPECT_FALSE(replacement.Commit());
  struct stat st;
  ASSERT_EQ(0, ::stat("swapped", &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  EXPECT_FALSE(ReplaceFile("no/such/folder/file", "x"));
  // `replacement` is still in scope, so its temporary was removed by the failed Commit itself, not
  // by the destructor.
  EXPECT_TRUE(HiddenFiles().empty());
}

// On a full disk a replacement fails at whatever byte the space ends, saying so, and
// leaves the old file and no temporary.
TEST_F(FileReplaceTest, AFullDiskFailsTheReplacementAndKeepsTheOldFile) {
  WriteFile("settings.json", "old settings");
  const std::string content(100000, 'n');
  // Room for nothing, for one byte, for 64 KiB and for 99999 of the 100000 bytes: the write fails
  // at its start, midway and at its last byte.
  for (size_t left : {size_t(0), size_t(1), size_t(65536), content.size() - 1}) {
    SCOPED_TRACE(left);
    varnos::test::FullDisk disk(".");
    disk.Fill(left);
    std::string error;
    EXPECT_FALSE(ReplaceFile("settings.json", content, kDefaultFileMode, &error));
    EXPECT_EQ(error, "write: No space left on device");
    EXPECT_EQ(ReadFile("settings.json"), "old settings");
    EXPECT_TRUE(HiddenFiles().empty());
    disk.Free();
  }
  // The same save succeeds once there is room, so the failures above came from the space alone.
  EXPECT_TRUE(ReplaceFile("settings.json", content));
  EXPECT_EQ(ReadFile("settings.json"), content);
}

TEST_F(FileReplaceTest, ReadingAndCopyingTakeRegularFilesWithinTheirSize) {
  WriteFile("small", std::string(1000, 'a'));
  std::string content;
  ASSERT_TRUE(ReadRegularFile("small", content, 1000));
  EXPECT_EQ(std::string(1000, 'a'), content);
  std::string error;
  content = "untouched";
  // The limit is inclusive: 1000 bytes pass a limit of 1000 and fail one of 999, without touching
  // the caller's string.
  EXPECT_FALSE(ReadRegularFile("small", content, 999, &error));
  EXPECT_EQ("untouched", content);
  EXPECT_NE(std::string::npos, error.find("larger than 999"));
  EXPECT_FALSE(ReadRegularFile("missing", content, 1000));

  // 307207 bytes, seven past a multiple of 1024, so a copy made in blocks ends on a partial one.
  std::string big(300 * 1024 + 7, '\0');
  // 31 is odd, so each run of 256 bytes holds every byte value once, zero included.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  WriteFile("big", big);
  ASSERT_TRUE(CopyFile("big", "copy", kPrivateFileMode));
  EXPECT_EQ(big, ReadFile("copy"));
  ASSERT_EQ(0, ::mkfifo("fifo", 0644));
  EXPECT_FALSE(CopyFile("fifo", "copy"));
  // The refused copy must leave the earlier one whole, not emptied.
  EXPECT_EQ(big, ReadFile("copy"));
  EXPECT_TRUE(HiddenFiles().empty());
}

}  // namespace
