#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "alarm/waiting_alarms.h"

namespace {

using alarm_file::ParseWaitingAlarms;
using alarm_file::WaitingAlarms;
using alarm_file::WaitingAlarmsText;

boost::shared_ptr<AlarmRecord> Record(const std::string& code, ALARM_SOURCE source, const std::string& arg,
                                      const std::string& time) {
  boost::shared_ptr<AlarmRecord> record = boost::make_shared<AlarmRecord>(code, source, ALARM_LEVEL_MINOR, arg);
  record->time = time;
  return record;
}

// Every argument comes back as it was, whatever bytes it holds, with its code, source and
// time; the file's mark too.
TEST(WaitingAlarmsTest, RecordsComeBackAsTheyWereWritten) {
  const std::vector<boost::shared_ptr<AlarmRecord>> records = {
      Record("10084", ALARM_SOURCE_PENDANT, "plain", "2026-01-01 12:00:00"),
      Record("38016", ALARM_SOURCE_ETHERCAT, "", "2026-01-01 12:00:01"),
      Record("50050", ALARM_SOURCE_PROGRAM, "tab\there\nline\r\\n not a newline \\", "2026-01-01 12:00:02"),
      Record("10079", ALARM_SOURCE_SAFETY, std::string("\0zero\x01\xc3\xa4", 8), "2026-01-01 12:00:03"),
  };
  const std::string text = WaitingAlarmsText(42, records);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  const WaitingAlarms back = ParseWaitingAlarms(text);
  EXPECT_EQ(back.after, 42);
  EXPECT_EQ(back.dropped_lines, 0u);
  ASSERT_EQ(back.records.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(back.records[i]->code, records[i]->code);
    EXPECT_EQ(back.records[i]->source, records[i]->source);
    EXPECT_EQ(back.records[i]->arg, records[i]->arg);
    EXPECT_EQ(back.records[i]->time, records[i]->time);
  }
}

// A line cut by a power loss or written by hand is no record: left out and counted, the
// others kept.
TEST(WaitingAlarmsTest, LinesThatAreNoRecordAreLeftOutAndCounted) {
  const std::string good = "2026-01-01 12:00:00\t10084\t11\tkept\n";
  const std::vector<std::string> bad = {
      "2026-01-01 12:00:00\t10084\t11\n",             // no argument field
      "2026-01-01 12:00:00\t10084\t11\targ\textra\n",  // one field too many
      "2026-01-01 12:00:00\tcode\t11\targ\n",          // not a code
      "2026-01-01 12:00:00\t10084\t-1\targ\n",         // not a source
      "2026-01-01 12:00:00\t10084\t11\tbad \\q escape\n",
      "2026-01-01 12:00:00\t10084\t11\tends in \\\n",
      "\t10084\t11\tno time\n",
      "\n",
      "2026-01-01 12:00:00\t100",  // cut
  };
  std::string text = "after\t7\n" + good;
  for (const std::string& line : bad) text += line;
  const WaitingAlarms back = ParseWaitingAlarms(text);
  EXPECT_EQ(back.after, 7);
  EXPECT_EQ(back.dropped_lines, bad.size());
  ASSERT_EQ(back.records.size(), 1u);
  EXPECT_EQ(back.records[0]->arg, "kept");
  // Without its mark the file is read from the history's start.
  EXPECT_EQ(ParseWaitingAlarms(good).after, 0);
  EXPECT_EQ(ParseWaitingAlarms(good).records.size(), 1u);
}

}  // namespace
