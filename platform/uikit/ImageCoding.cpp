// JPEG and PNG reading and writing of UIImage, over libjpeg-turbo and libpng.
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "platform/coregraphics/PixelLayout.hpp"
#include "platform/uikit/ExifOrientation.hpp"
#include "platform/uikit/UIImage.hpp"

namespace uikit {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace cg = coregraphics;

bool startsWith(const Bytes& data, std::initializer_list<std::uint8_t> signature) {
  return data.size() >= signature.size() && std::equal(signature.begin(), signature.end(), data.begin());
}

bool isAcceptableSize(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width * height <= UIImage::maximumPixelCount;
}

// What a file of `fileSize` bytes can hold at the most, so that a small file claiming a huge picture
// (cut short, or crafted) is refused before its pixels are allocated. JPEG's Huffman coding spends at
// least one bit on each 8x8 block's DC value, so a byte covers at most 512 pixels; arithmetic coding
// can do somewhat better, hence a factor of 2,048. Deflate expands a byte into at most 1,032, so a PNG's
// raw rows (a filter byte each, then the pixels at the file's own depth) stay below 1,100 times the
// file. Both keep a margin for the headers of tiny files.
constexpr std::uint64_t headerAllowance = 1024;

bool jpegCanHold(std::uint64_t fileSize, std::uint64_t width, std::uint64_t height) {
  return width * height <= (fileSize + headerAllowance) * 2048;
}

bool pngCanHold(std::uint64_t fileSize, std::uint64_t width, std::uint64_t height, std::uint64_t bitsPerPixel) {
  return height * (1 + (width * bitsPerPixel + 7) / 8) <= (fileSize + headerAllowance) * 1100;
}

// The fewest bits a pixel of the file can take: palette and grey files may pack 1-bit pixels, the
// others take 8 or 16 bits a channel.
std::uint64_t leastBitsPerPixel(png_uint_32 format) {
  const bool colour = (format & PNG_FORMAT_FLAG_COLOR) != 0;
  const bool alpha = (format & PNG_FORMAT_FLAG_ALPHA) != 0;
  if ((format & PNG_FORMAT_FLAG_COLORMAP) != 0 || (!colour && !alpha && (format & PNG_FORMAT_FLAG_LINEAR) == 0)) {
    return 1;
  }
  return std::uint64_t(PNG_IMAGE_SAMPLE_CHANNELS(format)) * 8 * PNG_IMAGE_SAMPLE_COMPONENT_SIZE(format);
}

struct TurboJpegDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TurboJpeg = std::unique_ptr<void, TurboJpegDeleter>;

std::shared_ptr<UIImage> decodeJpeg(const Bytes& data) {
  TurboJpeg decoder(tjInitDecompress());
  if (!decoder) return nullptr;
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  const auto* bytes = data.data();
  const auto size = static_cast<unsigned long>(data.size());
  if (tjDecompressHeader3(decoder.get(), bytes, size, &width, &height, &subsampling, &colorspace) != 0 ||
      !isAcceptableSize(std::uint64_t(width), std::uint64_t(height)) ||
      !jpegCanHold(data.size(), std::uint64_t(width), std::uint64_t(height))) {
    return nullptr;
  }
  const std::size_t rowBytes = std::size_t(width) * 4;
  Bytes pixels(rowBytes * std::size_t(height));
  // A warning (a file cut short, a damaged scan) counts as failure: half a picture is not the picture.
  // The scan limit stops progressive files crafted to take minutes to decode.
  const int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
  if (tjDecompress2(decoder.get(), bytes, size, pixels.data(), width, 0, height, TJPF_BGRX, flags) != 0) {
    return nullptr;
  }
  // B, G, R, filler in memory: the drawing layer's own layout, so drawing needs no conversion.
  auto image =
      cg::CGImage::create(width, height, 8, 32, rowBytes, cg::CGColorSpaceCreateDeviceRGB(),
                          cg::kCGBitmapByteOrder32Little | cg::kCGImageAlphaNoneSkipFirst, std::move(pixels));
  return UIImage::create(std::move(image), 1.0,
                         exif::orientationOfJpeg(data).value_or(UIImageOrientation::up));
}

std::shared_ptr<UIImage> decodePng(const Bytes& data) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&png, data.data(), data.size()) == 0) return nullptr;
  if (!isAcceptableSize(png.width, png.height) ||
      !pngCanHold(data.size(), png.width, png.height, leastBitsPerPixel(png.format))) {
    png_image_free(&png);
    return nullptr;
  }
  png.format = PNG_FORMAT_RGBA;
  Bytes rgba(PNG_IMAGE_SIZE(png));
  // finish_read releases the reader whether or not it succeeds.
  if (png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr) == 0) return nullptr;
  const int width = int(png.width);
  const int height = int(png.height);
  return UIImage::create(cg::CGImage::create(width, height, 8, 32, std::size_t(width) * 4,
                                             cg::CGColorSpaceCreateDeviceRGB(), cg::kCGImageAlphaLast,
                                             std::move(rgba)));
}

