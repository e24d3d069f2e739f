/*
 * Checks that masked writes one asterisk for each character of a secret, counting a multi-byte
 * UTF-8 character once, and that its optional overload leaves an absent value absent.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/foundation/Console.hpp"

namespace {

using foundation::console::masked;

TEST(Console, MaskedGivesOneAsteriskForEachCharacter) {
  struct Case {
    std::string secret;
    std::string shown;
  };
  const Case cases[] = {
      {"L898902C3", "*********"},
      {"740812", "******"},
      {"", ""},
      {"L898902C<369080619406236", "************************"},
      {"Zo\xC3\xAB \xE6\x9D\x8E", "*****"},  // two- and three-byte UTF-8 characters count once
  };
  for (const auto& c : cases) EXPECT_EQ(masked(c.secret), c.shown) << c.secret;
}

TEST(Console, MaskedKeepsAnAbsentValueAbsent) {
  // An empty optional stays empty rather than becoming an empty string.
  EXPECT_EQ(masked(std::optional<std::string>()), std::nullopt);
  EXPECT_EQ(masked(std::optional<std::string>("320415")), std::optional<std::string>("******"));
}

}  // namespace
