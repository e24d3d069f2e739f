// Internal: arithmetic in GF(2^8) with the reduction polynomial x^8 + x^4 + x^3 + x + 1, written so
// that the time taken never depends on the operands (no table lookups, no branches on their bits).
#pragma once

#include <cstdint>

namespace shamir::field {

// Addition and subtraction are the same: bitwise exclusive or.
constexpr std::uint8_t add(std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>(a ^ b); }

constexpr std::uint8_t multiply(std::uint8_t a, std::uint8_t b) {
  unsigned product = 0;
  unsigned shifted = a;
  unsigned multiplier = b;
  for (int bit = 0; bit < 8; ++bit) {
    // All ones when the low bit is set, else zero: selects without branching.
    product ^= shifted & (0u - (multiplier & 1u));
    const unsigned carry = 0u - ((shifted >> 7) & 1u);
    shifted = ((shifted << 1) ^ (0x1Bu & carry)) & 0xFFu;
    multiplier >>= 1;
  }
  return static_cast<std::uint8_t>(product);
}

// a^254, which is the multiplicative inverse for a != 0 and 0 for a == 0. The exponent is fixed, so
// the sequence of operations is the same for every a.
constexpr std::uint8_t inverse(std::uint8_t a) {
  const std::uint8_t a2 = multiply(a, a);
  const std::uint8_t a3 = multiply(a2, a);
  const std::uint8_t a6 = multiply(a3, a3);
  const std::uint8_t a12 = multiply(a6, a6);
  const std::uint8_t a15 = multiply(a12, a3);
  const std::uint8_t a30 = multiply(a15, a15);
  const std::uint8_t a60 = multiply(a30, a30);
  const std::uint8_t a63 = multiply(a60, a3);
  const std::uint8_t a126 = multiply(a63, a63);
  const std::uint8_t a127 = multiply(a126, a);
  return multiply(a127, a127);
}

}  // namespace shamir::field
