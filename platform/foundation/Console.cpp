/*
 * Routes each console line through one mutex, to an optional sink first and then to the stream,
 * with a newline added and an immediate flush, so lines from different threads do not interleave.
 */
#include "platform/foundation/Console.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "platform/foundation/internal/Seams.hpp"

namespace foundation {
namespace {

struct ConsoleState {
  std::mutex mutex;
  std::function<bool(std::string_view)> sink;
};

ConsoleState& state() {
  static auto* console = new ConsoleState;  // outlives threads still printing at exit
  return *console;
}

void write(std::FILE* stream, std::string_view line) {
  auto& console = state();
  std::lock_guard lock(console.mutex);
  // A sink that returns true swallows the line; one that returns false lets it be printed as well.
  if (console.sink && console.sink(line)) return;
  std::string whole(line);
  whole.push_back('\n');
  std::fwrite(whole.data(), 1, whole.size(), stream);
  std::fflush(stream);
}

}  // namespace

void console::writeLine(std::string_view line) { write(stdout, line); }
void console::writeErrorLine(std::string_view line) { write(stderr, line); }

// Characters, not bytes: the continuation bytes of a UTF-8 sequence are not counted.
std::string console::masked(const std::string& secret) {
  // Counts the bytes whose top two bits are not 10: "é", stored as the two bytes 0xC3 0xA9, gives
  // one asterisk.
  const auto characters =
      std::count_if(secret.begin(), secret.end(), [](char c) { return (c & 0xC0) != 0x80; });
  return std::string(static_cast<std::size_t>(characters), '*');
}

std::optional<std::string> console::masked(const std::optional<std::string>& secret) {
  if (!secret) return std::nullopt;
  return masked(*secret);
}

void internal::setConsoleSink(std::function<bool(std::string_view line)> sink) {
  std::function<bool(std::string_view)> previous;
  std::lock_guard lock(state().mutex);
  // The old sink is moved into `previous`, which is declared before the lock, so it is destroyed
  // only after the lock is released.
  previous.swap(state().sink);
  state().sink = std::move(sink);
}

}  // namespace foundation
