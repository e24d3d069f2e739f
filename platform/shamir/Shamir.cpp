/*
 * Splits a fixed-size message into n shares so that joining them recovers it, and joins such
 * shares back. The message is sealed once under a fresh random 32-byte key, and only the key is
 * shared out: each key byte gets its own polynomial over GF(2^8) whose constant term is that byte.
 * Every share holds its index, its 32 key bytes and the same sealed box. Joining interpolates the
 * key at zero and opens the box, so a wrong key or altered box yields no message instead of wrong
 * bytes.
 */
#include "platform/shamir/Shamir.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <string>

#include "platform/shamir/GaloisField.hpp"

namespace shamir {
namespace {

// Share layout: byte 0 is the index, bytes 1 to 32 the key share, and from byte 33 (1 + 32) the
// sealed box of MAC plus message.
constexpr std::size_t keySize = crypto_secretbox_KEYBYTES;
constexpr std::size_t indexOffset = 0;
constexpr std::size_t keyShareOffset = 1;
constexpr std::size_t boxOffset = keyShareOffset + keySize;
constexpr std::size_t boxSize = crypto_secretbox_MACBYTES + messageSize;

static_assert(keySize == 32);
static_assert(boxOffset + boxSize == shareSize);

// The key is fresh for every division, so a fixed nonce never repeats under one key.
constexpr std::array<std::uint8_t, crypto_secretbox_NONCEBYTES> zeroNonce{};

// The static runs sodium_init once per process; if that failed, every later call throws again.
void ensureSodium() {
  static const int status = sodium_init();
  if (status < 0) throw std::runtime_error("shamir: libsodium could not be initialised");
}

// Clears secret bytes when they go out of scope, also on an exception.
template <std::size_t Size>
struct SecretBytes {
  std::array<std::uint8_t, Size> bytes{};
  ~SecretBytes() { sodium_memzero(bytes.data(), bytes.size()); }
};

// The heap-sized counterpart of SecretBytes, for a size known only at run time.
struct SecretBuffer {
  std::vector<std::uint8_t> bytes;
  explicit SecretBuffer(std::size_t size) : bytes(size) {}
  ~SecretBuffer() { sodium_memzero(bytes.data(), bytes.size()); }
};

void checkSplitArguments(const std::vector<std::uint8_t>& message, int n, int k) {
  if (message.size() != messageSize) {
    throw Error("shamir: the message is " + std::to_string(message.size()) + " bytes long; it must be " +
                std::to_string(messageSize));
  }
  if (n < 1 || n > maximumShares) {
    throw Error("shamir: the number of shares " + std::to_string(n) + " is outside 1 to " +
                std::to_string(maximumShares));
  }
  if (k < 1 || k > n) {
    throw Error("shamir: the threshold " + std::to_string(k) + " is outside 1 to " + std::to_string(n) +
                " (the number of shares)");
  }
}

void checkJoinArguments(const std::vector<std::vector<std::uint8_t>>& shares) {
  if (shares.empty()) throw Error("shamir: no shares to join");
  if (shares.size() > static_cast<std::size_t>(maximumShares)) {
    throw Error("shamir: " + std::to_string(shares.size()) + " shares given; at most " +
                std::to_string(maximumShares) + " are allowed");
  }
  for (std::size_t position = 0; position < shares.size(); ++position) {
    if (shares[position].size() != shareSize) {
      throw Error("shamir: the share at position " + std::to_string(position + 1) + " is " +
                  std::to_string(shares[position].size()) + " bytes long; a share is " +
                  std::to_string(shareSize));
    }
  }
}

// coefficients holds k rows of 32 bytes, row 0 being the key: evaluates every byte's polynomial at x.
void writeKeyShare(const std::vector<std::uint8_t>& coefficients, int k, std::uint8_t x, std::uint8_t* out) {
  for (std::size_t i = 0; i < keySize; ++i) {
    std::uint8_t y = 0;
    // Horner's rule from the highest degree down; row `degree` starts at degree * 32. With k = 2
    // this gives y = c1·x + c0 for each byte.
    for (int degree = k - 1; degree >= 0; --degree) {
      y = field::add(field::multiply(y, x), coefficients[static_cast<std::size_t>(degree) * keySize + i]);
    }
    out[i] = y;
  }
}

// The Lagrange basis at z = 0 for share j: product over the other shares m of x_m / (x_m + x_j).
// A repeated index makes a denominator zero; its inverse counts as zero, so the key comes out wrong
// and the tag refuses it.
std::uint8_t basisAtZero(const std::vector<std::vector<std::uint8_t>>& shares, std::size_t j) {
  const std::uint8_t xj = shares[j][indexOffset];
  std::uint8_t numerator = 1;
  std::uint8_t denominator = 1;
  for (std::size_t m = 0; m < shares.size(); ++m) {
    if (m == j) continue;
    const std::uint8_t xm = shares[m][indexOffset];
    numerator = field::multiply(numerator, xm);
    denominator = field::multiply(denominator, field::add(xm, xj));
  }
  return field::multiply(numerator, field::inverse(denominator));
}

// split copies one box into every share, so differing boxes cannot come from one division and join
// returns nothing. A single share passes trivially.
bool sameBox(const std::vector<std::vector<std::uint8_t>>& shares) {
  const auto& first = shares.front();
  return std::all_of(shares.begin() + 1, shares.end(), [&](const std::vector<std::uint8_t>& share) {
    return std::equal(share.begin() + boxOffset, share.end(), first.begin() + boxOffset);
  });
}

}  // namespace

std::vector<std::vector<std::uint8_t>> split(const std::vector<std::uint8_t>& message, int n, int k) {
  checkSplitArguments(message, n, k);
  ensureSodium();

  // k random rows; row 0 is the constant term of every polynomial and also the box key. With k = 1
  // every key share equals the key itself.
  SecretBuffer coefficients(static_cast<std::size_t>(k) * keySize);
  randombytes_buf(coefficients.bytes.data(), coefficients.bytes.size());
  const std::uint8_t* key = coefficients.bytes.data();

  std::array<std::uint8_t, boxSize> box{};
  // The output is MAC plus message, exactly boxSize bytes, so the fixed array fits.
  crypto_secretbox_easy(box.data(), message.data(), message.size(), zeroNonce.data(), key);

  std::vector<std::vector<std::uint8_t>> shares;
  shares.reserve(static_cast<std::size_t>(n));
  // Indexes start at 1 because evaluating at x = 0 would give row 0, the key itself.
  for (int index = 1; index <= n; ++index) {
    std::vector<std::uint8_t> share(shareSize);
    share[indexOffset] = static_cast<std::uint8_t>(index);
    writeKeyShare(coefficients.bytes, k, static_cast<std::uint8_t>(index), share.data() + keyShareOffset);
    std::copy(box.begin(), box.end(), share.begin() + boxOffset);
    shares.push_back(std::move(share));
  }
  return shares;
}

std::optional<std::vector<std::uint8_t>> join(const std::vector<std::vector<std::uint8_t>>& shares) {
  checkJoinArguments(shares);
  if (!sameBox(shares)) return std::nullopt;
  ensureSodium();

  // Starts from zero and adds each share's basis times its y values, which is the interpolated
  // polynomial's value at zero.
  SecretBytes<keySize> key;
  for (std::size_t j = 0; j < shares.size(); ++j) {
    const std::uint8_t basis = basisAtZero(shares, j);
    for (std::size_t i = 0; i < keySize; ++i) {
      key.bytes[i] = field::add(key.bytes[i], field::multiply(basis, shares[j][keyShareOffset + i]));
    }
  }

  std::vector<std::uint8_t> message(messageSize);
  const std::uint8_t* box = shares.front().data() + boxOffset;
  // Opening fails if the key or box is wrong, as with a repeated index, and then nothing is
  // returned.
  if (crypto_secretbox_open_easy(message.data(), box, boxSize, zeroNonce.data(), key.bytes.data()) != 0) {
    return std::nullopt;
  }
  return message;
}

}  // namespace shamir
