/*
 * Checks how UIView::drawHierarchy renders a view tree into the current image context. Subviews
 * are drawn in order over their parent, clipped to it, transformed and blended by alpha;
 * UIImageView places its image by content mode and orientation, and constraints are laid out
 * before drawing. Each test builds the expected picture with Canvas and compares it pixel by pixel
 * with picture(), which draws, encodes to PNG and decodes, so the PNG round trip is part of what
 * is checked.
 */
#include <gtest/gtest.h>

#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "platform/uikit/UIGraphics.hpp"
#include "platform/uikit/UIImageView.hpp"
#include "platform/uikit/UIView.hpp"
#include "tests/support/ImageFixture.hpp"

namespace uikit {
namespace {

using foundation::CGRect;
using ovra::test::describe;
using ovra::test::nameOf;
using Pixel = coregraphics::CGPixel;

// What a person sees of the tree: drawn into an image context of the root's size, written as PNG
// and read back, as the example host saves it.
std::shared_ptr<UIImage> picture(UIView& root) {
  // The context takes the root's bounds size, so the picture has one pixel per point of the root.
  UIGraphicsBeginImageContext(root.bounds().size);
  EXPECT_TRUE(root.drawHierarchy(root.bounds(), true));
  const auto drawn = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  const auto png = UIImagePNGRepresentation(drawn);
  EXPECT_TRUE(png.has_value());
  return png ? UIImage::create(*png) : nullptr;
}

// The expected picture, painted rectangle by rectangle.
struct Canvas {
  int width;
  int height;
  std::vector<Pixel> pixels;

  // Pixels start value-initialised, so unpainted areas hold the default pixel, which the
  // no-background case expects the drawing to match.
  Canvas(int w, int h) : width(w), height(h), pixels(std::size_t(w * h)) {}
  // Paints [x0, x1) x [y0, y1), cut to the clip rectangle.
  void paint(int x0, int y0, int x1, int y1, Pixel colour, CGRect clip = {{0, 0}, {1e9, 1e9}}) {
    // Each bound is the tightest of the rectangle, the canvas and the clip, with the clip's edges
    // truncated to int. The default clip is large enough to cut nothing.
    for (int y = std::max({y0, 0, int(clip.origin.y)});
         y < std::min({y1, height, int(clip.origin.y + clip.size.height)}); ++y) {
      for (int x = std::max({x0, 0, int(clip.origin.x)});
           x < std::min({x1, width, int(clip.origin.x + clip.size.width)}); ++x) {
        pixels[std::size_t(y * width + x)] = colour;
      }
    }
  }
  Pixel at(int x, int y) const { return pixels[std::size_t(y * width + x)]; }
};

void expectPicture(const UIImage& image, const Canvas& expected, const std::string& label,
                   int tolerance = 0) {
  // ASSERT leaves only this helper, so a size mismatch skips the pixel loop while the calling test
  // goes on.
  ASSERT_EQ(image.pixelWidth(), expected.width) << label;
  ASSERT_EQ(image.pixelHeight(), expected.height) << label;
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      const Pixel seen = image.pixelAt(x, y);
      const Pixel want = expected.at(x, y);
      // Every channel must be within tolerance; a tolerance of 0 demands an exact match.
      const bool close =
          std::abs(seen.red - want.red) <= tolerance && std::abs(seen.green - want.green) <= tolerance &&
          std::abs(seen.blue - want.blue) <= tolerance && std::abs(seen.alpha - want.alpha) <= tolerance;
      EXPECT_TRUE(close) << label << " at " << x << "," << y << ": " << describe(seen) << " instead of "
                         << describe(want);
    }
  }
}

std::shared_ptr<UIView> coloured(CGRect frame, UIColor colour) {
  auto view = std::make_shared<UIView>(frame);
  view->setBackgroundColor(colour);
  return view;
}

