/*
 * Checks bitmap contexts, images and rendering from a pixel buffer against camera-style BGRA bytes
 * whose colours encode each pixel's own coordinates, so a misplaced, flipped or reordered byte
 * shows up as a wrong pixel. The tests cover images that later writes to caller memory do not
 * reach, and where fills land in plain and flipped contexts. They also cover the arguments that
 * make creation fail, how each supported layout stores one colour, and cropping with a rectangle
 * measured from the bottom edge.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/coregraphics/CGContext.hpp"
#include "platform/coregraphics/CIImage.hpp"

namespace coregraphics {
namespace {

// Little-endian 32-bit words with alpha first put each pixel in memory as blue, green, red, alpha,
// the order cameraBytes writes.
constexpr CGBitmapInfo kBGRA = kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst;  // 8194

std::string describe(const CGPixel& p) {
  return "(" + std::to_string(p.red) + "," + std::to_string(p.green) + "," + std::to_string(p.blue) + "," +
         std::to_string(p.alpha) + ")";
}

// Camera-like BGRA rows: pixel (x, y) has red 10 + x, green 100 + y, blue 200, opaque; the rest of
// each row is padding of 0xEE.
std::vector<std::uint8_t> cameraBytes(int width, int height, std::size_t bytesPerRow) {
  // Filling everything with 0xEE first leaves that value only in the row padding once the pixels
  // are written.
  std::vector<std::uint8_t> bytes(bytesPerRow * std::size_t(height), 0xEE);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Pixel (x, y) starts at y * bytesPerRow + x * 4, so with 16-byte rows pixel (1, 1) starts
      // at byte 20.
      std::uint8_t* p = bytes.data() + std::size_t(y) * bytesPerRow + std::size_t(x) * 4;
      p[0] = 200;
      p[1] = std::uint8_t(100 + y);
      p[2] = std::uint8_t(10 + x);
      p[3] = 255;
    }
  }
  return bytes;
}

// The same pixel that cameraBytes writes, but given as red, green, blue, alpha components, so it
// compares equal whatever the storage layout.
CGPixel cameraPixel(int x, int y) { return {std::uint8_t(10 + x), std::uint8_t(100 + y), 200, 255}; }

TEST(CGBitmapContext, ImageOverCallerBytesIsACopyThatLaterWritesDoNotReach) {
  constexpr int width = 3;
  constexpr int height = 2;
  constexpr std::size_t bytesPerRow = 16;  // one pixel of padding per row
  auto bytes = cameraBytes(width, height, bytesPerRow);
  const auto context = CGBitmapContextCreate(bytes.data(), width, height, 8, bytesPerRow,
                                             CGColorSpaceCreateDeviceRGB(), kBGRA);
  ASSERT_NE(context, nullptr);
  const auto image = CGBitmapContextCreateImage(context);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width(), width);
  EXPECT_EQ(image->height(), height);
  EXPECT_EQ(image->bitsPerComponent(), 8u);
  EXPECT_EQ(image->bitsPerPixel(), 32u);
  EXPECT_EQ(image->bytesPerRow(), bytesPerRow);
  EXPECT_EQ(image->bitmapInfo(), kBGRA);
  EXPECT_EQ(image->colorSpace(), CGColorSpaceCreateDeviceRGB());

  std::fill(bytes.begin(), bytes.end(), 0);  // the camera reuses its buffer
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Zeroing the caller buffer after making the image must not change the image, so each pixel
      // still shows its camera value.
      EXPECT_EQ(image->pixelAt(x, y), cameraPixel(x, y))
          << x << "," << y << ": " << describe(image->pixelAt(x, y));
    }
  }
}

TEST(CGBitmapContext, DrawingReachesTheCallerBytesInBitmapSpace) {
  auto bytes = cameraBytes(2, 2, 8);
  const auto context = CGBitmapContextCreate(bytes.data(), 2, 2, 8, 8, CGColorSpaceCreateDeviceRGB(), kBGRA);
  ASSERT_NE(context, nullptr);
  EXPECT_TRUE(context->ctm().isIdentity());
  // The bitmap space has y upwards: the unit square at the origin is the bottom-left pixel.
  context->setFillColor(1, 0, 0, 1);
  context->fill({{0, 0}, {1, 1}});
  // Rows are stored top first, so with 8-byte rows the bottom row begins at byte 8. Opaque red
  // stored in BGRA order reads 0, 0, 255, 255, and the top-left pixel keeps its camera bytes.
  const std::vector<std::uint8_t> bottomLeft(bytes.begin() + 8, bytes.begin() + 12);
  EXPECT_EQ(bottomLeft, (std::vector<std::uint8_t>{0, 0, 255, 255}));
  const std::vector<std::uint8_t> topLeft(bytes.begin(), bytes.begin() + 4);
  EXPECT_EQ(topLeft, (std::vector<std::uint8_t>{200, 100, 10, 255}));
}

TEST(CGBitmapContext, ContextThatCannotBeMadeIsAbsent) {
  std::vector<std::uint8_t> bytes(64 * 4 * 4);
  const auto rgb = CGColorSpaceCreateDeviceRGB();
  struct Case {
    const char* name;
    void* data;
    std::size_t width, height, bitsPerComponent, bytesPerRow;
    CGColorSpaceRef space;
    CGBitmapInfo info;
  };
  // A null data pointer asks for an own bitmap, and a row length of 0 lets the context pick one,
  // so the first nine cases fail on size, depth, colour space or format alone. The 1024-byte
  // buffer holds 4 rows of 16 or 18 bytes, so the last two fail on layout only.
  const Case cases[] = {
      {"zero width", nullptr, 0, 4, 8, 0, rgb, kBGRA},
      {"zero height", nullptr, 4, 0, 8, 0, rgb, kBGRA},
      {"too wide", nullptr, maximumBitmapSide + 1, 1, 8, 0, rgb, kBGRA},
      {"16 bits per component", nullptr, 4, 4, 16, 0, rgb, kBGRA},
      {"no colour space", nullptr, 4, 4, 8, 0, nullptr, kBGRA},
      {"row shorter than the pixels", nullptr, 4, 4, 8, 15, rgb, kBGRA},
      {"alpha only", nullptr, 4, 4, 8, 0, rgb, kCGImageAlphaOnly},
      {"no alpha at all", nullptr, 4, 4, 8, 0, rgb, kCGImageAlphaNone},
      {"unknown byte order", nullptr, 4, 4, 8, 0, rgb, (3 << 12) | kCGImageAlphaPremultipliedFirst},
      {"caller bytes in RGBA order", bytes.data(), 4, 4, 8, 16, rgb, kCGImageAlphaPremultipliedLast},
      {"caller rows not a multiple of 4", bytes.data(), 4, 4, 8, 18, rgb, kBGRA},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        CGBitmapContextCreate(c.data, c.width, c.height, c.bitsPerComponent, c.bytesPerRow, c.space, c.info),
        nullptr)
        << c.name;
  }
  EXPECT_EQ(CGBitmapContextCreateImage(nullptr), nullptr);
}

TEST(CGBitmapContext, OwnBitmapKeepsItsLayoutAndReadsBackTheSameColours) {
  struct Case {
    const char* name;
    CGBitmapInfo info;
    std::vector<std::uint8_t> firstPixelBytes;  // a half-transparent red, as stored
  };
  const Case cases[] = {
      {"RGBA premultiplied (1)", kCGImageAlphaPremultipliedLast, {128, 0, 0, 128}},
      {"BGRA premultiplied (8194)", kBGRA, {0, 0, 128, 128}},
      {"RGBA straight", kCGImageAlphaLast, {255, 0, 0, 128}},
      {"ARGB premultiplied", kCGImageAlphaPremultipliedFirst, {128, 128, 0, 0}},
      {"RGB and a filler", kCGImageAlphaNoneSkipLast, {128, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    const auto context = CGBitmapContextCreate(nullptr, 2, 1, 8, 0, CGColorSpaceCreateDeviceRGB(), c.info);
    ASSERT_NE(context, nullptr) << c.name;
    // Passing 0 as the row length yields 4 bytes per pixel with no padding: 2 pixels, 8 bytes.
    EXPECT_EQ(context->bytesPerRow(), 8u) << c.name;
    // An alpha of 128/255 gives a premultiplied red of 128, the value seen in the expected bytes.
    context->setFillColor(1, 0, 0, 128.0 / 255);
    context->fill({{0, 0}, {1, 1}});
    const auto image = context->makeImage();
    ASSERT_NE(image, nullptr) << c.name;
    EXPECT_EQ(image->bitmapInfo(), c.info) << c.name;
    // With a height of 1, the unit square at the origin is also the first stored pixel, so the
    // first four bytes show the layout. Straight alpha keeps red at 255, and with no alpha the red
    // is 128 and the filler reads 255.
    const std::vector<std::uint8_t> stored(image->bytes().begin(), image->bytes().begin() + 4);
    EXPECT_EQ(stored, c.firstPixelBytes) << c.name;
  }
}

TEST(CGBitmapContext, DrawnImageLandsUprightWhateverTheLayouts) {
  auto bytes = cameraBytes(3, 2, 12);
  const auto source = CGImage::create(3, 2, 8, 32, 12, CGColorSpaceCreateDeviceRGB(), kBGRA, bytes);
  ASSERT_NE(source, nullptr);
  // Spelled as CGBitmapInfo so both list elements have one type.
  for (const CGBitmapInfo info : {kBGRA, CGBitmapInfo(kCGImageAlphaPremultipliedLast)}) {
    const auto context = CGBitmapContextCreate(nullptr, 3, 2, 8, 0, CGColorSpaceCreateDeviceRGB(), info);
    ASSERT_NE(context, nullptr);
    context->draw(source, {{0, 0}, {3, 2}});
    const auto drawn = context->makeImage();
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        // pixelAt counts rows from the top, so equality with cameraPixel shows the drawn image is
        // neither flipped nor channel-swapped in either layout.
        EXPECT_EQ(drawn->pixelAt(x, y), cameraPixel(x, y))
            << info << " at " << x << "," << y << ": " << describe(drawn->pixelAt(x, y));
      }
    }
  }
}

TEST(CGBitmapContext, FlippedImageContextHasItsOriginAtTheTopLeft) {
  const auto context = makeFlippedImageContext(2, 2);
  ASSERT_NE(context, nullptr);
  // The CTM maps y to 2 - y, so the unit square at y 0 to 1 lands on bitmap y 1 to 2. That is the
  // top row, which pixelAt reads as row 0, while the row below stays fully transparent.
  EXPECT_EQ(context->ctm(), (CGAffineTransform{1, 0, 0, -1, 0, 2}));
  context->setFillColor(0, 0, 1, 1);
  context->fill({{0, 0}, {1, 1}});
  const auto image = context->makeImage();
  EXPECT_EQ(image->pixelAt(0, 0), (CGPixel{0, 0, 255, 255}));
  EXPECT_EQ(image->pixelAt(0, 1), (CGPixel{0, 0, 0, 0}));
  EXPECT_EQ(makeFlippedImageContext(0, 3), nullptr);
}

TEST(CGImage, RefusesBytesThatDoNotMatchTheLayout) {
  const auto rgb = CGColorSpaceCreateDeviceRGB();
  // A 2x2 image with 8-byte rows needs 16 bytes. The next cases give too few bytes, a row shorter
  // than two 4-byte pixels, 24 bits per pixel with this 32-bit layout, no colour space, and a
  // negative width.
  EXPECT_NE(CGImage::create(2, 2, 8, 32, 8, rgb, kBGRA, std::vector<std::uint8_t>(16)), nullptr);
  EXPECT_EQ(CGImage::create(2, 2, 8, 32, 8, rgb, kBGRA, std::vector<std::uint8_t>(15)), nullptr);
  EXPECT_EQ(CGImage::create(2, 2, 8, 32, 4, rgb, kBGRA, std::vector<std::uint8_t>(8)), nullptr);
  EXPECT_EQ(CGImage::create(2, 2, 8, 24, 6, rgb, kBGRA, std::vector<std::uint8_t>(12)), nullptr);
  EXPECT_EQ(CGImage::create(2, 2, 8, 32, 8, nullptr, kBGRA, std::vector<std::uint8_t>(16)), nullptr);
  EXPECT_EQ(CGImage::create(-1, 2, 8, 32, 8, rgb, kBGRA, std::vector<std::uint8_t>(16)), nullptr);
  const auto image = CGImage::create(2, 2, 8, 32, 8, rgb, kBGRA, std::vector<std::uint8_t>(16));
  // x = 2 is one past the last column of a 2-pixel-wide image.
  EXPECT_THROW(image->pixelAt(2, 0), std::out_of_range);
}

TEST(CIContext, RendersTheAskedPartOfABufferCountingRowsFromTheBottom) {
  // Rows of 24 bytes hold 16 bytes of pixels plus 8 bytes of padding.
  const auto buffer = coremedia::CVPixelBuffer::create(4, 3, 24, cameraBytes(4, 3, 24));
  const auto image = CIImage::create(buffer);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->extent(), (CGRect{{0, 0}, {4, 3}}));
  const auto context = CIContext::create();
  struct Case {
    const char* name;
    CGRect from;
    int left, top, width, height;  // the expected part, in buffer pixels from the top-left
  };
  // Rectangles are in image space with y upward, so the first buffer row is 3 - (y + height): the
  // bottom row starts at row 2. The half-pixel rectangle 0.5 to 1.5 widens to 0 to 2 on both axes
  // and so starts at row 1, and -5 to 1 is cut to the single pixel at row 2.
  const Case cases[] = {
      {"whole extent", {{0, 0}, {4, 3}}, 0, 0, 4, 3},
      {"bottom row", {{0, 0}, {4, 1}}, 0, 2, 4, 1},
      {"upper right corner", {{2, 1}, {2, 2}}, 2, 0, 2, 2},
      {"half pixels widen", {{0.5, 0.5}, {1, 1}}, 0, 1, 2, 2},
      {"cut to the extent", {{-5, -5}, {6, 6}}, 0, 2, 1, 1},
  };
  for (const auto& c : cases) {
    const auto rendered = context->createCGImage(image, c.from);
    ASSERT_NE(rendered, nullptr) << c.name;
    ASSERT_EQ(rendered->width(), c.width) << c.name;
    ASSERT_EQ(rendered->height(), c.height) << c.name;
    // Rendered rows are packed at 4 bytes per pixel, without the buffer's padding.
    EXPECT_EQ(rendered->bytesPerRow(), std::size_t(c.width) * 4) << c.name;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        EXPECT_EQ(rendered->pixelAt(x, y), cameraPixel(c.left + x, c.top + y))
            << c.name << " at " << x << "," << y;
      }
    }
  }
  // Rendering a rectangle wholly outside the extent or a null image gives null, as does making an
  // image from a null buffer.
  EXPECT_EQ(context->createCGImage(image, {{10, 10}, {2, 2}}), nullptr);
  EXPECT_EQ(context->createCGImage(nullptr, {{0, 0}, {2, 2}}), nullptr);
  EXPECT_EQ(CIImage::create(nullptr), nullptr);
  EXPECT_FALSE(buffer->isLocked());
}

}  // namespace
}  // namespace coregraphics
