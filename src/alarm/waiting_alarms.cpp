/*
 * Turns alarms that wait for the database into tab-separated lines and back, and keeps that text
 * in one file. Writing builds the whole text in memory and hands it to a file replacement, or
 * removes the file when no record is left. Reading loads the file up to a size limit and parses it
 * line by line, so a damaged line costs only its own record and raises a count.
 */
#include "alarm/waiting_alarms.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <boost/filesystem.hpp>

#include "util/file/file_replace.h"
#include "util/text/line_text.h"

namespace alarm_file {

namespace {

constexpr const char* kAfter = "after";
// The file holds at most the bounded list of waiting alarms; anything larger is not it.
constexpr size_t kMaxFileSize = 64u << 20;

// Takes no sign, blank or empty text, so atoi afterwards sees digits alone.
bool Digits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Empty fields are kept: a line with three tabs gives four fields, even when the argument after
// the last tab is empty.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

bool ParseRecord(const std::string& line, boost::shared_ptr<AlarmRecord>* record) {
  const std::vector<std::string> fields = Fields(line);
  // Nine digits at most keep the source within an int: 999999999 is below 2^31 - 1.
  if (fields.size() != 4 || fields[0].empty() || !Digits(fields[1]) || !Digits(fields[2]) || fields[2].size() > 9) {
    return false;
  }
  std::string arg;
  if (!util::text::UnescapedFromLine(fields[3], &arg)) return false;
  // Only stored, never sent or supervised again: the level is of no use here.
  record->reset(new AlarmRecord(fields[1], static_cast<ALARM_SOURCE>(std::atoi(fields[2].c_str())), ALARM_LEVEL_NOTICE,
                                arg));
  (*record)->time = fields[0];
  return true;
}

}  // namespace

std::string WaitingAlarmsText(int after, const std::vector<boost::shared_ptr<AlarmRecord>>& records) {
  std::string text = std::string(kAfter) + "\t" + std::to_string(after) + "\n";
  for (const boost::shared_ptr<AlarmRecord>& record : records) {
    text += record->time + "\t" + record->code + "\t" + std::to_string(static_cast<int>(record->source)) + "\t" +
            util::text::EscapedForLine(record->arg) + "\n";
  }
  return text;
}

WaitingAlarms ParseWaitingAlarms(const std::string& text) {
  WaitingAlarms alarms;
  std::istringstream lines(text);
  std::string line;
  bool first = true;
  while (std::getline(lines, line)) {
    if (first) {
      first = false;
      const std::vector<std::string> fields = Fields(line);
      // A first line that fails this test is tried as a record instead, so a file without the
      // header keeps `after` at 0 and loses no alarm.
      if (fields.size() == 2 && fields[0] == kAfter && Digits(fields[1]) && fields[1].size() <= 9) {
        alarms.after = std::atoi(fields[1].c_str());
        continue;
      }
    }
    boost::shared_ptr<AlarmRecord> record;
    if (ParseRecord(line, &record)) {
      alarms.records.push_back(record);
    } else {
      ++alarms.dropped_lines;
    }
  }
  return alarms;
}

bool WriteWaitingAlarms(const std::string& path, int after,
                        const std::vector<boost::shared_ptr<AlarmRecord>>& records, std::string* error) {
  if (!records.empty()) {
    return util::file::ReplaceFile(path, WaitingAlarmsText(after, records), util::file::kPrivateFileMode, error);
  }
  boost::system::error_code ec;
  const boost::filesystem::path file(path);
  // remove() also answers false for a file that was not there, with `ec` clear: that counts as
  // success.
  if (!boost::filesystem::remove(file, ec) && ec) {
    if (error != nullptr) *error = "remove: " + ec.message();
    return false;
  }
  // Without the folder's sync, a power loss could bring the removed file back, and its alarms with
  // it.
  if (!util::file::SyncFolder(file.parent_path().string())) {
    if (error != nullptr) *error = std::string("sync of the folder: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool ReadWaitingAlarms(const std::string& path, WaitingAlarms* alarms, std::string* error) {
  error->clear();
  boost::system::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as present and is not taken
  // for "no file".
  if (!boost::filesystem::exists(boost::filesystem::symlink_status(path, ec))) return false;
  std::string text;
  if (!util::file::ReadRegularFile(path, text, kMaxFileSize, error)) {
    if (error->empty()) *error = "not readable";
    return false;
  }
  *alarms = ParseWaitingAlarms(text);
  return true;
}

}  // namespace alarm_file
