// Loading the body of a URL over HTTP or HTTPS (libcurl).
//
// Guarantees:
// - dataTask() only makes a task; nothing is sent until resume(). Both return at once.
// - Each resumed task calls its completion handler exactly once, on the session's delegate queue: one
//   serial background queue, never the main thread, never inside the call that resumed the task.
//   The handler is released once it has run.
// - Transfers run concurrently on the session's own thread. Redirects are followed (at most 16), only
//   to http and https. The status code is not judged: any answer whose body arrives completes with
//   that body, also a 404.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/dispatch/Dispatch.hpp"
#include "platform/foundation/Error.hpp"
#include "platform/foundation/URLRequest.hpp"

namespace foundation {

using Data = std::vector<std::uint8_t>;

// The domain of the errors a transfer completes with, and its codes.
inline constexpr const char* NSURLErrorDomain = "NSURLErrorDomain";
inline constexpr long NSURLErrorUnknown = -1;
inline constexpr long NSURLErrorBadURL = -1000;
inline constexpr long NSURLErrorTimedOut = -1001;
inline constexpr long NSURLErrorUnsupportedURL = -1002;
inline constexpr long NSURLErrorCannotFindHost = -1003;
inline constexpr long NSURLErrorCannotConnectToHost = -1004;
inline constexpr long NSURLErrorNetworkConnectionLost = -1005;
inline constexpr long NSURLErrorHTTPTooManyRedirections = -1007;
inline constexpr long NSURLErrorDataLengthExceedsMaximum = -1103;
inline constexpr long NSURLErrorSecureConnectionFailed = -1200;

struct HTTPURLResponse {
  long statusCode = 0;
};

class URLSession;

namespace internal {
struct URLSessionAccess;
}

class URLSessionDataTask : public std::enable_shared_from_this<URLSessionDataTask> {
 public:
  // Starts the transfer; any later call does nothing. Safe from any thread.
  void resume();

 private:
  friend class URLSession;
  URLSessionDataTask(
      std::shared_ptr<URLSession> session, URLRequest request,
      std::function<void(std::optional<Data>, std::optional<HTTPURLResponse>, std::optional<Error>)>
          completionHandler);

  std::shared_ptr<URLSession> session_;
  URLRequest request_;
  std::function<void(std::optional<Data>, std::optional<HTTPURLResponse>, std::optional<Error>)> handler_;
  std::atomic<bool> resumed_{false};
};

class URLSession : public std::enable_shared_from_this<URLSession> {
 public:
  // On success: the body (present, possibly empty), the response and no error. On failure: no body,
  // no response and an error of NSURLErrorDomain whose code says what went wrong.
  using CompletionHandler = std::function<void(
      std::optional<Data> data, std::optional<HTTPURLResponse> response, std::optional<Error> error)>;

  // The shared session: the same object on every call, alive for the whole process.
  static std::shared_ptr<URLSession> shared();

  // A task that loads the request's URL when resumed and then calls the handler (which may be empty).
  // Safe from any thread.
  std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request, CompletionHandler completionHandler);

  // The serial queue on which completion handlers run.
  std::shared_ptr<dispatch::Queue> delegateQueue() const;

  URLSession(const URLSession&) = delete;
  URLSession& operator=(const URLSession&) = delete;
  ~URLSession();

 private:
  class Impl;
  friend class URLSessionDataTask;
  friend struct internal::URLSessionAccess;
  URLSession();
  std::unique_ptr<Impl> impl_;
};
}  // namespace foundation
