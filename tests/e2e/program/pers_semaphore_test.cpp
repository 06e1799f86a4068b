// Two static tasks of the started controller at once, sharing global PERS variables: the
// language's semaphore (testandset) on an element of a PERS bool array, and then on a
// whole PERS bool, guards a section that both enter again and again, and inside it each
// task writes its own parts of shared PERS arrays and records through every routine that
// writes through an argument.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/controller_process.h"
#include "support/program_rig.h"
#include "support/task_rig.h"
#include "support/wait.h"

namespace {

using varnos::test::ReadText;
using varnos::test::StoredLiterals;

constexpr int kEntries = 60;  // per task; at least 31, so that BitSet sets every bit once
constexpr int kSeen = 14;

// The main routine of task k (1 or 2): kEntries entries into the section guarded by an
// element of a PERS bool array, then as many into one guarded by a whole PERS bool, then,
// once both tasks are through, what the shared variables hold copied into seen<k>.
std::vector<std::string> Lines(int k) {
  const std::string K = std::to_string(k);
  std::vector<std::string> lines = {"  IF (done[" + K + "] == 0)"};
  for (const std::string flag : {"flags[2]", "whole"}) {
    const std::vector<std::string> section = {
        "    mine = 0",
        "    WHILE (mine < " + std::to_string(kEntries) + ")",
        "      got = testandset(" + flag + ")",
        "      IF (got)",
        "        inside = inside + 1",
        "        IF (inside > 1)",
        "          overlaps = overlaps + 1",
        "        ENDIF",
        "        entries[" + K + "] = entries[" + K + "] + 1",
        "        BitSet bits[" + K + "], 1 + (mine % 31)",
        "        r = EulerToQuaternion(xyz, 0, 0, mine, preals[" + K + "], ptargets[" + K + "].Q2, q3, ptargets[" + K +
            "].Q4)",
        "        rt = SetRobEJ(ptargets[" + K + "], mine)",
        "        read = SocketReadInt(1, 1, no_such_socket, pints[" + K + "])",
        "        mine = mine + 1",
        "        inside = inside - 1",
        "        " + flag + " = FALSE",
        "      ENDIF",
        "    ENDWHILE"};
    lines.insert(lines.end(), section.begin(), section.end());
    // Both tasks leave the first section before either enters the second: the sections
    // share their count of the tasks inside.
    if (flag != "whole") lines.insert(lines.end(), {"    half[" + K + "] = 1", "    WaitUntil (half[1] + half[2] == 2)"});
  }
  lines.insert(lines.end(), {"    done[" + K + "] = 1", "  ENDIF", "  WaitUntil (done[1] + done[2] == 2)"});
  const char* const read[kSeen] = {"entries[1]", "entries[2]", "bits[1]", "bits[2]", "pints[1]", "pints[2]",
                                   "preals[1]", "preals[2]", "GetRobEJ(ptargets[1])", "GetRobEJ(ptargets[2])",
                                   "ptargets[1].Q4", "ptargets[2].Q4", "overlaps", "inside"};
  for (int i = 0; i < kSeen; ++i) lines.push_back("  seen" + K + "[" + std::to_string(i + 1) + "] = " + read[i]);
  lines.push_back("  Wait 0.2");
  return lines;
}

const std::vector<std::string> kDeclarations = {
    "  PERS bool flags[2] = {FALSE, FALSE}",
    "  PERS bool whole = FALSE",
    "  PERS int inside = 0",
    "  PERS int overlaps = 0",
    "  PERS int entries[2] = {0, 0}",
    "  PERS int bits[2] = {0, 0}",
    "  PERS int pints[2] = {0, 0}",
    "  PERS double preals[2] = {0, 0}",
    "  PERS robtarget ptargets[2] = {p:{{0,0,0},{1,0,0,0}}, p:{{0,0,0},{1,0,0,0}}}",
    "  PERS int half[2] = {0, 0}",
    "  PERS int done[2] = {0, 0}",
    "  PERS double seen1[14] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}",
    "  PERS double seen2[14] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}",
    "  int mine = 0",
    "  bool got",
    "  int r",
    "  double q3",
    "  robtarget rt",
    "  int read[1]"};

using PersSemaphoreTest = varnos::test::ControllerProcessTest;

// Before, testandset on the element never set it: both tasks were in its section at once
// again and again, and each task's write of its own element of a shared array put back the
// other task's element as it had last read it, so entries and bits were lost. The whole
// PERS bool guarded its section before as after.
TEST_F(PersSemaphoreTest, TwoTasksAtOnceNeverShareTheSectionAndNoWriteOfAPartIsLost) {
  std::vector<std::string> modules;
  for (int k = 1; k <= 2; ++k) {
    const std::string name = "semaphore" + std::to_string(k);
    const std::string dir = varnos::test::WriteProject(name, Lines(k), kDeclarations);
    ASSERT_NO_FATAL_FAILURE(varnos::test::AddStaticTask(40 + k, name, dir, false));
    modules.push_back(dir + "/main.mod");
  }
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  // Each task's module holds what it copied once both were through (written back at the
  // end of each run of its main routine).
  const auto copied = [&](int k) {
    const std::vector<std::string> seen = StoredLiterals(modules[k - 1], "seen" + std::to_string(k));
    return seen.size() == kSeen && std::stod(seen[0]) > 0 && std::stod(seen[1]) > 0;
  };
  EXPECT_TRUE(varnos::test::WaitUntil([&] { return copied(1) && copied(2); }, 120.0))
      << ReadText(modules[0]) << ReadText(modules[1]) << m_process->Log();
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();

  const double last = kEntries - 1;  // the entry count of each task's last entry
  const double kPi = 3.141592653589793;
  const double want[kSeen] = {2 * kEntries, 2 * kEntries, 2147483647, 2147483647, -2, -2,
                              std::cos(last / 2 * kPi / 180), std::cos(last / 2 * kPi / 180), last, last,
                              std::sin(last / 2 * kPi / 180), std::sin(last / 2 * kPi / 180), 0, 0};
  const char* const what[kSeen] = {"entries of task 1", "entries of task 2", "BitSet of task 1", "BitSet of task 2",
                                   "read status of task 1", "read status of task 2", "EulerToQuaternion of task 1",
                                   "EulerToQuaternion of task 2", "SetRobEJ of task 1", "SetRobEJ of task 2",
                                   "a member's output of task 1", "a member's output of task 2",
                                   "entries that found the other task inside", "tasks inside at the end"};
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE("as task " + std::to_string(k) + " read them");
    const std::vector<std::string> seen = StoredLiterals(modules[k - 1], "seen" + std::to_string(k));
    ASSERT_EQ(seen.size(), static_cast<size_t>(kSeen)) << ReadText(modules[k - 1]);
    for (int i = 0; i < kSeen; ++i) EXPECT_NEAR(std::stod(seen[i]), want[i], 1e-9) << what[i];
  }
  EXPECT_EQ(StoredLiterals(modules[0], "flags"), (std::vector<std::string>{"false", "false"})) << ReadText(modules[0]);
  EXPECT_EQ(StoredLiterals(modules[0], "whole"), (std::vector<std::string>{"false"}));
  EXPECT_EQ(m_process->LogCount("Alarm recv, Code[4"), 0) << "a language alarm";
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

}  // namespace
