/*
 * Checks the rules for creating pixel buffers, the nesting lock count that guards access to their
 * bytes, and the fatal messages for misuse. It also checks that a sample buffer carries its
 * presentation time and an image buffer that may be absent.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/coremedia/CMSampleBuffer.hpp"
#include "platform/coremedia/CVPixelBuffer.hpp"

using namespace coremedia;

TEST(CVPixelBuffer, LayoutIsCheckedAndRowsMayBePadded) {
  struct Case {
    int width, height;
    std::size_t bytesPerRow;
    bool made;
    std::size_t expectedRow;
  };
  // A row length of 0 means 4 bytes per pixel, 16 for width 4, and 20 keeps 4 bytes of padding. A
  // row of 15 is shorter than the pixels, and an empty, negative or 65536-square size is refused.
  const Case cases[] = {
      {4, 3, 0, true, 16},  {4, 3, 20, true, 20}, {4, 3, 15, false, 0},
      {0, 3, 0, false, 0},  {4, -1, 0, false, 0}, {1 << 16, 1 << 16, 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " row " << c.bytesPerRow);
    auto buffer = CVPixelBuffer::create(c.width, c.height, c.bytesPerRow);
    ASSERT_EQ(buffer != nullptr, c.made);
    if (!buffer) continue;
    EXPECT_EQ(CVPixelBufferGetBytesPerRow(buffer), c.expectedRow);
    // The data size is the row length times the height, padding included.
    EXPECT_EQ(buffer->dataSize(), c.expectedRow * std::size_t(c.height));
    EXPECT_EQ(CVPixelBufferGetPixelFormatType(buffer), kCVPixelFormatType_32BGRA);
  }
  // Two rows of 8 bytes need 16, so 15 supplied bytes are refused.
  EXPECT_EQ(CVPixelBuffer::create(2, 2, 8, std::vector<std::uint8_t>(15)), nullptr);
}

TEST(CVPixelBuffer, BytesAreReachedWhileLockedAndLocksNest) {
  std::vector<std::uint8_t> bytes(2 * 12);
  // With 12-byte rows, byte 12 is the first byte of the second row.
  bytes[12] = 0x7f;
  auto buffer = CVPixelBuffer::create(2, 2, 12, bytes);
  ASSERT_NE(buffer, nullptr);
  ASSERT_EQ(CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly), kCVReturnSuccess);
  ASSERT_EQ(CVPixelBufferLockBaseAddress(buffer, 0), kCVReturnSuccess);
  EXPECT_EQ(static_cast<std::uint8_t*>(CVPixelBufferGetBaseAddress(buffer))[12], 0x7f);
  // Unlocking one of two nested locks leaves the buffer locked.
  EXPECT_EQ(CVPixelBufferUnlockBaseAddress(buffer, 0), kCVReturnSuccess);
  EXPECT_TRUE(buffer->isLocked());
  EXPECT_EQ(CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly), kCVReturnSuccess);
  EXPECT_FALSE(buffer->isLocked());
  EXPECT_EQ(CVPixelBufferLockBaseAddress(nullptr, 0), kCVReturnInvalidArgument);
  EXPECT_EQ(CVPixelBufferGetBaseAddress(nullptr), nullptr);
}

TEST(CVPixelBufferDeathTest, MisuseStopsWithAClearLine) {
  auto buffer = CVPixelBuffer::create(2, 2);
  // The expected output is matched as a regular expression, so .* stands for any text before the
  // message.
  EXPECT_DEATH(CVPixelBufferGetBaseAddress(buffer), "Fatal error: .*not locked");
  EXPECT_DEATH(CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly),
               "Fatal error: .*unlocked while it is not locked");
  CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
  // An unlock must name the same flags as the lock it undoes.
  EXPECT_DEATH(CVPixelBufferUnlockBaseAddress(buffer, 0), "Fatal error: .*other flags");
}

TEST(CVPixelBuffer, LocksFromSeveralThreadsBalance) {
  auto buffer = CVPixelBuffer::create(8, 8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread holds its own copy of the shared pointer and makes 1000 balanced pairs, so the
    // count must end at zero.
    threads.emplace_back([buffer] {
      for (int i = 0; i < 1000; ++i) {
        CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
        CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(buffer->isLocked());
}

TEST(CMSampleBuffer, CarriesItsTimeAndAnImageBufferThatMayBeAbsent) {
  auto pixels = CVPixelBuffer::create(2, 2);
  auto frame = std::make_shared<const CMSampleBuffer>(CMTimeMake(3, 30), pixels);
  EXPECT_EQ(CMSampleBufferGetImageBuffer(frame), pixels);
  // 3 units of a 30-per-second timescale is 0.1 seconds.
  EXPECT_DOUBLE_EQ(CMTimeGetSeconds(CMSampleBufferGetPresentationTimeStamp(frame)), 0.1);
  auto empty = std::make_shared<const CMSampleBuffer>(CMTimeMake(4, 30), nullptr);
  EXPECT_EQ(CMSampleBufferGetImageBuffer(empty), nullptr);
  EXPECT_EQ(CMSampleBufferGetImageBuffer(nullptr), nullptr);
  // A null sample buffer gives a time that is not valid.
  EXPECT_FALSE(CMSampleBufferGetPresentationTimeStamp(nullptr).isValid());
}
