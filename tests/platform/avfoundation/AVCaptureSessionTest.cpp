/*
 * Tests how an AVCaptureSession carries frames from a synthetic camera to a video data output's
 * delegate. Each test connects devices through ConnectedDevices, which disconnects them when the
 * test ends. It builds a session by hand or through ConfiguredSession, pushes buffers with
 * deliverFrame, and checks what RecordingDelegate recorded and the output's frame counts. Delegate
 * calls run on their own serial queue, so tests wait with waitForCalls or drainDelegateQueue
 * before reading results. deliverFrame's result tells whether a running, committed connection
 * accepted the frame; a frame can be accepted and still be counted as dropped later.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/foundation/Testing.hpp"
#include "platform/avfoundation/AVCaptureSession.hpp"
#include "platform/avfoundation/Testing.hpp"
#include "platform/dispatch/Testing.hpp"
#include "platform/foundation/Console.hpp"
#include "tests/platform/avfoundation/CaptureFixture.hpp"

using namespace avfoundation;
using avfoundation::testing::frameCounts;
using avfoundation::testing::FrameCounts;
using namespace avfoundation::capturetest;
using Position = AVCaptureDevice::Position;

namespace {

// Reaches the synthetic camera behind a device made by connectSynthetic, so the test can push
// frames into it.
std::shared_ptr<SyntheticCamera> cameraOf(const std::shared_ptr<AVCaptureDevice>& device) {
  return SyntheticCamera::of(device);
}

}  // namespace

// Configuration calls nest: here two begins need two commits, and only the second commit builds
// the connection that carries frames.
TEST(AVCaptureSession, ConfigurationTakesEffectOnlyAtTheOutermostCommit) {
  ConnectedDevices devices;
  auto device = devices.connectSynthetic("front", Position::front);
  auto camera = cameraOf(device);
  auto session = AVCaptureSession::create();
  auto output = AVCaptureVideoDataOutput::create();
  auto delegate = std::make_shared<RecordingDelegate>();
  auto queue = dispatch::makeSerialQueue("test.video-output");
  output->setSampleBufferDelegate(delegate, queue);
  auto input = AVCaptureDeviceInput::create(device);
  // The session runs before anything is configured, which shows that running alone does not
  // deliver frames.
  session->startRunning();

  session->beginConfiguration();
  session->beginConfiguration();
  session->setSessionPreset(AVCaptureSessionPresetMedium);
  session->addOutput(output);
  session->addInput(input);
  // Staged changes show at once, but capture keeps to the committed (empty) configuration.
  EXPECT_EQ(session->inputs(), std::vector{input});
  EXPECT_EQ(session->sessionPreset(), AVCaptureSessionPresetMedium);
  // No connection exists yet, because the configuration is still open.
  EXPECT_EQ(output->connection(AVMediaTypeVideo), nullptr);
  EXPECT_FALSE(camera->deliverFrame(smallFrame()));
  session->commitConfiguration();
  EXPECT_EQ(output->connection(AVMediaTypeVideo), nullptr) << "an inner commit changes nothing";
  EXPECT_FALSE(camera->deliverFrame(smallFrame()));

  session->commitConfiguration();
  auto connection = output->connection(AVMediaTypeVideo);
  // ASSERT rather than EXPECT, because the lines below dereference the connection.
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(connection->input(), input);
  EXPECT_EQ(connection->output(), output);
  auto frame = smallFrame();
  EXPECT_TRUE(camera->deliverFrame(frame));
  // The delegate runs on its own queue, so the test waits (in real time, up to 30 seconds) for the
  // call to begin before reading what was recorded.
  ASSERT_TRUE(delegate->waitForCalls(1));
  EXPECT_EQ(delegate->frames()[0]->imageBuffer(), frame);
  EXPECT_EQ(delegate->connections()[0], connection);
  session->stopRunning();
}

TEST(AVCaptureSession, AnOpenConfigurationDeliversNothing) {
  // The liveness check's failure roads leave a configuration open (a second output refused, an
  // input that cannot be made): the session keeps running, without frames.
  ConnectedDevices devices;
  auto device = devices.connectSynthetic("front", Position::front);
  auto camera = cameraOf(device);
  ConfiguredSession capture(device);
  capture.session->startRunning();
  EXPECT_TRUE(camera->deliverFrame(smallFrame()));
  ASSERT_TRUE(capture.delegate->waitForCalls(1));

  capture.session->beginConfiguration();
  // The session already holds one output, so a second is refused.
  EXPECT_FALSE(capture.session->canAddOutput(AVCaptureVideoDataOutput::create()));
  for (const auto& input : capture.session->inputs()) capture.session->removeInput(input);
  EXPECT_TRUE(capture.session->isRunning());
  // Frames are refused while a configuration is open, even though the session still runs and its
  // old connection existed before begin.
  EXPECT_FALSE(camera->deliverFrame(smallFrame()));
  capture.drainDelegateQueue();
  EXPECT_EQ(capture.delegate->frames().size(), 1u);
  // {1, 0}: one delivered, and the refused frame is counted neither as delivered nor as dropped.
  EXPECT_EQ(frameCounts(capture.output), (FrameCounts{1, 0}));
  capture.session->stopRunning();
}

// A session takes at most one input and one output, an output belongs to only one session, and a
// null input is refused. The same device can still feed an input in a second session.
TEST(AVCaptureSession, OneInputAndOneOutputEach) {
  ConnectedDevices devices;
  auto device = devices.connectSynthetic("front", Position::front);
  ConfiguredSession capture(device);
  auto other = AVCaptureSession::create();
  EXPECT_FALSE(capture.session->canAddInput(AVCaptureDeviceInput::create(device)));
  EXPECT_FALSE(capture.session->canAddOutput(AVCaptureVideoDataOutput::create()));
  EXPECT_FALSE(other->canAddOutput(capture.output)) << "the output belongs to the first session";
  EXPECT_FALSE(other->canAddInput(nullptr));
  EXPECT_TRUE(other->canAddOutput(AVCaptureVideoDataOutput::create()));
  EXPECT_TRUE(other->canAddInput(AVCaptureDeviceInput::create(device)));
}

// Each misuse ends the process with a message that starts with "Fatal error:".
TEST(AVCaptureSessionDeathTest, MisuseStopsWithAClearLine) {
  ConnectedDevices devices;
  auto device = devices.connectSynthetic("front", Position::front);
  ConfiguredSession capture(device);
  EXPECT_DEATH(capture.session->commitConfiguration(), "Fatal error: commitConfiguration without begin");
  EXPECT_DEATH(capture.session->addOutput(AVCaptureVideoDataOutput::create()),
               "Fatal error: addOutput: the session cannot take this output");
  EXPECT_DEATH(capture.session->addInput(AVCaptureDeviceInput::create(device)),
               "Fatal error: addInput: the session cannot take this input");
  // Only the Medium and High presets are supported; any other preset string is fatal.
  EXPECT_DEATH(capture.session->setSessionPreset("AVCaptureSessionPresetPhoto"), "Fatal error: unsupported");
  // The output refuses this pixel format value in its video settings.
  EXPECT_DEATH(capture.output->setVideoSettings({{kCVPixelBufferPixelFormatTypeKey, 0x34323076}}),
               "Fatal error: videoSettings");
  EXPECT_DEATH(capture.output->setSampleBufferDelegate(capture.delegate, nullptr),
               "Fatal error: setSampleBufferDelegate: a delegate needs a queue");
}

// Medium maps to 480x360 and High to 1280x720. An unknown preset gives 0x0, and a new session
// starts on High.
TEST(AVCaptureSession, PresetsGiveTheSensorLayoutSize) {
  EXPECT_EQ(captureFormat(AVCaptureSessionPresetMedium), (CaptureFormat{480, 360}));
  EXPECT_EQ(captureFormat(AVCaptureSessionPresetHigh), (CaptureFormat{1280, 720}));
  EXPECT_EQ(captureFormat("AVCaptureSessionPresetPhoto"), (CaptureFormat{0, 0}));
  EXPECT_EQ(AVCaptureSession::create()->sessionPreset(), AVCaptureSessionPresetHigh);
}

TEST(AVCaptureSession, InputsCanBeRemovedAndAddedAgain) {
  ConnectedDevices devices;
  auto first = devices.connectSynthetic("first", Position::front);
  auto second = devices.connectSynthetic("second", Position::front);
  ConfiguredSession capture(first);
  capture.session->startRunning();
  EXPECT_TRUE(cameraOf(first)->deliverFrame(smallFrame()));
  ASSERT_TRUE(capture.delegate->waitForCalls(1));
  capture.drainDelegateQueue();  // the delegate is free again: the next frame is not late

  // As the liveness check replaces inputs: remove every input, add the new one, commit.
  auto secondInput = AVCaptureDeviceInput::create(second);
  capture.session->beginConfiguration();
  for (const auto& input : capture.session->inputs()) capture.session->removeInput(input);
  EXPECT_TRUE(capture.session->inputs().empty());
  capture.session->addInput(secondInput);
  capture.session->commitConfiguration();
  // The first device's input is gone once the outer commit runs, so its frames are refused.
  EXPECT_FALSE(cameraOf(first)->deliverFrame(smallFrame()));
  auto fromSecond = smallFrame();
  EXPECT_TRUE(cameraOf(second)->deliverFrame(fromSecond));
  ASSERT_TRUE(capture.delegate->waitForCalls(2));
  capture.drainDelegateQueue();
  EXPECT_EQ(capture.delegate->frames()[1]->imageBuffer(), fromSecond);
  EXPECT_EQ(capture.delegate->connections()[1]->input(), secondInput);

  // Outside a configuration, removing an input takes effect at once: the connection disappears and
  // frames are refused.
  capture.session->removeInput(secondInput);
  EXPECT_FALSE(cameraOf(second)->deliverFrame(smallFrame()));
  EXPECT_EQ(capture.output->connection(AVMediaTypeVideo), nullptr);
  capture.session->removeInput(secondInput);  // not held any more: nothing happens

  // Adding an input outside a configuration also takes effect at once: a fresh input of the first
  // device connects again.
  capture.session->addInput(AVCaptureDeviceInput::create(first));
  auto fromFirstAgain = smallFrame();
  EXPECT_TRUE(cameraOf(first)->deliverFrame(fromFirstAgain));
  ASSERT_TRUE(capture.delegate->waitForCalls(3));
  EXPECT_EQ(capture.delegate->frames()[2]->imageBuffer(), fromFirstAgain);
  capture.session->stopRunning();
  capture.drainDelegateQueue();
  // {3, 0}: the refused frames are counted nowhere.
  EXPECT_EQ(frameCounts(capture.output), (FrameCounts{3, 0}));
}

TEST(AVCaptureSession, StopRunningDiscardsQueuedFramesAndDeliversNoMore) {
  ConnectedDevices devices;
  auto device = devices.connectSynthetic("front", Position::front);
  auto camera = cameraOf(device);
  ConfiguredSession capture(device);
  // With late frames kept, the three frames below queue up behind the held call instead of being
  // dropped, so stopRunning is what discards them.
  capture.output->setAlwaysDiscardsLateVideoFrames(false);
  capture.session->startRunning();
  // Holding makes the first delegate call block, so later frames wait on the delegate queue.
  capture.delegate->hold();
  auto first = smallFrame();
  camera->deliverFrame(first);
  ASSERT_TRUE(capture.delegate->waitForCalls(1));
  for (int queued = 0; queued < 3; ++queued) camera->deliverFrame(smallFrame());

  capture.session->stopRunning();  // on the main thread: does not wait for the held call
  EXPECT_FALSE(capture.session->isRunning());
  EXPECT_FALSE(camera->deliverFrame(smallFrame()));
  capture.delegate->release();
  capture.drainDelegateQueue();
  ASSERT_EQ(capture.delegate->frames().size(), 1u);
  EXPECT_EQ(capture.delegate->frames()[0]->imageBuffer(), first);
  // {1, 0}: frames that stopRunning discarded are counted neither as delivered nor as dropped.
  EXPECT_EQ(frameCounts(capture.output), (FrameCounts{1, 0}));

  // Running again delivers again.
  capture.session->startRunning();
  EXPECT_TRUE(camera->deliverFrame(smallFrame()));
  ASSERT_TRUE(capture.delegate->waitForCalls(2));
  capture.session->stopRunning();
}

TEST(AVCaptureSession, StopRunningNeverDeadlocksWithTheDelegate) {
  // The delegate waits for the main queue on every frame, as the preview refresh does. stopRunning
  // from the delegate queue itself, from the main thread, and from another queue while the delegate
  // waits for the main thread must all return.
  enum class Caller { delegateQueue, mainThread, otherQueue };
  for (Caller caller : {Caller::delegateQueue, Caller::mainThread, Caller::otherQueue}) {
    SCOPED_TRACE(static_cast<int>(caller));
    ConnectedDevices devices;
    auto device = devices.connectSynthetic("front", Position::front);
    auto camera = cameraOf(device);
    ConfiguredSession capture(device);
    std::atomic<bool> stopped{false};
    std::atomic<bool> inMainBlock{false};
    std::atomic<bool> delegateDoneAtStop{false};
    // Runs after each frame is recorded. In the delegateQueue case, stopRunning is called from
    // inside the delegate call itself, before the sync to the main queue.
    capture.delegate->setOnFrame([&] {
      if (caller == Caller::delegateQueue) {
        capture.session->stopRunning();
        stopped = true;
      }
      // This blocks until the main thread serves the main queue, so in the mainThread case the
      // delegate is waiting on the very thread that calls stopRunning.
      dispatch::mainQueue()->sync([&] { inMainBlock = true; });
    });
    capture.session->startRunning();
    camera->deliverFrame(smallFrame());
    ASSERT_TRUE(capture.delegate->waitForCalls(1));
    if (caller == Caller::mainThread) {
      capture.session->stopRunning();  // the delegate is waiting for this very thread
      stopped = true;
    } else if (caller == Caller::otherQueue) {
      // Runs on a global queue, so the main thread stays free for runUntil to serve the delegate's
      // sync block.
      dispatch::globalQueue()->async([&] {
        capture.session->stopRunning();  // waits for the delegate, which waits for the main queue
        delegateDoneAtStop = inMainBlock.load();
        stopped = true;
      });
    }
    // The main thread keeps serving the main queue here; without that, the delegate's sync would
    // never finish.
    ASSERT_TRUE(dispatch::runUntil([&] { return stopped.load() && inMainBlock.load(); }));
    capture.drainDelegateQueue();
    EXPECT_FALSE(camera->deliverFrame(smallFrame()));
    // Exactly one frame was delivered: the one in flight when stopRunning ran.
    EXPECT_EQ(frameCounts(capture.output).delivered, 1u);
    if (caller == Caller::otherQueue) {
      // In the otherQueue case, stopRunning must wait until the running delegate call has left its
      // main-queue block.
      EXPECT_TRUE(delegateDoneAtStop) << "stopRunning returned during a delegate call";
    }
  }
}

TEST(AVCaptureSession, LateFramesAreDroppedAndCountedOnlyWhenDiscarding) {
  struct Case {
    bool discardsLateFrames;
    std::size_t delivered;
    FrameCounts counts;
  };
  // With discarding on, frame 0 is delivered and frames 1 to 4 arrive while the delegate is held,
  // so they are dropped: {1, 4}. With discarding off, all five queue and are delivered in order:
  // {5, 0}.
  const Case cases[] = {{true, 1, {1, 4}}, {false, 5, {5, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.discardsLateFrames);
    ConnectedDevices devices;
    auto device = devices.connectSynthetic("front", Position::front);
    auto camera = cameraOf(device);
    ConfiguredSession capture(device);
    capture.output->setAlwaysDiscardsLateVideoFrames(c.discardsLateFrames);
    capture.session->startRunning();
    capture.delegate->hold();
    std::vector<coremedia::CVImageBufferRef> sent;
    for (int index = 0; index < 5; ++index) {
      sent.push_back(smallFrame());
      camera->deliverFrame(sent.back());
      // Waiting for the first call before sending the rest ensures that the four later frames all
      // find the delegate busy.
      if (index == 0) {
        ASSERT_TRUE(capture.delegate->waitForCalls(1));  // the delegate is now busy
      }
    }
    capture.delegate->release();
    ASSERT_TRUE(capture.delegate->waitForCalls(c.delivered));
    capture.drainDelegateQueue();
    const auto frames = capture.delegate->frames();
    ASSERT_EQ(frames.size(), c.delivered);
    // Delivered frames keep their sending order; with discarding on, only sent[0] is compared.
    for (std::size_t index = 0; index < frames.size(); ++index)
      EXPECT_EQ(frames[index]->imageBuffer(), sent[index]);
    EXPECT_EQ(frameCounts(capture.output), c.counts);

    // Once the delegate is free again, the next frame gets through.
    camera->deliverFrame(smallFrame());
    ASSERT_TRUE(capture.delegate->waitForCalls(c.delivered + 1));
    capture.session->stopRunning();
  }
}

// The output holds its delegate weakly. Once the delegate is gone, frames are still accepted,
// counted as dropped {0, 2}, and nothing is printed.
TEST(AVCaptureSession, FramesOfAGoneDelegateAreDroppedQuietly) {
  ConnectedDevices devices;
  auto device = devices.connectSynthetic("front", Position::front);
  auto camera = cameraOf(device);
  ConfiguredSession capture(device);
  capture.session->startRunning();
  // Collects console lines from here on, so the test can check that the dropped frames logged
  // nothing.
  foundation::testing::ConsoleCapture console;
  std::weak_ptr<RecordingDelegate> weakDelegate = capture.delegate;
  capture.delegate.reset();
  EXPECT_TRUE(weakDelegate.expired()) << "the output must hold its delegate weakly";
  EXPECT_EQ(capture.output->sampleBufferDelegate(), nullptr);
  EXPECT_TRUE(camera->deliverFrame(smallFrame()));
  EXPECT_TRUE(camera->deliverFrame(smallFrame()));
  capture.drainDelegateQueue();
  EXPECT_EQ(frameCounts(capture.output), (FrameCounts{0, 2}));
  EXPECT_TRUE(console.lines().empty());
  capture.session->stopRunning();
}

TEST(AVCaptureSession, ASampleBufferWithoutAnImageBufferReachesTheDelegate) {
  // The virtual clock holds time still unless a test advances it, so `before` equals the time
  // stamped on the frame.
  dispatch::testing::VirtualClock clock;
  ConnectedDevices devices;
  auto device = devices.connectSynthetic("front", Position::front);
  ConfiguredSession capture(device);
  capture.session->startRunning();
  const auto before = dispatch::Time::now();
  // A null image buffer is still wrapped in a sample buffer and delivered.
  EXPECT_TRUE(cameraOf(device)->deliverFrame(nullptr));
  ASSERT_TRUE(capture.delegate->waitForCalls(1));
  const auto sample = capture.delegate->frames()[0];
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(coremedia::CMSampleBufferGetImageBuffer(sample), nullptr);
  // The time stamp is the dispatch clock's nanoseconds over a timescale of 1,000,000,000.
  EXPECT_EQ(sample->presentationTimeStamp(), coremedia::CMTimeMake(before.nanoseconds, 1'000'000'000));
  capture.session->stopRunning();
}

// play(frames, 10) sends one frame every 100 ms of dispatch time and cycles through the list. For
// example, delivery 4 carries frames[4 % 3] = frames[1], stamped start + 400 ms.
TEST(AVCaptureSession, ASyntheticCameraPlaysItsFramesAtItsRateOnTheDispatchClock) {
  dispatch::testing::VirtualClock clock;
  ConnectedDevices devices;
  auto device = devices.connectSynthetic("front", Position::front);
  const std::vector<coremedia::CVImageBufferRef> frames{smallFrame(), smallFrame(), smallFrame()};
  cameraOf(device)->play(frames, 10);
  ConfiguredSession capture(device);
  capture.output->setAlwaysDiscardsLateVideoFrames(false);
  const auto start = dispatch::Time::now();
  capture.session->startRunning();
  // The first frame is sent when the session starts, before any clock advance.
  ASSERT_TRUE(capture.delegate->waitForCalls(1)) << "the first frame comes at once";
  for (std::size_t count = 2; count <= 5; ++count) {
    clock.advanceBy(std::chrono::milliseconds(100));
    ASSERT_TRUE(capture.delegate->waitForCalls(count));
  }
  capture.session->stopRunning();
  // Advancing a further second after stopRunning would send ten more frames if the camera were
  // still playing; the size check below shows that none came.
  clock.advanceBy(std::chrono::seconds(1));
  capture.drainDelegateQueue();
  const auto delivered = capture.delegate->frames();
  ASSERT_EQ(delivered.size(), 5u);
  for (std::size_t index = 0; index < delivered.size(); ++index) {
    EXPECT_EQ(delivered[index]->imageBuffer(), frames[index % frames.size()]) << index;
    EXPECT_EQ(delivered[index]->presentationTimeStamp(),
              coremedia::CMTimeMake(start.nanoseconds + std::int64_t(index) * 100'000'000, 1'000'000'000));
  }
}

// After its device is disconnected, the camera's frames are refused, but the session keeps running
// until stopped.
TEST(AVCaptureSession, ADisconnectedDeviceDeliversNoMore) {
  ConnectedDevices devices;
  auto device = devices.connectSynthetic("front", Position::front);
  ConfiguredSession capture(device);
  capture.session->startRunning();
  AVCaptureDevice::disconnect(device);
  EXPECT_FALSE(cameraOf(device)->deliverFrame(smallFrame()));
  EXPECT_TRUE(capture.session->isRunning());
  capture.session->stopRunning();
}
