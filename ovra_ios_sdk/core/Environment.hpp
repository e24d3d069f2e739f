// The server environment of an account, and the status a response carries.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ovra {

// review, staging, sandbox, production, in this order; the raw values are the case names.
class Environment {
 public:
  enum Case : int { review, staging, sandbox, production };

  constexpr Environment(Case value) : value_(value) {}  // NOLINT: cases convert implicitly

  // The case whose raw value is exactly `text` (case-sensitive, no trimming), or nothing.
  static std::optional<Environment> fromRawValue(std::string_view text);
  std::string rawValue() const;

  constexpr Case value() const { return value_; }
  // The case's position in declaration order; the core is spoken to by position.
  constexpr int position() const { return static_cast<int>(value_); }
  constexpr operator Case() const { return value_; }  // NOLINT: for switch statements

  static constexpr std::array<Case, 4> allCases{review, staging, sandbox, production};

 private:
  Case value_;
};

// none, pending, accepted, rejected, verified, in this order; the raw values are the case names.
class ResponseStatus {
 public:
  enum Case : int { none, pending, accepted, rejected, verified };

  constexpr ResponseStatus(Case value) : value_(value) {}  // NOLINT

  static std::optional<ResponseStatus> fromRawValue(std::string_view text);
  std::string rawValue() const;

  constexpr Case value() const { return value_; }
  constexpr int position() const { return static_cast<int>(value_); }
  constexpr operator Case() const { return value_; }  // NOLINT

  static constexpr std::array<Case, 5> allCases{none, pending, accepted, rejected, verified};

 private:
  Case value_;
};

}  // namespace ovra

template <>
struct std::hash<ovra::Environment> {
  std::size_t operator()(ovra::Environment value) const noexcept { return std::hash<int>()(value.position()); }
};

template <>
struct std::hash<ovra::ResponseStatus> {
  std::size_t operator()(ovra::ResponseStatus value) const noexcept {
    return std::hash<int>()(value.position());
  }
};
