// Judging one face on one frame for the active challenge: head movements through three phases (past
// a near threshold, beyond a far one, and back), smiles and blinks by a quick change of expression.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ovra_ios_sdk/core/Print.hpp"
#include "ovra_ios_sdk/liveness/LivenessCheck.hpp"
#include "platform/facedetection/Face.hpp"

namespace ovra {

namespace {

// Builds the "[a, b, c]" text of the samples for the failure log; an empty list gives "[]".
std::string describeList(const std::vector<double>& samples) {
  std::string text = "[";
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (i > 0) text += ", ";
    text += text::describe(samples[i]);
  }
  return text + "]";
}

// An empty list counts as 0.0, so the first sample of a phase is recorded only when it lies more
// than 1.0 from zero (an angle of 0.5 is skipped).
double lastOf(const std::vector<double>& samples) { return samples.empty() ? 0.0 : samples.back(); }

// The cast truncates toward zero, so 1.9999 s becomes 1999 ms.
std::int64_t wholeMilliseconds(foundation::Date date) {
  return static_cast<std::int64_t>(date.timeIntervalSince1970() * 1000.0);
}

}  // namespace

// Mean absolute step between neighbouring samples, with the sum kept in float: [1, 3, 6] gives (2
// + 3) / 2 = 2.5. Fewer than two samples give nullopt.
std::optional<double> meanStep(const std::vector<double>& samples) {
  if (samples.size() < 2) return std::nullopt;
  float sum = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    sum += std::fabs(static_cast<float>(samples[i] - samples[i - 1]));
  }
  return static_cast<double>(sum) / static_cast<double>(samples.size() - 1);
}

// Compares sorted copies, so order is ignored but duplicates count: [1, 2, 2] matches [2, 1, 2],
// and [1, 2] does not match [1, 2, 2].
bool haveSameValues(const std::vector<double>& first, const std::vector<double>& second) {
  auto sortedFirst = first;
  auto sortedSecond = second;
  std::sort(sortedFirst.begin(), sortedFirst.end());
  std::sort(sortedSecond.begin(), sortedSecond.end());
  return sortedFirst == sortedSecond;
}

// Reports the face's place to the host and to the camera screen; gives whether it is in the preview.
bool LivenessCheck::reportPreview(bool outOfPreview) {
  // Every call reports, even when the face is in the preview; then the error is nullopt, which
  // clears any earlier OutOfPreview.
  const auto error = outOfPreview ? std::optional<Error>(Error::OutOfPreview) : std::nullopt;
  if (onChallengeChanged) onChallengeChanged(currentChallenge_.type, error);
  updateChallengeView(currentChallenge_.type, error);
  return !outOfPreview;
}

// Turns are judged by the yaw angle (headEulerAngleY), and only while the challenge is TurnLeft or
// TurnRight.
bool LivenessCheck::detectHeadTurn(Challenge challenge, const facedetection::Face& face,
                                   double p1Threshold, double p2Threshold, double width) {
  const bool belongs = challenge == Challenge::TurnLeft || challenge == Challenge::TurnRight;
  return detectHeadMovement(face.headEulerAngleY, face.frame, p1Threshold, p2Threshold, width,
                            belongs);
}

// Tilts are judged by the pitch angle (headEulerAngleX), and only while the challenge is LookUp or
// LookDown.
bool LivenessCheck::detectHeadTilt(Challenge challenge, const facedetection::Face& face,
                                   double p1Threshold, double p2Threshold, double width) {
  const bool belongs = challenge == Challenge::LookUp || challenge == Challenge::LookDown;
  return detectHeadMovement(face.headEulerAngleX, face.frame, p1Threshold, p2Threshold, width,
                            belongs);
}

