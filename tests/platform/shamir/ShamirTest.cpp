/*
 * Checks shamir split and join of a 64-byte message against an independent model of the share
 * layout: each 113-byte share is an index byte, 32 bytes of key share, a 16-byte Poly1305 tag and
 * 64 bytes of ciphertext. ReferenceField gives GF(2^8) arithmetic from logarithm tables,
 * interpolateKey recovers the key by Lagrange interpolation at zero, and openByLayout and
 * buildShares decrypt and encrypt by the layout with the XSalsa20 stream, so split's output is
 * opened, and join's input made, without the code under test. Join must return the message for any
 * threshold-sized set in any order and nullopt for too few, repeated, foreign or altered shares,
 * and malformed input must throw shamir::Error naming the first bad item.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "platform/shamir/GaloisField.hpp"
#include "platform/shamir/Shamir.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Shares = std::vector<Bytes>;
using Key = std::array<std::uint8_t, 32>;

// An independent GF(2^8) (x^8 + x^4 + x^3 + x + 1) built from logarithm tables with the generator 3,
// so the expectations below do not come from the arithmetic under test.
struct ReferenceField {
  // exp[p] holds 3^p for p from 0 to 254 and log is its inverse; log[0] is never set, which is why
  // multiply and divide handle a zero operand first.
  std::array<std::uint8_t, 255> exp{};
  std::array<int, 256> log{};

  ReferenceField() {
    unsigned value = 1;
    for (int power = 0; power < 255; ++power) {
      exp[power] = static_cast<std::uint8_t>(value);
      log[value] = power;
      // Doubling shifts left and, when the top bit was set, reduces by 0x11B to stay within 8
      // bits: 0x80 doubles to 0x100 ^ 0x11B = 0x1B.
      unsigned doubled = (value << 1) ^ ((value & 0x80) ? 0x11B : 0);
      // For example 3 doubles to 6, and 6 ^ 3 = 5, so exp[2] is 5.
      value = doubled ^ value;  // times 3 = times 2 plus once
    }
  }
  std::uint8_t multiply(std::uint8_t a, std::uint8_t b) const {
    if (a == 0 || b == 0) return 0;
    // Logarithms add modulo 255 because the powers of 3 repeat with period 255: 3 times 3 gives
    // exp[1 + 1] = 5.
    return exp[(log[a] + log[b]) % 255];
  }
  std::uint8_t divide(std::uint8_t a, std::uint8_t b) const {
    if (a == 0) return 0;
    // b must be nonzero; adding 255 keeps the difference nonnegative before the modulo.
    return exp[(log[a] - log[b] + 255) % 255];
  }
};

const ReferenceField& reference() {
  static const ReferenceField field;
  return field;
}

Bytes randomBytes(std::size_t size) {
  Bytes bytes(size);
  randombytes_buf(bytes.data(), bytes.size());
  return bytes;
}

// K by Lagrange interpolation at zero over the given shares (distinct indices).
Key interpolateKey(const Shares& shares) {
  const auto& field = reference();
  Key key{};
  for (std::size_t j = 0; j < shares.size(); ++j) {
    std::uint8_t basis = 1;
    for (std::size_t m = 0; m < shares.size(); ++m) {
      if (m == j) continue;
      // Subtraction in GF(2^8) is XOR, so the Lagrange factor x_m / (x_m - x_j) at zero becomes
      // x_m / (x_m ^ x_j); indices 1 and 2 give 2 / 3 for the first share, and equal indices would
      // divide by zero.
      basis = field.multiply(basis, field.divide(shares[m][0], shares[m][0] ^ shares[j][0]));
    }
    // Each key byte is the XOR of every share's matching key-share byte, weighted by its basis
    // value.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] ^= field.multiply(basis, shares[j][1 + i]);
  }
  return key;
}

// The XSalsa20 key stream under K and the all-zero nonce: 32 bytes of Poly1305 key, then 64 bytes
// for the message.
std::array<std::uint8_t, 96> keyStream(const Key& key) {
  std::array<std::uint8_t, 96> stream{};
  const std::array<std::uint8_t, 24> nonce{};
  crypto_stream_xsalsa20(stream.data(), stream.size(), nonce.data(), key.data());
  return stream;
}

// Reads the message out of bytes 33-112 of a share by the layout: tag, then ciphertext.
std::optional<Bytes> openByLayout(const Key& key, const Bytes& share) {
  const auto stream = keyStream(key);
  const std::uint8_t* tag = share.data() + 33;
  const std::uint8_t* ciphertext = share.data() + 49;
  // The tag is checked before any decryption, so a wrong key gives nullopt instead of garbage; the
  // share must hold at least 113 bytes.
  if (crypto_onetimeauth_poly1305_verify(tag, ciphertext, 64, stream.data()) != 0) return std::nullopt;
  Bytes message(64);
  for (std::size_t i = 0; i < 64; ++i) message[i] = ciphertext[i] ^ stream[32 + i];
  return message;
}

// Builds shares by the layout alone, as another implementation would.
Shares buildShares(const Bytes& message, const Key& key, const std::vector<Key>& higherCoefficients,
                   const std::vector<std::uint8_t>& indices) {
  const auto stream = keyStream(key);
  Bytes ciphertext(64);
  for (std::size_t i = 0; i < 64; ++i) ciphertext[i] = message[i] ^ stream[32 + i];
  std::array<std::uint8_t, 16> tag{};
  crypto_onetimeauth_poly1305(tag.data(), ciphertext.data(), ciphertext.size(), stream.data());

  const auto& field = reference();
  Shares shares;
  // Each index x puts key[i] plus c1[i]·x plus c2[i]·x^2 and so on into byte i; with two higher
  // coefficients the threshold is three.
  for (std::uint8_t x : indices) {
    Bytes share{x};
    for (std::size_t i = 0; i < 32; ++i) {
      std::uint8_t y = key[i];
      std::uint8_t power = 1;
      for (const auto& coefficients : higherCoefficients) {
        power = field.multiply(power, x);
        y ^= field.multiply(coefficients[i], power);
      }
      share.push_back(y);
    }
    // Every share carries the same tag and ciphertext; only the first 33 bytes differ.
    share.insert(share.end(), tag.begin(), tag.end());
    share.insert(share.end(), ciphertext.begin(), ciphertext.end());
    shares.push_back(std::move(share));
  }
  return shares;
}

Shares pick(const Shares& shares, const std::vector<std::size_t>& positions) {
  Shares picked;
  for (std::size_t position : positions) picked.push_back(shares[position]);
  return picked;
}

// Numbers positions from one for messages, so {0, 2} reads "shares 1 3".
std::string describe(const std::vector<std::size_t>& positions) {
  std::string text = "shares";
  for (std::size_t position : positions) text += " " + std::to_string(position + 1);
  return text;
}

TEST(ShamirField, AgreesWithLogarithmTablesOnEveryPair) {
  const auto& field = reference();
  for (unsigned a = 0; a < 256; ++a) {
    for (unsigned b = 0; b < 256; ++b) {
      // All 65,536 pairs are compared, and ASSERT stops at the first mismatch to avoid a flood of
      // failures.
      ASSERT_EQ(shamir::field::multiply(a, b), field.multiply(a, b)) << a << " * " << b;
    }
    const std::uint8_t inverse = shamir::field::inverse(a);
    // A nonzero value times its inverse must be 1, while inverse(0) is expected to be 0.
    ASSERT_EQ(field.multiply(a, inverse), a == 0 ? 0 : 1) << "inverse of " << a;
  }
  EXPECT_EQ(shamir::field::inverse(0), 0);
}

struct Division {
  int n;
  int k;
};

// Lets gtest print a failing parameter as "3 shares, threshold 2" instead of raw bytes.
void PrintTo(const Division& division, std::ostream* out) {
  *out << division.n << " shares, threshold " << division.k;
}

class ShamirLayout : public ::testing::TestWithParam<Division> {};

TEST_P(ShamirLayout, SharesFollowTheLayoutAndOpenWithTheInterpolatedKey) {
  const auto [n, k] = GetParam();
  const Bytes message = randomBytes(64);
  const Shares shares = shamir::split(message, n, k);

  ASSERT_EQ(shares.size(), static_cast<std::size_t>(n));
  for (int index = 1; index <= n; ++index) {
    const Bytes& share = shares[index - 1];
    ASSERT_EQ(share.size(), 113u);
    // Shares are numbered from 1 in their index byte, and bytes 33 to 112 are the same in every
    // share.
    EXPECT_EQ(share[0], index);
    EXPECT_TRUE(std::equal(share.begin() + 33, share.end(), shares[0].begin() + 33)) << "share " << index;
  }

  // Any k shares give one key, and so do all n: every byte lies on a polynomial of degree below k.
  const Shares firstK(shares.begin(), shares.begin() + k);
  // When k equals n the first and last k are the same set.
  const Shares lastK(shares.end() - k, shares.end());
  const Key key = interpolateKey(firstK);
  EXPECT_EQ(interpolateKey(lastK), key);
  EXPECT_EQ(interpolateKey(shares), key);
  if (k > 1) {
    // With fewer than k points the interpolation fits a polynomial of lower degree, which misses
    // the random one's value at zero except by negligible chance.
    EXPECT_NE(interpolateKey(Shares(shares.begin(), shares.begin() + k - 1)), key) << "below the threshold";
  }

  const auto opened = openByLayout(key, shares[0]);
  ASSERT_TRUE(opened.has_value()) << "the tag does not verify under the interpolated key";
  EXPECT_EQ(*opened, message);
  EXPECT_EQ(shamir::join(shares), message);
}

// Cases are named like 3of2; 255 shares use every nonzero index byte.
INSTANTIATE_TEST_SUITE_P(Divisions, ShamirLayout,
                         ::testing::Values(Division{1, 1}, Division{3, 2}, Division{3, 3}, Division{5, 3},
                                           Division{255, 1}, Division{255, 2}, Division{255, 255}),
                         [](const auto& info) {
                           return std::to_string(info.param.n) + "of" + std::to_string(info.param.k);
                         });

TEST(ShamirJoin, CombinesSharesBuiltFromTheLayoutElsewhere) {
  const Bytes message = randomBytes(64);
  Key key{};
  randombytes_buf(key.data(), key.size());
  std::vector<Key> higher(2);
  for (auto& coefficients : higher) randombytes_buf(coefficients.data(), coefficients.size());

  // Unsorted, non-consecutive indices, with two higher coefficients and so a threshold of three.
  const Shares shares = buildShares(message, key, higher, {3, 77, 255, 1});
  EXPECT_EQ(shamir::join(shares), message);
  EXPECT_EQ(shamir::join(pick(shares, {2, 0, 1})), message);
  EXPECT_EQ(shamir::join(pick(shares, {3, 1})), std::nullopt) << "two shares of a threshold of three";
}

TEST(ShamirJoin, AnyOrderOfThreeSharesGivesTheMessage) {
  const Bytes message = randomBytes(64);
  const Shares shares = shamir::split(message, 3, 2);
  // Starting from the sorted order, next_permutation visits all six orders before returning false.
  std::vector<std::size_t> order{0, 1, 2};
  do {
    EXPECT_EQ(shamir::join(pick(shares, order)), message) << describe(order);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(ShamirJoin, EverySubsetReachingTheThresholdGivesTheMessageAndNoSmallerOneDoes) {
  const Bytes message = randomBytes(64);
  const Shares shares = shamir::split(message, 5, 3);
  // Masks 1 to 31 pick every nonempty subset of the five shares, each tried forwards and reversed.
  for (unsigned mask = 1; mask < 32; ++mask) {
    std::vector<std::size_t> positions;
    for (std::size_t bit = 0; bit < 5; ++bit) {
      if (mask & (1u << bit)) positions.push_back(bit);
    }
    const auto expected = positions.size() >= 3 ? std::optional(message) : std::nullopt;
    EXPECT_EQ(shamir::join(pick(shares, positions)), expected) << describe(positions);
    std::reverse(positions.begin(), positions.end());
    EXPECT_EQ(shamir::join(pick(shares, positions)), expected) << "reversed " << describe(positions);
  }
}

TEST(ShamirJoin, RefusesAShareOfAnotherDivision) {
  const Bytes message = randomBytes(64);
  const Shares ours = shamir::split(message, 3, 2);
  const Shares theirs = shamir::split(message, 3, 2);

  // The same index and box with another division's key share: the box check alone cannot see it.
  Bytes grafted = theirs[1];
  // Keeps the other division's index and key share in the first 33 bytes while taking our tag and
  // ciphertext.
  std::copy(ours[1].begin() + 33, ours[1].end(), grafted.begin() + 33);

  const struct {
    const char* name;
    Shares shares;
  } cases[] = {
      {"foreign second share", {ours[0], theirs[1], ours[2]}},
      {"foreign first share", {theirs[0], ours[1], ours[2]}},
      {"two shares, one foreign", {ours[0], theirs[1]}},
      {"foreign key share under our box", {ours[0], grafted, ours[2]}},
      {"foreign key share under our box, two shares", {ours[0], grafted}},
  };
  for (const auto& c : cases) EXPECT_EQ(shamir::join(c.shares), std::nullopt) << c.name;
}

TEST(ShamirJoin, RefusesARepeatedShare) {
  const Bytes message = randomBytes(64);
  const Shares shares = shamir::split(message, 3, 2);
  // Each list repeats a share; {2, 0, 1, 2} holds enough distinct shares and must still be
  // refused.
  const std::vector<std::size_t> cases[] = {{0, 0}, {0, 0, 1}, {0, 1, 1}, {2, 0, 1, 2}, {1, 1, 1}};
  for (const auto& positions : cases) {
    EXPECT_EQ(shamir::join(pick(shares, positions)), std::nullopt) << describe(positions);
  }
}

TEST(ShamirJoin, RefusesEverySingleByteChangeOfAnyOneShare) {
  const Bytes message = randomBytes(64);
  const Shares shares = shamir::split(message, 3, 2);
  ASSERT_EQ(shamir::join(shares), message);
  for (std::size_t changed = 0; changed < shares.size(); ++changed) {
    // Three shares times 113 positions times 255 changes make 86,445 joins, covering the index,
    // key share, tag and ciphertext.
    for (std::size_t position = 0; position < 113; ++position) {
      for (unsigned delta = 1; delta < 256; ++delta) {
        Shares altered = shares;
        altered[changed][position] ^= static_cast<std::uint8_t>(delta);
        ASSERT_EQ(shamir::join(altered), std::nullopt)
            << "share " << changed + 1 << ", byte " << position << ", xor " << delta;
      }
    }
  }
}

TEST(ShamirJoin, RefusesTheSameChangeOfTheBoxInEveryShare) {
  // All shares still agree in bytes 33-112, so only the tag can refuse the change.
  const Bytes message = randomBytes(64);
  const Shares shares = shamir::split(message, 3, 2);
  for (std::size_t position = 33; position < 113; ++position) {
    for (unsigned delta = 1; delta < 256; ++delta) {
      Shares altered = shares;
      for (auto& share : altered) share[position] ^= static_cast<std::uint8_t>(delta);
      ASSERT_EQ(shamir::join(altered), std::nullopt) << "byte " << position << ", xor " << delta;
    }
  }
}

TEST(ShamirSplit, EachDivisionDrawsAFreshKeyAndCoefficients) {
  const Bytes message = randomBytes(64);
  const Shares first = shamir::split(message, 3, 2);
  const Shares second = shamir::split(message, 3, 2);
  EXPECT_NE(interpolateKey(first), interpolateKey(second));
  // A fresh key gives a fresh stream, so the tag and ciphertext differ as well as the key shares.
  EXPECT_NE(Bytes(first[0].begin() + 33, first[0].end()), Bytes(second[0].begin() + 33, second[0].end()));
  EXPECT_NE(Bytes(first[0].begin() + 1, first[0].begin() + 33),
            Bytes(second[0].begin() + 1, second[0].begin() + 33));
}

// The message must be exactly 64 bytes, n from 1 to 255 and k from 1 to n; each error is matched
// as a substring, so longer messages still pass.
TEST(ShamirSplit, RefusesBadArgumentsNamingThem) {
  const struct {
    std::size_t messageSize;
    int n;
    int k;
    const char* expected;
  } cases[] = {
      {0, 3, 2, "the message is 0 bytes long; it must be 64"},
      {32, 3, 2, "the message is 32 bytes long; it must be 64"},
      {63, 3, 2, "the message is 63 bytes long"},
      {65, 3, 2, "the message is 65 bytes long"},
      {64, 0, 1, "the number of shares 0 is outside 1 to 255"},
      {64, -1, 1, "the number of shares -1 is outside 1 to 255"},
      {64, 256, 2, "the number of shares 256 is outside 1 to 255"},
      {64, 3, 0, "the threshold 0 is outside 1 to 3"},
      {64, 3, -2, "the threshold -2 is outside 1 to 3"},
      {64, 3, 4, "the threshold 4 is outside 1 to 3"},
  };
  for (const auto& c : cases) {
    const std::string label =
        std::to_string(c.messageSize) + " bytes, n " + std::to_string(c.n) + ", k " + std::to_string(c.k);
    try {
      shamir::split(Bytes(c.messageSize, 7), c.n, c.k);
      ADD_FAILURE() << "accepted " << label;
    } catch (const std::invalid_argument& error) {
      // Thrown as std::invalid_argument, and the dynamic_cast checks it is a shamir::Error; an
      // exception of any other type leaves the loop and fails the test.
      EXPECT_NE(dynamic_cast<const shamir::Error*>(&error), nullptr) << label;
      EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos)
          << label << ": " << error.what();
    }
  }
}

// Positions in errors count from one and name the first bad share; the count limit is checked on
// shares that are all the right size.
TEST(ShamirJoin, RefusesBadListsNamingTheFirstBadPosition) {
  const Bytes good(113, 1);
  const struct {
    const char* name;
    Shares shares;
    const char* expected;
  } cases[] = {
      {"empty", {}, "no shares to join"},
      {"second short",
       {good, Bytes(112, 1), good},
       "the share at position 2 is 112 bytes long; a share is 113"},
      {"only one, empty", {Bytes{}}, "the share at position 1 is 0 bytes long"},
      {"third long", {good, good, Bytes(114, 1)}, "the share at position 3 is 114 bytes long"},
      {"first of two bad", {Bytes(112, 1), Bytes(114, 1)}, "the share at position 1 is 112 bytes long"},
      {"too many", Shares(256, good), "256 shares given; at most 255 are allowed"},
  };
  for (const auto& c : cases) {
    try {
      shamir::join(c.shares);
      ADD_FAILURE() << "accepted " << c.name;
    } catch (const shamir::Error& error) {
      EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos)
          << c.name << ": " << error.what();
    }
  }
  // 255 shares pass the checks, but identical shares give nullopt rather than an error.
  EXPECT_EQ(shamir::join(Shares(255, good)), std::nullopt) << "255 shares are allowed";
}

}  // namespace
