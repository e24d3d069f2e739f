// The process console: whole lines to standard output or standard error, safe from any thread.
// Lines written while a test capture is active go to the capture instead.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation::console {

void writeLine(std::string_view line);
void writeErrorLine(std::string_view line);

}  // namespace foundation::console

namespace foundation::testing {

// Collects every console line written by any thread while it lives. Captures nest: the innermost
// one receives the lines.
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

}  // namespace foundation::testing
