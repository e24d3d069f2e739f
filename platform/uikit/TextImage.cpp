#include "platform/uikit/TextImage.hpp"

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/coregraphics/CGImage.hpp"
#include "platform/uikit/UIImage.hpp"

namespace uikit::detail {

std::shared_ptr<UIImage> makeTextImage(const std::string& text, foundation::CGSize size,
                                       const UILabel::Style& style) {
  const int width = static_cast<int>(std::ceil(size.width));
  const int height = static_cast<int>(std::ceil(size.height));
  if (width <= 0 || height <= 0) return nullptr;
  // Cairo's ARGB32 is premultiplied BGRA in memory: the 32-bit little-endian, alpha-first layout.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cairo = cairo_create(surface);
  cairo_select_font_face(cairo, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         style.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cairo, style.fontSize);
  cairo_set_source_rgba(cairo, style.color.red, style.color.green, style.color.blue, style.color.alpha);
  cairo_text_extents_t extents;
  cairo_text_extents(cairo, text.c_str(), &extents);
  const double x = style.centered ? (width - extents.x_advance) / 2 : 0;
  const double y = (height - extents.height) / 2 - extents.y_bearing;
  cairo_move_to(cairo, x, y);
  cairo_show_text(cairo, text.c_str());
  cairo_surface_flush(surface);

  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  std::vector<std::uint8_t> bytes(data, data + static_cast<std::size_t>(stride) * height);
  cairo_destroy(cairo);
  cairo_surface_destroy(surface);

  auto image = coregraphics::CGImage::create(
      width, height, 8, 32, static_cast<std::size_t>(stride), coregraphics::CGColorSpaceCreateDeviceRGB(),
      coregraphics::kCGBitmapByteOrder32Little | coregraphics::kCGImageAlphaPremultipliedFirst,
      std::move(bytes));
  return UIImage::create(std::move(image));
}

}  // namespace uikit::detail
