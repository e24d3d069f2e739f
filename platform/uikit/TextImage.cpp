#include "platform/uikit/TextImage.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "platform/coregraphics/CGImage.hpp"
#include "platform/uikit/UIImage.hpp"

namespace uikit::detail {
namespace {

// A Cairo surface of the given pixels with the style's font selected.
class TextSurface {
 public:
  TextSurface(int width, int height, const UILabel::Style& style)
      // Cairo's ARGB32 is premultiplied BGRA in memory: the 32-bit little-endian, alpha-first layout.
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
        cairo_(cairo_create(surface_)) {
    cairo_select_font_face(cairo_, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           style.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cairo_, style.fontSize);
  }
  ~TextSurface() {
    cairo_destroy(cairo_);
    cairo_surface_destroy(surface_);
  }
  TextSurface(const TextSurface&) = delete;
  TextSurface& operator=(const TextSurface&) = delete;

  cairo_surface_t* surface() const { return surface_; }
  cairo_t* cairo() const { return cairo_; }

 private:
  cairo_surface_t* surface_;
  cairo_t* cairo_;
};

// How far the text reaches right of where it starts: its advance or its ink, whichever is further.
double widthOf(cairo_t* cairo, const std::string& text) {
  cairo_text_extents_t extents;
  cairo_text_extents(cairo, text.c_str(), &extents);
  return std::max(extents.x_advance, extents.x_bearing + extents.width);
}

// Where the UTF-8 character that starts at `position` ends.
std::size_t nextCharacter(std::string_view text, std::size_t position) {
  ++position;
  while (position < text.size() && (static_cast<unsigned char>(text[position]) & 0xC0) == 0x80) ++position;
  return position;
}

// The length of the longest start of `word` that fits `width`; at least one character, so that a
// row always takes something.
std::size_t fittingStart(cairo_t* cairo, const std::string& word, double width) {
  std::size_t end = nextCharacter(word, 0);
  while (end < word.size()) {
    const std::size_t next = nextCharacter(word, end);
    if (widthOf(cairo, word.substr(0, next)) > width) break;
    end = next;
  }
  return end;
}

// Fills rows with the words of one paragraph, as many to a row as fit.
void breakParagraph(cairo_t* cairo, std::string_view paragraph, double width,
                    std::vector<std::string>& rows) {
  std::string row;
  std::size_t start = 0;
  while (start <= paragraph.size()) {
    std::size_t end = paragraph.find(' ', start);
    if (end == std::string_view::npos) end = paragraph.size();
    std::string word(paragraph.substr(start, end - start));
    start = end + 1;
    while (!word.empty()) {
      std::string candidate = row.empty() ? word : row + ' ' + word;
      if (widthOf(cairo, candidate) <= width) {
        row = std::move(candidate);
        break;
      }
      if (!row.empty()) {
        rows.push_back(std::move(row));
        row.clear();
        continue;
      }
      const std::size_t cut = fittingStart(cairo, word, width);
      rows.push_back(word.substr(0, cut));
      word.erase(0, cut);
    }
  }
  rows.push_back(std::move(row));
}

struct TextLayout {
  std::vector<std::string> rows;
  cairo_font_extents_t font;

  double height() const { return static_cast<double>(rows.size()) * font.height; }
};

TextLayout layOut(cairo_t* cairo, const std::string& text, double width) {
  TextLayout layout;
  cairo_font_extents(cairo, &layout.font);
  if (text.empty()) return layout;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    breakParagraph(cairo, std::string_view(text).substr(start, end - start), width, layout.rows);
    start = end + 1;
  }
  return layout;
}

}  // namespace

std::shared_ptr<UIImage> makeTextImage(const std::string& text, foundation::CGSize size,
                                       const UILabel::Style& style) {
  const int width = static_cast<int>(std::ceil(size.width));
  const int height = static_cast<int>(std::ceil(size.height));
  if (width <= 0 || height <= 0) return nullptr;
  TextSurface drawing(width, height, style);
  cairo_t* cairo = drawing.cairo();
  cairo_set_source_rgba(cairo, style.color.red, style.color.green, style.color.blue, style.color.alpha);
  const TextLayout layout = layOut(cairo, text, size.width);
  const cairo_font_extents_t& font = layout.font;
  // Rows too many for the height keep their first ones in view.
  const double top = std::max(0.0, (height - layout.height()) / 2);
  for (std::size_t index = 0; index < layout.rows.size(); ++index) {
    const std::string& row = layout.rows[index];
    // Whole-pixel baselines and starts: one text looks the same wherever it is drawn.
    const double x = style.centered ? std::round((width - widthOf(cairo, row)) / 2) : 0;
    const double baseline = std::round(top + static_cast<double>(index) * font.height +
                                       (font.height - font.ascent - font.descent) / 2 + font.ascent);
    cairo_move_to(cairo, x, baseline);
    cairo_show_text(cairo, row.c_str());
  }
  cairo_surface_flush(drawing.surface());

  const int stride = cairo_image_surface_get_stride(drawing.surface());
  const unsigned char* data = cairo_image_surface_get_data(drawing.surface());
  std::vector<std::uint8_t> bytes(data, data + static_cast<std::size_t>(stride) * height);
  auto image = coregraphics::CGImage::create(
      width, height, 8, 32, static_cast<std::size_t>(stride), coregraphics::CGColorSpaceCreateDeviceRGB(),
      coregraphics::kCGBitmapByteOrder32Little | coregraphics::kCGImageAlphaPremultipliedFirst,
      std::move(bytes));
  return UIImage::create(std::move(image));
}

foundation::CGSize measureText(const std::string& text, double width, const UILabel::Style& style) {
  const TextSurface measuring(1, 1, style);
  const TextLayout layout = layOut(measuring.cairo(), text, width);
  double widest = 0;
  for (const auto& row : layout.rows) widest = std::max(widest, widthOf(measuring.cairo(), row));
  return {widest, layout.height()};
}

}  // namespace uikit::detail
