/*
 * Loads a module file into two parallel line vectors, raw and comment-stripped, and can write the
 * raw one back. Loading normalises line ends first, then derives both vectors from that text and
 * keeps them equally long, since later code uses one index for both. Edits change both vectors in
 * memory. Only a flush reaches the disk, and only while the PERS flag is set.
 */
#include "compiler/module_record.h"

#include <cctype>
#include <stdexcept>

#include <boost/filesystem.hpp>
#include <glog/logging.h>

#include "compiler/pers_write_back.h"
#include "util/file/file_replace.h"
#include "util/preprocessor_utility.h"

namespace module_file {

bool ReplaceModuleFile(const std::string& path, const std::string& content) {
  std::string error;
  if (util::file::ReplaceFile(path, content, util::file::kDefaultFileMode, &error)) return true;
  LOG(ERROR) << "Module file " << path << " not written: " << error;
  return false;
}

}  // namespace module_file

namespace {

bool IsBlank(const std::string& line) {
  // An empty line counts as blank. The cast matters because isspace is undefined for negative char
  // values, which bytes above 127 can be.
  for (char c : line)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

// CR LF and lone CR become LF; then one final line end is dropped.
std::string NormaliseLineEnds(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r') {
      text.push_back('\n');
      // Skips the LF of a CR LF pair so it yields one line end: "a\r\nb\r" becomes "a\nb" once the
      // final one is dropped.
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      text.push_back(c);
    }
  }
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

ModuleRecord::ModuleRecord(const std::string& path) : m_filePath(path) {
  // With an error code, a failed status query gives false instead of a filesystem exception, so it
  // ends in the logic_error below.
  boost::system::error_code ec;
  const boost::filesystem::path p(path);
  if (!boost::filesystem::is_regular_file(p, ec) || !VELKL::HasModuleExtension(p))
    throw std::logic_error(path + " is invaild VELKL moudle file");
  if (!LoadFile()) throw std::logic_error(path + " init failed");
  m_loaded = true;
}

ModuleRecord::~ModuleRecord() = default;

bool ModuleRecord::Init() {
  if (m_loaded) return false;
  m_loaded = LoadFile();
  return m_loaded;
}

bool ModuleRecord::LoadFile() {
  std::string bytes;
  std::string error;
  if (!util::file::ReadRegularFile(m_filePath, bytes, pers_write_back::kMaxModuleFileSize, &error)) {
    LOG(ERROR) << "Read module file[" << m_filePath << "] failed: " << error;
    return false;
  }
  const std::string text = NormaliseLineEnds(bytes);
  VELKL::SplitLines(text, m_rawLines);
  if (text.empty()) m_strippedLines.assign(1, std::string());  // an empty file is one empty line
  else VELKL::StripComments(text, m_strippedLines);
  if (m_strippedLines.size() != m_rawLines.size()) {
    LOG(ERROR) << "Strip VELKL module annotate failed";
    if (m_strippedLines.size() > m_rawLines.size()) {
      LOG(ERROR) << "Original code line is less than stripped code line, this should never happend";
      return false;
    }
    // Missing stripped lines are padded with empty ones at the end, and loading still succeeds.
    m_strippedLines.resize(m_rawLines.size());
  }
  return true;
}

unsigned ModuleRecord::TotalLineNum() const {
  return m_loaded ? static_cast<unsigned>(m_strippedLines.size()) : 0u;
}

std::string ModuleRecord::GetCodeLine(unsigned lineNum) const {
  // Zero must be refused before the subtraction, which would wrap around.
  if (!m_loaded || lineNum == 0 || lineNum > m_strippedLines.size()) return std::string();
  return m_strippedLines[lineNum - 1];
}

void ModuleRecord::SetModuleVarDeclRange(const LineRange& range) {
  if (m_declRangeSet) return;
  m_varDeclRange = range;
  m_declRangeSet = true;
}

bool ModuleRecord::ModifyOriginalCode(unsigned lineNum, const std::string& text) {
  // The bound on the raw lines also covers the stripped index, because loading made both sizes
  // equal.
  if (m_loaded && lineNum >= 1 && lineNum <= m_rawLines.size() && !IsBlank(m_strippedLines[lineNum - 1])) {
    m_rawLines[lineNum - 1] = text;
    m_strippedLines[lineNum - 1] = text;
    return true;
  }
  LOG(WARNING) << "Replace str[" << text << "] failed with lineNum[" << lineNum << "]";
  return false;
}

// Must run before ClearCache, which resets the PERS flag and makes this return false without
// logging.
bool ModuleRecord::FlushOriginalFile() {
  if (!m_loaded || !m_hasPersDecl) return false;
  std::string content;
  for (std::size_t i = 0; i < m_rawLines.size(); ++i) {
    if (i > 0) content += '\n';
    content += m_rawLines[i];
  }
  if (!module_file::ReplaceModuleFile(m_filePath, content)) {
    LOG(ERROR) << "PERS write-back of module[" << m_filePath << "] failed";
    return false;
  }
  return true;
}

// The lines, including edits, stay loaded. The old range values also remain until the next set.
void ModuleRecord::ClearCache() {
  m_declRangeSet = false;
  m_hasPersDecl = false;
  m_env.Clear();
}
