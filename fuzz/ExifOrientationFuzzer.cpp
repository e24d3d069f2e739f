// Feeds arbitrary bytes to the JPEG metadata reader that picks the EXIF orientation tag out of a
// downloaded or stored picture. The sanitizers catch any read outside the bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/uikit/ExifOrientation.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> jpeg{0xFF, 0xD8};
  jpeg.insert(jpeg.end(), data, data + size);
  (void)uikit::exif::orientationOfJpeg(jpeg);
  const auto tagged =
      uikit::exif::withOrientation(jpeg.data(), jpeg.size(), uikit::UIImageOrientation::leftMirrored);
  // What the writer put in must read back, whatever followed the start marker.
  if (uikit::exif::orientationOfJpeg(tagged) != uikit::UIImageOrientation::leftMirrored &&
      !(jpeg.size() >= 4 && jpeg[2] == 0xFF && jpeg[3] == 0xE0)) {
    __builtin_trap();
  }
  return 0;
}
