/*
 * Runs GET requests through libcurl on behalf of URLSessionDataTask. resume hands a Transfer to
 * Impl::start, which queues it and then either starts the single transfer loop or wakes it. The
 * loop adds easy handles to one multi handle and drives them. Each finished, failed or timed-out
 * transfer goes to complete, which reports any error to the failure observer and then runs the
 * task's handler on the delegate queue. One mutex guards the queued transfers, the deadlines and
 * the unfinished count that waitUntilIdle waits on.
 */
#include "platform/foundation/URLSession.hpp"

#include <curl/curl.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "platform/foundation/internal/Seams.hpp"

namespace foundation {
namespace {

using CompletionHandler = URLSession::CompletionHandler;

// On success only data and response are set; otherwise only the error is.
struct Outcome {
  std::optional<Data> data;
  std::optional<HTTPURLResponse> response;
  std::optional<Error> error;
};

// One transfer in flight: the task it serves (kept alive until its handler has run) and what has
// arrived so far.
struct Transfer {
  // Unique within the session and assigned in start. It ties a deadline to the transfer it bounds.
  std::uint64_t id = 0;
  // The task stays alive until complete resets this after the handler has run.
  std::shared_ptr<URLSessionDataTask> task;
  std::optional<URLRequest> request;
  CompletionHandler handler;
  // Null until add makes the handle, and null again once the handle has been cleaned up.
  CURL* easy = nullptr;
  Data body;
  // Set by appendBody when it refuses a piece, so collectFinished reports the size bound instead
  // of curl's write failure.
  bool bodyTooLarge = false;
  // curl writes its detail message here on failure. errorFor prefers this text over the generic
  // one.
  char errorText[CURL_ERROR_SIZE] = {};
};

// Receives the body as decoded; refusing a piece (returning less than its size) ends the transfer,
// so that neither a long body nor one that inflates far is ever held beyond the bound.
std::size_t appendBody(char* bytes, std::size_t size, std::size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  const std::size_t length = size * count;
  // Compares with the room left instead of adding to the size held, so the SIZE_MAX default cannot
  // overflow. With a bound of 100 and 90 bytes held, a 20-byte piece exceeds the 10 left and is
  // refused.
  if (length > transfer.request->maximumBodySize - transfer.body.size()) {
    transfer.bodyTooLarge = true;
    return 0;
  }
  transfer.body.insert(transfer.body.end(), bytes, bytes + length);
  return length;
}

double effectiveTimeout(const URLRequest& request) {
  const double timeout = request.timeoutInterval;
  // NaN, infinity, zero, negative values and anything above a million seconds all become 60.
  return std::isfinite(timeout) && timeout > 0 && timeout <= 1e6 ? timeout : 60.0;
}

Error timedOut() { return Error{NSURLErrorDomain, NSURLErrorTimedOut, "The request timed out"}; }

struct ErrorKind {
  long code;
  const char* description;
};

// Maps curl result codes to NSURLError codes. Any code not listed becomes NSURLErrorUnknown.
ErrorKind classify(CURLcode result) {
  switch (result) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return {NSURLErrorUnsupportedURL, "The URL's scheme is not supported"};
    case CURLE_URL_MALFORMAT:
      return {NSURLErrorBadURL, "The URL is malformed"};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return {NSURLErrorCannotFindHost, "No server with that host name was found"};
    case CURLE_COULDNT_CONNECT:
      return {NSURLErrorCannotConnectToHost, "Could not connect to the server"};
    case CURLE_OPERATION_TIMEDOUT:
      return {NSURLErrorTimedOut, "The request timed out"};
    case CURLE_TOO_MANY_REDIRECTS:
      return {NSURLErrorHTTPTooManyRedirections, "Too many redirects"};
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return {NSURLErrorNetworkConnectionLost, "The network connection was lost"};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return {NSURLErrorSecureConnectionFailed, "A secure connection to the server could not be made"};
    default:
      return {NSURLErrorUnknown, "The transfer failed"};
  }
}

Error errorFor(CURLcode result, const char* detail) {
  const ErrorKind kind = classify(result);
  std::string description = kind.description;
  description += ": ";
  // Uses curl's error buffer when it holds text, else curl's standard message for the code: "Could
  // not connect to the server: " followed by that detail.
  description += *detail != '\0' ? detail : curl_easy_strerror(result);
  return Error{NSURLErrorDomain, kind.code, std::move(description)};
}

void initializeCurlOnce() {
  static std::once_flag once;
  // The global setup runs once per process, before shared() makes the first session.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// Transfers run in one curl multi handle, driven by a loop on the transfer queue that runs while
// there is work and ends when there is none; handlers run on the delegate queue, so a slow handler
// never stalls a transfer.
class URLSession::Impl {
 public:
  // Both queues are serial. One block drives all transfers, and handlers run one after another in
  // the order their transfers were completed.
  Impl()
      : multi_(curl_multi_init()),
        transferQueue_(dispatch::makeSerialQueue("URLSession.transfers")),
        delegateQueue_(dispatch::makeSerialQueue("URLSession.delegate")) {}

  ~Impl() { curl_multi_cleanup(multi_); }

  const std::shared_ptr<dispatch::Queue>& delegateQueue() const { return delegateQueue_; }

  void start(std::unique_ptr<Transfer> transfer) {
    std::lock_guard lock(mutex_);
    // Incremented here and decremented only after the handler has returned, so waitUntilIdle waits
    // for handlers as well as transfers.
    ++unfinished_;
    transfer->id = ++lastId_;
    // The deadline starts at resume, so time spent waiting to be added counts toward it.
    scheduleDeadline(transfer->id, effectiveTimeout(*transfer->request));
    waiting_.push_back(std::move(transfer));
    // A running loop may be blocked in curl_multi_poll. The wakeup makes it take the new transfer
    // at once instead of after the poll's one-second limit.
    if (loopRunning_) {
      curl_multi_wakeup(multi_);
    } else {
      loopRunning_ = true;
      // loopRunning_ is set under the same lock the loop clears it under, so at most one loop
      // block is queued at a time.
      transferQueue_->async([this] { runTransfers(); });
    }
  }

  bool waitUntilIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [&] { return unfinished_ == 0; });
  }

