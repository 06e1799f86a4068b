#include "support/literal_reader.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace varnos {
namespace test {

namespace {

struct Cursor {
  const std::string& s;
  std::size_t i = 0;
  explicit Cursor(const std::string& text) : s(text) {}
  void Blank() {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  }
  bool Eat(const char* word) {
    Blank();
    const std::size_t n = std::strlen(word);
    if (s.compare(i, n, word) != 0) return false;
    i += n;
    return true;
  }
  bool Number(double& out) {
    Blank();
    const char* begin = s.c_str() + i;
    char* end = nullptr;
    out = std::strtod(begin, &end);
    if (end == begin) return false;
    i += static_cast<std::size_t>(end - begin);
    return true;
  }
  bool Done() {
    Blank();
    return i == s.size();
  }
};

bool Numbers(Cursor& c, double* out, int n) {
  for (int k = 0; k < n; ++k) {
    if (k > 0 && !c.Eat(",")) return false;
    if (!c.Number(out[k])) return false;
  }
  return true;
}

}  // namespace

std::string DeclarationValue(const std::string& line) {
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos) return std::string();
  std::size_t b = eq + 1, e = line.size();
  while (b < e && std::isspace(static_cast<unsigned char>(line[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(line[e - 1]))) --e;
  return line.substr(b, e - b);
}

bool ReadNumberLiteral(const std::string& text, double& out) {
  Cursor c(text);
  return c.Number(out) && c.Done();
}

bool ReadStringLiteral(const std::string& text, std::string& out) {
  Cursor c(text);
  out.clear();
  do {
    c.Blank();
    if (c.Eat("\"")) {
      const std::size_t close = text.find('"', c.i);
      if (close == std::string::npos) return false;
      out += text.substr(c.i, close - c.i);
      c.i = close + 1;
    } else if (c.Eat("ByteToStr(StrToByte(\"")) {
      double code;
      if (!c.Number(code) || !c.Eat("\")") || !c.Eat("\\Char") || !c.Eat(")")) return false;
      if (code < 0 || code > 255) return false;
      out += static_cast<char>(static_cast<unsigned char>(code));
    } else {
      return false;
    }
  } while (c.Eat("+"));
  return c.Done();
}

bool ReadRobTargetLiteral(const std::string& text, Rob_Pos_Struct& out) {
  Cursor c(text);
  double pos[3], q[4], cfg[4], ej[6];
  if (!c.Eat("p:{{") || !Numbers(c, pos, 3) || !c.Eat("},{") || !Numbers(c, q, 4) || !c.Eat("}}{cfg") ||
      !Numbers(c, cfg, 4) || !c.Eat("}{EJ") || !Numbers(c, ej, 6) || !c.Eat("}") || !c.Done())
    return false;
  out = Rob_Pos_Struct();
  out.X = pos[0]; out.Y = pos[1]; out.Z = pos[2];
  out.Q1 = q[0]; out.Q2 = q[1]; out.Q3 = q[2]; out.Q4 = q[3];
  out.CFG.cf1 = static_cast<int32_t>(cfg[0]);
  out.CFG.cf4 = static_cast<int32_t>(cfg[1]);
  out.CFG.cf6 = static_cast<int32_t>(cfg[2]);
  out.CFG.cfx = static_cast<int32_t>(cfg[3]);
  out.E1J = ej[0]; out.E2J = ej[1]; out.E3J = ej[2]; out.E4J = ej[3]; out.E5J = ej[4]; out.E6J = ej[5];
  return true;
}

}  // namespace test
}  // namespace varnos
