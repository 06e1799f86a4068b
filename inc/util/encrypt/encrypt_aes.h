#pragma once

#include <array>
#include <string>

#include <boost/filesystem/path.hpp>

namespace util {
namespace encrypt {

// AES-256 in counter mode (OpenSSL's EVP_aes_256_ctr): key = SHA-256 of the passphrase,
// initial counter block 16 zero bytes, the whole block counting up big-endian. The
// ciphertext is exactly as long as the plain text, with no header, padding or check;
// enciphering and deciphering are the same transformation.
//
// The fixed counter start means every text under one passphrase shares one key
// stream: this protects the parameter files against casual reading only. It is the
// format of the existing files and stays so.
//
// Not thread-safe against SetPassword; otherwise several threads may share one object.
class EncryptAES {
 public:
  static constexpr size_t kKeySize = 32;
  static constexpr size_t kIvSize = 16;

  // Empty passphrase, all-zero key until SetPassword.
  EncryptAES();
  explicit EncryptAES(const std::string& passphrase);
  ~EncryptAES();
  EncryptAES(const EncryptAES&) = delete;
  EncryptAES& operator=(const EncryptAES&) = delete;

  void SetPassword(const std::string& passphrase);

  // `out` holds `length` bytes; returns the bytes written (`length`; 0 when the cipher
  // failed, with OpenSSL's errors on standard error). The string forms then give an
  // empty string and the file forms write nothing.
  int Encrypt(const unsigned char* in, int length, unsigned char* out);
  int Decrypt(const unsigned char* in, int length, unsigned char* out);

  std::string EncryptStrToStr(const std::string& text);
  // Nothing is written for an empty text.
  void EncryptStrToFile(const std::string& text, const boost::filesystem::path& path);
  std::string EncryptFileToStr(const boost::filesystem::path& path);
  void EncryptFileToFile(const boost::filesystem::path& in_path, const boost::filesystem::path& out_path);
  std::string DecryptCharToStr(const char* buffer, int size);
  std::string DecryptStrToStr(const std::string& text);
  void DecryptStrToFile(const std::string& text, const boost::filesystem::path& path);
  std::string DecryptFileToStr(const boost::filesystem::path& path);
  void DecryptFileToFile(const boost::filesystem::path& in_path, const boost::filesystem::path& out_path);

  // The whole content of a regular file (empty otherwise).
  std::string LoadStringFromFile(const boost::filesystem::path& path);
  // Replaces the file whole with the bytes (nothing for an empty text); failures silent.
  void SaveStringToFile(const std::string& text, const boost::filesystem::path& path);
  // Prints OpenSSL's pending errors to standard error.
  void HandleErrors();

 private:
  int Transform(bool encrypt, const unsigned char* in, int length, unsigned char* out);
  std::string TransformStr(bool encrypt, const char* data, size_t size);

  std::string m_passphrase;
  std::array<unsigned char, kKeySize> m_key;
  std::array<unsigned char, kIvSize> m_iv;
};

void CalculateSHA256(const std::string& text, unsigned char* digest);
// The 32-byte digest as a binary string.
std::string CalculateSHA256(const std::string& text);

// The robot parameter files' passphrase: the built-in value under which the existing
// files were written, unless the setting file "/home/tovik/robotcfg/param_passphrase"
// (through the settable root; first line, without its line end) gives another one.
// Read on every call; never logged.
constexpr const char* kParamPassphraseSetting = "/home/tovik/robotcfg/param_passphrase";
std::string ParamFilePassphrase();
// The built-in value alone (the setting's default).
std::string BuiltInParamFilePassphrase();

}  // namespace encrypt
}  // namespace util
