/*
 * Hashes fixed inputs, one of them a single character repeated a million times, and compares the
 * lowercase hex of each digest with an expected string.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/cryptokit/SHA256.hpp"

namespace {

std::string hex(const cryptokit::SHA256::Digest& digest) {
  std::string text;
  char pair[3];
  for (auto byte : digest) {
    // Writes two hex digits per byte; the 3-byte buffer leaves room for the terminating null.
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

TEST(SHA256, KnownDigests) {
  const struct {
    std::string input;
    std::size_t repeat;
    const char* expected;
  } cases[] = {
      {"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a", 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes;
    // Builds the input from repeat copies, so the empty string with one repeat gives an empty
    // input.
    for (std::size_t i = 0; i < c.repeat; ++i) bytes.insert(bytes.end(), c.input.begin(), c.input.end());
    EXPECT_EQ(hex(cryptokit::SHA256::hash(bytes)), c.expected) << '"' << c.input << "\" x " << c.repeat;
  }
}

}  // namespace
