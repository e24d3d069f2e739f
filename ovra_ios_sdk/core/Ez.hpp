// ez: the SDK's public utility type. Static operations only; the queue properties are static too,
// since hosts have no ez value to read them from.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ovra_ios_sdk/core/EnumIteration.hpp"
#include "platform/dispatch/Dispatch.hpp"
#include "platform/dispatch/RunLoop.hpp"
#include "platform/foundation/Error.hpp"
#include "platform/uikit/UIApplication.hpp"

namespace uikit {
class UIImage;
}

namespace ovra {

class ez {
 public:
  ez() = delete;

  using WorkItem = std::function<void()>;
  using Timer = dispatch::RunLoopTimer;

  // --- Dispatch -------------------------------------------------------------------------------
  // Each submission returns at once; the work item never runs inside the call, and is released
  // once it has run.

  // Submits the work item to the main queue; items run in submission order on the main thread.
  static void runThisInMainThread(WorkItem work);
  // Submits the work item to the main queue at now + the delay cut to whole nanoseconds. A negative
  // delay runs as soon as the queue allows. A delay that is not finite, or whose nanosecond count
  // lies outside the signed 64-bit range, is a precondition failure.
  static void runThisAfterDelay(double seconds, WorkItem after);
  // The same on the given queue; a null queue is a precondition failure.
  static void runThisAfterDelay(double seconds, const std::shared_ptr<dispatch::Queue>& queue, WorkItem after);
  // The same as runThisAfterDelay(seconds, closure).
  static void dispatchDelay(double seconds, WorkItem closure);
  // Submits the work item to the global queue of the default class.
  static void runThisInBackground(WorkItem work);
  // A repeating timer on the calling thread's run loop in the common modes: first fire after
  // `startAfterSeconds`, then every `seconds`, until invalidated. It fires only while that run loop
  // runs. The handler receives the timer.
  static std::shared_ptr<Timer> runThisEvery(double seconds, double startAfterSeconds,
                                             std::function<void(const std::shared_ptr<Timer>&)> handler);

  static std::shared_ptr<dispatch::Queue> globalMainQueue();
  static std::shared_ptr<dispatch::Queue> globalUserInteractiveQueue();
  static std::shared_ptr<dispatch::Queue> globalUserInitiatedQueue();
  static std::shared_ptr<dispatch::Queue> globalUtilityQueue();
  static std::shared_ptr<dispatch::Queue> globalBackgroundQueue();
  static std::shared_ptr<dispatch::Queue> globalQueue();

  // The deadline a delayed submission made now would get (exposed for tests of the rounding).
  static dispatch::Time deadlineAfter(double seconds);

  // --- Application, device, screen and network -------------------------------------------------
  // (declared below; implemented in EzInfo.cpp and EzNetwork.cpp)
  // Every member reads its source afresh at each call; ez caches nothing.

  // The main bundle's Info dictionary value "CFBundleDisplayName" if it is a text, else
  // "CFBundleName" if that is a text, else absent.
  static std::optional<std::string> appDisplayName();
  // "CFBundleShortVersionString" if it is a text, else absent.
  static std::optional<std::string> appVersion();
  // "CFBundleVersion" if it is a text, else absent.
  static std::optional<std::string> appBuild();
  // The main bundle's identifier.
  static std::optional<std::string> appBundleID();
  // "v" and the version when version and build are equal ("v2.0"), else "v", the version and the
  // build in parentheses ("v2.0(17)"); absent when either is absent.
  static std::optional<std::string> appVersionAndBuild();
  // Whether the main bundle's store receipt URL has a path containing "sandboxReceipt"; false without
  // a receipt URL.
  static bool isInTestFlight();

  // Fixed when the SDK was compiled. Debug: compiled without NDEBUG; release: the opposite. There is
  // no simulator on Linux: the SDK always runs on the machine it was built for, a device.
  static bool isDebug();
  static bool isRelease();
  static bool isSimulator();
  static bool isDevice();

  // The machine's hardware name ("x86_64", "aarch64"); empty when the system cannot tell.
  static std::string deviceVersion();
  // The current local date and time as "yyyyMMddhhmmss": Gregorian year, month, day, the hour on the
  // 12-hour clock (01 to 12, no AM/PM marker), minutes and seconds. 15:07:09 on 5 March 2024 gives
  // "20240305030709". Empty when the clock gives a time no calendar year can hold.
  static std::string GetCurrentTimeStamp();
  // The current locale's country code, if it has one.
  static std::optional<std::string> currentRegion();

  // Screen metrics in points, from the shared application and the main screen; read them on the main
  // thread.
  static uikit::UIInterfaceOrientation screenOrientation();
  static double screenWidth();
  static double screenHeight();
  static double screenStatusBarHeight();
  // screenHeight() minus screenStatusBarHeight(), in every orientation.
  static double screenHeightWithoutStatusBar();

  // The cases of `Enum` in declaration order, each once, lazily; see EnumIteration.hpp for what the
  // enumeration must declare.
  template <class Enum>
  static EnumIterator<Enum> iterateEnum() {
    return {};
  }

  // Loads an image from the URL in the background and calls `success` once on the shared URL
  // session's delegate queue (not the main thread): with the image the body holds, or null when the
  // body is not a JPEG or PNG image. The status code is not looked at: a 404 page is a body that is no
  // image. When the text is not a URL (see foundation::URL) or the transfer fails, nothing is called.
  // Returns at once; `success` may be empty.
  // The body is taken up to uikit::UIImage::maximumFileSize bytes once any compression is undone,
  // the most a file of an image that decodes needs; past it the transfer ends and fails
  // (foundation::NSURLErrorDataLengthExceedsMaximum), so nothing is called.
  static void requestImage(const std::string& url,
                           std::function<void(std::shared_ptr<uikit::UIImage>)> success);

  // Loads a JSON value from the URL in the background. On the shared URL session's delegate queue
  // (not the main thread), exactly one of these, once: `success` with the body parsed as JSON (any
  // value at the top, "42" and "null" included), or with an absent value when the body is not JSON
  // (also when its arrays and objects nest more than 512 deep); `error` with the
  // transfer's error when it fails, and nothing when `error` is empty. The status code is not looked
  // at. When the text is not a URL, nothing is called. Returns at once; both callbacks may be empty.
  // The request takes at most 60 seconds in all, also while data keeps trickling in, and at most
  // `maximumJSONBodySize` bytes of body once any compression is undone; past either bound the
  // transfer ends and fails (foundation::NSURLErrorTimedOut, NSURLErrorDataLengthExceedsMaximum).
  static constexpr std::size_t maximumJSONBodySize = 8u << 20;
  static void requestJSON(const std::string& url, std::function<void(std::optional<nlohmann::json>)> success,
                          std::function<void(const foundation::Error&)> error = {});
};

}  // namespace ovra
