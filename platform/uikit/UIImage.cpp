#include "platform/uikit/UIImage.hpp"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace uikit {
namespace {

using Bytes = std::vector<std::uint8_t>;

bool startsWith(const Bytes& data, std::initializer_list<std::uint8_t> signature) {
  return data.size() >= signature.size() && std::equal(signature.begin(), signature.end(), data.begin());
}

bool isAcceptableSize(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width * height <= UIImage::maximumPixelCount;
}

std::shared_ptr<UIImage> decodeJpeg(const Bytes& data) {
  tjhandle decoder = tjInitDecompress();
  if (decoder == nullptr) return nullptr;
  std::shared_ptr<UIImage> image;
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  const auto* bytes = data.data();
  const auto size = static_cast<unsigned long>(data.size());
  if (tjDecompressHeader3(decoder, bytes, size, &width, &height, &subsampling, &colorspace) == 0 &&
      isAcceptableSize(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) {
    Bytes rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // A warning (a file cut short, a damaged scan) counts as failure: half a picture is not the picture.
    // The scan limit stops progressive files crafted to take minutes to decode.
    const int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
    if (tjDecompress2(decoder, bytes, size, rgba.data(), width, 0, height, TJPF_RGBA, flags) == 0) {
      image = std::make_shared<UIImage>(width, height, std::move(rgba));
    }
  }
  tjDestroy(decoder);
  return image;
}

std::shared_ptr<UIImage> decodePng(const Bytes& data) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&png, data.data(), data.size()) == 0) return nullptr;
  if (!isAcceptableSize(png.width, png.height)) {
    png_image_free(&png);
    return nullptr;
  }
  png.format = PNG_FORMAT_RGBA;
  Bytes rgba(PNG_IMAGE_SIZE(png));
  // finish_read releases the reader whether or not it succeeds.
  if (png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr) == 0) return nullptr;
  return std::make_shared<UIImage>(static_cast<int>(png.width), static_cast<int>(png.height),
                                   std::move(rgba));
}

}  // namespace

std::shared_ptr<UIImage> UIImage::create(const std::vector<std::uint8_t>& data) {
  if (startsWith(data, {0xFF, 0xD8, 0xFF})) return decodeJpeg(data);
  if (startsWith(data, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) return decodePng(data);
  return nullptr;
}

UIImage::UIImage(int width, int height, std::vector<std::uint8_t> rgba)
    : width_(width), height_(height), rgba_(std::move(rgba)) {
  if (width <= 0 || height <= 0 ||
      !isAcceptableSize(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) {
    throw std::invalid_argument("UIImage: each side must be positive and the picture at most " +
                                std::to_string(maximumPixelCount) + " pixels");
  }
  if (rgba_.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    throw std::invalid_argument("UIImage: the pixel bytes must be width * height * 4");
  }
}

foundation::CGSize UIImage::size() const {
  return {static_cast<foundation::CGFloat>(width_), static_cast<foundation::CGFloat>(height_)};
}

UIImage::Pixel UIImage::pixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_)
    throw std::out_of_range("UIImage: pixel outside the image");
  const std::size_t offset =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 4;
  return {rgba_[offset], rgba_[offset + 1], rgba_[offset + 2], rgba_[offset + 3]};
}

}  // namespace uikit
