// A universally unique identifier (RFC 4122, version 4: random).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace foundation {

class UUID {
 public:
  // A new random identifier, from the system's cryptographic random source.
  UUID();

  // The canonical text: 32 upper-case hexadecimal digits in groups of 8-4-4-4-12 joined by hyphens,
  // 36 characters in all. The same text on every call for one value.
  std::string uuidString() const;

  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace foundation
