/*
 * Tests ByteArray's conversions and bounds checks and the SodiumManager helpers for base64 and
 * random bytes. Elements are signed bytes while toNSData and toByteArray use unsigned ones, and
 * the tests pin each bit pattern both ways.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/ovra_mobile_kmp/ByteArray.hpp"
#include "platform/ovra_mobile_kmp/SodiumManager.hpp"

namespace ovra_mobile_kmp {
namespace {

TEST(CoreByteArrayTest, KeepsEveryBitPatternBothWays) {
  // Each unsigned byte paired with the signed value of the same bits: 0x80 is -128 and 0xFF is -1.
  struct Case {
    std::uint8_t unsignedByte;
    std::int8_t element;
  } cases[] = {{0x00, 0}, {0x01, 1}, {0x7F, 127}, {0x80, -128}, {0xFE, -2}, {0xFF, -1}};
  auto filled = ByteArray::arrayWithSize(static_cast<std::int32_t>(std::size(cases)));
  std::vector<std::uint8_t> buffer;
  // One array filled through set and one converted from the buffer must agree element by element
  // and back as bytes.
  for (std::int32_t i = 0; i < filled->size(); ++i) {
    filled->set(i, cases[i].element);
    buffer.push_back(cases[i].unsignedByte);
  }
  auto converted = toByteArray(buffer);
  for (std::int32_t i = 0; i < filled->size(); ++i) {
    SCOPED_TRACE("byte " + std::to_string(cases[i].unsignedByte));
    EXPECT_EQ(cases[i].element, converted->get(i));
    EXPECT_EQ(cases[i].element, filled->get(i));
  }
  EXPECT_EQ(buffer, filled->toNSData());
  EXPECT_EQ(buffer, converted->toNSData());
}

TEST(CoreByteArrayTest, EmptyBuffersGiveEmptyArrays) {
  EXPECT_EQ(0, ByteArray::arrayWithSize(0)->size());
  EXPECT_EQ(0, toByteArray({})->size());
  EXPECT_TRUE(toByteArray({})->toNSData().empty());
}

TEST(CoreByteArrayTest, RefusesIndicesOutsideTheArrayAndNegativeSizes) {
  auto array = ByteArray::arrayWithSize(4);
  // INT32_MAX and INT32_MIN show that the bounds check refuses extreme indices as well as the ones
  // next to the ends.
  for (std::int32_t index : {-1, 4, INT32_MAX, INT32_MIN}) {
    SCOPED_TRACE(index);
    EXPECT_THROW(array->set(index, 1), std::out_of_range);
    EXPECT_THROW(array->get(index), std::out_of_range);
  }
  EXPECT_THROW(ByteArray::arrayWithSize(-1), std::invalid_argument);
  // The refused set calls left the zeroed array unchanged.
  EXPECT_EQ(std::vector<std::uint8_t>(4, 0), array->toNSData());

  // An array for overwrite has the same bounds as one from arrayWithSize.
  auto forOverwrite = ByteArray::arrayWithSizeForOverwrite(4);
  EXPECT_THROW(forOverwrite->set(4, 1), std::out_of_range);
  EXPECT_THROW(forOverwrite->set(-1, 1), std::out_of_range);
  EXPECT_THROW(ByteArray::arrayWithSizeForOverwrite(-1), std::invalid_argument);
}

TEST(CoreByteArrayTest, AnArrayForOverwriteHoldsWhatIsSet) {
  EXPECT_EQ(0, ByteArray::arrayWithSizeForOverwrite(0)->size());
  const std::vector<std::uint8_t> bytes{0x00, 0x80, 0xFF, 0x7F, 0x01};
  auto array = ByteArray::arrayWithSizeForOverwrite(static_cast<std::int32_t>(bytes.size()));
  // Every element is set before any is read.
  for (std::int32_t i = 0; i < array->size(); ++i)
    array->set(i, static_cast<std::int8_t>(bytes[static_cast<std::size_t>(i)]));
  EXPECT_EQ(bytes, array->toNSData());
  // The stored 0x80 reads back as -128.
  EXPECT_EQ(-128, array->get(1));
}

TEST(CoreSodiumManagerTest, Base64UsesTheStandardAlphabetBothWays) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{0xFB}, "+w=="},
      {{0xFF, 0xFF}, "//8="},
      {{'O', 'v', 'r'}, "T3Zy"},
  };
  auto& sodium = SodiumManager::companion();
  for (const auto& item : cases) {
    SCOPED_TRACE(item.text);
    EXPECT_EQ(item.text, sodium.bin2base64(toByteArray(item.bytes)));
    EXPECT_EQ(item.bytes, sodium.base64ToBin(item.text)->toNSData());
  }
}

TEST(CoreSodiumManagerTest, TextThatIsNotBase64GivesAnEmptyArray) {
  // Missing padding, URL-safe characters, '!' and a space each give an empty array rather than an
  // exception.
  for (const char* text : {"+w", "-_8=", "T3Zy!", "T3 Zy"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(0, SodiumManager::companion().base64ToBin(text)->size());
  }
}

TEST(CoreSodiumManagerTest, RandomBytesHaveTheSizeAskedAndDiffer) {
  auto& sodium = SodiumManager::companion();
  auto first = sodium.randomByteArray(32);
  auto second = sodium.randomByteArray(32);
  EXPECT_EQ(32, first->size());
  // Two 32 byte draws are compared; their being equal by chance is negligibly likely.
  EXPECT_NE(first->toNSData(), second->toNSData());
  EXPECT_EQ(0, sodium.randomByteArray(0)->size());
  EXPECT_THROW(sodium.randomByteArray(-1), std::invalid_argument);
}

}  // namespace
}  // namespace ovra_mobile_kmp
