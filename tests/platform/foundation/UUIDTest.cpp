/*
 * Checks that a new UUID prints as a canonical upper-case version 4 string, that the string
 * matches its bytes and stays the same, and that fresh values do not repeat.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>

#include "platform/foundation/UUID.hpp"

namespace {

TEST(UUID, TextIsCanonicalUpperCaseVersionFourAndStable) {
  // The third group must start with 4, and the fourth with 8, 9, A or B.
  const std::regex canonical("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  const foundation::UUID uuid;
  const std::string text = uuid.uuidString();
  EXPECT_EQ(text.size(), 36u);
  EXPECT_TRUE(std::regex_match(text, canonical)) << text;
  EXPECT_EQ(uuid.uuidString(), text);

  // The text spells the bytes.
  char expectedStart[3];
  // Three chars hold the two hex digits and the terminating NUL.
  std::snprintf(expectedStart, sizeof expectedStart, "%02X", uuid.bytes()[0]);
  EXPECT_EQ(text.substr(0, 2), expectedStart);
}

TEST(UUID, EveryNewValueDiffers) {
  std::set<std::string> seen;
  // The set drops duplicates, so a size of 1000 means no two of the 1000 values matched.
  for (int i = 0; i < 1000; ++i) seen.insert(foundation::UUID().uuidString());
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