  void observeFailures(std::function<void(const Error&)> observer) {
    std::lock_guard lock(mutex_);
    // A single slot: each call replaces the previous observer, and nullptr removes it.
    failureObserver_ = std::move(observer);
  }

 private:
  // The whole transfer is bounded on the dispatch clock (curl's own timers bound only idleness, in
  // real time); a deadline that passes wakes the transfer loop, which ends the transfer if it is
  // still running. The shared session lives for the whole process, so `this` outlives the block.
  void scheduleDeadline(std::uint64_t id, double seconds) {
    const auto delay =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
    // Runs on a global queue, not on the transfer loop, so it only records the id. The loop ends
    // the transfer on its next pass.
    dispatch::globalQueue()->asyncAfter(dispatch::Time::now() + delay, [this, id] {
      std::lock_guard lock(mutex_);
      expired_.push_back(id);
      // With no loop running, every started transfer has already finished. The stale id is later
      // skipped by endExpired or dropped when a loop stops.
      if (loopRunning_) curl_multi_wakeup(multi_);
    });
  }

  void endExpired() {
    std::vector<std::uint64_t> expired;
    {
      std::lock_guard lock(mutex_);
      expired.swap(expired_);
    }
    for (std::uint64_t id : expired) {
      auto found = running_.find(id);
      // The id of a transfer that finished before its deadline is skipped.
      if (found == running_.end()) continue;  // already done
      // Takes ownership back from the multi handle before removing the easy handle. The Transfer
      // then goes to complete like any finished one.
      std::unique_ptr<Transfer> transfer(found->second);
      running_.erase(found);
      curl_multi_remove_handle(multi_, transfer->easy);
      curl_easy_cleanup(transfer->easy);
      transfer->easy = nullptr;
      complete(std::move(transfer), {std::nullopt, std::nullopt, timedOut()});
    }
  }

