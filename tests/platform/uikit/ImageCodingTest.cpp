/*
 * Checks UIImage's JPEG and PNG coding against an independent decoder and a hand-written EXIF
 * reader. quadrantImage paints a frame whose four flat quadrants make swapped channels and flipped
 * rows visible. The JPEG tests encode that frame, decode the result with libjpeg-turbo, read the
 * orientation tag straight from the bytes, and then read the file back through UIImage::create.
 * Other tests damage single bytes of the written EXIF segment, round-trip straight-alpha pixels
 * through PNG, and check how the size in points follows orientation and scale.
 */
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/coregraphics/CGContext.hpp"
#include "platform/uikit/UIImage.hpp"
#include "tests/support/ImageFixture.hpp"

namespace uikit {
namespace {

using Bytes = std::vector<std::uint8_t>;
using coregraphics::CGBitmapInfo;
using ovra::test::allOrientations;
using ovra::test::describe;
using ovra::test::nameOf;
using Pixel = coregraphics::CGPixel;

// Quadrant colours of the test frame: top-left red, top-right green, bottom-left blue, bottom-right
// white, each flat so that JPEG keeps them close.
Pixel quadrant(int x, int y, int width, int height) {
  // The split falls on the integer half, so for a width of 64, columns 0 to 31 are left and 32 to
  // 63 are right; with a height of 48, rows 24 and below are bottom.
  const bool right = x >= width / 2;
  const bool bottom = y >= height / 2;
  if (!right && !bottom) return {230, 20, 20, 255};
  if (right && !bottom) return {20, 230, 20, 255};
  if (!right && bottom) return {20, 20, 230, 255};
  return {240, 240, 240, 255};
}

// A frame of quadrants stored in the given 32-bit layout.
std::shared_ptr<UIImage> quadrantImage(int width, int height, CGBitmapInfo info,
                                       UIImageOrientation orientation) {
  const auto context =
      coregraphics::CGBitmapContextCreate(nullptr, std::size_t(width), std::size_t(height), 8, 0,
                                          coregraphics::CGColorSpaceCreateDeviceRGB(), info);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Pixel p = quadrant(x, y, width, height);
      context->setFillColor(p.red / 255.0, p.green / 255.0, p.blue / 255.0, 1);
      // Row y counted from the top lands at height - 1 - y in bitmap space, so with a height of
      // 48, row 0 is filled at 47; without the flip the top and bottom quadrants would swap.
      context->fill({{double(x), double(height - 1 - y)}, {1, 1}});  // bitmap space has y upwards
    }
  }
  // The bitmap keeps the stored pixels, and the orientation only travels with the UIImage at scale
  // 1.
  return UIImage::create(context->makeImage(), 1.0, orientation);
}

// Tightly packed RGB, three bytes per pixel, rows top to bottom with no padding.
struct Decoded {
  int width = 0;
  int height = 0;
  Bytes rgb;
};

// Failures are recorded through EXPECT_EQ rather than asserted, so a bad file still returns, with
// whatever the header call left in width and height.
Decoded decodeWithTurboJpeg(const Bytes& jpeg) {
  tjhandle decoder = tjInitDecompress();
  Decoded decoded;
  int subsampling = 0;
  int colorspace = 0;
  EXPECT_EQ(tjDecompressHeader3(decoder, jpeg.data(), jpeg.size(), &decoded.width, &decoded.height,
                                &subsampling, &colorspace),
            0);
  // The buffer must be sized before decompressing; a pitch of 0 below makes libjpeg-turbo assume
  // width * 3 bytes per row, matching this size.
  decoded.rgb.resize(std::size_t(decoded.width) * std::size_t(decoded.height) * 3);
  EXPECT_EQ(tjDecompress2(decoder, jpeg.data(), jpeg.size(), decoded.rgb.data(), decoded.width, 0,
                          decoded.height, TJPF_RGB, 0),
            0);
  tjDestroy(decoder);
  return decoded;
}

