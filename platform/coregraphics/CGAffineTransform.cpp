/*
 * Builds, composes and applies affine transforms, and provides the rectangle helpers that go with
 * them. A transform is six numbers, and a point (x, y) maps to (a*x + c*y + tx, b*x + d*y + ty).
 * concatenating multiplies two such matrices so that the receiver acts first. translatedBy,
 * rotated and scaledBy each build the new step and then concatenate the receiver after it.
 * Applying, intersecting and rounding rectangles standardize them first, so a negative width or
 * height stands for the same area with a non-negative size.
 */
#include "platform/coregraphics/CGAffineTransform.hpp"

#include <algorithm>
#include <cmath>

namespace coregraphics {

// With angle pi/2, cosine 0 and sine 1 give b = 1 and c = -1, so (1, 0) maps to (0, 1), turning
// towards positive y.
CGAffineTransform CGAffineTransform::rotation(CGFloat angle) {
  const CGFloat cosine = std::cos(angle);
  const CGFloat sine = std::sin(angle);
  return {cosine, sine, -sine, cosine, 0, 0};
}

CGAffineTransform CGAffineTransform::translation(CGFloat x, CGFloat y) { return {1, 0, 0, 1, x, y}; }

CGAffineTransform CGAffineTransform::scale(CGFloat x, CGFloat y) { return {x, 0, 0, y, 0, 0}; }

// Example: translation(1, 0).concatenating(scale(2, 2)) gives tx = 1*2 + 0 + 0 = 2, so the origin
// first moves to (1, 0) and is then scaled to (2, 0).
CGAffineTransform CGAffineTransform::concatenating(const CGAffineTransform& t) const {
  return {a * t.a + b * t.c, a * t.b + b * t.d,          c * t.a + d * t.c,
          c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

CGAffineTransform CGAffineTransform::translatedBy(CGFloat x, CGFloat y) const {
  return translation(x, y).concatenating(*this);
}

CGAffineTransform CGAffineTransform::rotated(CGFloat angle) const {
  return rotation(angle).concatenating(*this);
}

CGAffineTransform CGAffineTransform::scaledBy(CGFloat x, CGFloat y) const {
  return scale(x, y).concatenating(*this);
}

// Only an exactly zero determinant is refused. Example: scale(2, 4) has determinant 8, which gives
// a = 4/8 = 0.5 and d = 2/8 = 0.25.
CGAffineTransform CGAffineTransform::inverted() const {
  const CGFloat determinant = a * d - b * c;
  if (determinant == 0) return *this;
  return {d / determinant,
          -b / determinant,
          -c / determinant,
          a / determinant,
          (c * ty - d * tx) / determinant,
          (b * tx - a * ty) / determinant};
}

CGPoint CGPointApplyAffineTransform(CGPoint p, const CGAffineTransform& t) {
  return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

// A size is a vector, so the translation is left out. After a rotation or flip the result can be
// negative, and it is not standardized.
CGSize CGSizeApplyAffineTransform(CGSize s, const CGAffineTransform& t) {
  return {t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height};
}

CGRect CGRectApplyAffineTransform(CGRect rect, const CGAffineTransform& t) {
  const CGRect r = CGRectStandardize(rect);
  const CGPoint corners[] = {
      CGPointApplyAffineTransform(r.origin, t),
      CGPointApplyAffineTransform({CGRectGetMaxX(r), r.origin.y}, t),
      CGPointApplyAffineTransform({r.origin.x, CGRectGetMaxY(r)}, t),
      CGPointApplyAffineTransform({CGRectGetMaxX(r), CGRectGetMaxY(r)}, t),
  };
  // Seeding the bounds with the first corner means the loop needs no sentinel values, even though
  // it visits that corner again.
  CGFloat minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
  for (const CGPoint& corner : corners) {
    minX = std::min(minX, corner.x);
    maxX = std::max(maxX, corner.x);
    minY = std::min(minY, corner.y);
    maxY = std::max(maxY, corner.y);
  }
  return {{minX, minY}, {maxX - minX, maxY - minY}};
}

// Example: origin x 10 with width -4 becomes origin 6 with width 4, covering the same span from 6
// to 10.
CGRect CGRectStandardize(CGRect r) {
  if (r.size.width < 0) {
    r.origin.x += r.size.width;
    r.size.width = -r.size.width;
  }
  if (r.size.height < 0) {
    r.origin.y += r.size.height;
    r.size.height = -r.size.height;
  }
  return r;
}

CGRect CGRectIntersection(CGRect first, CGRect second) {
  const CGRect r1 = CGRectStandardize(first);
  const CGRect r2 = CGRectStandardize(second);
  const CGFloat minX = std::max(r1.origin.x, r2.origin.x);
  const CGFloat minY = std::max(r1.origin.y, r2.origin.y);
  const CGFloat maxX = std::min(CGRectGetMaxX(r1), CGRectGetMaxX(r2));
  const CGFloat maxY = std::min(CGRectGetMaxY(r1), CGRectGetMaxY(r2));
  // Rectangles that only touch at an edge (maxX == minX) also count as no overlap and give the
  // zero rectangle.
  if (maxX <= minX || maxY <= minY) return {};
  return {{minX, minY}, {maxX - minX, maxY - minY}};
}

// Example: x from 1.2 to 3.5 floors to origin 1 and ceils to max 4, giving width 3.
CGRect CGRectIntegral(CGRect rect) {
  const CGRect r = CGRectStandardize(rect);
  const CGFloat minX = std::floor(r.origin.x);
  const CGFloat minY = std::floor(r.origin.y);
  return {{minX, minY}, {std::ceil(CGRectGetMaxX(r)) - minX, std::ceil(CGRectGetMaxY(r)) - minY}};
}

// Tests the raw size without standardizing, so only an exactly zero side counts; a negative side
// does not.
bool CGRectIsEmpty(CGRect rect) { return rect.size.width == 0 || rect.size.height == 0; }

}  // namespace coregraphics
