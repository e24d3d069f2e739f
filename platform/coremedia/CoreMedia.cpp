/*
 * Provides in-memory pixel buffers with a checked row layout, a lock list that gates access to
 * their bytes, and free functions in the Core Video and Core Media style that wrap those buffers
 * and sample buffers. Each free function answers a null reference with a neutral value (zero,
 * null, an invalid time or kCVReturnInvalidArgument) instead of calling through it. A caller locks
 * a buffer, reads or writes through baseAddress, then unlocks it with the same flags.
 */
#include <algorithm>
#include <utility>

#include "platform/coremedia/CMSampleBuffer.hpp"
#include "platform/coremedia/CVPixelBuffer.hpp"
#include "platform/foundation/Precondition.hpp"

namespace coremedia {

namespace {

// Rejects non-positive sizes and rows shorter than four bytes per pixel; for example, width 10
// needs at least 40 bytes per row.
bool validLayout(int width, int height, std::size_t bytesPerRow) {
  if (width <= 0 || height <= 0) return false;
  const std::size_t minimumRow = std::size_t(width) * 4;
  if (bytesPerRow < minimumRow) return false;
  // Dividing instead of multiplying keeps bytesPerRow * height from overflowing, and the check
  // means that product never exceeds maximumByteCount.
  return bytesPerRow <= CVPixelBuffer::maximumByteCount / std::size_t(height);
}

}  // namespace

std::shared_ptr<CVPixelBuffer> CVPixelBuffer::create(int width, int height,
                                                     std::size_t bytesPerRow) {
  // A row stride of zero means tightly packed rows; with a non-positive width it stays zero and
  // validLayout rejects it.
  if (width > 0 && bytesPerRow == 0) bytesPerRow = std::size_t(width) * 4;
  if (!validLayout(width, height, bytesPerRow)) return nullptr;
  return std::make_shared<CVPixelBuffer>(Passkey{}, width, height, bytesPerRow,
                                         std::vector<std::uint8_t>(bytesPerRow * height));
}

std::shared_ptr<CVPixelBuffer> CVPixelBuffer::create(int width, int height,
                                                     std::size_t bytesPerRow,
                                                     std::vector<std::uint8_t> bytes) {
  if (width > 0 && bytesPerRow == 0) bytesPerRow = std::size_t(width) * 4;
  if (!validLayout(width, height, bytesPerRow)) return nullptr;
  // The supplied bytes must fill every row exactly; a 10x2 buffer with 40-byte rows needs exactly
  // 80 bytes.
  if (bytes.size() != bytesPerRow * std::size_t(height)) return nullptr;
  return std::make_shared<CVPixelBuffer>(Passkey{}, width, height, bytesPerRow, std::move(bytes));
}

CVPixelBuffer::CVPixelBuffer(Passkey, int width, int height, std::size_t bytesPerRow,
                             std::vector<std::uint8_t> bytes)
    : width_(width), height_(height), bytesPerRow_(bytesPerRow), bytes_(std::move(bytes)) {}

CVPixelBuffer::~CVPixelBuffer() = default;

// Locks nest: each call appends its flags, and each unlock removes one matching entry.
CVReturn CVPixelBuffer::lock(CVPixelBufferLockFlags flags) {
  std::lock_guard guard(lockMutex_);
  locks_.push_back(flags);
  return kCVReturnSuccess;
}

CVReturn CVPixelBuffer::unlock(CVPixelBufferLockFlags flags) {
  std::lock_guard guard(lockMutex_);
  // Searches from the newest lock, so with locks [A, B, A], unlocking A removes the last A and
  // leaves [A, B].
  auto found = std::find(locks_.rbegin(), locks_.rend(), flags);
  if (found == locks_.rend()) {
    foundation::preconditionFailure(
        locks_.empty() ? "CVPixelBuffer unlocked while it is not locked"
                       : "CVPixelBuffer unlocked with other flags than it was locked with");
  }
  // Moving the reverse iterator forward one step and taking its base gives the forward iterator to
  // the same element.
  locks_.erase(std::next(found).base());
  return kCVReturnSuccess;
}

bool CVPixelBuffer::isLocked() const {
  std::lock_guard guard(lockMutex_);
  return !locks_.empty();
}

std::uint8_t* CVPixelBuffer::baseAddress() {
  // Only checks that some lock is held at the time of the call; the lock mutex is released before
  // the pointer is used.
  foundation::precondition(isLocked(), "CVPixelBuffer base address used while it is not locked");
  return bytes_.data();
}

const std::uint8_t* CVPixelBuffer::baseAddress() const {
  foundation::precondition(isLocked(), "CVPixelBuffer base address used while it is not locked");
  return bytes_.data();
}

CVReturn CVPixelBufferLockBaseAddress(const CVPixelBufferRef& buffer,
                                      CVPixelBufferLockFlags flags) {
  return buffer ? buffer->lock(flags) : kCVReturnInvalidArgument;
}

CVReturn CVPixelBufferUnlockBaseAddress(const CVPixelBufferRef& buffer,
                                        CVPixelBufferLockFlags flags) {
  return buffer ? buffer->unlock(flags) : kCVReturnInvalidArgument;
}

void* CVPixelBufferGetBaseAddress(const CVPixelBufferRef& buffer) {
  // Through baseAddress this hits the same lock precondition when the buffer is not locked.
  return buffer ? buffer->baseAddress() : nullptr;
}

std::size_t CVPixelBufferGetWidth(const CVPixelBufferRef& buffer) {
  return buffer ? std::size_t(buffer->width()) : 0;
}

std::size_t CVPixelBufferGetHeight(const CVPixelBufferRef& buffer) {
  return buffer ? std::size_t(buffer->height()) : 0;
}

std::size_t CVPixelBufferGetBytesPerRow(const CVPixelBufferRef& buffer) {
  return buffer ? buffer->bytesPerRow() : 0;
}

OSType CVPixelBufferGetPixelFormatType(const CVPixelBufferRef& buffer) {
  return buffer ? buffer->pixelFormatType() : 0;
}

double CMTime::seconds() const {
  // An invalid time reads as 0.0; value 3 with timescale 2 gives 1.5 seconds.
  return isValid() ? double(value) / double(timescale) : 0.0;
}

CMTime CMTimeMake(std::int64_t value, std::int32_t timescale) { return CMTime{value, timescale}; }

double CMTimeGetSeconds(CMTime time) { return time.seconds(); }

CVImageBufferRef CMSampleBufferGetImageBuffer(const CMSampleBufferRef& sampleBuffer) {
  return sampleBuffer ? sampleBuffer->imageBuffer() : nullptr;
}

CMTime CMSampleBufferGetPresentationTimeStamp(const CMSampleBufferRef& sampleBuffer) {
  return sampleBuffer ? sampleBuffer->presentationTimeStamp() : kCMTimeInvalid;
}

}  // namespace coremedia
