// Finding text in pictures of views: how much ink a region holds, and where a rendering of some words
// appears. Pictures are taken on an opaque background; ink is what is darker than white.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "platform/coregraphics/CGImage.hpp"
#include "platform/foundation/Geometry.hpp"
#include "platform/uikit/UIGraphics.hpp"
#include "platform/uikit/UIImage.hpp"
#include "platform/uikit/UILabel.hpp"
#include "platform/uikit/UIView.hpp"

namespace ovra::test {

// What a person sees of `view`, at its bounds' size.
inline std::shared_ptr<uikit::UIImage> pictureOf(uikit::UIView& view) {
  uikit::UIGraphicsBeginImageContext(view.bounds().size);
  view.drawHierarchy(view.bounds(), true);
  auto image = uikit::UIGraphicsGetImageFromCurrentImageContext();
  uikit::UIGraphicsEndImageContext();
  return image;
}

// `text` in `style` drawn by a label of `size` on a view of the same size and of colour `background`.
inline std::shared_ptr<uikit::UIImage> renderedText(const std::string& text,
                                                    const uikit::UILabel::Style& style,
                                                    foundation::CGSize size,
                                                    uikit::UIColor background = uikit::UIColor::white()) {
  const auto ground = std::make_shared<uikit::UIView>(foundation::CGRect{{0, 0}, size});
  ground->setBackgroundColor(background);
  const auto label = std::make_shared<uikit::UILabel>(text, style);
  label->setFrame({{0, 0}, size});
  ground->addSubview(label);
  return pictureOf(*ground);
}

// How dark a pixel is: 0 for white, 255 for black.
inline int darkness(const coregraphics::CGPixel& pixel) {
  return 255 - (pixel.red + pixel.green + pixel.blue) / 3;
}

// The darkness of the pixels of [left, right) x [top, bottom) summed, over a background whose own
// darkness is `background`.
inline long inkIn(const coregraphics::CGImage& image, int left, int top, int right, int bottom,
                  int background = 0) {
  long ink = 0;
  for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y) {
    for (int x = std::max(left, 0); x < std::min(right, image.width()); ++x) {
      ink += std::max(0, darkness(image.pixelAt(x, y)) - background);
    }
  }
  return ink;
}

inline long inkIn(const coregraphics::CGImage& image) {
  return inkIn(image, 0, 0, image.width(), image.height());
}

// The box around the pixels darker than `threshold`; empty (zero size) when there are none.
inline foundation::CGRect inkBounds(const coregraphics::CGImage& image, int threshold = 40) {
  int left = image.width(), top = image.height(), right = 0, bottom = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (darkness(image.pixelAt(x, y)) <= threshold) continue;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x + 1);
      bottom = std::max(bottom, y + 1);
    }
  }
  if (right == 0) return {};
  return {{double(left), double(top)}, {double(right - left), double(bottom - top)}};
}

// The first row at which `pattern`'s inked box appears in `picture` with the pattern's left edge at
// column `left` of the picture, pixel for pixel within `tolerance` of darkness; none when it does not.
inline std::optional<int> findText(const coregraphics::CGImage& picture, const coregraphics::CGImage& pattern,
                                   int left, int tolerance = 24) {
  const foundation::CGRect box = inkBounds(pattern);
  const int boxLeft = int(box.origin.x), boxTop = int(box.origin.y);
  const int width = int(box.size.width), height = int(box.size.height);
  if (width == 0 || left + boxLeft + width > picture.width()) return std::nullopt;
  for (int row = 0; row + height <= picture.height(); ++row) {
    bool same = true;
    for (int y = 0; y < height && same; ++y) {
      for (int x = 0; x < width && same; ++x) {
        const int seen = darkness(picture.pixelAt(left + boxLeft + x, row + y));
        same = std::abs(seen - darkness(pattern.pixelAt(boxLeft + x, boxTop + y))) <= tolerance;
      }
    }
    if (same) return row;
  }
  return std::nullopt;
}

}  // namespace ovra::test
