// Real cameras: a V4L2 webcam, and a video file played as a camera. Both deliver their pictures in
// the sensor layout of the session preset (see AVCaptureDevice.hpp), converted to BGRA.
//
// A webcam delivers frames as fast as the device gives them. A video file delivers its frames in
// order at the file's frame rate on the dispatch clock (30 per second when the file gives none; the
// virtual clock in tests), each run from its first frame, and then no more. Either source then
// reports the end of its feed (FrameSource::hasEnded): after the file's last frame, or once the
// webcam stops giving pictures.
//
// A video file camera reads the one file it is given and nothing else: one video in a common
// container or stream format (AVI, MP4/MOV, Matroska/WebM, MPEG program and transport streams, FLV,
// Ogg, ASF, motion JPEG, raw H.264 or HEVC, Y4M, GIF, NUT), read from the file alone. Playlists and
// concatenations (HLS, ffconcat), image sequences and anything else that would go on to open other
// paths or addresses are no camera, and only the local file is opened.
//
// Creating an input fails with AVError when the device node or file is missing, or the webcam's path
// is not a character device, or the video file's is not a regular file (a FIFO, a folder) or not
// such a video (deviceNotConnected); when it may not be opened (applicationIsNotAuthorizedToUseDevice);
// or, for a webcam, when it opens but cannot stream because another program holds it
// (deviceInUseByAnotherApplication). A path of the wrong type or content is refused at once: nothing
// waits on it (a FIFO without a writer, say, or a playlist naming one).
#pragma once

#include <memory>
#include <string>

#include "platform/avfoundation/AVCaptureDevice.hpp"

namespace avfoundation {

inline constexpr const char* kDefaultWebcamPath = "/dev/video0";

std::shared_ptr<FrameSource> makeWebcamSource(std::string devicePath);
std::shared_ptr<FrameSource> makeVideoFileSource(std::string filePath);

// Devices of the built-in wide-angle type over these sources, named by their path, not yet connected.
// On this platform the front camera is the first capture device, or the one the host names.
std::shared_ptr<AVCaptureDevice> makeWebcam(
    std::string devicePath = kDefaultWebcamPath,
    AVCaptureDevice::Position position = AVCaptureDevice::Position::front);
std::shared_ptr<AVCaptureDevice> makeVideoFileCamera(
    std::string filePath, AVCaptureDevice::Position position = AVCaptureDevice::Position::front);

}  // namespace avfoundation
