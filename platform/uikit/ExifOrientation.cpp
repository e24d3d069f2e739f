/*
 * Writes and reads the EXIF orientation tag of JPEG files. withOrientation copies the file with a
 * fixed APP1 segment inserted after SOI, or after a leading JFIF APP0 segment. orientationOfJpeg
 * walks the marker segments up to the first frame or scan header and hands the first Exif APP1
 * payload to orientationOfTiff. That function parses the TIFF header and first directory through
 * TiffReader and maps the tag value back with fromTag. Every read is bounds-checked, so a damaged
 * file gives no orientation instead of reading out of range.
 */
#include "platform/uikit/ExifOrientation.hpp"

#include <cstring>

namespace uikit::exif {
namespace {

constexpr std::uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;

// Finds the enum value whose exifOrientation equals the tag by trying all eight raw values; a tag
// none of them yields gives nothing.
std::optional<UIImageOrientation> fromTag(unsigned tag) {
  for (int raw = 0; raw <= 7; ++raw) {
    if (exifOrientation(UIImageOrientation(raw)) == int(tag)) return UIImageOrientation(raw);
  }
  return std::nullopt;
}

// Reads 16- and 32-bit values of a TIFF block in its own byte order, never past its end.
class TiffReader {
 public:
  TiffReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool readByteOrder() {
    if (size_ < 8) return false;
    if (data_[0] == 'I' && data_[1] == 'I')
      bigEndian_ = false;
    else if (data_[0] == 'M' && data_[1] == 'M')
      bigEndian_ = true;
    else
      return false;
    // Besides the byte order mark, TIFF requires the number 42 at offset 2; a missing value
    // becomes 0 and fails.
    return u16(2).value_or(0) == 42;
  }

  std::optional<std::uint16_t> u16(std::size_t at) const {
    // Tested as two comparisons so that at + 2 cannot overflow; with size 8, offset 7 leaves 1
    // byte and gives nothing.
    if (at > size_ || size_ - at < 2) return std::nullopt;
    const std::uint8_t first = data_[at];
    const std::uint8_t second = data_[at + 1];
    return std::uint16_t(bigEndian_ ? (first << 8) | second : (second << 8) | first);
  }

  std::optional<std::uint32_t> u32(std::size_t at) const {
    // The high half comes first in big-endian order and second in little-endian order.
    const auto high = u16(bigEndian_ ? at : at + 2);
    const auto low = u16(bigEndian_ ? at + 2 : at);
    if (!high || !low) return std::nullopt;
    return (std::uint32_t(*high) << 16) | *low;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  bool bigEndian_ = true;
};

std::optional<UIImageOrientation> orientationOfTiff(const std::uint8_t* data, std::size_t size) {
  TiffReader tiff(data, size);
  if (!tiff.readByteOrder()) return std::nullopt;
  const auto directory = tiff.u32(4);
  if (!directory) return std::nullopt;
  const auto count = tiff.u16(*directory);
  if (!count) return std::nullopt;
  for (std::size_t i = 0; i < *count; ++i) {
    // Each directory entry is 12 bytes (tag, type, count, value) after the 2-byte entry count.
    const std::size_t entry = std::size_t(*directory) + 2 + i * 12;
    const auto tag = tiff.u16(entry);
    if (!tag) return std::nullopt;
    if (*tag != kOrientationTag) continue;
    // A missing type also compares unequal, so it gives nothing.
    if (tiff.u16(entry + 2) != kShortType) return std::nullopt;
    // TIFF left-justifies a SHORT in the 4-byte value field, so offset 8 holds it in either byte
    // order.
    const auto value = tiff.u16(entry + 8);
    return value ? fromTag(*value) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::uint8_t> withOrientation(const std::uint8_t* jpeg, std::size_t size,
                                          UIImageOrientation orientation) {
  const auto tag = std::uint8_t(exifOrientation(orientation));
  // APP1: "Exif\0\0", a big-endian TIFF header, one directory with one SHORT entry, no next directory.
  const std::uint8_t segment[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,   'M', 'M',
                                  0x00, 0x2A, 0,    0,    0,   8,                              // TIFF header
                                  0x00, 0x01,                                                  // one entry
                                  0x01, 0x12, 0x00, 0x03, 0,   0,   0,   1,   0, tag, 0,   0,  // orientation
                                  0,    0,    0,    0};  // no next directory
  std::size_t insertAt = 2;                              // after SOI
  // APP0's length counts its own two length bytes but not the marker, so the segment ends at 4 +
  // length; a length of 16 puts the insertion at 20, clamped to the file size.
  if (size >= 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0)
    insertAt = std::min(size, 4 + std::size_t((jpeg[4] << 8) | jpeg[5]));
  std::vector<std::uint8_t> file;
  file.reserve(size + sizeof segment);
  file.insert(file.end(), jpeg, jpeg + insertAt);
  file.insert(file.end(), std::begin(segment), std::end(segment));
  file.insert(file.end(), jpeg + insertAt, jpeg + size);
  return file;
}

std::optional<UIImageOrientation> orientationOfJpeg(const std::vector<std::uint8_t>& jpeg) {
  std::size_t at = 2;  // after SOI
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const std::uint8_t marker = jpeg[at + 1];
    // Metadata comes before the frame; a frame or scan header ends the search.
    if (marker == 0xDA || (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xCC)) break;
    const std::size_t length = std::size_t((jpeg[at + 2] << 8) | jpeg[at + 3]);
    // The length must cover at least its own two bytes and end within the file: at 2 in 100 bytes,
    // lengths up to 96 pass.
    if (length < 2 || length > jpeg.size() - at - 2) break;
    const std::uint8_t* payload = jpeg.data() + at + 4;
    const std::size_t payloadSize = length - 2;
    if (marker == 0xE1 && payloadSize >= sizeof kExifHeader &&
        std::memcmp(payload, kExifHeader, sizeof kExifHeader) == 0) {
      // Only the first Exif segment is read; when it holds no valid tag, later segments are not
      // tried.
      return orientationOfTiff(payload + sizeof kExifHeader, payloadSize - sizeof kExifHeader);
    }
    at += 2 + length;
  }
  return std::nullopt;
}

}  // namespace uikit::exif
