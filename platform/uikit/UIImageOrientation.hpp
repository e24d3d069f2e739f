// How an image's stored pixels must be turned to be shown upright; the raw values are the
// platform's, and each maps one to one onto an EXIF orientation tag.
#pragma once

namespace uikit {

enum class UIImageOrientation : int {
  up = 0,             // EXIF 1: as stored
  down = 1,           // EXIF 3: turned 180 degrees
  left = 2,           // EXIF 8: turned 90 degrees counter-clockwise
  right = 3,          // EXIF 6: turned 90 degrees clockwise
  upMirrored = 4,     // EXIF 2: mirrored left to right
  downMirrored = 5,   // EXIF 4: mirrored top to bottom
  leftMirrored = 6,   // EXIF 5: transposed
  rightMirrored = 7,  // EXIF 7: transversed
};

// The EXIF orientation tag (1-8) of an orientation.
constexpr int exifOrientation(UIImageOrientation orientation) {
  constexpr int tags[] = {1, 3, 8, 6, 2, 4, 5, 7};
  return tags[static_cast<int>(orientation)];
}

// Whether the displayed picture has the stored height as its width.
constexpr bool swapsWidthAndHeight(UIImageOrientation orientation) {
  return orientation == UIImageOrientation::left || orientation == UIImageOrientation::right ||
         orientation == UIImageOrientation::leftMirrored || orientation == UIImageOrientation::rightMirrored;
}

}  // namespace uikit