// The orientation tag of the file's EXIF segment, read the long way: APP1, "Exif\0\0", the TIFF
// byte order, the first directory and its entries.
std::optional<int> exifOrientationTag(const Bytes& jpeg) {
  // Starts after the two-byte start-of-image marker and walks segment by segment while each begins
  // with 0xFF; the big-endian length counts its own two bytes but not the marker, hence the step
  // of 2 + length.
  for (std::size_t at = 2; at + 4 < jpeg.size() && jpeg[at] == 0xFF;) {
    const std::size_t length = std::size_t(jpeg[at + 2] << 8 | jpeg[at + 3]);
    // The TIFF header sits 10 bytes past the marker: 2 marker bytes, 2 length bytes and the 6-byte
    // "Exif\0\0" identifier.
    const std::uint8_t* tiff = jpeg.data() + at + 10;
    if (jpeg[at + 1] == 0xE1 &&
        std::string(jpeg.begin() + long(at) + 4, jpeg.begin() + long(at) + 8) == "Exif") {
      // "MM" marks big-endian TIFF data; anything else is read as little-endian.
      const bool big = tiff[0] == 'M';
      auto u16 = [&](std::size_t o) { return big ? tiff[o] << 8 | tiff[o + 1] : tiff[o + 1] << 8 | tiff[o]; };
      auto u32 = [&](std::size_t o) {
        return big ? std::size_t(u16(o)) << 16 | u16(o + 2) : std::size_t(u16(o + 2)) << 16 | u16(o);
      };
      // The first directory's offset is stored at byte 4 of the TIFF header and counts from the
      // header's start, as do all offsets here.
      const std::size_t directory = u32(4);
      for (int i = 0; i < u16(directory); ++i) {
        // Each entry is 12 bytes after the directory's 2-byte count; with the directory at 8,
        // entry 1 starts at 8 + 2 + 12 = 22.
        const std::size_t entry = directory + 2 + std::size_t(i) * 12;
        // 0x0112 is the EXIF orientation tag; its SHORT value sits at byte 8 of the entry.
        if (u16(entry) == 0x0112) return u16(entry + 8);
      }
      // Only the first EXIF segment is searched; a missing tag there gives no value even if a
      // later segment has one.
      return std::nullopt;
    }
    at += 2 + length;
  }
  return std::nullopt;
}

TEST(UIImageJPEGRepresentation, StoredPixelsWithTheOrientationAsExifTag) {
  constexpr int width = 64;
  constexpr int height = 48;
  // Every orientation is encoded from the same BGRA frame, so any difference between iterations
  // comes only from the tag.
  for (const auto orientation : allOrientations) {
    const auto image = quadrantImage(
        width, height,
        coregraphics::kCGBitmapByteOrder32Little | coregraphics::kCGImageAlphaPremultipliedFirst,
        orientation);
    const auto jpeg = UIImageJPEGRepresentation(image, 0.9);
    ASSERT_TRUE(jpeg.has_value()) << nameOf(orientation);
    EXPECT_EQ(exifOrientationTag(*jpeg), exifOrientation(orientation)) << nameOf(orientation);

    const Decoded decoded = decodeWithTurboJpeg(*jpeg);
    // The dimensions stay 64 by 48 even for quarter turns: the pixels are not rotated before
    // encoding.
    ASSERT_EQ(decoded.width, width) << nameOf(orientation) << ": the bitmap is encoded as stored";
    ASSERT_EQ(decoded.height, height) << nameOf(orientation);
    // One sample per quadrant, 8 pixels in from the outer edges and well away from the split at 32
    // and 24, where JPEG blurs the colours; (56, 40) lies in the white bottom-right quadrant.
    for (const auto& [x, y] : {std::pair{8, 8}, std::pair{56, 8}, std::pair{8, 40}, std::pair{56, 40}}) {
      // Row-major offset into the packed RGB buffer: (y * 64 + x) * 3.
      const std::uint8_t* seen = decoded.rgb.data() + (std::size_t(y) * width + std::size_t(x)) * 3;
      const Pixel expected = quadrant(x, y, width, height);
      // A tolerance of 6 absorbs JPEG loss at quality 0.9 on flat colour.
      EXPECT_NEAR(seen[0], expected.red, 6) << nameOf(orientation) << " at " << x << "," << y;
      EXPECT_NEAR(seen[1], expected.green, 6) << nameOf(orientation) << " at " << x << "," << y;
      EXPECT_NEAR(seen[2], expected.blue, 6) << nameOf(orientation) << " at " << x << "," << y;
    }

    // Read back through UIImage, the tag becomes the orientation again.
    const auto reread = UIImage::create(*jpeg);
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->imageOrientation(), orientation);
    // size() follows the orientation, so equal sizes show that scale and orientation both survived
    // the round trip.
    EXPECT_EQ(reread->size(), image->size()) << nameOf(orientation);
  }
}

