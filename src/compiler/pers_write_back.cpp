/*
 * Changes one declaration in a module file by reading the whole file into lines, editing the line
 * in memory and passing the joined text to the file replacement. Nothing is written until the read
 * and the index check have both passed.
 */
#include "compiler/pers_write_back.h"

#include <glog/logging.h>

#include "util/file/file_replace.h"

namespace pers_write_back {

std::string ReplaceDeclarationValue(const std::string& line, const std::string& literal) {
  if (literal.empty()) return line;
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos) return line;
  // The colon of ":=" lies before the cut and stays: "n:=5" with literal "7" becomes "n:= 7".
  return line.substr(0, eq) + "= " + literal;
}

bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
  std::string text;
  std::string error;
  if (!util::file::ReadRegularFile(path, text, kMaxModuleFileSize, &error)) {
    LOG(ERROR) << "Cannot read module file " << path << ": " << error;
    return false;
  }
  lines.clear();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return true;
}

bool UpdateDeclarationInFile(const std::string& path, std::size_t lineIndex, const std::string& literal) {
  std::vector<std::string> lines;
  if (!ReadLines(path, lines) || lineIndex >= lines.size()) return false;
  lines[lineIndex] = ReplaceDeclarationValue(lines[lineIndex], literal);
  std::string content;
  // ReadLines dropped the line ends, so CRLF files come back with LF, and an unterminated last
  // line gains an end.
  for (const std::string& l : lines) content += l + "\n";
  return util::file::ReplaceFile(path, content);
}

}  // namespace pers_write_back
