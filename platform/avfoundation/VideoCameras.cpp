#include "platform/avfoundation/VideoCameras.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <opencv2/videoio.hpp>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "platform/avfoundation/FramePacer.hpp"
#include "platform/avfoundation/SensorLayout.hpp"

namespace avfoundation {

namespace {

constexpr double kDefaultFramesPerSecond = 30;

// The demuxers a video file may be read with: containers and streams of one file each. Playlists,
// concatenations, image sequences and the like, which go on to open other paths or addresses
// (another FIFO among them), are not among them.
constexpr const char* kVideoFileFormats =
    "avi,mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,mpeg,mpegts,flv,ogg,asf,mjpeg,h264,hevc,m4v,"
    "yuv4mpegpipe,gif,nut";

// Whether the file at `url` is one video that an allowed demuxer reads from the file alone. FFmpeg
// picks the demuxer from the same bytes and name when OpenCV opens it afterwards.
bool isOneVideoFile(const std::string& url) {
  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", kVideoFileFormats, 0);
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  AVFormatContext* context = nullptr;
  const int opened = avformat_open_input(&context, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) return false;
  avformat_close_input(&context);
  return true;
}

// The webcam and the video file differ only in what the path must be, and how the capture is opened
// and paced.
struct CaptureKind {
  int openFlags;
  // The file type the path must have: a character device, or a regular file.
  mode_t fileType;
  // When OpenCV cannot open what the system could: why.
  AVError::Code unopenable;
  bool pacedByFile;
  // Whether the capture is opened through the checked descriptor, which then stays open until it is;
  // otherwise the descriptor is closed first and the capture opens the path.
  bool readsThroughDescriptor;
  // Opens the capture of `path`, whose checked descriptor is `descriptor` (-1 once closed). False
  // when it cannot be used.
  bool (*open)(cv::VideoCapture& capture, const std::string& path, int descriptor);
};

const CaptureKind kWebcam{
    O_RDWR,
    S_IFCHR,
    AVError::Code::deviceInUseByAnotherApplication,
    false,
    false,
    [](cv::VideoCapture& capture, const std::string& path, int) { return capture.open(path, cv::CAP_V4L2); }};
// A video file is read through the descriptor that was checked, so that the file looked at is the
// file read, and only when it is one video by itself.
const CaptureKind kVideoFile{O_RDONLY,
                             S_IFREG,
                             AVError::Code::deviceNotConnected,
                             true,
                             true,
                             [](cv::VideoCapture& capture, const std::string&, int descriptor) {
                               const std::string url = "/proc/self/fd/" + std::to_string(descriptor);
                               return isOneVideoFile(url) && capture.open(url, cv::CAP_FFMPEG);
                             }};

// Opens `capture` on the path as `kind`, or says why it cannot. The path is opened without blocking
// and its type read from that descriptor: a FIFO would otherwise hold the open (and then OpenCV's)
// until a writer came. Anything of another type is no camera.
std::optional<AVError::Code> openCapture(cv::VideoCapture& capture, const std::string& path,
                                         const CaptureKind& kind) {
  int descriptor = ::open(path.c_str(), kind.openFlags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    switch (errno) {
      case EACCES:
      case EPERM:
        return AVError::Code::applicationIsNotAuthorizedToUseDevice;
      case EBUSY:
        return AVError::Code::deviceInUseByAnotherApplication;
      default:
        return AVError::Code::deviceNotConnected;
    }
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || (status.st_mode & S_IFMT) != kind.fileType) {
    ::close(descriptor);
    return AVError::Code::deviceNotConnected;
  }
  if (!kind.readsThroughDescriptor) {
    ::close(descriptor);
    descriptor = -1;
  }
  const bool opened = kind.open(capture, path, descriptor);
  if (descriptor >= 0) ::close(descriptor);
  if (!opened) return kind.unopenable;
  return std::nullopt;
}

class CaptureRun final : public FramePacer::Run {
 public:
  CaptureRun(cv::VideoCapture capture, CaptureFormat format, std::chrono::nanoseconds interval)
      : capture_(std::move(capture)), format_(format), interval_(interval) {}

  std::optional<coremedia::CVImageBufferRef> nextFrame() override {
    if (!capture_.read(picture_) || picture_.empty()) return std::nullopt;
    return sensorLayoutFrame(picture_, format_);
  }
  std::chrono::nanoseconds interval() const override { return interval_; }

 private:
  cv::VideoCapture capture_;
  const CaptureFormat format_;
  const std::chrono::nanoseconds interval_;
  cv::Mat picture_;
};

class VideoCaptureSource final : public FrameSource {
 public:
  VideoCaptureSource(std::string path, const CaptureKind& kind)
      : path_(std::move(path)), kind_(kind), pacer_("avfoundation.video-capture") {}

  std::optional<AVError> check(const std::string& deviceName) override {
    cv::VideoCapture capture;
    if (auto failure = openCapture(capture, path_, kind_)) return AVError(*failure, deviceName);
    return std::nullopt;
  }

  void start(const CaptureFormat& format, FrameHandler handler) override {
    pacer_.start(
        [path = path_, kind = kind_, format]() -> std::unique_ptr<FramePacer::Run> {
          // Looked at again: the path may have changed since check().
          cv::VideoCapture capture;
          if (openCapture(capture, path, kind)) return nullptr;
          return std::make_unique<CaptureRun>(std::move(capture), format, interval(capture, kind));
        },
        std::move(handler));
  }

  void stop() override { pacer_.stop(); }

  bool hasEnded() const override { return pacer_.hasEnded(); }

 private:
  static std::chrono::nanoseconds interval(cv::VideoCapture& capture, const CaptureKind& kind) {
    // A webcam's read waits for its next frame: no timer.
    if (!kind.pacedByFile) return std::chrono::nanoseconds(0);
    double framesPerSecond = capture.get(cv::CAP_PROP_FPS);
    if (!(framesPerSecond > 0 && framesPerSecond < 1000)) framesPerSecond = kDefaultFramesPerSecond;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(1.0 / framesPerSecond));
  }

  const std::string path_;
  const CaptureKind& kind_;
  FramePacer pacer_;
};

}  // namespace

std::shared_ptr<FrameSource> makeWebcamSource(std::string devicePath) {
  return std::make_shared<VideoCaptureSource>(std::move(devicePath), kWebcam);
}

std::shared_ptr<FrameSource> makeVideoFileSource(std::string filePath) {
  return std::make_shared<VideoCaptureSource>(std::move(filePath), kVideoFile);
}

std::shared_ptr<AVCaptureDevice> makeWebcam(std::string devicePath, AVCaptureDevice::Position position) {
  auto source = makeWebcamSource(devicePath);
  return AVCaptureDevice::create(devicePath, devicePath, AVCaptureDeviceTypeBuiltInWideAngleCamera, position,
                                 std::move(source));
}

std::shared_ptr<AVCaptureDevice> makeVideoFileCamera(std::string filePath,
                                                     AVCaptureDevice::Position position) {
  auto source = makeVideoFileSource(filePath);
  return AVCaptureDevice::create(filePath, filePath, AVCaptureDeviceTypeBuiltInWideAngleCamera, position,
                                 std::move(source));
}

}  // namespace avfoundation
