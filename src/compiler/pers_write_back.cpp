#include "compiler/pers_write_back.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glog/logging.h>

namespace pers_write_back {

std::string ReplaceDeclarationValue(const std::string& line, const std::string& literal) {
  if (literal.empty()) return line;
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos) return line;
  return line.substr(0, eq) + "= " + literal;
}

namespace {
bool WriteAll(int fd, const std::string& s) {
  const char* p = s.data();
  std::size_t left = s.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}
}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& content) {
  std::string tmp = path + ".tmpXXXXXX";
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    LOG(ERROR) << "Cannot create a temporary file beside " << path << ": " << std::strerror(errno);
    return false;
  }
  tmp = name.data();
  bool ok = WriteAll(fd, content) && ::fsync(fd) == 0;
  // Keep the module's permissions when it exists.
  struct stat st;
  if (ok && ::stat(path.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  else if (ok) ::fchmod(fd, 0644);
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    LOG(ERROR) << "Cannot write " << path << ": " << std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  const int dir = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  if (in.bad()) return false;
  const std::string text = all.str();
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
  for (const std::string& l : lines) content += l + "\n";
  return WriteFileAtomically(path, content);
}

}  // namespace pers_write_back
