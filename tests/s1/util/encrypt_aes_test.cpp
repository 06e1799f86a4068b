/*
 * Checks AES-256 in counter mode against the openssl program, then at its edges. The key is the
 * SHA-256 digest of the passphrase, so openssl is given that digest in hex and must produce the
 * same bytes as the string and file calls. Later tests cover changing the passphrase, inputs with
 * nothing to encrypt, and the passphrase for parameter files, which comes from a setting file or
 * else a built-in value.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_root.h"
#include "util/encrypt/encrypt_aes.h"
#include "util/path/fixed_path.h"

namespace {

using util::encrypt::EncryptAES;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Hex(const std::string& bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string hex;
  // The unsigned type matters: a plain char may be negative from 0x80 up, and its shifted value
  // would index before kDigits. For 0xba the digits are 11 and 10, "ba".
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::string RandomBytes(size_t n, unsigned seed) {
  // mt19937 gives the same sequence for a seed on each platform, so a failing size fails again
  // with the same bytes.
  std::mt19937 rng(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(rng() & 0xff);
  return bytes;
}

class EncryptAesTest : public varnos::test::TempRootTest {};

TEST_F(EncryptAesTest, AgreesByteForByteWithOpensslCtr) {
  const std::string passphrase = "%Qwmxt_8305%";
  EncryptAES cipher(passphrase);
  // AES works in blocks of 16 bytes: the sizes fall below one block, on it and one past it, and
  // 65537 is one past 64 KiB.
  for (size_t size : {1u, 16u, 17u, 1000u, 65537u}) {
    SCOPED_TRACE(size);
    const std::string plain = RandomBytes(size, static_cast<unsigned>(size));
    // The stream is a temporary, closed at the end of the statement, so the bytes are on file
    // before openssl opens it.
    std::ofstream("plain.bin", std::ios::binary) << plain;
    const varnos::test::RunResult run = varnos::test::RunProgram(
        "/usr/bin/openssl", {"enc", "-aes-256-ctr", "-K", Hex(util::encrypt::CalculateSHA256(passphrase)), "-iv",
                             std::string(32, '0'), "-in", "plain.bin", "-out", "openssl.bin"});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string expected = ReadFile("openssl.bin");
    ASSERT_EQ(expected.size(), size);
    EXPECT_EQ(cipher.EncryptStrToStr(plain), expected);
    EXPECT_EQ(cipher.DecryptStrToStr(expected), plain);
    // Counter mode XORs a key stream onto the text, so encrypting twice restores it, provided each
    // call starts again from the same counter block.
    EXPECT_EQ(cipher.EncryptStrToStr(cipher.EncryptStrToStr(plain)), plain);
    cipher.EncryptFileToFile("plain.bin", "ours.bin");
    EXPECT_EQ(ReadFile("ours.bin"), expected);
    EXPECT_EQ(cipher.DecryptFileToStr("ours.bin"), plain);
  }
}

TEST_F(EncryptAesTest, KeyIsTheDigestOfThePassphraseAndTheDefaultKeyIsZero) {
  // SHA-256("abc")
  EXPECT_EQ(Hex(util::encrypt::CalculateSHA256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EncryptAES by_password("secret");
  EncryptAES later;
  const std::string text = "same key stream";
  // Taken before SetPassword, which changes the key for the calls after it.
  const std::string zero_key = later.EncryptStrToStr(text);
  later.SetPassword("secret");
  EXPECT_EQ(later.EncryptStrToStr(text), by_password.EncryptStrToStr(text));
  EXPECT_NE(zero_key, by_password.EncryptStrToStr(text));
  // Two texts under one passphrase start from the same counter block.
  const std::string a = by_password.EncryptStrToStr("AAAA");
  const std::string b = by_password.EncryptStrToStr("BBBB");
  // The cipher byte is text XOR key stream, so XOR with the known letter leaves the key stream
  // byte, equal for both texts.
  EXPECT_EQ(static_cast<char>(a[0] ^ 'A'), static_cast<char>(b[0] ^ 'B'));
}

TEST_F(EncryptAesTest, EmptyAndMissingInputsDoNothing) {
  EncryptAES cipher("p");
  EXPECT_EQ(cipher.EncryptStrToStr(""), "");
  EXPECT_EQ(cipher.DecryptCharToStr(nullptr, 5), "");
  EXPECT_EQ(cipher.DecryptCharToStr("abc", 0), "");
  // The same pointer with a real length gives three bytes: the mode adds no padding.
  EXPECT_EQ(cipher.DecryptCharToStr("abc", 3).size(), 3u);
  std::ofstream("keep.bin") << "old content";
  // Empty text must return before the target is opened for writing, which would truncate it.
  cipher.EncryptStrToFile("", "keep.bin");
  EXPECT_EQ(ReadFile("keep.bin"), "old content");
  EXPECT_EQ(cipher.DecryptFileToStr("missing.bin"), "");
  EXPECT_EQ(cipher.DecryptFileToStr("."), "");
  std::ofstream("empty.bin").close();
  cipher.DecryptFileToFile("empty.bin", "keep.bin");
  EXPECT_EQ(ReadFile("keep.bin"), "old content");
  // Text with zero bytes round-trips by length.
  const std::string binary("a\0b\0c", 5);
  EXPECT_EQ(cipher.DecryptStrToStr(cipher.EncryptStrToStr(binary)), binary);
}

TEST_F(EncryptAesTest, ParamPassphraseDefaultsToTheBuiltInValueUnlessTheSettingGivesOne) {
  EXPECT_EQ(util::encrypt::ParamFilePassphrase(), "%Qwmxt_8305%");
  std::ofstream(m_temp_root.Path(util::encrypt::kParamPassphraseSetting)) << "other pass\n";
  // The line end in the setting is not part of the passphrase, but the space inside it is.
  EXPECT_EQ(util::encrypt::ParamFilePassphrase(), "other pass");
  std::ofstream(m_temp_root.Path(util::encrypt::kParamPassphraseSetting)) << "";
  EXPECT_EQ(util::encrypt::ParamFilePassphrase(), "%Qwmxt_8305%");
  // A FIFO in the setting's place is not waited on.
  const std::string setting = m_temp_root.Path(util::encrypt::kParamPassphraseSetting);
  // mkfifo fails on a name that exists, so the setting file goes first.
  ASSERT_EQ(::unlink(setting.c_str()), 0);
  ASSERT_EQ(::mkfifo(setting.c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here: a
  // regression would show as a hang, not as a failed comparison.
  EXPECT_EQ(util::encrypt::ParamFilePassphrase(), "%Qwmxt_8305%");
}

}  // namespace
