#include "platform/ovra_mobile_kmp/Jpeg.hpp"

#include <turbojpeg.h>

#include <stdexcept>

namespace ovra_mobile_kmp::jpeg {

bool isDecodable(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return false;
  tjhandle handle = tjInitDecompress();
  if (handle == nullptr) return false;
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  int result = tjDecompressHeader3(handle, bytes.data(), static_cast<unsigned long>(bytes.size()), &width,
                                   &height, &subsampling, &colorspace);
  tjDestroy(handle);
  return result == 0 && width > 0 && height > 0;
}

std::vector<std::uint8_t> encodeGrey(int width, int height) {
  if (width <= 0 || height <= 0) throw std::invalid_argument("picture size must be positive");
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 128);
  tjhandle handle = tjInitCompress();
  if (handle == nullptr) throw std::runtime_error("libjpeg-turbo could not start a compressor");
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  int result =
      tjCompress2(handle, pixels.data(), width, 0, height, TJPF_GRAY, &buffer, &size, TJSAMP_GRAY, 90, 0);
  std::vector<std::uint8_t> jpeg;
  if (result == 0) jpeg.assign(buffer, buffer + size);
  tjFree(buffer);
  tjDestroy(handle);
  if (result != 0) throw std::runtime_error("JPEG encoding failed");
  return jpeg;
}

}  // namespace ovra_mobile_kmp::jpeg
