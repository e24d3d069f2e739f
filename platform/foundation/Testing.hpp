// Test controls of the foundation stand-in: console capture, the date source, security-scoped
// access, URL session idling and failures. The SDK and the example hosts never use them.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Date.hpp"
#include "platform/foundation/Error.hpp"

namespace foundation {
class URLSession;
}  // namespace foundation

namespace foundation::testing {

// Collects every console line written by any thread while it lives, instead of printing it.
// Captures nest: the innermost one receives the lines.
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  std::vector<std::string> lines() const;
  // Every line, each followed by a newline.
  std::string text() const;
  void clear();
  // Waits (real time) until some captured line satisfies the predicate.
  bool waitForLine(const std::function<bool(const std::string&)>& predicate,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  bool waitForLine(const std::string& exactLine,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

  struct Sink;

 private:
  Sink* sink_;
};

// Makes Date::now() give what `source` gives, on every thread, until it is called again; an empty
// function restores the wall clock.
void setDateSource(std::function<Date()> source);

// While set, every start of security-scoped access is refused (it is granted by default).
void refuseSecurityScopedAccess(bool refuse);
// How many starts of security-scoped access have not been stopped yet.
int openSecurityScopedAccesses();

// Waits (real time) until every task resumed on the session has completed and its completion
// handler has returned; gives whether that happened within the timeout.
bool waitUntilIdle(URLSession& session, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Collects, while it lives, the error of every task of the session that fails (also of tasks whose
// handler ignores it), in the order they fail. One at a time on a session.
class URLSessionFailures {
 public:
  explicit URLSessionFailures(URLSession& session);
  ~URLSessionFailures();
  URLSessionFailures(const URLSessionFailures&) = delete;
  URLSessionFailures& operator=(const URLSessionFailures&) = delete;

  std::vector<Error> errors() const;

 private:
  struct Collected;
  URLSession& session_;
  std::shared_ptr<Collected> collected_;
};

}  // namespace foundation::testing
