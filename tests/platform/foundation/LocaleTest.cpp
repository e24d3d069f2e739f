/*
 * Checks that Locale takes a country code out of a locale identifier, and that Locale::current
 * picks its identifier from the environment. Both tests are tables of cases run in a loop, with
 * the identifier quoted in each failure message so an empty one still shows.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/foundation/Locale.hpp"

namespace foundation {
namespace {

struct CountryCase {
  const char* identifier;
  std::optional<std::string> countryCode;
};

TEST(Locale, TakesTheCountryCodeFromTheTerritoryOfTheName) {
  // A code comes only from the part after '_' and before any '.' or '@'. It must be two letters,
  // upper-cased as "en_gb" gives "GB", or three digits as in "419". So "de_CHE", "de_C1" and
  // "de_41" give none.
  const CountryCase cases[] = {
      {"de_CH.UTF-8", "CH"},      {"en_US", "US"},
      {"sr_RS@latin", "RS"},      {"ca_ES.UTF-8@valencia", "ES"},
      {"es_419.UTF-8", "419"},    {"en_gb", "GB"},
      {"C", std::nullopt},        {"POSIX", std::nullopt},
      {"C.UTF-8", std::nullopt},  {"fr", std::nullopt},
      {"fr.UTF-8", std::nullopt}, {"", std::nullopt},
      {"de_", std::nullopt},      {"de_CHE", std::nullopt},
      {"de_C1", std::nullopt},    {"de_41", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Locale(c.identifier).countryCode(), c.countryCode) << "'" << c.identifier << "'";
  }
}

struct EnvironmentCase {
  const char* lcAll;
  const char* lcMessages;
  const char* lang;
  const char* identifier;
};

TEST(Locale, CurrentFollowsTheFirstNonEmptyLocaleVariable) {
  // LC_ALL wins over LC_MESSAGES, which wins over LANG. An empty value counts as unset, and with
  // none set the identifier is "C".
  const EnvironmentCase cases[] = {
      {"fr_FR.UTF-8", "de_CH.UTF-8", "en_US.UTF-8", "fr_FR.UTF-8"},
      {"", "de_CH.UTF-8", "en_US.UTF-8", "de_CH.UTF-8"},
      {nullptr, nullptr, "en_US.UTF-8", "en_US.UTF-8"},
      {"", "", "", "C"},
      {nullptr, nullptr, nullptr, "C"},
  };
  // A null value unsets the variable, so unset and empty stay distinct cases. Every case sets all
  // three, so nothing leaks from the case before.
  const auto set = [](const char* name, const char* value) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  };
  for (const auto& c : cases) {
    set("LC_ALL", c.lcAll);
    set("LC_MESSAGES", c.lcMessages);
    set("LANG", c.lang);
    EXPECT_EQ(Locale::current().identifier(), c.identifier);
  }
}

}  // namespace
}  // namespace foundation
