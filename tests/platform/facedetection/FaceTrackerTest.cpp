/*
 * Tests FaceTracker. It checks the overlap measure as intersection over union, and how track()
 * gives each box an identifier frame by frame: a box that overlaps a known face keeps that face's
 * identifier, new faces are numbered upward from 1, and a face unseen for long enough is
 * forgotten.
 */
#include <gtest/gtest.h>

#include "platform/facedetection/FaceTracker.hpp"

using namespace facedetection;
using foundation::CGRect;

namespace {

// A square with its corner at (x, y), 100 wide by default.
CGRect box(double x, double y, double side = 100) { return {{x, y}, {side, side}}; }

}  // namespace

TEST(FaceTracker, OverlapIsIntersectionOverUnion) {
  struct Case {
    CGRect a, b;
    double overlap;
  };
  // Shifting by 50 gives an intersection of 5000 and a union of 20000 − 5000 = 15000, so the
  // overlap is 1/3.
  const Case cases[] = {
      {box(0, 0), box(0, 0), 1.0},     {box(0, 0), box(50, 0), 50.0 * 100 / (2 * 10000 - 50 * 100)},
      {box(0, 0), box(100, 0), 0.0},                                       // touching edges
      {box(0, 0), box(300, 300), 0.0}, {box(0, 0, 0), box(0, 0, 0), 0.0},  // empty boxes
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(intersectionOverUnion(c.a, c.b), c.overlap);
    EXPECT_DOUBLE_EQ(intersectionOverUnion(c.b, c.a), c.overlap);
  }
}

TEST(FaceTracker, IdentifiersFollowOverlappingBoxesFromFrameToFrame) {
  struct Case {
    const char* name;
    std::vector<std::vector<CGRect>> frames;
    std::vector<std::vector<int>> identifiers;
  };
  // A shift of (20, 10) overlaps 7200 / 12800 ≈ 0.56 and keeps the identifier, while a shift of 80
  // overlaps 2000 / 18000 ≈ 0.11 and does not. Between boxes at 40 and 10, the one at 10 (≈ 0.82)
  // beats the one at 40 (≈ 0.43).
  const Case cases[] = {
      {"a moving face keeps its identifier",
       {{box(0, 0)}, {box(20, 10)}, {box(40, 20)}, {box(60, 30)}},
       {{1}, {1}, {1}, {1}}},
      {"a jump too far is a new face", {{box(0, 0)}, {box(80, 0)}}, {{1}, {2}}},
      {"a face that appears gets a new identifier; order in the list does not matter",
       {{box(0, 0)}, {box(300, 0), box(5, 0)}, {box(8, 0), box(305, 0)}},
       {{1}, {2, 1}, {1, 2}}},
      {"the best overlap wins when two boxes reach for one face",
       {{box(0, 0)}, {box(40, 0), box(10, 0)}},
       {{1}, {2, 1}}},
      {"a face missed for a few frames is still known",
       {{box(0, 0)}, {}, {}, {}, {box(10, 0)}},
       {{1}, {}, {}, {}, {1}}},
      {"a face missed for longer is forgotten",
       {{box(0, 0)}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {box(10, 0)}},
       {{1}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh tracker, so identifiers restart at 1.
    FaceTracker tracker;
    for (std::size_t frame = 0; frame < c.frames.size(); ++frame) {
      // Identifiers come back in the order of the boxes passed in, and an empty frame gives an
      // empty list.
      EXPECT_EQ(tracker.track(c.frames[frame]), c.identifiers[frame]) << "frame " << frame;
    }
  }
}