// Each layout combines a byte order with an alpha placement; a misread layout shows up as swapped
// colour channels.
TEST(UIImageJPEGRepresentation, EveryStoredLayoutEncodesItsColours) {
  using namespace coregraphics;
  struct Case {
    const char* name;
    CGBitmapInfo info;
  };
  const Case cases[] = {
      {"BGRA premultiplied (8194)", kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst},
      {"BGR and a filler (8198)", kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipFirst},
      {"RGBA premultiplied (1)", kCGImageAlphaPremultipliedLast},
      {"RGBA straight", kCGImageAlphaLast},
      {"ARGB premultiplied", kCGImageAlphaPremultipliedFirst},
      {"ABGR", kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedLast},
  };
  for (const auto& c : cases) {
    // Quality 1.0 keeps the loss within the same tolerance of 6 on a smaller 32 by 32 frame.
    const auto jpeg = UIImageJPEGRepresentation(quadrantImage(32, 32, c.info, UIImageOrientation::up), 1.0);
    ASSERT_TRUE(jpeg.has_value()) << c.name;
    const Decoded decoded = decodeWithTurboJpeg(*jpeg);
    // Pixel (28, 4), top-right and green; the bottom-left sample below is (4, 28), blue.
    const std::uint8_t* topRight = decoded.rgb.data() + (4 * 32 + 28) * 3;
    const std::uint8_t* bottomLeft = decoded.rgb.data() + (28 * 32 + 4) * 3;
    EXPECT_NEAR(topRight[1], 230, 6) << c.name << ": green";
    // The red channel must also stay low, so a layout read with red and green swapped fails here.
    EXPECT_NEAR(topRight[0], 20, 6) << c.name;
    EXPECT_NEAR(bottomLeft[2], 230, 6) << c.name << ": blue";
    EXPECT_NEAR(bottomLeft[0], 20, 6) << c.name;
  }
}

// Out-of-range qualities clamp to the ends: -3 must produce the same bytes as 0 and 7 the same
// bytes as 1, which also requires the encoder to give identical output for identical input.
TEST(UIImageJPEGRepresentation, QualityIsClampedAndLowerQualityIsSmaller) {
  const auto image = quadrantImage(
      64, 64, coregraphics::kCGBitmapByteOrder32Little | coregraphics::kCGImageAlphaPremultipliedFirst,
      UIImageOrientation::up);
  const auto worst = UIImageJPEGRepresentation(image, 0.0);
  const auto best = UIImageJPEGRepresentation(image, 1.0);
  ASSERT_TRUE(worst && best);
  EXPECT_LT(worst->size(), best->size());
  EXPECT_EQ(UIImageJPEGRepresentation(image, -3.0), worst);
  EXPECT_EQ(UIImageJPEGRepresentation(image, 7.0), best);
  // A null image gives no data rather than an empty buffer.
  EXPECT_FALSE(UIImageJPEGRepresentation(nullptr, 0.9).has_value());
}

