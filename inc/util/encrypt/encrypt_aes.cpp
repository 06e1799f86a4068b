#include "util/encrypt/encrypt_aes.h"

#include <climits>
#include <cstdio>
#include <vector>

#include <boost/filesystem.hpp>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "util/file/file_replace.h"
#include "util/path/fixed_path.h"

namespace util {
namespace encrypt {
namespace {

// The passphrase the shipped parameter files are enciphered with.
constexpr const char* kDefaultParamPassphrase = "%Qwmxt_8305%";
constexpr size_t kMaxSettingSize = 4096;

bool IsRegularFile(const boost::filesystem::path& path) {
  boost::system::error_code error;
  return boost::filesystem::is_regular_file(path, error);
}

// Overwrites secret bytes before their storage is released.
void Wipe(std::string& secret) {
  volatile char* p = &secret[0];
  for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
}

}  // namespace

EncryptAES::EncryptAES() {
  m_key.fill(0);
  m_iv.fill(0);
}

EncryptAES::EncryptAES(const std::string& passphrase) : EncryptAES() { SetPassword(passphrase); }

EncryptAES::~EncryptAES() {
  Wipe(m_passphrase);
  m_key.fill(0);
}

void EncryptAES::SetPassword(const std::string& passphrase) {
  Wipe(m_passphrase);
  m_passphrase = passphrase;
  CalculateSHA256(m_passphrase, m_key.data());
}

int EncryptAES::Transform(bool encrypt, const unsigned char* in, int length, unsigned char* out) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (context == nullptr) {
    HandleErrors();
    return 0;
  }
  int written = 0;
  int final_written = 0;
  const int init = encrypt ? EVP_EncryptInit_ex(context, EVP_aes_256_ctr(), nullptr, m_key.data(), m_iv.data())
                           : EVP_DecryptInit_ex(context, EVP_aes_256_ctr(), nullptr, m_key.data(), m_iv.data());
  if (init != 1) HandleErrors();
  const int update = init == 1 ? (encrypt ? EVP_EncryptUpdate(context, out, &written, in, length)
                                          : EVP_DecryptUpdate(context, out, &written, in, length))
                               : 0;
  if (init == 1 && update != 1) HandleErrors();
  const int final = update == 1 ? (encrypt ? EVP_EncryptFinal_ex(context, out + written, &final_written)
                                           : EVP_DecryptFinal_ex(context, out + written, &final_written))
                                : 0;
  if (update == 1 && final != 1) HandleErrors();
  EVP_CIPHER_CTX_free(context);
  // A failed step leaves no usable output: report nothing rather than garbage.
  return final == 1 ? written + final_written : 0;
}

int EncryptAES::Encrypt(const unsigned char* in, int length, unsigned char* out) {
  return Transform(true, in, length, out);
}

int EncryptAES::Decrypt(const unsigned char* in, int length, unsigned char* out) {
  return Transform(false, in, length, out);
}

std::string EncryptAES::TransformStr(bool encrypt, const char* data, size_t size) {
  // One cipher update takes at most INT_MAX bytes; parameter files are far smaller.
  if (data == nullptr || size == 0 || size > static_cast<size_t>(INT_MAX)) return std::string();
  std::vector<unsigned char> buffer(size, 0);
  const int done = Transform(encrypt, reinterpret_cast<const unsigned char*>(data), static_cast<int>(size), buffer.data());
  // Empty when the cipher failed (errors printed): the file forms then write nothing.
  if (done != static_cast<int>(size)) return std::string();
  return std::string(reinterpret_cast<const char*>(buffer.data()), size);
}

std::string EncryptAES::EncryptStrToStr(const std::string& text) { return TransformStr(true, text.data(), text.size()); }

std::string EncryptAES::DecryptStrToStr(const std::string& text) { return TransformStr(false, text.data(), text.size()); }

std::string EncryptAES::DecryptCharToStr(const char* buffer, int size) {
  return size > 0 ? TransformStr(false, buffer, static_cast<size_t>(size)) : std::string();
}

void EncryptAES::EncryptStrToFile(const std::string& text, const boost::filesystem::path& path) {
  if (!text.empty()) SaveStringToFile(EncryptStrToStr(text), path);
}

void EncryptAES::DecryptStrToFile(const std::string& text, const boost::filesystem::path& path) {
  if (!text.empty()) SaveStringToFile(DecryptStrToStr(text), path);
}

std::string EncryptAES::EncryptFileToStr(const boost::filesystem::path& path) {
  return IsRegularFile(path) ? EncryptStrToStr(LoadStringFromFile(path)) : std::string();
}

std::string EncryptAES::DecryptFileToStr(const boost::filesystem::path& path) {
  return IsRegularFile(path) ? DecryptStrToStr(LoadStringFromFile(path)) : std::string();
}

void EncryptAES::EncryptFileToFile(const boost::filesystem::path& in_path, const boost::filesystem::path& out_path) {
  if (IsRegularFile(in_path)) SaveStringToFile(EncryptStrToStr(LoadStringFromFile(in_path)), out_path);
}

void EncryptAES::DecryptFileToFile(const boost::filesystem::path& in_path, const boost::filesystem::path& out_path) {
  if (IsRegularFile(in_path)) SaveStringToFile(DecryptStrToStr(LoadStringFromFile(in_path)), out_path);
}

std::string EncryptAES::LoadStringFromFile(const boost::filesystem::path& path) {
  // One cipher pass takes at most INT_MAX bytes.
  std::string content;
  util::file::ReadRegularFile(path.string(), content, static_cast<size_t>(INT_MAX));
  return content;
}

void EncryptAES::SaveStringToFile(const std::string& text, const boost::filesystem::path& path) {
  if (!text.empty()) util::file::ReplaceFile(path.string(), text);
}

void EncryptAES::HandleErrors() { ERR_print_errors_fp(stderr); }

void CalculateSHA256(const std::string& text, unsigned char* digest) {
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
}

std::string CalculateSHA256(const std::string& text) {
  unsigned char digest[EncryptAES::kKeySize];
  CalculateSHA256(text, digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof(digest));
}

std::string BuiltInParamFilePassphrase() { return kDefaultParamPassphrase; }

std::string ParamFilePassphrase() {
  std::string text;
  // A regular file only: a FIFO in its place must not hang every load.
  if (util::file::ReadRegularFile(util::path::FixedPath(kParamPassphraseSetting), text, kMaxSettingSize)) {
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) return line;
  }
  return kDefaultParamPassphrase;
}

}  // namespace encrypt
}  // namespace util
