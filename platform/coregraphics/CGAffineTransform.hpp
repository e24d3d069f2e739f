// Affine transforms of the plane, as the drawing contexts and views use them.
//
// A transform maps a point (x, y) to (a*x + c*y + tx, b*x + d*y + ty). Composition follows the
// platform: `t1.concatenating(t2)` applies t1 first and then t2, and `t.translatedBy(...)`,
// `t.rotated(...)` and `t.scaledBy(...)` put the new step in front of t (it acts first on a point).
// Plain values; safe to share between threads.
#pragma once

#include "platform/foundation/Geometry.hpp"

namespace coregraphics {

using foundation::CGFloat;
using foundation::CGPoint;
using foundation::CGRect;
using foundation::CGSize;

struct CGAffineTransform {
  CGFloat a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static CGAffineTransform identity() { return {}; }
  // Turns by `angle` radians: from the positive x axis towards the positive y axis.
  static CGAffineTransform rotation(CGFloat angle);
  static CGAffineTransform translation(CGFloat x, CGFloat y);
  static CGAffineTransform scale(CGFloat x, CGFloat y);

  CGAffineTransform concatenating(const CGAffineTransform& then) const;
  CGAffineTransform translatedBy(CGFloat x, CGFloat y) const;
  CGAffineTransform rotated(CGFloat angle) const;
  CGAffineTransform scaledBy(CGFloat x, CGFloat y) const;
  // The inverse, or the transform itself when it cannot be inverted (its determinant is zero).
  CGAffineTransform inverted() const;

  bool isIdentity() const { return *this == CGAffineTransform{}; }
  bool operator==(const CGAffineTransform&) const = default;
};

CGPoint CGPointApplyAffineTransform(CGPoint point, const CGAffineTransform& transform);
CGSize CGSizeApplyAffineTransform(CGSize size, const CGAffineTransform& transform);
// The smallest axis-aligned rectangle that holds the four transformed corners of `rect`.
CGRect CGRectApplyAffineTransform(CGRect rect, const CGAffineTransform& transform);

// Rectangle helpers of the platform.
inline CGFloat CGRectGetMinX(CGRect r) { return r.origin.x; }
inline CGFloat CGRectGetMinY(CGRect r) { return r.origin.y; }
inline CGFloat CGRectGetMidX(CGRect r) { return r.origin.x + r.size.width / 2; }
inline CGFloat CGRectGetMidY(CGRect r) { return r.origin.y + r.size.height / 2; }
inline CGFloat CGRectGetMaxX(CGRect r) { return r.origin.x + r.size.width; }
inline CGFloat CGRectGetMaxY(CGRect r) { return r.origin.y + r.size.height; }
// The rectangle with a non-negative width and height covering the same area.
CGRect CGRectStandardize(CGRect rect);
// The overlap of two rectangles; an empty rectangle at the origin when they do not overlap.
CGRect CGRectIntersection(CGRect first, CGRect second);
// The smallest rectangle with whole-number corners that holds `rect`.
CGRect CGRectIntegral(CGRect rect);
bool CGRectIsEmpty(CGRect rect);

}  // namespace coregraphics
