// Image contexts: bitmaps to draw into, kept on a stack per thread.
//
// UIGraphicsBeginImageContext pushes a new image context on the calling thread's stack; drawing
// calls on that thread reach it through UIGraphicsGetCurrentContext until UIGraphicsEndImageContext
// pops it. Each thread has its own stack, so any thread may draw without disturbing another.
#pragma once

#include <memory>

#include "platform/coregraphics/CGContext.hpp"
#include "platform/foundation/Geometry.hpp"

namespace uikit {

class UIImage;

// Pushes a transparent image context of `size` points at scale 1 (not opaque): a bitmap of the
// size rounded up to whole pixels, with a flipped user space (origin top-left, y downwards). A size
// whose sides do not make at least one pixel (or exceed the bitmap limit) pushes an empty slot:
// the current context is then null, and the matching end call still pops it.
void UIGraphicsBeginImageContext(foundation::CGSize size);

// The calling thread's top context, or null when its stack is empty or the top slot is empty.
coregraphics::CGContextRef UIGraphicsGetCurrentContext();

// A new image (scale 1, orientation up) of what the top context holds now; null without one.
std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext();

// Pops the calling thread's top context; does nothing when the stack is empty.
void UIGraphicsEndImageContext();

}  // namespace uikit
