#pragma once

// Writing PERS values back into module files: the declaration line edit and the file
// replacement. A module file is replaced as a whole through util::file::ReplaceFile
// (owner and mode kept, links followed, what is not a regular file refused), so a crash
// leaves either the old or the new module, never half of one.

#include <cstddef>
#include <string>
#include <vector>

namespace decl_text {
// Literal of a text: quoted pieces joined with "+", characters a string literal cannot
// hold (double quote, control characters) as ByteToStr(StrToByte("<code>") \Char).
std::string StringLiteral(const std::string& text);
}  // namespace decl_text

namespace pers_write_back {

// A module file larger than this is not a module this controller wrote.
constexpr std::size_t kMaxModuleFileSize = 32u << 20;

// The declaration line with everything from its first "=" replaced by "= " + literal.
// An empty literal, or a line without "=", gives the line unchanged.
std::string ReplaceDeclarationValue(const std::string& line, const std::string& literal);

// Reads the file as lines (without their line ends); false when it is not a regular file
// of a module's size or cannot be read.
bool ReadLines(const std::string& path, std::vector<std::string>& lines);

// Replaces the declaration literal on line `lineIndex` (0-based) of a module file and
// writes the file back atomically. False when the file cannot be read or written or the
// line does not exist; the file is then unchanged.
bool UpdateDeclarationInFile(const std::string& path, std::size_t lineIndex, const std::string& literal);

}  // namespace pers_write_back
