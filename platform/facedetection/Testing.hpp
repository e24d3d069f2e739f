// Test controls of the face detection stand-in. Host code never calls these.
#pragma once

#include <vector>

#include "platform/facedetection/ScriptedFaceDetection.hpp"

namespace facedetection::testing {

using DetectionCall = ScriptedFaceDetection::Call;

// Every detection the scripted backend was asked for, oldest first. Safe from any thread.
std::vector<DetectionCall> calls(const ScriptedFaceDetection& backend);

}  // namespace facedetection::testing
