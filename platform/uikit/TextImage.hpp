// Internal: text drawn into an image, for the views that show text. Any thread.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Geometry.hpp"
#include "platform/uikit/UILabel.hpp"

namespace uikit {

class UIImage;

namespace detail {

// `text` in a sans-serif font on a clear image of `size` points (one pixel a point): broken into rows
// that fit the width (at spaces, and at line feeds; a word wider than the width is broken where it
// reaches the edge), the rows stacked and vertically centred. Rows beyond the height are cut off.
// Null for an empty size.
std::shared_ptr<UIImage> makeTextImage(const std::string& text, foundation::CGSize size,
                                       const UILabel::Style& style);

// The size the rows of makeTextImage take within `width`: the widest row's width and the rows' height.
// Zero for an empty text.
foundation::CGSize measureText(const std::string& text, double width, const UILabel::Style& style);

}  // namespace detail
}  // namespace uikit
