/*
 * Reads the locale name from the environment and finds the territory in it by cutting off the
 * codeset and modifier and then looking after the first underscore.
 */
#include "platform/foundation/Locale.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace foundation {
namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Locale Locale::current() {
  // The order sets the precedence: LC_ALL wins over LC_MESSAGES, which wins over LANG. A variable
  // set to the empty string counts as unset.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return Locale(value);
  }
  return Locale("C");
}

std::optional<std::string> Locale::countryCode() const {
  std::string_view name = identifier_;
  // Cuts at the first "." or "@", so "de_CH.UTF-8@euro" leaves "de_CH". With neither present, npos
  // keeps the whole name.
  name = name.substr(0, name.find_first_of(".@"));
  const auto separator = name.find('_');
  if (separator == std::string_view::npos) return std::nullopt;
  std::string territory(name.substr(separator + 1));
  const bool isCountry =
      territory.size() == 2 && std::all_of(territory.begin(), territory.end(), isAsciiLetter);
  const bool isRegion =
      territory.size() == 3 && std::all_of(territory.begin(), territory.end(), isAsciiDigit);
  if (!isCountry && !isRegion) return std::nullopt;
  // Only ASCII lowercase letters change, so the digits of a region number pass through as they
  // are.
  std::transform(territory.begin(), territory.end(), territory.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return territory;
}

}  // namespace foundation
