// Keeps identifiers of faces from frame to frame by the overlap of their boxes.
#pragma once

#include <mutex>
#include <vector>

#include "platform/foundation/Geometry.hpp"

namespace facedetection {

// Intersection over union of two boxes: 0.0 when apart, 1.0 when equal.
double intersectionOverUnion(const foundation::CGRect& a, const foundation::CGRect& b);

class FaceTracker {
 public:
  // Two boxes of consecutive frames belong to one face at this overlap or more.
  static constexpr double minimumOverlap = 0.3;
  // A face the finder misses (a blurred frame, a head turned far) is remembered for this many
  // frames, so that it keeps its identifier when it is found again in about the same place.
  static constexpr int framesKeptWhileMissing = 10;

  // One identifier per box of this frame, in order: the identifier of the remembered face whose box
  // it overlaps most (each remembered face passes its identifier to one box at most, best overlaps
  // first), or a new one (counting up from 1). Then the boxes of this frame are remembered, and
  // faces not seen in it for more than framesKeptWhileMissing frames are forgotten.
  // Safe from any thread; calls take turns.
  std::vector<int> track(const std::vector<foundation::CGRect>& boxes);

 private:
  struct Tracked {
    foundation::CGRect box;
    int identifier;
    int framesMissing;
  };
  std::mutex mutex_;
  std::vector<Tracked> previous_;
  int nextIdentifier_ = 1;
};

}  // namespace facedetection