TEST(UIViewDrawing, TreeIsDrawnInOrderClippedAndTransformed) {
  const Pixel blue{0, 0, 255, 255}, green{0, 255, 0, 255}, red{255, 0, 0, 255}, white{255, 255, 255, 255},
      black{0, 0, 0, 255}, yellow{255, 255, 0, 255};
  const auto root = coloured({{0, 0}, {12, 10}}, {0, 0, 1, 1});
  const auto under = coloured({{1, 1}, {6, 4}}, {0, 1, 0, 1});
  const auto over = coloured({{4, 3}, {6, 5}}, {1, 0, 0, 1});
  const auto overflowing = coloured({{3, 2}, {6, 6}}, {1, 1, 1, 1});  // beyond its parent: clipped
  const auto turned = coloured({{8, 0}, {4, 2}}, {0, 0, 0, 1});
  const auto leftHalf = coloured({{0, 0}, {2, 2}}, {1, 1, 0, 1});  // shown on the right once turned
  const auto invisible = std::make_shared<UIView>(CGRect{{0, 8}, {12, 2}});
  invisible->setBackgroundColor(UIColor::clear());
  root->addSubview(under);
  root->addSubview(over);
  over->addSubview(overflowing);
  root->addSubview(turned);
  turned->addSubview(leftHalf);
  // A half turn about turned's centre moves leftHalf from its left half to its right half, [10,12)
  // x [0,2) in the root, which is why yellow is painted there.
  turned->setTransform(coregraphics::CGAffineTransform::rotation(std::numbers::pi));
  // The clear background adds nothing, so the bottom rows stay blue.
  root->addSubview(invisible);

  // Expected areas in root pixels: under covers [1,7) x [1,5), and over covers [4,10) x [3,8),
  // painted after under so red wins where they meet. overflowing sits at (3,2) inside over, which
  // is (7,5) in the root, and is cut to over's frame, leaving [7,10) x [5,8).
  Canvas expected(12, 10);
  expected.paint(0, 0, 12, 10, blue);
  expected.paint(1, 1, 7, 5, green);
  expected.paint(4, 3, 10, 8, red);
  expected.paint(7, 5, 13, 11, white, {{4, 3}, {6, 5}});
  expected.paint(8, 0, 12, 2, black);
  expected.paint(10, 0, 12, 2, yellow);
  expectPicture(*picture(*root), expected, "tree");
}

TEST(UIViewDrawing, TranslucentBackgroundBlendsOverWhatIsBelow) {
  const auto root = coloured({{0, 0}, {2, 1}}, {0, 0, 1, 1});
  root->addSubview(coloured({{1, 0}, {1, 1}}, {1, 1, 1, 0.5}));
  Canvas expected(2, 1);
  expected.paint(0, 0, 1, 1, {0, 0, 255, 255});
  // Half white over blue gives 0.5 * 255 = 127.5 in red and green, hence 128 with a tolerance of
  // 1, and 255 in blue.
  expected.paint(1, 0, 2, 1, {128, 128, 255, 255});
  expectPicture(*picture(*root), expected, "half white over blue", 1);

  const auto bare = std::make_shared<UIView>(CGRect{{0, 0}, {2, 1}});
  Canvas transparent(2, 1);
  // A view without a background colour draws nothing, so every pixel stays transparent.
  expectPicture(*picture(*bare), transparent, "no background");
}

