/*
 * Sends console lines to the innermost live ConsoleCapture through a sink function installed when
 * the first capture is made. Also forwards the other test controls to internal seams. All captures
 * share one mutex and condition variable, so printing threads, readers and waiters see the lines
 * under the same lock. URLSessionFailures installs a failure observer on a session for as long as
 * it lives and clears it when destroyed.
 */
#include "platform/foundation/Testing.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string_view>

#include "platform/foundation/internal/Seams.hpp"

namespace foundation::testing {

// Owned by its ConsoleCapture. It is reached through the shared stack only while the mutex is
// held.
struct ConsoleCapture::Sink {
  std::vector<std::string> lines;
};

namespace {

// The live captures, innermost last. Never destroyed: threads may still print at exit.
struct Captures {
  std::mutex mutex;
  std::condition_variable lineAdded;
  std::vector<ConsoleCapture::Sink*> sinks;
};

Captures& captures() {
  // Never freed, so a thread printing during exit still finds a valid mutex.
  static auto* state = new Captures;
  return *state;
}

bool takeLine(std::string_view line) {
  auto& state = captures();
  std::lock_guard lock(state.mutex);
  // Returning false tells the seam that no capture took the line, so it is printed as usual.
  if (state.sinks.empty()) return false;
  state.sinks.back()->lines.emplace_back(line);
  state.lineAdded.notify_all();
  return true;
}

}  // namespace

// Each capture pushes its own sink onto the shared stack and becomes the innermost. The static
// initializer installs takeLine exactly once, even when several threads construct captures at the
// same time.
ConsoleCapture::ConsoleCapture() : sink_(new Sink) {
  // Installed once and kept: with no capture alive it lets every line through.
  static const bool installed = (internal::setConsoleSink(takeLine), true);
  (void)installed;
  std::lock_guard lock(captures().mutex);
  captures().sinks.push_back(sink_);
}

ConsoleCapture::~ConsoleCapture() {
  {
    std::lock_guard lock(captures().mutex);
    auto& sinks = captures().sinks;
    // Removes this sink wherever it sits in the stack, so captures destroyed out of nesting order
    // leave the others in place.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  delete sink_;
}

std::vector<std::string> ConsoleCapture::lines() const {
  std::lock_guard lock(captures().mutex);
  return sink_->lines;
}

std::string ConsoleCapture::text() const {
  std::string all;
  // Builds from a locked copy of the lines, so lines added during the loop are not included.
  for (const auto& line : lines()) all += line + "\n";
  return all;
}

void ConsoleCapture::clear() {
  std::lock_guard lock(captures().mutex);
  sink_->lines.clear();
}

bool ConsoleCapture::waitForLine(const std::function<bool(const std::string&)>& predicate,
                                 std::chrono::milliseconds timeout) const {
  std::unique_lock lock(captures().mutex);
  // The predicate is checked before the first wait and again after each added line, so a line
  // captured before the call already counts. Gives false when the timeout passes first.
  return captures().lineAdded.wait_for(
      lock, timeout, [&] { return std::any_of(sink_->lines.begin(), sink_->lines.end(), predicate); });
}

bool ConsoleCapture::waitForLine(const std::string& exactLine, std::chrono::milliseconds timeout) const {
  return waitForLine([&](const std::string& line) { return line == exactLine; }, timeout);
}

void setDateSource(std::function<Date()> source) { internal::setDateSource(std::move(source)); }

void refuseSecurityScopedAccess(bool refuse) { internal::refuseSecurityScopedAccess(refuse); }

int openSecurityScopedAccesses() { return internal::openSecurityScopedAccesses(); }

bool waitUntilIdle(URLSession& session, std::chrono::milliseconds timeout) {
  return internal::URLSessionAccess::waitUntilIdle(session, timeout);
}

struct URLSessionFailures::Collected {
  std::mutex mutex;
  std::vector<Error> errors;
};

URLSessionFailures::URLSessionFailures(URLSession& session)
    : session_(session), collected_(std::make_shared<Collected>()) {
  // The lambda owns a share of the collected errors rather than pointing at this object.
  internal::URLSessionAccess::observeFailures(session_, [collected = collected_](const Error& error) {
    std::lock_guard lock(collected->mutex);
    collected->errors.push_back(error);
  });
}

// The session holds one failure observer, so passing nullptr ends collection. A second
// URLSessionFailures on the same session would have replaced this one's observer.
URLSessionFailures::~URLSessionFailures() { internal::URLSessionAccess::observeFailures(session_, nullptr); }

std::vector<Error> URLSessionFailures::errors() const {
  std::lock_guard lock(collected_->mutex);
  return collected_->errors;
}

}  // namespace foundation::testing
