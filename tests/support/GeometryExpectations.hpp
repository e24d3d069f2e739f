// Rectangle comparison for geometry computed in floating point.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/Geometry.hpp"

namespace ovra::test {

// Each of the four values within 1e-9 of the expected one.
inline void expectNearRect(foundation::CGRect seen, foundation::CGRect expected, const std::string& label) {
  EXPECT_NEAR(seen.origin.x, expected.origin.x, 1e-9) << label;
  EXPECT_NEAR(seen.origin.y, expected.origin.y, 1e-9) << label;
  EXPECT_NEAR(seen.size.width, expected.size.width, 1e-9) << label;
  EXPECT_NEAR(seen.size.height, expected.size.height, 1e-9) << label;
}

}  // namespace ovra::test
