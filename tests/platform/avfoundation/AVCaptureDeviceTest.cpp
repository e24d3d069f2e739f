/*
 * Tests the camera layer with devices registered through ConnectedDevices from the capture
 * fixture. It covers discovery by type, media and position in connection order, the first-match
 * lookup the liveness check uses, and the error AVCaptureDeviceInput::create throws for each
 * reason a camera cannot be opened. Some failing paths would block a reader: a FIFO, and playlists
 * that name it. Input creation therefore runs on a thread of its own with a time limit, and a
 * stuck reader is released by opening the FIFO for writing.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/avfoundation/AVCaptureDevice.hpp"
#include "platform/avfoundation/AVCaptureDeviceInput.hpp"
#include "platform/avfoundation/Testing.hpp"
#include "platform/avfoundation/VideoCameras.hpp"
#include "tests/platform/avfoundation/CaptureFixture.hpp"
#include "tests/support/TempDirectory.hpp"

using namespace avfoundation;
using namespace avfoundation::capturetest;
using Position = AVCaptureDevice::Position;

namespace {

// The liveness check's camera lookup: the first built-in wide-angle camera at the position.
std::shared_ptr<AVCaptureDevice> cameraAt(Position position) {
  // Discovers at every position and filters here. A device whose position is unspecified is
  // therefore never returned for front or back, and the first in connection order wins.
  for (const auto& device : AVCaptureDevice::DiscoverySession({AVCaptureDeviceTypeBuiltInWideAngleCamera},
                                                              AVMediaTypeVideo, Position::unspecified)
                                .devices()) {
    if (device->position() == position) return device;
  }
  return nullptr;
}

// What creating an input of `device` threw; nullopt when an input was made. The creation runs on a
// thread of its own: one that has not ended after a generous while is a failure, and is then freed
// so that the test can end (a reader blocked on `fifo`, the device's path or a file it names, waits
// for a writer: the test becomes one for moments until the creation gives up).
std::optional<AVError> inputFailure(const std::shared_ptr<AVCaptureDevice>& device, const std::string& fifo) {
  // Shared through a shared_ptr by the caller and the creator thread, so it outlives both.
  struct Attempt {
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    std::optional<AVError> error;
  };
  auto attempt = std::make_shared<Attempt>();
  std::thread creator([device, attempt] {
    std::optional<AVError> error;
    try {
      AVCaptureDeviceInput::create(device);
    } catch (const AVError& thrown) {
      error = thrown;
    }
    // Reports under the mutex and then notifies, so the waiting predicate sees `finished` together
    // with the error.
    std::lock_guard lock(attempt->mutex);
    attempt->error = error;
    attempt->finished = true;
    attempt->ended.notify_all();
  });
  std::unique_lock lock(attempt->mutex);
  const auto finished = [&] { return attempt->finished; };
  // wait_for with a predicate returns false only when 30 seconds pass with `finished` still false.
  if (!attempt->ended.wait_for(lock, std::chrono::seconds(30), finished)) {
    ADD_FAILURE() << "creating an input of " << device->uniqueID() << " does not end";
    struct stat status {};
    // The release is tried only when the path is a FIFO; otherwise the join below simply waits.
    const bool isFifo = ::stat(fifo.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
    while (isFifo && !attempt->finished) {
      // Opening read-write with O_NONBLOCK does not itself wait, and gives a reader blocked on the
      // FIFO its writer. The loop reopens every 50 ms because the creation may open the FIFO
      // again.
      const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      attempt->ended.wait_for(lock, std::chrono::milliseconds(50), finished);
      // Closing the writer lets the reader see the end of the data.
      if (writer >= 0) ::close(writer);
    }
  }
  // Released before joining: the creator takes this mutex to report, so joining with it held could
  // wait forever.
  lock.unlock();
  creator.join();
  return attempt->error;
}

}  // namespace

TEST(AVCaptureDevice, PositionsKeepThePlatformValues) {
  EXPECT_EQ(static_cast<int>(Position::unspecified), 0);
  EXPECT_EQ(static_cast<int>(Position::back), 1);
  EXPECT_EQ(static_cast<int>(Position::front), 2);
  // describe gives the type's name, not the value's.
  EXPECT_EQ(describe(Position::front), "AVCaptureDevicePosition");
}

TEST(AVCaptureDevice, LookupByPositionWithNoneOneAndTwoCameras) {
  struct Camera {
    const char* id;
    Position position;
  };
  struct Case {
    std::vector<Camera> connected;
    Position wanted;
    const char* found;  // null: none
  };
  // The cases cover no camera, a camera at the other position, one match, two cameras at different
  // positions, two at the same position (the first connected wins), and an unspecified position
  // that never matches.
  const Case cases[] = {
      {{}, Position::front, nullptr},
      {{{"back", Position::back}}, Position::front, nullptr},
      {{{"front", Position::front}}, Position::front, "front"},
      {{{"back", Position::back}, {"front", Position::front}}, Position::front, "front"},
      {{{"back", Position::back}, {"front", Position::front}}, Position::back, "back"},
      {{{"front-1", Position::front}, {"front-2", Position::front}}, Position::front, "front-1"},
      {{{"any", Position::unspecified}}, Position::front, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.connected.size() << " cameras, wanted " << static_cast<int>(c.wanted));
    // A fresh ConnectedDevices for each case, so only that case's cameras are connected while it
    // runs.
    ConnectedDevices devices;
    for (const auto& camera : c.connected) devices.connectSynthetic(camera.id, camera.position);
    auto found = cameraAt(c.wanted);
    if (c.found == nullptr) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->uniqueID(), c.found);
    }
  }
}

TEST(AVCaptureDevice, DiscoveryFiltersByTypeMediaAndPositionInConnectionOrder) {
  ConnectedDevices devices;
  auto external = devices.connect(AVCaptureDevice::create("usb", "usb", AVCaptureDeviceTypeExternal,
                                                          Position::front, SyntheticCamera::create()));
  auto back = devices.connectSynthetic("back", Position::back);
  auto front = devices.connectSynthetic("front", Position::front);
  // Connecting an already connected device leaves it behind `back` in connection order.
  devices.connect(front);  // connecting again keeps its place

  using Devices = std::vector<std::shared_ptr<AVCaptureDevice>>;
  const auto wide = {AVCaptureDeviceTypeBuiltInWideAngleCamera};
  EXPECT_EQ(AVCaptureDevice::DiscoverySession(wide, AVMediaTypeVideo, Position::unspecified).devices(),
            (Devices{back, front}));
  EXPECT_EQ(AVCaptureDevice::DiscoverySession(wide, AVMediaTypeVideo, Position::front).devices(),
            Devices{front});
  // With both types asked for, the external front camera also matches and comes first, in
  // connection order.
  EXPECT_EQ(AVCaptureDevice::DiscoverySession(
                {AVCaptureDeviceTypeBuiltInWideAngleCamera, AVCaptureDeviceTypeExternal}, AVMediaTypeVideo,
                Position::front)
                .devices(),
            (Devices{external, front}));
  // A video camera does not match a request for audio.
  EXPECT_TRUE(
      AVCaptureDevice::DiscoverySession(wide, AVMediaTypeAudio, Position::unspecified).devices().empty());

  AVCaptureDevice::disconnect(back);
  EXPECT_FALSE(back->isConnected());
  EXPECT_EQ(AVCaptureDevice::DiscoverySession(wide, AVMediaTypeVideo, Position::unspecified).devices(),
            Devices{front});
}

TEST(AVCaptureDeviceInput, FailureSaysWhyTheCameraCannotBeUsed) {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<AVCaptureDevice>()> makeDevice;
    bool connect;
    AVError::Code code;
    std::string description;
  };
  testsupport::TempDirectory directory;
  const std::string regularFile = (directory / "not-a-camera").string();
  std::ofstream(regularFile) << "no camera here";
  // Without a writer, opening a FIFO for reading waits for one.
  const std::string fifo = (directory / "cam.avi").string();
  // ASSERT stops the test if the FIFO cannot be made, since several cases depend on it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = (directory / "folder").string();
  std::filesystem::create_directory(folder);
  // Playlists in regular files under a video's name, each naming the FIFO (by a relative path, and
  // by its full path): FFmpeg's concatenation and HLS demuxers would open it and wait.
  const std::string concatenation = (directory / "concat.avi").string();
  std::ofstream(concatenation) << "ffconcat version 1.0\nfile cam.avi\n";
  const std::string hlsPlaylist = (directory / "playlist.avi").string();
  std::ofstream(hlsPlaylist) << "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\n"
                             << fifo << "\n#EXT-X-ENDLIST\n";
  // Each description quotes the device's name. The two unavailable sources keep their own codes,
  // while every path that cannot be opened as a camera gives deviceNotConnected.
  const Case cases[] = {
      {"busy",
       [] {
         return AVCaptureDevice::create(
             "cam", "cam", AVCaptureDeviceTypeBuiltInWideAngleCamera, Position::front,
             avfoundation::testing::unavailableSource(AVError::Code::deviceInUseByAnotherApplication));
       },
       true, AVError::Code::deviceInUseByAnotherApplication,
       "The camera \"cam\" is busy: another application is using it."},
      {"not permitted",
       [] {
         return AVCaptureDevice::create(
             "cam", "cam", AVCaptureDeviceTypeBuiltInWideAngleCamera, Position::front,
             avfoundation::testing::unavailableSource(AVError::Code::applicationIsNotAuthorizedToUseDevice));
       },
       true, AVError::Code::applicationIsNotAuthorizedToUseDevice,
       "The camera \"cam\" may not be used: this application has no permission to open it."},
      {"gone", [] { return SyntheticCamera::makeDevice("cam", Position::front); }, false,
       AVError::Code::deviceNotConnected, "The camera \"Synthetic camera cam\" is not connected."},
      {"missing webcam", [] { return makeWebcam("/dev/video-absent"); }, true,
       AVError::Code::deviceNotConnected, "The camera \"/dev/video-absent\" is not connected."},
      {"webcam path that is no device", [&] { return makeWebcam(regularFile); }, true,
       AVError::Code::deviceNotConnected, "The camera \"" + regularFile + "\" is not connected."},
      {"missing video file", [] { return makeVideoFileCamera("/nonexistent/clip.avi"); }, true,
       AVError::Code::deviceNotConnected, "The camera \"/nonexistent/clip.avi\" is not connected."},
      {"not a video", [] { return makeVideoFileCamera("/dev/null"); }, true,
       AVError::Code::deviceNotConnected, "The camera \"/dev/null\" is not connected."},
      {"video path that is a FIFO", [&] { return makeVideoFileCamera(fifo); }, true,
       AVError::Code::deviceNotConnected, "The camera \"" + fifo + "\" is not connected."},
      {"video path that is a folder", [&] { return makeVideoFileCamera(folder); }, true,
       AVError::Code::deviceNotConnected, "The camera \"" + folder + "\" is not connected."},
      {"webcam path that is a FIFO", [&] { return makeWebcam(fifo); }, true,
       AVError::Code::deviceNotConnected, "The camera \"" + fifo + "\" is not connected."},
      {"video file that is a concatenation naming a FIFO", [&] { return makeVideoFileCamera(concatenation); },
       true, AVError::Code::deviceNotConnected, "The camera \"" + concatenation + "\" is not connected."},
      {"video file that is an HLS playlist naming a FIFO", [&] { return makeVideoFileCamera(hlsPlaylist); },
       true, AVError::Code::deviceNotConnected, "The camera \"" + hlsPlaylist + "\" is not connected."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectedDevices devices;
    auto device = c.makeDevice();
    // Only the "gone" case skips connecting.
    if (c.connect) devices.connect(device);
    const auto error = inputFailure(device, fifo);
    if (!error) {
      ADD_FAILURE() << "an input was made";
      continue;
    }
    EXPECT_EQ(error->code(), c.code);
    EXPECT_EQ(error->localizedDescription(), c.description);
    // error() carries the same code as a long under the domain string, with the same description.
    EXPECT_EQ(error->error(),
              (foundation::Error{"AVFoundationErrorDomain", static_cast<long>(c.code), c.description}));
  }
}