  void runTransfers() {
    int running = 0;
    for (;;) {
      std::vector<std::unique_ptr<Transfer>> starting;
      {
        std::lock_guard lock(mutex_);
        starting.swap(waiting_);
        // Waiting and running are checked together under the lock that start uses, so a transfer
        // queued at the same time is either taken here or starts a new loop. Deadline ids left
        // over at this point name no live transfer.
        if (starting.empty() && running_.empty()) {
          expired_.clear();
          loopRunning_ = false;
          return;
        }
      }
      // New transfers are added before expired ones are ended, so a transfer whose deadline passed
      // while it waited is still ended with a timeout.
      for (auto& transfer : starting) add(std::move(transfer));
      endExpired();
      curl_multi_perform(multi_, &running);
      collectFinished();
      // Waits up to one second for socket activity or a wakeup from start or a deadline. Skipped
      // when nothing is running, so the loop goes straight back to check whether it can stop.
      if (!running_.empty()) curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  void add(std::unique_ptr<Transfer> transfer) {
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
      // A transfer that never started still goes through complete, so its handler runs and the
      // unfinished count is balanced.
      complete(std::move(transfer),
               {std::nullopt, std::nullopt,
                Error{NSURLErrorDomain, NSURLErrorUnknown, "The transfer failed: no memory"}});
      return;
    }
    const URLRequest& request = *transfer->request;
    const double timeout = effectiveTimeout(request);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.absoluteString().c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Only the web's schemes: a URL from a server must not reach local files or other services.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 16L);
    // The empty string lets curl offer every content encoding it supports and decode the body
    // before appendBody counts it.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    // Idleness in real time as well: connecting, then any stretch without a byte.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout * 1000));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Fails a transfer that moves less than one byte per second for the timeout rounded up: 2.5
    // seconds gives 3.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::ceil(timeout)));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendBody);
    // The same Transfer address serves as the write callback's context and as CURLINFO_PRIVATE. It
    // stays valid because ownership passes to the multi handle below instead of being freed.
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    transfer->easy = easy;
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
      curl_easy_cleanup(easy);
      complete(std::move(transfer),
               {std::nullopt, std::nullopt,
                Error{NSURLErrorDomain, NSURLErrorUnknown, "The transfer failed to start"}});
      return;
    }
    // The raw pointer is recorded so endExpired can find the transfer by id.
    running_.emplace(transfer->id, transfer.get());
    transfer.release();  // owned by the multi handle until collectFinished() or endExpired()
  }

