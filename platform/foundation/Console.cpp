#include "platform/foundation/Console.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace foundation::testing {

struct ConsoleCapture::Sink {
  std::vector<std::string> lines;
};

}  // namespace foundation::testing

namespace foundation {
namespace {

struct ConsoleState {
  std::mutex mutex;
  std::condition_variable lineAdded;
  std::vector<testing::ConsoleCapture::Sink*> sinks;
};

ConsoleState& state() {
  static auto* console = new ConsoleState;  // outlives threads still printing at exit
  return *console;
}

void write(std::FILE* stream, std::string_view line) {
  auto& console = state();
  {
    std::lock_guard lock(console.mutex);
    if (!console.sinks.empty()) {
      console.sinks.back()->lines.emplace_back(line);
      console.lineAdded.notify_all();
      return;
    }
    std::string whole(line);
    whole.push_back('\n');
    std::fwrite(whole.data(), 1, whole.size(), stream);
    std::fflush(stream);
  }
}

}  // namespace

void console::writeLine(std::string_view line) { write(stdout, line); }
void console::writeErrorLine(std::string_view line) { write(stderr, line); }

namespace testing {

ConsoleCapture::ConsoleCapture() : sink_(new Sink) {
  std::lock_guard lock(state().mutex);
  state().sinks.push_back(sink_);
}

ConsoleCapture::~ConsoleCapture() {
  {
    std::lock_guard lock(state().mutex);
    auto& sinks = state().sinks;
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  delete sink_;
}

std::vector<std::string> ConsoleCapture::lines() const {
  std::lock_guard lock(state().mutex);
  return sink_->lines;
}

std::string ConsoleCapture::text() const {
  std::string all;
  for (const auto& line : lines()) all += line + "\n";
  return all;
}

void ConsoleCapture::clear() {
  std::lock_guard lock(state().mutex);
  sink_->lines.clear();
}

bool ConsoleCapture::waitForLine(const std::function<bool(const std::string&)>& predicate,
                                 std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state().mutex);
  return state().lineAdded.wait_for(lock, timeout, [&] {
    return std::any_of(sink_->lines.begin(), sink_->lines.end(), predicate);
  });
}

bool ConsoleCapture::waitForLine(const std::string& exactLine, std::chrono::milliseconds timeout) const {
  return waitForLine([&](const std::string& line) { return line == exactLine; }, timeout);
}

}  // namespace testing
}  // namespace foundation