bool LivenessCheck::detectHeadMovement(double angle, const foundation::CGRect& box, double p1,
                                       double p2, double width, bool challengeBelongs) {
  // Only the horizontal extent is tested, with the box height against the frame width.
  const bool outOfPreview = box.origin.x < 0 || box.origin.x + box.size.height > width;
  // An out-of-preview frame leaves the phase state untouched.
  if (!reportPreview(outOfPreview)) return false;
  // With equal thresholds the direction of the movement cannot be told.
  if (p1 == p2) {
    print("Error: p1Threshold and p2Threshold cannot be the same!");
    return false;
  }
  // A foreign challenge still had its preview reported above.
  if (!challengeBelongs) return false;

  print("angle: " + text::describe(angle) + " - p1Threshold:" + text::describe(p1) +
        " - p2Threshold:" + text::describe(p2));

  auto& state = currentChallenge_;
  // For TurnLeft (p1 = -5, p2 = -30) the movement decreases: near side is above -5, beyond is
  // below -30, and between is -30 to -5.
  const bool decreasing = p2 < p1;
  // "Near side of p1" and "beyond p2" in the direction of the movement; "between" includes both ends.
  const bool nearSideOfP1 = decreasing ? angle > p1 : angle < p1;
  const bool beyondP2 = decreasing ? angle < p2 : angle > p2;
  const bool between = decreasing ? (p2 <= angle && angle <= p1) : (p1 <= angle && angle <= p2);

  // The branches form an else-if chain, so a frame makes at most one step: p1, then samples while
  // between, then p2, then return samples, then p3.
  if (nearSideOfP1 && !state.p1Detected) {
    print("Detected p1");
    state.p1Detected = true;
  } else if (between && state.p1Detected && !state.p2Detected &&
             std::fabs(lastOf(state.p1p2Array) - angle) > 1.0) {
    print("Writing to p1p2Array: " + text::describe(angle) + ".");
    state.p1p2Array.push_back(angle);
  } else if (beyondP2 && state.p1Detected && !state.p2Detected) {
    print("Detected p2");
    state.p2Detected = true;
  } else if (between && state.p1Detected && state.p2Detected && !state.p3Detected &&
             std::fabs(lastOf(state.p2p3Array) - angle) > 1.0) {
    print("Writing to p2p3Array: " + text::describe(angle) + ".");
    state.p2p3Array.push_back(angle);
  } else if (nearSideOfP1 && state.p2Detected && !state.p3Detected) {
    print("Detected p3");
    state.p3Detected = true;
  }

  if (!state.p3Detected) {
    // A phase that gathers 101 samples without finishing clears the state.
    if (state.p1p2Array.size() >= 101 || state.p2p3Array.size() >= 101) state.clear();
    return false;
  }

  // Two nullopts compare equal, so when both lists have fewer than two samples this test fails.
  const bool areAvgDifferencesDistinct = meanStep(state.p1p2Array) != meanStep(state.p2p3Array);
  const bool areArraysNotIdentical = !haveSameValues(state.p1p2Array, state.p2p3Array);
  bool areArraysDirectionallyCorrect = false;
  if (!state.p1p2Array.empty() && !state.p2p3Array.empty()) {
    const double outFirst = state.p1p2Array.front(), outLast = state.p1p2Array.back();
    const double backFirst = state.p2p3Array.front(), backLast = state.p2p3Array.back();
    // Each test has one alternative per direction. For TurnRight (5, 30), samples 6 to 29 pass. A
    // first or last sample lying exactly on a threshold fails both alternatives.
    const bool outward = (outFirst > p1 && outLast < p2) || (outFirst < p1 && outLast > p2);
    const bool backward = (backFirst > p2 && backLast < p1) || (backFirst < p2 && backLast > p1);
    areArraysDirectionallyCorrect = outward && backward;
  }

  const std::string name = rawValue(state.type);
  if (areAvgDifferencesDistinct && areArraysNotIdentical && areArraysDirectionallyCorrect) {
    print("Challenge " + name + " result: PASS");
    // A pass returns without clearing the state.
    return true;
  }
  print("Challenge " + name + " result: FAIL did not pass. Arrays conditions not met. areArraysNotIdentical = " +
        text::describe(areArraysNotIdentical) +
        ", areArraysDirectionallyCorrect = " + text::describe(areArraysDirectionallyCorrect) +
        ", areAvgDifferencesDistinct = " + text::describe(areAvgDifferencesDistinct));
  print("p1p2Array: " + describeList(state.p1p2Array));
  print("p2p3Array: " + describeList(state.p2p3Array));
  // A failed check after p3 clears the state, so the movement must start again from p1.
  state.clear();
  return false;
}

namespace {

// The smile and blink detectors test the box on both axes, the box's sides crosswise against the
// frame's, as the other frame checks do.
bool outOfPreviewBothAxes(const foundation::CGRect& box, double height, double width) {
  return box.origin.x < 0 || box.origin.y < 0 || box.origin.x + box.size.height > width ||
         box.origin.y + box.size.width > height;
}

}  // namespace

bool LivenessCheck::detectSmile(const facedetection::Face& face, double height, double width) {
  if (!reportPreview(outOfPreviewBothAxes(face.frame, height, width))) return false;
  // A missing probability counts as 0.0, that is, as not smiling, and so it also moves
  // smileBefore_.
  const double smiling = face.smilingProbability.value_or(0.0);
  // Each frame below 0.2 moves the mark. A frame above 0.9 passes only within 1000 ms of the last
  // frame below it: a mark at 10.000 s and a smile at 10.600 s gives 600 ms and a pass. Frames
  // from 0.2 to 0.9 change nothing.
  if (smiling < 0.2) smileBefore_ = foundation::Date::now();
  if (smiling > 0.9) {
    return wholeMilliseconds(foundation::Date::now()) - wholeMilliseconds(smileBefore_) < 1000;
  }
  return false;
}

bool LivenessCheck::detectBlink(const facedetection::Face& face, double height, double width) {
  if (!reportPreview(outOfPreviewBothAxes(face.frame, height, width))) return false;
  const double left = face.leftEyeOpenProbability.value_or(0.0);
  const double right = face.rightEyeOpenProbability.value_or(0.0);
  // Both eyes must be below 0.2 to count as closed. A missing probability counts as closed.
  if (left < 0.2 && right < 0.2) blinkBefore_ = foundation::Date::now();
  // Both eyes must be above 0.9 to count as open, within 1000 ms of the last closed frame.
  if (left > 0.9 && right > 0.9) {
    return wholeMilliseconds(foundation::Date::now()) - wholeMilliseconds(blinkBefore_) < 1000;
  }
  return false;
}

}  // namespace ovra
