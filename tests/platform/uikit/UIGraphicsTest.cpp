/*
 * Exercises the image-context stack. UIGraphicsBeginImageContext pushes a context sized in whole
 * pixels, UIGraphicsGetCurrentContext and UIGraphicsGetImageFromCurrentImageContext read the top
 * of the stack, and UIGraphicsEndImageContext pops it. Each thread keeps its own stack, a
 * zero-area size pushes an empty slot that still needs its End, and popping an empty stack does
 * nothing.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/uikit/UIGraphics.hpp"
#include "platform/uikit/UIImage.hpp"

namespace uikit {
namespace {

using Pixel = coregraphics::CGPixel;

TEST(UIGraphics, ContextsStackPerThread) {
  // Before any Begin on this thread, both the context and the image are null.
  EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
  EXPECT_EQ(UIGraphicsGetImageFromCurrentImageContext(), nullptr);
  UIGraphicsBeginImageContext({3, 2});
  const auto outer = UIGraphicsGetCurrentContext();
  ASSERT_NE(outer, nullptr);
  outer->setFillColor(1, 0, 0, 1);
  outer->fill({{0, 0}, {1, 1}});  // the top-left pixel: image contexts have y downwards

  std::thread([] {
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr) << "another thread has a stack of its own";
    UIGraphicsBeginImageContext({1, 1});
    UIGraphicsGetCurrentContext()->setFillColor(0, 1, 0, 1);
    UIGraphicsGetCurrentContext()->fill({{0, 0}, {1, 1}});
    const auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelAt(0, 0), (Pixel{0, 255, 0, 255}));
  }).join();

  UIGraphicsBeginImageContext({1.2, 0.9});  // whole pixels covering the size: 2 x 1
  EXPECT_EQ(UIGraphicsGetCurrentContext()->width(), 2);
  EXPECT_EQ(UIGraphicsGetCurrentContext()->height(), 1);
  UIGraphicsBeginImageContext({0, 5});  // no pixel: an empty slot
  EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
  EXPECT_EQ(UIGraphicsGetImageFromCurrentImageContext(), nullptr);
  // The two Ends pop the empty slot and then the 2 x 1 context, which brings outer back to the
  // top.
  UIGraphicsEndImageContext();
  UIGraphicsEndImageContext();

  EXPECT_EQ(UIGraphicsGetCurrentContext(), outer);
  // The image is taken before the End, because after popping, the current context is gone.
  const auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  UIGraphicsEndImageContext();  // an empty stack: nothing
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->size(), (foundation::CGSize{3, 2}));
  EXPECT_EQ(image->scale(), 1.0);
  EXPECT_EQ(image->imageOrientation(), UIImageOrientation::up);
  EXPECT_EQ(image->pixelAt(0, 0), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(image->pixelAt(2, 1), (Pixel{0, 0, 0, 0})) << "not opaque: untouched pixels stay transparent";
  EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
}

}  // namespace
}  // namespace uikit
