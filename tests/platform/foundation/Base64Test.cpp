/*
 * Checks base64EncodedString against standard vectors for each amount of padding, the '+' and '/'
 * characters and zero bytes, and checks that a long input is never broken into lines.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/foundation/Base64.hpp"

namespace {

TEST(Base64, EncodesWithTheStandardAlphabetAndPadding) {
  const struct {
    std::vector<std::uint8_t> bytes;
    const char* expected;
  } cases[] = {
      {{}, ""},
      {{'f'}, "Zg=="},
      {{'f', 'o'}, "Zm8="},
      {{'f', 'o', 'o'}, "Zm9v"},
      {{'f', 'o', 'o', 'b'}, "Zm9vYg=="},
      {{'f', 'o', 'o', 'b', 'a'}, "Zm9vYmE="},
      {{'f', 'o', 'o', 'b', 'a', 'r'}, "Zm9vYmFy"},
      {{0xFB, 0xFF}, "+/8="},
      {{0xFB, 0xEF, 0xBE}, "++++"},
      {{0xFF, 0xFF, 0xFF, 0x00}, "////AA=="},
      {{0x00}, "AA=="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(foundation::base64EncodedString(c.bytes), c.expected) << "expected " << c.expected;
  }
}

TEST(Base64, LongInputHasNoLineBreaks) {
  const std::vector<std::uint8_t> bytes(3000, 0xA5);
  const std::string text = foundation::base64EncodedString(bytes);
  // 3000 bytes are 1000 groups of three, each written as four characters, so 4000 with no padding.
  EXPECT_EQ(text.size(), 4000u);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

}  // namespace
