/*
 * Checks that `divideBackupKey` splits a 32-byte key into three base64 texts, and that
 * `combineBackupKeys` rebuilds the key from them. Each text decodes to a 113-byte Shamir share,
 * and any two shares of one division join into a 64-byte message: the key followed by 32 bytes of
 * padding. The tests decode, alter and re-encode shares with the core's own base64 helpers. They
 * compare error texts through `errorOf`, so a refusal's exact wording is part of what is checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "ovra_ios_sdk/core/BackupKeySharing.hpp"
#include "platform/ovra_mobile_kmp/ByteArray.hpp"
#include "platform/ovra_mobile_kmp/SodiumManager.hpp"
#include "platform/shamir/Shamir.hpp"

namespace ovra {
namespace {

using Texts = std::vector<std::string>;

// Builds a fixed 32-byte key whose byte i is 0xA0 + 3i, running from 0xA0 up to 0xFD, so every
// byte fits without wrapping.
Data sampleKey() {
  Data key(32);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xA0 + i * 3);
  return key;
}

// Bytes and texts through the core's own base64, as the core keeps and hands back the shares.
Data decode(const std::string& text) {
  return ovra_mobile_kmp::SodiumManager::companion().base64ToBin(text)->toNSData();
}
std::string encode(const Data& bytes) {
  return ovra_mobile_kmp::SodiumManager::companion().bin2base64(ovra_mobile_kmp::toByteArray(bytes));
}

// Returns the `what()` text of any `std::exception` the operation throws, or "(no error)" when
// nothing is thrown. A missing throw therefore shows up as a readable mismatch in `EXPECT_EQ`.
// Exceptions not derived from `std::exception` pass through.
std::string errorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(no error)";
}

// Byte 0 of each share is its 1-based index, and every share of one division carries the same
// bytes from byte 33 to the end.
TEST(DivideBackupKey, GivesThreeSharesOfOneDivisionCarryingTheKeyAndRandomPadding) {
  const Data key = sampleKey();
  const Texts texts = divideBackupKey(key, 3, 2);
  ASSERT_EQ(texts.size(), 3u);
  std::vector<Data> shares;
  for (const auto& text : texts) shares.push_back(decode(text));
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(shares[i].size(), 113u) << "share " << i + 1;
    EXPECT_EQ(shares[i][0], i + 1);
    EXPECT_TRUE(std::equal(shares[i].begin() + 33, shares[i].end(), shares[0].begin() + 33))
        << "share " << i + 1;
  }
  // Any two give the message: the key, then 32 bytes of padding.
  const auto message = shamir::join({shares[2], shares[0]});
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(Data(message->begin(), message->begin() + 32), key);

  // Dividing the same key again must draw fresh padding, so the message tail and all three texts
  // differ from the first division.
  const Texts again = divideBackupKey(key, 3, 2);
  const auto messageAgain = shamir::join({decode(again[0]), decode(again[1])});
  ASSERT_TRUE(messageAgain.has_value());
  EXPECT_NE(Data(messageAgain->begin() + 32, messageAgain->end()),
            Data(message->begin() + 32, message->end()))
      << "new padding for every division";
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(again[i], texts[i]) << "new shares for every division";
}

// With n 5 and k 3, only shares 1 to 3 are returned, and those three are exactly enough to meet
// the threshold.
TEST(DivideBackupKey, HandsOutTheFirstThreeSharesOfALargerDivision) {
  const Data key = sampleKey();
  const Texts texts = divideBackupKey(key, 5, 3);
  ASSERT_EQ(texts.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(decode(texts[i]).at(0), i + 1);
  EXPECT_EQ(combineBackupKeys(texts[0], texts[1], texts[2]), key);
}

// Because 32 bytes of padding are appended, a key of L bytes makes a message of L+32 bytes. So 0,
// 16, 31 and 33 give 32, 48, 63 and 65, and only 32 reaches the required 64. Shamir itself rejects
// a threshold above n, while `divideBackupKey` rejects n 2 because it always hands out three
// shares.
TEST(DivideBackupKey, RefusesKeysOfAnotherLengthAndTooFewShares) {
  const struct {
    std::size_t keySize;
    int n;
    int k;
    const char* expected;
  } cases[] = {
      {0, 3, 2, "shamir: the message is 32 bytes long; it must be 64"},
      {16, 3, 2, "shamir: the message is 48 bytes long; it must be 64"},
      {31, 3, 2, "shamir: the message is 63 bytes long; it must be 64"},
      {33, 3, 2, "shamir: the message is 65 bytes long; it must be 64"},
      {32, 3, 4, "shamir: the threshold 4 is outside 1 to 3 (the number of shares)"},
      {32, 2, 2, "divideBackupKey: n is 2; three shares are given out"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf([&] { divideBackupKey(Data(c.keySize, 1), c.n, c.k); }), c.expected)
        << c.keySize << " bytes, n " << c.n << ", k " << c.k;
  }
}

// The loop starts from the sorted order {0,1,2}, so the do-while covers all six permutations
// before `next_permutation` returns false.
TEST(CombineBackupKeys, GivesTheKeyFromTheThreeSharesInAnyOrder) {
  const Data key = sampleKey();
  const Texts texts = divideBackupKey(key, 3, 2);
  std::array<std::size_t, 3> order{0, 1, 2};
  do {
    EXPECT_EQ(combineBackupKeys(texts[order[0]], texts[order[1]], texts[order[2]]), key)
        << order[0] << order[1] << order[2];
  } while (std::next_permutation(order.begin(), order.end()));
}

// Every bad input, whether a share from another division, a repeated share, or a single flipped
// bit in the index, key share, tag or last byte, must give the same text as a default-built
// `BackupKeyCombinationError`.
TEST(CombineBackupKeys, FailsForForeignRepeatedOrAlteredShares) {
  const Data key = sampleKey();
  const Texts ours = divideBackupKey(key, 3, 2);
  const Texts theirs = divideBackupKey(key, 3, 2);
  // Flips the lowest bit of one byte and re-encodes, so the share keeps its 113-byte length and
  // gets past the length check to the later checks.
  auto altered = [&](std::size_t share, std::size_t byte) {
    Data bytes = decode(ours[share]);
    bytes[byte] ^= 0x01;
    return encode(bytes);
  };
  const struct {
    std::string name;
    Texts texts;
  } cases[] = {
      {"a share of another division of the same key", {ours[0], theirs[1], ours[2]}},
      {"the first share twice", {ours[0], ours[0], ours[1]}},
      {"index of share 1", {altered(0, 0), ours[1], ours[2]}},
      {"key share of share 2", {ours[0], altered(1, 5), ours[2]}},
      {"tag of share 3", {ours[0], ours[1], altered(2, 40)}},
      {"last ciphertext byte of share 3", {ours[0], ours[1], altered(2, 112)}},
  };
  const std::string refusal = BackupKeyCombinationError().what();
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf([&] { combineBackupKeys(c.texts[0], c.texts[1], c.texts[2]); }), refusal) << c.name;
  }
}

// The length check reports the first wrong share by its 1-based position. Text that is not base64
// decodes to 0 bytes, and at position 2 it is named before the 112-byte share at position 3.
TEST(CombineBackupKeys, NamesTheFirstShareThatIsNot113Bytes) {
  const Texts texts = divideBackupKey(sampleKey(), 3, 2);
  Data shortened = decode(texts[1]);
  shortened.pop_back();
  const std::string short112 = encode(shortened);
  const struct {
    Texts texts;
    const char* expected;
  } cases[] = {
      {{short112, texts[1], texts[2]}, "shamir: the share at position 1 is 112 bytes long; a share is 113"},
      {{texts[0], short112, texts[2]}, "shamir: the share at position 2 is 112 bytes long; a share is 113"},
      {{texts[0], texts[1], short112}, "shamir: the share at position 3 is 112 bytes long; a share is 113"},
      {{texts[0], "not base64!", short112},
       "shamir: the share at position 2 is 0 bytes long; a share is 113"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf([&] { combineBackupKeys(c.texts[0], c.texts[1], c.texts[2]); }), c.expected);
  }
}

}  // namespace
}  // namespace ovra
