/*
 * Checks selfie bytes and makes test pictures with libjpeg-turbo's TurboJPEG API. isDecodable
 * refuses by byte count first, then by the header's dimensions, and only then decodes a small grey
 * copy, so an oversized header never causes a large buffer to be allocated.
 */
#include "platform/ovra_mobile_kmp/Jpeg.hpp"

#include <turbojpeg.h>

#include <stdexcept>

namespace ovra_mobile_kmp::jpeg {

namespace {

// A decompressor destroyed when it goes out of scope.
struct Decompressor {
  // tjInitDecompress gives null when it cannot start, so both the destructor and isDecodable check
  // for that.
  tjhandle handle = tjInitDecompress();
  ~Decompressor() {
    if (handle != nullptr) tjDestroy(handle);
  }
};

}  // namespace

bool isDecodable(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty() || bytes.size() > largestSelfieBytes) return false;
  Decompressor decompressor;
  if (decompressor.handle == nullptr) return false;
  const auto size = static_cast<unsigned long>(bytes.size());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  // Width times height is taken in 64 bits so it cannot wrap: 6000 by 6000 is 36,000,000 and is
  // refused against the 33,554,432-pixel limit, while 4000 by 3000 passes.
  if (tjDecompressHeader3(decompressor.handle, bytes.data(), size, &width, &height, &subsampling,
                          &colorspace) != 0 ||
      width <= 0 || height <= 0 ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > largestSelfiePixels) {
    return false;
  }
  const tjscalingfactor eighth{1, 8};
  // TJSCALED rounds up, so a 4000 by 3001 picture decodes into 500 by 376 grey bytes, a buffer of
  // 188,000.
  const int scaledWidth = TJSCALED(width, eighth), scaledHeight = TJSCALED(height, eighth);
  std::vector<unsigned char> grey(static_cast<std::size_t>(scaledWidth) *
                                  static_cast<std::size_t>(scaledHeight));
  // A warning (data cut short, a damaged stream) counts as a failure; progressive pictures with an
  // absurd number of scans are refused rather than decoded for ever.
  return tjDecompress2(decompressor.handle, bytes.data(), size, grey.data(), scaledWidth, 0, scaledHeight,
                       TJPF_GRAY, TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) == 0;
}

std::vector<std::uint8_t> encodeGrey(int width, int height) {
  if (width <= 0 || height <= 0) throw std::invalid_argument("picture size must be positive");
  // Every pixel is 128, a middle grey; the picture is compressed as one channel at quality 90.
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 128);
  tjhandle handle = tjInitCompress();
  if (handle == nullptr) throw std::runtime_error("libjpeg-turbo could not start a compressor");
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  int result =
      tjCompress2(handle, pixels.data(), width, 0, height, TJPF_GRAY, &buffer, &size, TJSAMP_GRAY, 90, 0);
  std::vector<std::uint8_t> jpeg;
  // The library's output buffer is copied out and freed, and the compressor destroyed, before any
  // throw.
  if (result == 0) jpeg.assign(buffer, buffer + size);
  tjFree(buffer);
  tjDestroy(handle);
  if (result != 0) throw std::runtime_error("JPEG encoding failed");
  return jpeg;
}

}  // namespace ovra_mobile_kmp::jpeg