// The libjpeg-turbo pixel format that reads the colour bytes of a layout (alpha is not encoded).
int turboJpegFormat(cg::CGBitmapInfo bitmapInfo) {
  const auto layout = cg::layout::layoutOf(bitmapInfo);
  if (layout.red == 0) return TJPF_RGBX;
  if (layout.red == 2) return TJPF_BGRX;
  if (layout.red == 1) return TJPF_XRGB;
  return TJPF_XBGR;
}

// Per thread, so encoders on several threads never share one.
tjhandle threadEncoder() {
  thread_local TurboJpeg encoder(tjInitCompress());
  return encoder.get();
}

}  // namespace

std::shared_ptr<UIImage> UIImage::create(const std::vector<std::uint8_t>& data) {
  if (startsWith(data, {0xFF, 0xD8, 0xFF})) return decodeJpeg(data);
  if (startsWith(data, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) return decodePng(data);
  return nullptr;
}

std::optional<std::vector<std::uint8_t>> UIImageJPEGRepresentation(const std::shared_ptr<UIImage>& image,
                                                                   foundation::CGFloat quality) {
  if (!image) return std::nullopt;
  const cg::CGImage& bitmap = *image->cgImage();
  tjhandle encoder = threadEncoder();
  if (encoder == nullptr || bitmap.bytesPerRow() > std::size_t(INT32_MAX)) return std::nullopt;
  const double clamped = std::clamp(double(quality), 0.0, 1.0);
  const int jpegQuality = std::max(1, int(std::lround(clamped * 100)));
  unsigned char* output = nullptr;
  unsigned long size = 0;
  const int result =
      tjCompress2(encoder, bitmap.bytes().data(), bitmap.width(), int(bitmap.bytesPerRow()), bitmap.height(),
                  turboJpegFormat(bitmap.bitmapInfo()), &output, &size, TJSAMP_420, jpegQuality, 0);
  std::optional<Bytes> file;
  if (result == 0) file = exif::withOrientation(output, size, image->imageOrientation());
  tjFree(output);
  return file;
}

std::optional<std::vector<std::uint8_t>> UIImagePNGRepresentation(const std::shared_ptr<UIImage>& image) {
  if (!image) return std::nullopt;
  const cg::CGImage& bitmap = *image->cgImage();
  const Bytes rgba = cg::layout::straightRGBA(bitmap);
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(bitmap.width());
  png.height = png_uint_32(bitmap.height());
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (png_image_write_to_memory(&png, nullptr, &size, 0, rgba.data(), 0, nullptr) == 0) return std::nullopt;
  Bytes file(size);
  if (png_image_write_to_memory(&png, file.data(), &size, 0, rgba.data(), 0, nullptr) == 0)
    return std::nullopt;
  file.resize(size);
  return file;
}

}  // namespace uikit