TEST(UIImage, ReadsOnlyAValidOrientationTagFromDamagedExif) {
  const auto plain = UIImageJPEGRepresentation(
      quadrantImage(16, 16, coregraphics::kCGImageAlphaPremultipliedLast, UIImageOrientation::right), 0.9);
  // The right orientation guarantees that an orientation tag is written, so each damaged case can
  // show a fallback to up.
  ASSERT_TRUE(plain);
  // Find the segment the writer put in, and damage it in turn.
  std::size_t exif = 2;
  while ((*plain)[exif + 1] != 0xE1) exif += 2 + std::size_t((*plain)[exif + 2] << 8 | (*plain)[exif + 3]);
  const std::size_t tiff = exif + 10;
  struct Case {
    const char* name;
    std::size_t offset;
    std::uint8_t value;
    bool pixelsIntact;  // the damage is in the metadata only
  };
  // The offsets fit a big-endian TIFF header with its first directory at offset 8 and the
  // orientation as the first entry: byte 19 is the low byte of the value, 13 of the type, 9 of the
  // entry count, and 4 the high byte of the directory offset.
  const Case cases[] = {
      {"tag value 0", tiff + 19, 0, true},
      {"tag value 9", tiff + 19, 9, true},
      {"tag of type LONG", tiff + 13, 4, true},
      {"directory past the end", tiff + 4, 0x7F, true},
      {"unknown byte order", tiff, 'X', true},
      {"no entries", tiff + 9, 0, true},
      {"segment longer than the file", exif + 2, 0xFF, false},
  };
  for (const auto& c : cases) {
    // A fresh copy each time, so the damage from one case never carries into the next.
    Bytes damaged = *plain;
    damaged[c.offset] = c.value;
    const auto image = UIImage::create(damaged);
    if (c.pixelsIntact) {
      ASSERT_NE(image, nullptr) << c.name;
      EXPECT_EQ(image->imageOrientation(), UIImageOrientation::up) << c.name;
    } else {
      EXPECT_TRUE(image == nullptr || image->imageOrientation() == UIImageOrientation::up) << c.name;
    }
  }
  // The undamaged bytes still read back as right, so the up results above come from the damage
  // alone.
  const auto intact = UIImage::create(*plain);
  ASSERT_NE(intact, nullptr);
  EXPECT_EQ(intact->imageOrientation(), UIImageOrientation::right);
}

TEST(UIImagePNGRepresentation, RoundTripKeepsStraightAlphaPixels) {
  // Four RGBA pixels; the second has alpha 128 and the third alpha 0 with full blue, colours that
  // premultiplied storage could not give back unchanged.
  const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 255};
  const auto image = std::make_shared<UIImage>(2, 2, rgba);
  const auto png = UIImagePNGRepresentation(image);
  ASSERT_TRUE(png.has_value());
  const auto reread = UIImage::create(*png);
  ASSERT_NE(reread, nullptr);
  for (int i = 0; i < 4; ++i) {
    const Pixel expected{rgba[std::size_t(i) * 4], rgba[std::size_t(i) * 4 + 1], rgba[std::size_t(i) * 4 + 2],
                         rgba[std::size_t(i) * 4 + 3]};
    // i % 2 and i / 2 map i = 0..3 onto (0,0), (1,0), (0,1), (1,1), the row-major order of the
    // input.
    EXPECT_EQ(reread->pixelAt(i % 2, i / 2), expected)
        << i << ": " << describe(reread->pixelAt(i % 2, i / 2));
  }
  EXPECT_FALSE(UIImagePNGRepresentation(nullptr).has_value());
}

TEST(UIImage, SizeInPointsSwapsForQuarterTurnsAndDividesByScale) {
  // A 4 by 2 bitmap of 32 bytes, four per pixel, all 255.
  const auto bitmap = std::make_shared<UIImage>(4, 2, std::vector<std::uint8_t>(32, 255))->cgImage();
  for (const auto orientation : allOrientations) {
    for (const double scale : {1.0, 2.0}) {
      const auto image = UIImage::create(bitmap, scale, orientation);
      ASSERT_NE(image, nullptr);
      // For example, a quarter turn at scale 2 gives 1 by 2 points, while up at scale 1 gives 4 by
      // 2.
      const foundation::CGSize expected = swapsWidthAndHeight(orientation)
                                              ? foundation::CGSize{2 / scale, 4 / scale}
                                              : foundation::CGSize{4 / scale, 2 / scale};
      EXPECT_EQ(image->size(), expected) << nameOf(orientation) << " at scale " << scale;
      EXPECT_EQ(image->scale(), scale);
      EXPECT_EQ(image->imageOrientation(), orientation);
      // Every UIImage shares the one bitmap; the orientation and scale live on the UIImage alone.
      EXPECT_EQ(image->cgImage(), bitmap);
    }
  }
  // A scale of 0 and a null bitmap are both rejected with a null image.
  EXPECT_EQ(UIImage::create(bitmap, 0.0), nullptr);
  EXPECT_EQ(UIImage::create(nullptr), nullptr);
}

}  // namespace
}  // namespace uikit
