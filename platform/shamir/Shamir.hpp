// Authenticated Shamir secret sharing of a 64-byte message over GF(2^8).
//
// A division draws a fresh 32-byte share key K, encrypts the message under K and shares K itself,
// byte by byte, with a random polynomial of degree k - 1 per byte. Each share is 113 bytes:
//
//   byte  0       the share index x (1 to n)
//   bytes 1-32    f_i(x) for i = 0..31, where f_i(0) = K[i]
//   bytes 33-48   Poly1305 tag of bytes 49-112
//   bytes 49-112  the message encrypted with XSalsa20 under K and the all-zero 24-byte nonce
//
// Field: GF(2^8) with the reduction polynomial x^8 + x^4 + x^3 + x + 1; bit b of a byte is the
// coefficient of x^b. The encryption is NaCl's secretbox, so bytes 33-112 are exactly what
// crypto_secretbox_easy gives. The layout is fixed: shares made by any implementation of it combine.
//
// Both operations are stateless and may run on any thread, also at the same time. The arithmetic on
// secret bytes takes the same time whatever their value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace shamir {

inline constexpr std::size_t messageSize = 64;
inline constexpr std::size_t shareSize = 113;
inline constexpr int maximumShares = 255;

// A refused argument: the message names what was wrong.
class Error : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Divides the message into n shares, any k of which give it back. Gives the shares in index order
// (x = 1 to n). Throws Error when the message is not 64 bytes, n is outside 1..255, or k is below 1
// or above n. Throws std::runtime_error only if the cryptographic library cannot start.
std::vector<std::vector<std::uint8_t>> split(const std::vector<std::uint8_t>& message, int n, int k);

// Combines shares given in any order into the 64-byte message. Gives no result when the shares do not
// come from one division, repeat an index, are fewer than the threshold, or any byte was altered
// (the tag does not verify). Throws Error when the list is empty, holds more than 255 shares, or a
// share is not 113 bytes long; that message names the first such share by its position in the list,
// counting from 1.
std::optional<std::vector<std::uint8_t>> join(const std::vector<std::vector<std::uint8_t>>& shares);

}  // namespace shamir
