// Camera pixel buffers: 32-bit BGRA pixels, rows top to bottom, each row `bytesPerRow` bytes long
// (at least 4 x width; the rest of a row is padding that holds no pixel).
//
// The pixels are reached only through the base address, which is valid while the buffer is locked:
// lock, read or write, unlock. Locks nest (each lock needs its unlock, with the same flags); a
// read-only lock (kCVPixelBufferLock_ReadOnly) promises not to write. Unlocking a buffer that is not
// locked, or unlocking with other flags than the lock, is a programming error that stops the process
// with a "Fatal error: " line, and so is asking for the base address of a buffer that is not locked:
// the error shows at once instead of as memory corruption later.
//
// A buffer may be shared between threads (the camera's delivery queue and a consumer); the lock count
// is thread-safe, the pixels are the caller's to guard while writing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace coremedia {

using CVReturn = std::int32_t;
inline constexpr CVReturn kCVReturnSuccess = 0;
inline constexpr CVReturn kCVReturnInvalidArgument = -6661;

using OSType = std::uint32_t;
// 'BGRA': blue, green, red, alpha, one byte each.
inline constexpr OSType kCVPixelFormatType_32BGRA = 0x42475241;

using CVPixelBufferLockFlags = std::uint64_t;
inline constexpr CVPixelBufferLockFlags kCVPixelBufferLock_ReadOnly = 1;

class CVPixelBuffer {
 public:
  // A buffer of width x height BGRA pixels, all bytes zero. `bytesPerRow` 0 means 4 x width; a
  // larger value pads every row. Null when a side is not positive, the row is shorter than
  // 4 x width, or the buffer would exceed maximumByteCount.
  static std::shared_ptr<CVPixelBuffer> create(int width, int height, std::size_t bytesPerRow = 0);
  // A buffer holding a copy of `bytes`, laid out as described above (height x bytesPerRow bytes).
  // Null on the same conditions, or when `bytes` has another size.
  static std::shared_ptr<CVPixelBuffer> create(int width, int height, std::size_t bytesPerRow,
                                               std::vector<std::uint8_t> bytes);

  static constexpr std::size_t maximumByteCount = std::size_t{1} << 30;

  CVPixelBuffer(const CVPixelBuffer&) = delete;
  CVPixelBuffer& operator=(const CVPixelBuffer&) = delete;
  ~CVPixelBuffer();

  int width() const { return width_; }
  int height() const { return height_; }
  std::size_t bytesPerRow() const { return bytesPerRow_; }
  OSType pixelFormatType() const { return kCVPixelFormatType_32BGRA; }
  std::size_t dataSize() const { return bytes_.size(); }

  CVReturn lock(CVPixelBufferLockFlags flags);
  CVReturn unlock(CVPixelBufferLockFlags flags);
  bool isLocked() const;
  // The first byte of the top row; the buffer must be locked.
  std::uint8_t* baseAddress();
  const std::uint8_t* baseAddress() const;

 private:
  struct Passkey {};

 public:
  CVPixelBuffer(Passkey, int width, int height, std::size_t bytesPerRow,
                std::vector<std::uint8_t> bytes);

 private:
  const int width_;
  const int height_;
  const std::size_t bytesPerRow_;
  std::vector<std::uint8_t> bytes_;
  mutable std::mutex lockMutex_;
  std::vector<CVPixelBufferLockFlags> locks_;
};

// An image buffer of the camera is a pixel buffer.
using CVImageBuffer = CVPixelBuffer;
using CVPixelBufferRef = std::shared_ptr<CVPixelBuffer>;
using CVImageBufferRef = std::shared_ptr<CVImageBuffer>;

// The free functions of the platform's C interface, over the class above. A null buffer gives 0,
// null or kCVReturnInvalidArgument.
CVReturn CVPixelBufferLockBaseAddress(const CVPixelBufferRef& buffer, CVPixelBufferLockFlags flags);
CVReturn CVPixelBufferUnlockBaseAddress(const CVPixelBufferRef& buffer,
                                        CVPixelBufferLockFlags flags);
void* CVPixelBufferGetBaseAddress(const CVPixelBufferRef& buffer);
std::size_t CVPixelBufferGetWidth(const CVPixelBufferRef& buffer);
std::size_t CVPixelBufferGetHeight(const CVPixelBufferRef& buffer);
std::size_t CVPixelBufferGetBytesPerRow(const CVPixelBufferRef& buffer);
OSType CVPixelBufferGetPixelFormatType(const CVPixelBufferRef& buffer);

}  // namespace coremedia
