// A colour: straight-alpha red, green, blue and alpha components, each 0 to 1. A plain value.
#pragma once

#include "platform/foundation/Geometry.hpp"

namespace uikit {

struct UIColor {
  foundation::CGFloat red = 0;
  foundation::CGFloat green = 0;
  foundation::CGFloat blue = 0;
  foundation::CGFloat alpha = 1;

  static constexpr UIColor clear() { return {0, 0, 0, 0}; }
  static constexpr UIColor black() { return {0, 0, 0, 1}; }
  static constexpr UIColor white() { return {1, 1, 1, 1}; }
  bool operator==(const UIColor&) const = default;
};

}  // namespace uikit
