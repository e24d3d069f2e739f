/*
 * Checks the affine transform and rectangle helpers against hand-worked numbers. A 4x2 rectangle
 * mapped through rotations, a translation and a mirroring scale must give the axis-aligned box
 * around its moved corners. Chained steps must compose in a fixed order and invert back, and
 * intersection, integral rounding and standardising must give the expected rectangles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "platform/coregraphics/CGAffineTransform.hpp"
#include "tests/support/GeometryExpectations.hpp"

namespace coregraphics {
namespace {

constexpr double pi = std::numbers::pi;

TEST(CGAffineTransform, RectangleMapsToTheBoxAroundItsTransformedCorners) {
  // Rotating the 4x2 rectangle by pi/4 moves its corners to x from -√2 to 2√2 and y from 0 to 3√2,
  // so both box sides are 3√2, written here as twice 3/√2.
  const double diagonal = 3 / std::sqrt(2.0);
  struct Case {
    const char* name;
    CGAffineTransform transform;
    CGRect expected;
  };
  const CGRect rect{{0, 0}, {4, 2}};
  const Case cases[] = {
      {"identity", CGAffineTransform::identity(), rect},
      {"quarter turn", CGAffineTransform::rotation(pi / 2), {{-2, 0}, {2, 4}}},
      {"minus quarter turn", CGAffineTransform::rotation(-pi / 2), {{0, -4}, {2, 4}}},
      {"eighth turn",
       CGAffineTransform::rotation(pi / 4),
       {{-std::sqrt(2.0), 0}, {2 * diagonal, 2 * diagonal}}},
      {"translation", CGAffineTransform::translation(5, -1), {{5, -1}, {4, 2}}},
      {"mirror", CGAffineTransform::scale(-1, 3), {{-4, 0}, {4, 6}}},
  };
  for (const auto& c : cases)
    ovra::test::expectNearRect(CGRectApplyAffineTransform(rect, c.transform), c.expected, c.name);
}

TEST(CGAffineTransform, NewStepsActFirstAndConcatenationAppliesInOrder) {
  const CGPoint point{1, 0};
  struct Case {
    const char* name;
    CGAffineTransform transform;
    CGPoint expected;
  };
  const Case cases[] = {
      // translatedBy then rotated: the rotation acts on the point first, then the translation.
      {"translate, then rotate", CGAffineTransform::identity().translatedBy(10, 0).rotated(pi / 2), {10, 1}},
      {"rotate, then translate", CGAffineTransform::identity().rotated(pi / 2).translatedBy(10, 0), {0, 11}},
      {"scale, then translate", CGAffineTransform::identity().scaledBy(2, 2).translatedBy(3, 0), {8, 0}},
      {"concatenating: first this, then that",
       CGAffineTransform::translation(10, 0).concatenating(CGAffineTransform::rotation(pi / 2)),
       {0, 11}},
  };
  // The step appended last touches the point first: scaledBy(2,2).translatedBy(3,0) moves (1,0) to
  // (4,0) and then scales it to (8,0), while concatenating runs the receiver before its argument.
  for (const auto& c : cases) {
    const CGPoint seen = CGPointApplyAffineTransform(point, c.transform);
    EXPECT_NEAR(seen.x, c.expected.x, 1e-9) << c.name;
    EXPECT_NEAR(seen.y, c.expected.y, 1e-9) << c.name;
    // Mapping the result back through inverted() must return (1,0), which checks the inverse for
    // each composition order.
    const CGPoint back = CGPointApplyAffineTransform(seen, c.transform.inverted());
    EXPECT_NEAR(back.x, point.x, 1e-9) << c.name << " inverted";
    EXPECT_NEAR(back.y, point.y, 1e-9) << c.name << " inverted";
  }
}

TEST(CGRect, IntersectionAndIntegralRectangles) {
  EXPECT_EQ(CGRectIntersection({{0, 0}, {4, 4}}, {{2, 1}, {5, 5}}), (CGRect{{2, 1}, {2, 3}}));
  EXPECT_TRUE(CGRectIsEmpty(CGRectIntersection({{0, 0}, {1, 1}}, {{2, 2}, {1, 1}})));
  // Rounds outward: x 0.5 to 2.5 becomes 0 to 3 and y 1.2 to 2.2 becomes 1 to 3.
  EXPECT_EQ(CGRectIntegral({{0.5, 1.2}, {2, 1}}), (CGRect{{0, 1}, {3, 2}}));
  EXPECT_EQ(CGRectStandardize({{4, 4}, {-2, -3}}), (CGRect{{2, 1}, {2, 3}}));
}

}  // namespace
}  // namespace coregraphics
