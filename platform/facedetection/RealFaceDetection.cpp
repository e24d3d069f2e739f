/*
 * Finds faces in a camera frame with dlib's frontal face finder, then fits dlib's 68-point
 * landmark model inside each box to measure head pose and, when asked, eye and smile
 * probabilities. detect() turns the frame upright and gray, finds boxes (on a doubled copy in
 * accurate mode when the smallest wanted face is narrower than the finder's window), drops boxes
 * narrower than the minimum, measures each, and lastly asks the tracker for identifiers. The
 * finder and tracker live in Impl and persist across calls; the finder runs under its own mutex
 * and the landmark model is shared through a cache keyed by path.
 */
#include "platform/facedetection/RealFaceDetection.hpp"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <opencv2/imgproc.hpp>

#include "platform/facedetection/FaceMeasures.hpp"
#include "platform/facedetection/FaceOptions.hpp"
#include "platform/facedetection/FaceTracker.hpp"
#include "platform/facedetection/HeadPose.hpp"
#include "platform/facedetection/UprightImage.hpp"

namespace facedetection {

namespace {

// The face finder's window: faces narrower than this many pixels are found only in an enlarged
// picture.
constexpr double finderWindowWidth = 80;

// Loads each model file once for the process; a failed load is tried again by the next call.
std::shared_ptr<const dlib::shape_predictor> landmarkModel(const std::string& path) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const dlib::shape_predictor>> loaded;
  std::lock_guard guard(mutex);
  if (auto found = loaded.find(path); found != loaded.end()) return found->second;
  std::error_code ignored;
  // The error_code overload does not throw, so an unreadable path reads as missing.
  if (!std::filesystem::is_regular_file(path, ignored)) {
    throw FaceDetectionError(
        FaceDetectionErrorCode::modelUnavailable,
        "The face landmark model " + path + " is missing (Debian installs it with libdlib-data).");
  }
  auto model = std::make_shared<dlib::shape_predictor>();
  try {
    // Any exception while reading, such as from a truncated or foreign file, becomes
    // modelUnavailable.
    dlib::deserialize(path) >> *model;
  } catch (const std::exception&) {
    throw FaceDetectionError(FaceDetectionErrorCode::modelUnavailable,
                             "The face landmark model " + path + " could not be read.");
  }
  // The landmark indices used by measure() and FaceMeasures assume exactly 68 parts.
  if (model->num_parts() != 68) {
    throw FaceDetectionError(FaceDetectionErrorCode::modelUnavailable,
                             "The face landmark model " + path + " does not give 68 landmarks.");
  }
  // Emplaced only after every check passes.
  loaded.emplace(path, model);
  return model;
}

bool mirrors(uikit::UIImageOrientation orientation) {
  using uikit::UIImageOrientation;
  return orientation == UIImageOrientation::upMirrored || orientation == UIImageOrientation::downMirrored ||
         orientation == UIImageOrientation::leftMirrored || orientation == UIImageOrientation::rightMirrored;
}

// `scale` maps boxes from the picture the finder saw back to the upright one: 0.5 after doubling,
// so a detection 100 pixels wide reads 50.
foundation::CGRect boxOf(const dlib::rectangle& rectangle, double scale) {
  return {{rectangle.left() * scale, rectangle.top() * scale},
          {rectangle.width() * scale, rectangle.height() * scale}};
}

dlib::rectangle rectangleOf(const foundation::CGRect& box) {
  // The inverse of boxOf: dlib's right and bottom edges are inclusive, hence the -1; a box 50 wide
  // at x 10 becomes left 10, right 59.
  return dlib::rectangle(std::lround(box.origin.x), std::lround(box.origin.y),
                         std::lround(box.origin.x + box.size.width) - 1,
                         std::lround(box.origin.y + box.size.height) - 1);
}

FaceLandmarks landmarksOf(const dlib::full_object_detection& shape) {
  FaceLandmarks landmarks;
  for (std::size_t i = 0; i < landmarks.size(); ++i) {
    // Points are copied in the model's order, which keeps the layout the index constants rely on.
    landmarks[i] = {double(shape.part(i).x()), double(shape.part(i).y())};
  }
  return landmarks;
}

// Pitch, yaw and the probabilities of one face from its landmarks.
void measure(Face& face, const FaceLandmarks& landmarks, foundation::CGSize pictureSize, bool mirrored,
             const FaceDetectorOptions& options) {
  // 30 is the nose tip, 8 the chin, 36 and 45 the outer eye corners, 48 and 54 the mouth corners,
  // in PoseLandmarks' order.
  const PoseLandmarks poseLandmarks{landmarks[30], landmarks[8],  landmarks[36],
                                    landmarks[45], landmarks[48], landmarks[54]};
  // A failed fit leaves both angles at 0 instead of failing the frame.
  if (auto pose = estimateHeadPose(poseLandmarks, pictureSize)) {
    face.headEulerAngleX = pose->pitch;
    face.headEulerAngleY = pose->yaw;
  }
  // Without classification the probabilities stay unset; the pose is measured either way.
  if (options.classificationMode == FaceDetectorClassificationMode::none) return;
  const EyeOpenProbabilities eyes = eyeOpenProbabilities(landmarks, mirrored);
  face.leftEyeOpenProbability = eyes.left;
  face.rightEyeOpenProbability = eyes.right;
  face.smilingProbability = smilingProbability(mouthWidthRatio(landmarks));
}

}  // namespace