TEST(UIViewDrawing, ImageViewPlacesItsImageByContentMode) {
  // 8 x 2 pixels: two red columns, four green, two blue.
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 8; ++x) {
      const Pixel p = x < 2 ? Pixel{255, 0, 0, 255} : x < 6 ? Pixel{0, 255, 0, 255} : Pixel{0, 0, 255, 255};
      rgba.insert(rgba.end(), {p.red, p.green, p.blue, p.alpha});
    }
  }
  const auto image = std::make_shared<UIImage>(8, 2, std::move(rgba));
  const Pixel red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, black{0, 0, 0, 255};
  struct Case {
    const char* name;
    UIView::ContentMode mode;
    std::function<void(Canvas&)> paint;
  };
  const Case cases[] = {
      {"scale to fill stretches", UIView::ContentMode::scaleToFill,
       [&](Canvas& c) {
         // The 8 x 2 image stretches to 4 x 3. Halving the width maps each pair of image columns
         // to one view column.
         c.paint(0, 0, 1, 3, red);
         c.paint(1, 0, 3, 3, green);
         c.paint(3, 0, 4, 3, blue);
       }},
      {"aspect fit shows it whole, centred", UIView::ContentMode::scaleAspectFit,
       [&](Canvas& c) {
         // The scale is min(4/8, 3/2) = 0.5, giving 4 x 1, centred at row 1 with the black root
         // showing above and below.
         c.paint(0, 0, 4, 3, black);
         c.paint(0, 1, 1, 2, red);
         c.paint(1, 1, 3, 2, green);
         c.paint(3, 1, 4, 2, blue);
       }},
      {"aspect fill covers the view, the sides cut off", UIView::ContentMode::scaleAspectFill,
       [&](Canvas& c) { c.paint(0, 0, 4, 3, green); }},
  };
  for (const auto& c : cases) {
    const auto root = coloured({{0, 0}, {4, 3}}, {0, 0, 0, 1});
    const auto imageView = std::make_shared<UIImageView>(CGRect{{0, 0}, {4, 3}});
    imageView->setContentMode(c.mode);
    imageView->setImage(image);
    root->addSubview(imageView);
    Canvas expected(4, 3);
    c.paint(expected);
    expectPicture(*picture(*root), expected, c.name);
  }
}

TEST(UIViewDrawing, ImageViewShowsTheImageTurnedByItsOrientation) {
  for (const auto orientation : ovra::test::allOrientations) {
    const auto image = ovra::test::distinctImage(3, 2, orientation);
    const auto view = std::make_shared<UIImageView>(image);
    // An image view made from an image takes the image's size as its frame.
    EXPECT_EQ(view->frame().size, image->size()) << nameOf(orientation);
    const auto shown = picture(*view);
    const int width = int(image->size().width);
    const int height = int(image->size().height);
    Canvas expected(width, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Each shown pixel is expected to carry the colour of the stored pixel that shownFrom maps
        // it to.
        const auto from = ovra::test::shownFrom(orientation, 3, 2, x, y);
        expected.paint(x, y, x + 1, y + 1, ovra::test::distinctColour(from.x, from.y));
      }
    }
    expectPicture(*shown, expected, nameOf(orientation));
  }
}

TEST(UIViewDrawing, LaysOutConstraintsBeforeDrawingAndNeedsAContext) {
  const auto root = coloured({{0, 0}, {4, 4}}, {0, 0, 0, 1});
  const auto child = coloured({{0, 0}, {0, 0}}, {1, 1, 1, 1});
  child->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(child);
  NSLayoutConstraint::activate({child->leadingAnchor().constraint(root->centerXAnchor()),
                                child->trailingAnchor().constraint(root->trailingAnchor()),
                                child->topAnchor().constraint(root->topAnchor()),
                                child->bottomAnchor().constraint(root->bottomAnchor())});
  Canvas expected(4, 4);
  expected.paint(0, 0, 4, 4, {0, 0, 0, 255});
  // Leading at the root's centre (x = 2), and trailing, top and bottom at its edges, give the
  // child [2,4) x [0,4), even though its frame starts empty.
  expected.paint(2, 0, 4, 4, {255, 255, 255, 255});
  expectPicture(*picture(*root), expected, "laid out");
  // Outside picture() no image context is current, so drawing reports failure.
  EXPECT_FALSE(root->drawHierarchy(root->bounds(), true)) << "no current context";
}

}  // namespace
}  // namespace uikit
