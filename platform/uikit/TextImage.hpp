// Internal: text drawn into an image, for the views that show text. Any thread.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Geometry.hpp"
#include "platform/uikit/UILabel.hpp"

namespace uikit {

class UIImage;

namespace detail {

// One line of `text` in a sans-serif font on a clear image of `size` points (one pixel a point),
// vertically centred; cut off at the right edge. Null for an empty size.
std::shared_ptr<UIImage> makeTextImage(const std::string& text, foundation::CGSize size,
                                       const UILabel::Style& style);

}  // namespace detail
}  // namespace uikit
