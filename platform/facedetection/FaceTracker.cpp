/*
 * Matches each frame's face boxes to the boxes remembered from the previous call by intersection
 * over union, greedily from the best overlap down, and hands out identifiers. The remembered list
 * holds this frame's boxes plus unmatched older ones counted as missing, and the mutex guards that
 * list and the identifier counter across calls.
 */
#include "platform/facedetection/FaceTracker.hpp"

#include <algorithm>
#include <tuple>

namespace facedetection {

double intersectionOverUnion(const foundation::CGRect& a, const foundation::CGRect& b) {
  const double left = std::max(a.origin.x, b.origin.x);
  const double top = std::max(a.origin.y, b.origin.y);
  const double right = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width);
  const double bottom = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height);
  const double intersection = std::max(0.0, right - left) * std::max(0.0, bottom - top);
  const double united = a.size.width * a.size.height + b.size.width * b.size.height - intersection;
  // Two empty boxes give a zero union, read as no overlap. Example: two 10x10 boxes offset by 5
  // horizontally share 50 of a union of 150, 0.33, just above minimumOverlap.
  return united > 0 ? intersection / united : 0.0;
}

std::vector<int> FaceTracker::track(const std::vector<foundation::CGRect>& boxes) {
  std::lock_guard guard(mutex_);
  // Every overlapping pair of (previous, current), best overlap first.
  std::vector<std::tuple<double, std::size_t, std::size_t>> pairs;
  for (std::size_t p = 0; p < previous_.size(); ++p) {
    for (std::size_t c = 0; c < boxes.size(); ++c) {
      const double overlap = intersectionOverUnion(previous_[p].box, boxes[c]);
      if (overlap >= minimumOverlap) pairs.emplace_back(overlap, p, c);
    }
  }
  // A stable sort keeps equal overlaps in previous-then-current order, so ties are decided the
  // same way each time.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return std::get<0>(a) > std::get<0>(b); });
  std::vector<int> identifiers(boxes.size(), 0);
  std::vector<bool> previousTaken(previous_.size(), false);
  for (const auto& [overlap, p, c] : pairs) {
    // 0 marks a box not yet given an identifier; identifiers count from 1, so 0 never collides
    // with one.
    if (previousTaken[p] || identifiers[c] != 0) continue;
    previousTaken[p] = true;
    identifiers[c] = previous_[p].identifier;
  }
  std::vector<Tracked> current;
  for (std::size_t c = 0; c < boxes.size(); ++c) {
    if (identifiers[c] == 0) identifiers[c] = nextIdentifier_++;
    current.push_back({boxes[c], identifiers[c], 0});
  }
  for (std::size_t p = 0; p < previous_.size(); ++p) {
    // A missing face keeps its old box and counts up: framesMissing 9 is kept as 10, and 10 is not
    // kept, so it survives ten missed frames.
    if (previousTaken[p] || previous_[p].framesMissing >= framesKeptWhileMissing) continue;
    current.push_back({previous_[p].box, previous_[p].identifier, previous_[p].framesMissing + 1});
  }
  previous_ = std::move(current);
  return identifiers;
}

}  // namespace facedetection
