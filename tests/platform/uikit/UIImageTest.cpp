/*
 * Checks UIImage::create, which decodes PNG and JPEG bytes into RGBA pixels, and the constructor
 * that takes raw RGBA bytes. Test files are made in memory with libpng's simplified writer and
 * TurboJPEG. Some are then cut short, damaged or given a false size in their headers, to show that
 * create returns null for anything that is not a whole image within the pixel limit, and that it
 * refuses an outsized claim before allocating its pixels.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <png.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/uikit/UIImage.hpp"

namespace uikit {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Pixel = UIImage::Pixel;

// A 3x2 picture with every channel distinct: top row red, green, blue (opaque); bottom row white,
// black at alpha 0, grey at alpha 128.
const std::vector<Pixel> picture = {{255, 0, 0, 255},     {0, 255, 0, 255}, {0, 0, 255, 255},
                                    {255, 255, 255, 255}, {0, 0, 0, 0},     {128, 128, 128, 128}};

Bytes encodePng(const std::vector<Pixel>& pixels, int width, int height, png_uint_32 format) {
  // Convert the RGBA picture into the format's layout first.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  Bytes samples;
  for (const Pixel& pixel : pixels) {
    if (format & PNG_FORMAT_FLAG_COLOR) {
      samples.insert(samples.end(), {pixel.red, pixel.green, pixel.blue});
    } else {
      samples.push_back(pixel.red);
    }
    if (format & PNG_FORMAT_FLAG_ALPHA) samples.push_back(pixel.alpha);
  }
  // The first call has no output buffer and only reports the size needed. The second call writes
  // into a buffer of that size and stores the length written, which the resize applies. A row
  // stride of 0 lets libpng derive the rows from the width and format.
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, samples.data(), 0, nullptr)) {
    throw std::runtime_error("cannot size the PNG");
  }
  Bytes file(size);
  if (!png_image_write_to_memory(&image, file.data(), &size, 0, samples.data(), 0, nullptr)) {
    throw std::runtime_error("cannot write the PNG");
  }
  file.resize(size);
  return file;
}

Bytes encodeJpeg(const Bytes& samples, int width, int height, int pixelFormat, int subsampling,
                 int flags = 0) {
  tjhandle encoder = tjInitCompress();
  unsigned char* output = nullptr;
  unsigned long size = 0;
  // Pitch 0 means tightly packed rows of width pixels. The output is freed and the handle
  // destroyed before any throw, so a failure leaks neither.
  const int result = tjCompress2(encoder, samples.data(), width, 0, height, pixelFormat, &output, &size,
                                 subsampling, 100, flags);
  Bytes file;
  if (result == 0) file.assign(output, output + size);
  tjFree(output);
  tjDestroy(encoder);
  if (result != 0) throw std::runtime_error("cannot write the JPEG");
  return file;
}

// An opaque 16x16 RGB picture in four flat quadrants, so that JPEG keeps colours close.
Bytes quadrants() {
  Bytes rgb;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Red depends on the column half (20 left, 200 right), green on the row half (40 top, 180
      // bottom), and blue on whether exactly one of the two holds. For example, the top-right
      // pixel is 200, 40, 220 and the bottom-right pixel is 200, 180, 10.
      const bool right = x >= 8;
      const bool bottom = y >= 8;
      rgb.insert(rgb.end(),
                 {static_cast<std::uint8_t>(right ? 200 : 20), static_cast<std::uint8_t>(bottom ? 180 : 40),
                  static_cast<std::uint8_t>(right != bottom ? 220 : 10)});
    }
  }
  return rgb;
}

std::string describe(const Pixel& p) {
  return std::to_string(p.red) + "," + std::to_string(p.green) + "," + std::to_string(p.blue) + "," +
         std::to_string(p.alpha);
}

TEST(UIImage, DecodesPngOfEveryColourTypeIntoRgba) {
  struct Case {
    const char* name;
    png_uint_32 format;
  };
  const Case cases[] = {
      {"rgba", PNG_FORMAT_RGBA},
      {"rgb", PNG_FORMAT_RGB},
      {"grey", PNG_FORMAT_GRAY},
      {"grey+alpha", PNG_FORMAT_GA},
  };
  for (const auto& c : cases) {
    const auto image = UIImage::create(encodePng(picture, 3, 2, c.format));
    ASSERT_NE(image, nullptr) << c.name;
    EXPECT_EQ(image->size(), (foundation::CGSize{3, 2})) << c.name;
    for (int i = 0; i < 6; ++i) {
      Pixel expected = picture[static_cast<std::size_t>(i)];
      // A grey PNG was written from the red channel only, so each decoded channel should equal the
      // original red. A format without alpha decodes as opaque.
      if (!(c.format & PNG_FORMAT_FLAG_COLOR)) expected.green = expected.blue = expected.red;
      if (!(c.format & PNG_FORMAT_FLAG_ALPHA)) expected.alpha = 255;
      EXPECT_EQ(image->pixelAt(i % 3, i / 3), expected)
          << c.name << " pixel " << i << " is " << describe(image->pixelAt(i % 3, i / 3));
    }
  }
}

TEST(UIImage, DecodesColourAndGreyJpegCloseToTheOriginal) {
  const Bytes rgb = quadrants();
  Bytes grey;
  // Every third byte is the red channel, so the grey picture holds the same values that the colour
  // cases expect in red.
  for (std::size_t i = 0; i < rgb.size(); i += 3) grey.push_back(rgb[i]);
  struct Case {
    const char* name;
    Bytes file;
    bool colour;
  };
  const Case cases[] = {
      {"4:4:4", encodeJpeg(rgb, 16, 16, TJPF_RGB, TJSAMP_444), true},
      {"4:2:0 progressive", encodeJpeg(rgb, 16, 16, TJPF_RGB, TJSAMP_420, TJFLAG_PROGRESSIVE), true},
      {"grey", encodeJpeg(grey, 16, 16, TJPF_GRAY, TJSAMP_GRAY), false},
  };
  for (const auto& c : cases) {
    const auto image = UIImage::create(c.file);
    ASSERT_NE(image, nullptr) << c.name;
    EXPECT_EQ(image->size(), (foundation::CGSize{16, 16})) << c.name;
    // The four probe points sit well inside each quadrant, away from the edges at 8 where
    // compression and chroma subsampling blur the colours. Each channel must land within 4 of the
    // original.
    for (const auto& [x, y] : {std::pair{2, 2}, std::pair{13, 2}, std::pair{2, 13}, std::pair{13, 13}}) {
      const std::size_t offset = (static_cast<std::size_t>(y) * 16 + static_cast<std::size_t>(x)) * 3;
      const Pixel seen = image->pixelAt(x, y);
      const std::uint8_t expectedGreen = c.colour ? rgb[offset + 1] : rgb[offset];
      const std::uint8_t expectedBlue = c.colour ? rgb[offset + 2] : rgb[offset];
      EXPECT_NEAR(seen.red, rgb[offset], 4) << c.name << " at " << x << "," << y << ": " << describe(seen);
      EXPECT_NEAR(seen.green, expectedGreen, 4)
          << c.name << " at " << x << "," << y << ": " << describe(seen);
      EXPECT_NEAR(seen.blue, expectedBlue, 4) << c.name << " at " << x << "," << y << ": " << describe(seen);
      EXPECT_EQ(seen.alpha, 255) << c.name;
    }
  }
}

std::uint32_t crc32(const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    // Bitwise CRC-32 in the reflected form that PNG chunks use. It starts from all ones and shifts
    // out one bit at a time; 0 - (crc & 1) is all ones when the low bit is set, which folds in the
    // polynomial. The result is inverted at the end.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

void putBigEndian32(Bytes& file, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    file[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// The PNG with the header claiming another size (and a valid checksum, so only the size is wrong).
Bytes withPngSize(Bytes file, std::uint32_t width, std::uint32_t height) {
  // Signature (8), IHDR length (4), "IHDR" (4), width (4), height (4), 5 more bytes, CRC.
  putBigEndian32(file, 16, width);
  putBigEndian32(file, 20, height);
  // The checksum covers the chunk type at offset 12 and the 13 data bytes after it, 17 bytes in
  // all. It is stored right after them, at 29 (8 + 4 + 4 + 13).
  putBigEndian32(file, 29, crc32(file.data() + 12, 17));
  return file;
}

// The JPEG with its frame header claiming another size.
Bytes withJpegSize(Bytes file, std::uint16_t width, std::uint16_t height) {
  for (std::size_t i = 2; i + 8 < file.size(); ++i) {
    // 0xC0 and 0xC2 are the baseline and progressive frame headers. The loop bound i + 8 < size
    // keeps every byte written below inside the file.
    if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2)) {
      // Marker (2), length (2), precision (1), height (2), width (2).
      file[i + 5] = static_cast<std::uint8_t>(height >> 8);
      file[i + 6] = static_cast<std::uint8_t>(height);
      file[i + 7] = static_cast<std::uint8_t>(width >> 8);
      file[i + 8] = static_cast<std::uint8_t>(width);
      return file;
    }
  }
  throw std::runtime_error("no frame header");
}

Bytes firstHalf(const Bytes& file) {
  return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2));
}

TEST(UIImage, RefusesBytesThatAreNoWholeImageOfAcceptableSize) {
  const Bytes png = encodePng(picture, 3, 2, PNG_FORMAT_RGBA);
  const Bytes jpeg = encodeJpeg(quadrants(), 16, 16, TJPF_RGB, TJSAMP_444);
  Bytes damagedJpeg = jpeg;
  // Overwrites from the middle up to, but not including, the final two bytes, so the file still
  // ends with its end-of-image marker and only the scan data is broken.
  for (std::size_t i = damagedJpeg.size() / 2; i < damagedJpeg.size() - 2; ++i) damagedJpeg[i] = 0xFF;
  const std::string html = "<html><body>Not found</body></html>";
  struct Case {
    const char* name;
    Bytes data;
  };
  // 20000 x 20000 is 400 million pixels and 60000 x 60000 is 3.6 billion, both above the 2^26
  // (about 67 million) pixel cap.
  const Case cases[] = {
      {"empty", {}},
      {"html", Bytes(html.begin(), html.end())},
      {"png signature only", Bytes(png.begin(), png.begin() + 8)},
      {"png cut short", firstHalf(png)},
      {"jpeg cut short", firstHalf(jpeg)},
      {"jpeg with damaged scan", damagedJpeg},
      {"png of 20000 x 20000 pixels", withPngSize(png, 20000, 20000)},
      {"jpeg of 60000 x 60000 pixels", withJpegSize(jpeg, 60000, 60000)},
  };
  for (const auto& c : cases) EXPECT_EQ(UIImage::create(c.data), nullptr) << c.name;

  // The same edits at a size within the limit still decode (or fail) on their merits: the size check
  // is what refused the large ones.
  EXPECT_NE(UIImage::create(withPngSize(png, 3, 2)), nullptr);
  EXPECT_NE(UIImage::create(withJpegSize(jpeg, 16, 16)), nullptr);
}

long peakResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss is the peak resident size so far. It never falls, so the difference across calls
  // bounds how much the peak grew in between.
  return usage.ru_maxrss;
}

TEST(UIImage, ASmallFileClaimingAHugePictureIsRefusedBeforeItsPixelsAreMade) {
  const Bytes png = encodePng(picture, 3, 2, PNG_FORMAT_RGBA);
  const Bytes jpeg = encodeJpeg(quadrants(), 16, 16, TJPF_RGB, TJSAMP_444);
  // Within the pixel cap (2^26), but far more than a file of this size can hold.
  const long before = peakResidentKilobytes();
  EXPECT_EQ(UIImage::create(withJpegSize(jpeg, 8000, 8000)), nullptr);
  EXPECT_EQ(UIImage::create(withPngSize(png, 8000, 8000)), nullptr);
  // 8000 x 8000 is 64 million pixels, which is 256 MB as RGBA and far above the 64 * 1024 kilobyte
  // allowance, so allocating either picture's pixels would fail this check.
  EXPECT_LT(peakResidentKilobytes() - before, 64 * 1024) << "the refused pictures' pixels were allocated";

  // A genuine picture that compresses very well still decodes: one colour, 4096 x 4096.
  const int side = 4096;
  // 4096 x 4096 is 2^24 pixels, within the cap, yet a PNG of one colour is tiny. This shows that
  // the refusal above does not rest on pixel count against file size alone.
  std::vector<Pixel> flat(std::size_t(side) * side, Pixel{10, 200, 30, 255});
  const Bytes flatPng = encodePng(flat, side, side, PNG_FORMAT_RGB);
  const auto decoded = UIImage::create(flatPng);
  ASSERT_NE(decoded, nullptr) << flatPng.size() << " bytes";
  EXPECT_EQ(decoded->pixelWidth(), side);
}

TEST(UIImage, MadeFromPixelsChecksItsArguments) {
  const UIImage image(2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(image.size(), (foundation::CGSize{2, 1}));
  // Pixel (1, 0) is bytes 4 to 7, since each pixel takes four bytes in RGBA order. Coordinates
  // outside 0..width-1 or 0..height-1 throw out_of_range.
  EXPECT_EQ(image.pixelAt(1, 0), (Pixel{5, 6, 7, 8}));
  EXPECT_THROW(image.pixelAt(2, 0), std::out_of_range);
  EXPECT_THROW(image.pixelAt(0, -1), std::out_of_range);

  // A 2 x 1 image needs exactly 8 bytes. Zero or negative sizes are refused, and 2^14 x 2^14 is
  // 2^28 pixels, four times the cap.
  EXPECT_THROW(UIImage(2, 1, {1, 2, 3}), std::invalid_argument);
  EXPECT_THROW(UIImage(0, 1, {}), std::invalid_argument);
  EXPECT_THROW(UIImage(-1, -1, {1, 2, 3, 4}), std::invalid_argument);
  EXPECT_THROW(UIImage(1 << 14, 1 << 14, {}), std::invalid_argument);  // over the pixel limit
}

}  // namespace
}  // namespace uikit
