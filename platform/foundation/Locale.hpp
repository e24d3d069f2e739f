// The process's locale, as its environment names it.
#pragma once

#include <optional>
#include <string>

namespace foundation {

class Locale {
 public:
  // A locale from a POSIX locale name, "language[_territory][.codeset][@modifier]" ("de_CH.UTF-8").
  explicit Locale(std::string identifier) : identifier_(std::move(identifier)) {}

  // The locale the process's environment names for its messages: the first non-empty one of
  // LC_ALL, LC_MESSAGES and LANG, else "C". Read afresh at each call; safe from any thread that does
  // not race with a change of the environment.
  static Locale current();

  const std::string& identifier() const { return identifier_; }

  // The territory of the name, upper-cased, when it is a two-letter country code or a three-digit
  // region number: "de_CH.UTF-8" gives "CH", "es_419" gives "419". Absent for a name without one,
  // such as "C", "POSIX", "C.UTF-8" or "fr", and for a territory of another shape.
  std::optional<std::string> countryCode() const;

 private:
  std::string identifier_;
};

}  // namespace foundation
