/*
 * Maps the two enumerations to and from their raw texts through name tables in which a name's
 * index equals its case's position.
 */
#include "ovra_ios_sdk/core/Environment.hpp"

namespace ovra {
namespace {

constexpr std::array<std::string_view, 4> environmentNames{"review", "staging", "sandbox", "production"};
constexpr std::array<std::string_view, 5> statusNames{"none", "pending", "accepted", "rejected", "verified"};

// A linear search in which the first exact match wins and its index is cast back to the case, so
// each table must list its names in declaration order. Unknown or differently cased text gives
// nothing.
template <class Enum, std::size_t N>
std::optional<Enum> caseNamed(const std::array<std::string_view, N>& names, std::string_view text) {
  for (std::size_t position = 0; position < N; ++position) {
    if (names[position] == text) return Enum(static_cast<typename Enum::Case>(position));
  }
  return std::nullopt;
}

}  // namespace

std::optional<Environment> Environment::fromRawValue(std::string_view text) {
  return caseNamed<Environment>(environmentNames, text);
}

// Reads the name at the case's position: production gives "production", and
// fromRawValue("production") gives that case back.
std::string Environment::rawValue() const { return std::string(environmentNames[position()]); }

std::optional<ResponseStatus> ResponseStatus::fromRawValue(std::string_view text) {
  return caseNamed<ResponseStatus>(statusNames, text);
}

std::string ResponseStatus::rawValue() const { return std::string(statusNames[position()]); }

}  // namespace ovra