  void collectFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      // Only CURLMSG_DONE marks a finished transfer; other message kinds are skipped.
      if (message->msg != CURLMSG_DONE) continue;
      void* owner = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
      std::unique_ptr<Transfer> transfer(static_cast<Transfer*>(owner));
      running_.erase(transfer->id);
      const CURLcode result = message->data.result;
      Outcome outcome;
      // Checked before the result, because a refused piece also makes curl report a write error.
      if (transfer->bodyTooLarge) {
        outcome.error =
            Error{NSURLErrorDomain, NSURLErrorDataLengthExceedsMaximum,
                  "The body is larger than the " + std::to_string(transfer->request->maximumBodySize) +
                      " bytes the request accepts"};
      } else if (result == CURLE_OK) {
        long status = 0;
        // Any completed HTTP exchange counts as success here. A 404 gives the body and status to
        // the handler with no error.
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
        outcome.data = std::move(transfer->body);
        outcome.response = HTTPURLResponse{status};
      } else {
        outcome.error = errorFor(result, transfer->errorText);
      }
      curl_multi_remove_handle(multi_, transfer->easy);
      curl_easy_cleanup(transfer->easy);
      transfer->easy = nullptr;
      complete(std::move(transfer), std::move(outcome));
    }
  }

  void complete(std::unique_ptr<Transfer> transfer, Outcome outcome) {
    // The observer runs on the transfer loop while the session's mutex is held, before the handler
    // is queued.
    if (outcome.error) {
      std::lock_guard lock(mutex_);
      if (failureObserver_) failureObserver_(*outcome.error);
    }
    // The Transfer moves into the block, so it is freed on the delegate queue once the handler has
    // run.
    delegateQueue_->async([this, transfer = std::shared_ptr<Transfer>(std::move(transfer)),
                           outcome = std::move(outcome)]() mutable {
      if (transfer->handler) {
        transfer->handler(std::move(outcome.data), std::move(outcome.response), std::move(outcome.error));
      }
      // The handler and task are released before the count falls, so a waiter woken through idle_
      // finds them already dropped.
      transfer->handler = nullptr;
      transfer->task.reset();
      std::lock_guard lock(mutex_);
      --unfinished_;
      idle_.notify_all();
    });
  }

  CURLM* multi_;
  std::shared_ptr<dispatch::Queue> transferQueue_;
  std::shared_ptr<dispatch::Queue> delegateQueue_;

  std::mutex mutex_;
  std::condition_variable idle_;
  // Transfers handed over by start but not yet added to the multi handle. The loop swaps out the
  // whole vector at once.
  std::vector<std::unique_ptr<Transfer>> waiting_;
  // Ids whose deadline has passed, recorded by the deadline blocks and consumed by endExpired.
  std::vector<std::uint64_t> expired_;
  // True from when start queues the loop until the loop finds nothing waiting or running.
  bool loopRunning_ = false;
  // Started transfers whose handler has not yet returned.
  std::size_t unfinished_ = 0;
  std::uint64_t lastId_ = 0;
  std::function<void(const Error&)> failureObserver_;
  // Only the transfer loop touches these.
  std::map<std::uint64_t, Transfer*> running_;
};

URLSessionDataTask::URLSessionDataTask(std::shared_ptr<URLSession> session, URLRequest request,
                                       URLSession::CompletionHandler completionHandler)
    : session_(std::move(session)), request_(std::move(request)), handler_(std::move(completionHandler)) {}

void URLSessionDataTask::resume() {
  // The first resume wins. Later calls, from any thread, do nothing.
  if (resumed_.exchange(true)) return;
  auto transfer = std::make_unique<Transfer>();
  transfer->task = shared_from_this();
  transfer->request = request_;
  // The handler moves out of the task, so once resumed the task keeps no copy of it.
  transfer->handler = std::move(handler_);
  session_->impl_->start(std::move(transfer));
}

URLSession::URLSession() : impl_(std::make_unique<Impl>()) {}
URLSession::~URLSession() = default;

std::shared_ptr<URLSession> URLSession::shared() {
  // Sets up curl before the first session exists.
  static const auto* session = [] {
    initializeCurlOnce();
    return new std::shared_ptr<URLSession>(new URLSession);  // outlives transfers still running at exit
  }();
  return *session;
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request,
                                                         CompletionHandler completionHandler) {
  // shared_from_this requires the session to be owned by a shared_ptr, as shared() makes it. Each
  // task then keeps its session alive.
  return std::shared_ptr<URLSessionDataTask>(
      new URLSessionDataTask(shared_from_this(), std::move(request), std::move(completionHandler)));
}

std::shared_ptr<dispatch::Queue> URLSession::delegateQueue() const { return impl_->delegateQueue(); }

bool internal::URLSessionAccess::waitUntilIdle(URLSession& session, std::chrono::milliseconds timeout) {
  return session.impl_->waitUntilIdle(timeout);
}

void internal::URLSessionAccess::observeFailures(URLSession& session,
                                                 std::function<void(const Error&)> observer) {
  session.impl_->observeFailures(std::move(observer));
}

}  // namespace foundation