struct RealFaceDetection::Impl {
  std::string landmarkModelPath;
  std::mutex finderMutex;  // the finder keeps scratch state between calls
  dlib::frontal_face_detector finder = dlib::get_frontal_face_detector();
  FaceTracker tracker;

  // The boxes of the faces in the upright picture, in its pixels, most certain first.
  std::vector<foundation::CGRect> findFaces(const cv::Mat& picture, bool enlarge) {
    std::vector<dlib::rect_detection> detections;
    double scale = 1;
    // Doubling both sides lets faces half the window's width be found; the resize runs outside the
    // lock so only the finder call takes turns.
    if (enlarge) {
      cv::Mat enlarged;
      cv::resize(picture, enlarged, cv::Size(), 2, 2, cv::INTER_LINEAR);
      std::lock_guard guard(finderMutex);
      finder(dlib::cv_image<unsigned char>(enlarged), detections);
      scale = 0.5;
    } else {
      std::lock_guard guard(finderMutex);
      finder(dlib::cv_image<unsigned char>(picture), detections);
    }
    std::vector<foundation::CGRect> boxes;
    for (const auto& detection : detections) boxes.push_back(boxOf(detection.rect, scale));
    return boxes;
  }
};

RealFaceDetection::RealFaceDetection(std::string landmarkModelPath) : impl_(std::make_unique<Impl>()) {
  impl_->landmarkModelPath = std::move(landmarkModelPath);
}

RealFaceDetection::~RealFaceDetection() = default;

std::vector<Face> RealFaceDetection::detect(const VisionImage& image, const FaceDetectorOptions& options) {
  // Checked before the model loads, so a frame without pixels reports invalidImage even when the
  // model is missing.
  const auto buffer = coremedia::CMSampleBufferGetImageBuffer(image.sampleBuffer);
  if (!buffer) {
    throw FaceDetectionError(FaceDetectionErrorCode::invalidImage, "The image has no pixel buffer.");
  }
  // Goes through the cache on every call; while the model cannot be loaded, each frame throws
  // modelUnavailable from here.
  const auto model = landmarkModel(impl_->landmarkModelPath);
  const cv::Mat picture = uprightGray(buffer, image.orientation);
  const foundation::CGSize pictureSize{double(picture.cols), double(picture.rows)};
  // Example: minFaceSize 0.1 on a picture 640 wide gives 64 pixels, below the 80-pixel window, so
  // accurate mode enlarges; at 1280 wide it gives 128 and does not.
  const double minimumWidth = std::clamp(options.minFaceSize, 0.0, 1.0) * picture.cols;
  const bool enlarge =
      options.performanceMode == FaceDetectorPerformanceMode::accurate && minimumWidth < finderWindowWidth;

  std::vector<foundation::CGRect> boxes = impl_->findFaces(picture, enlarge);
  // Narrow boxes are dropped before landmarks are fitted and before tracking, so the tracker sees
  // only the faces that are reported.
  std::erase_if(boxes, [&](const foundation::CGRect& box) { return box.size.width < minimumWidth; });

  // One wrapper over the upright picture serves every box, in the same pixels the finder's boxes
  // were mapped back to.
  const dlib::cv_image<unsigned char> pixels(picture);
  const bool mirrored = mirrors(image.orientation);
  std::vector<Face> faces;
  for (const auto& box : boxes) {
    Face face;
    face.frame = box;
    measure(face, landmarksOf((*model)(pixels, rectangleOf(box))), pictureSize, mirrored, options);
    faces.push_back(face);
  }
  if (options.isTrackingEnabled) {
    // The tracker gets the kept boxes in the order of `faces`, so identifiers[i] belongs to
    // faces[i]; with tracking off the tracker is not called and remembers nothing of this frame.
    const auto identifiers = impl_->tracker.track(boxes);
    for (std::size_t i = 0; i < faces.size(); ++i) faces[i].trackingID = identifiers[i];
  }
  return faces;
}

}  // namespace facedetection
